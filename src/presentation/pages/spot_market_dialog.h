#pragma once

#include "domain/entities/marketplace_server.h"
#include "domain/entities/spot_market.h"
#include "presentation/widgets/order_action_dialogs.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class HttpOrdersRepository;
class MarketplaceRepository;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// Opens the spot market of one server over the window of `context` and completes when it closes.
// `onBidPlaced` is started (not awaited) after the user's bid was changed.
QCoro::Task<void> showSpotMarketDialog(QWidget* context, MarketplaceServer server, qint64 serverId,
    double btcUsd, double mexalUsd, std::function<void()> onBidPlaced = {});

// The market of one server: status, minimum bids, every bid highest first, and the user's own
// bid to change or a button to place one.
class SpotMarketDialog : public QWidget {
    Q_OBJECT

public:
    SpotMarketDialog(MarketplaceServer server, qint64 serverId, double btcUsd, double mexalUsd,
        std::function<void()> onBidPlaced, std::shared_ptr<MarketplaceRepository> marketplace,
        std::shared_ptr<HttpOrdersRepository> orders, QWidget* parent = nullptr);

    QCoro::Task<void> _load();
    QCoro::Task<void> _handleChangeBid(SpotBid bid);
    void _handlePlaceBid();

    // The USD value per day of an amount in a coin, by the loaded market's rates.
    double _bidToUsd(double amount, const QString& coinKey) const;
    static QString _currencyLabel(const QString& coinKey);
    static QString _friendlyApiError(const QString& error);
    // The bids highest first: by USD value when every bid has one, else by raw amount.
    QList<SpotBid> _sortedBids() const;
    // "1d", "23h" or "N/A".
    static QString mrlText(qint64 hours);
    // Amount with the coin's decimals and its label: "12.50000 MEXAL".
    static QString amountText(double amount, const QString& coinKey);
    // The smallest new price allowed for the user's bid.
    double minimumFor(const SpotBid& bid) const;

    bool isLoading() const { return _isLoading; }
    // A new price for the user's bid is on its way; its change controls wait.
    bool isChanging() const { return _isChanging; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<SpotMarket>& market() const { return _market; }
    // The page the quick deploy page is pushed over.
    QPointer<QWidget> opener;
    // Opens the change modal; tests replace it.
    std::function<QCoro::Task<std::optional<double>>(
        double currentBid, QString currency, double minBid)>
        changeDialog;

private:
    void render();
    void closeDialog();
    void showSnack(const QString& text, const QColor& color);

    MarketplaceServer _server;
    qint64 _serverId;
    double _btcUsd;
    double _mexalUsd;
    std::function<void()> _onBidPlaced;
    std::shared_ptr<MarketplaceRepository> _marketplaceRepo;
    std::shared_ptr<HttpOrdersRepository> _ordersRepo;
    std::optional<SpotMarket> _market;
    bool _isLoading = true;
    std::optional<QString> _error;
    bool _closed = false;
    bool _isChanging = false;
    QVBoxLayout* _body;
};

// Asks for a new price of the user's spot bid; answers the price on a valid "Update".
class SpotBidChangeDialog : public OrderActionDialog {
    Q_OBJECT

public:
    SpotBidChangeDialog(
        double currentBid, QString currency, double minBid, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<double>> ask(
        QWidget* owner, double currentBid, QString currency, double minBid);

    QLineEdit* field() const { return _field; }
    std::optional<QString> errorText() const;
    // Closes with the accepted price, or sets the error text.
    void _submit();

private:
    double _currentBid;
    QString _currency;
    double _minBid;
    QLineEdit* _field;
    QLabel* _error;
};
