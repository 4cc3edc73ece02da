#pragma once

#include "platform/ui/rounded_panel.h"
#include "presentation/controllers/earnings_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class EmptyStateWidget;
class ErrorStateWidget;
class PageVeil;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace earnings_page {

// One server's card: name and id, GPUs, status pill, the 30-day figure and its coins.
class EarningServerCard : public RoundedPanel {
    Q_OBJECT

public:
    EarningServerCard(const HostEarning& earning, const QString& figure, QWidget* parent = nullptr);
    const HostEarning& earning() const { return _earning; }
    QString nameText() const;
    QString statusText() const;
    QString figureText() const;
    QString breakdownText() const;

private:
    HostEarning _earning;
    QLabel* _name;
    QLabel* _status;
    QLabel* _figure;
    QLabel* _breakdown;
};

} // namespace earnings_page

// The Earnings tab: what the host's servers earned in the last 30 days and the daily forecast.
class EarningsScreen : public QWidget {
    Q_OBJECT

public:
    using Launcher = std::function<QCoro::Task<bool>(QString)>;

    // Without repositories the page builds them over the shared client when first shown.
    explicit EarningsScreen(std::shared_ptr<EarningsRepository> earningsRepo = nullptr,
        std::shared_ptr<MarketplaceRepository> marketplaceRepo = nullptr,
        QWidget* parent = nullptr);
    ~EarningsScreen() override;

    // The browser opener; safeLaunchUrl unless a test gives its own.
    void setLauncher(Launcher launcher) { _launcher = std::move(launcher); }

    EarningsController* controller() const { return _controller; }
    QPushButton* manageButton() const { return _manage; }
    QToolButton* refreshButton() const { return _refresh; }
    // "loading", "error", "empty" or "content".
    QString shownState() const;
    QWidget* partialBanner() const { return _banner; }
    ErrorStateWidget* errorState() const { return _error; }
    EmptyStateWidget* emptyState() const { return _empty; }
    QString totalText() const;
    QStringList chipTexts() const;
    QString forecastText() const;
    QString serversHeading() const;
    // The cards of the left and the right column, top to bottom.
    QList<earnings_page::EarningServerCard*> cards(int column) const;

    void _loadData();
    QCoro::Task<void> _openManage();
    QCoro::Task<void> _openHostPage();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _render();
    void _renderContent();
    void _addCards(int generation);
    void _placeCards();
    void _fadeIn();

    std::shared_ptr<EarningsRepository> _earningsRepo;
    std::shared_ptr<MarketplaceRepository> _marketplaceRepo;
    EarningsController* _controller = nullptr;
    Launcher _launcher;
    bool _started = false;
    bool _twoColumns = false;

    QPushButton* _manage;
    QToolButton* _refresh;
    QStackedWidget* _stack;
    QWidget* _spinnerPage;
    QWidget* _errorPage;
    ErrorStateWidget* _error = nullptr;
    QScrollArea* _emptyPage;
    EmptyStateWidget* _empty;
    QScrollArea* _content;
    // Covers the cards and falls away after a load: a fade without an off-screen copy of them.
    PageVeil* _veil;
    QVariantAnimation* _fadeAnimation;
    QWidget* _banner;
    QLabel* _total;
    QList<QLabel*> _chips;
    QLabel* _forecast;
    QLabel* _heading;
    QLabel* _count;
    QHBoxLayout* _columns;
    QVBoxLayout* _left;
    QVBoxLayout* _right;
    QList<QPointer<earnings_page::EarningServerCard>> _cards;
    int _cardsGeneration = 0;
};
