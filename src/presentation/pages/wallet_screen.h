#pragma once

#include "presentation/controllers/wallet_controller.h"
#include "presentation/controllers/withdraw_controller.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class ButtonSpinner;
class PartialDataBanner;
class QComboBox;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class QrView;

// A card of the loading body: an icon square, two text bars and an amount bar in one colour that
// pulses every 1.5 s between 0xFF111014 and 0xFF2B2933.
class WalletSkeletonCard : public QWidget {
    Q_OBJECT

public:
    explicit WalletSkeletonCard(int height, QWidget* parent = nullptr);
    static QColor colorAt(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* _pulse;
};

// What a wallet card shows and hands to the withdraw dialog.
struct WalletCardInputs {
    WalletInfo wallet;
    double unitPrice = 0;
    std::optional<qint64> mexalNetworkId;
    std::optional<double> mexalWithdrawalFee;
    std::optional<CoinWithdrawLimits> limits;
    QList<json::Object> usdNetworks;
    QStringList acceptedTokens;
};

// One wallet: balance, deposit box with QR code or the address request, and Withdraw.
class WalletCard : public QFrame {
    Q_OBJECT

public:
    WalletCard(
        WalletCardInputs inputs, QPointer<WalletController> controller, QWidget* parent = nullptr);

    const WalletCardInputs& inputs() const { return _inputs; }
    // The address as shown: the checksum form for the EVM coins.
    std::optional<QString> shownAddress() const;
    QrView* qrView() const { return _qr; }
    QComboBox* networkMenu() const { return _networkMenu; }
    QPushButton* generateButton() const { return _generate; }
    QPushButton* withdrawButton() const { return _withdraw; }
    std::optional<qint64> selectedNetworkId() const { return _selectedNetwork; }
    // The network rows as label and value.
    QList<std::pair<QString, QString>> networkRows() const;
    bool generating() const { return _generating; }

    QCoro::Task<void> _generateAddress();

Q_SIGNALS:
    // Withdraw was pressed: the page opens the dialog with these inputs.
    void withdrawRequested(const WithdrawDialogInputs& inputs);

private:
    QWidget* buildDepositBox(const QString& address);
    QWidget* buildGenerateBox();
    void renderNetworkRows();
    void renderGenerate();
    const json::Object* selectedNetwork() const;

    WalletCardInputs _inputs;
    QPointer<WalletController> _controller;
    QrView* _qr = nullptr;
    QComboBox* _networkMenu = nullptr;
    QVBoxLayout* _networkRows = nullptr;
    QPushButton* _generate = nullptr;
    ButtonSpinner* _generateSpinner = nullptr;
    QPushButton* _withdraw = nullptr;
    std::optional<qint64> _selectedNetwork;
    bool _generating = false;
};

// The wallet cards: two columns from 720 px of width (even positions left), one below.
class WalletCardsArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int twoColumnWidth = 720;

    explicit WalletCardsArea(QList<WalletCard*> cards, QWidget* parent = nullptr);
    int columnCount() const { return _columns; }
    const QList<WalletCard*>& cards() const { return _cards; }
    // The width the page gives the list; its own width can grow past it with two columns.
    void setAvailableWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int columns);

    QList<WalletCard*> _cards;
    int _columns = 0;
    int _available = -1;
};

// The Wallet tab: balances, deposit addresses with QR codes, prices, withdrawals and the way to
// the history.
class WalletScreen : public QWidget {
    Q_OBJECT

public:
    explicit WalletScreen(QWidget* parent = nullptr);
    WalletScreen(WalletController::Services services, QWidget* parent = nullptr);
    ~WalletScreen() override;

    WalletController* controller() const { return _controller; }
    QPushButton* historyButton() const { return _history; }
    QToolButton* refreshButton() const { return _refresh; }
    // The content of the last successful load; nullptr before.
    WalletCardsArea* cardsArea() const { return _cards; }
    QWidget* currentBody() const;
    QString portfolioText() const;
    // Shown above the content while a balance could not be read; nullptr before a load.
    PartialDataBanner* partialBanner() const { return _banner; }
    QStringList priceTexts() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderContent();
    // The open withdraw dialog takes each balance read; after a withdrawal that may have moved
    // funds it waits for one.
    void renderWithdrawBalance();
    void openWithdraw(const WithdrawDialogInputs& inputs);
    void openHistory();

    WalletController* _controller;
    QPushButton* _history;
    QToolButton* _refresh;
    QStackedWidget* _body;
    QWidget* _skeleton;
    QWidget* _error = nullptr;
    QScrollArea* _scroll;
    QWidget* _content = nullptr;
    WalletCardsArea* _cards = nullptr;
    PartialDataBanner* _banner = nullptr;
    QLabel* _portfolio = nullptr;
    QList<QLabel*> _prices;
    QGraphicsOpacityEffect* _fade;
    QVariantAnimation* _fadeIn;
    QPointer<WithdrawController> _withdraw;
    bool _started = false;
};
