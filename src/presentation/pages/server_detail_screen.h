#pragma once

#include "presentation/controllers/server_detail_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class OverlayDialog;
class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One marketplace server in depth: a collapsing header with the four list toggles and the status,
// six cards (two columns from 720 px), and the actions: rent, quick deploy, spot market.
class ServerDetailScreen : public QWidget {
    Q_OBJECT

public:
    ServerDetailScreen(MarketplaceServer server, double mexalUsdPrice, double btcUsdPrice,
        RenterFees renterFees, std::function<void()> onRent = {},
        std::function<void()> onChanged = {}, QWidget* parent = nullptr);
    // Over the given services (tests).
    ServerDetailScreen(MarketplaceServer server, double mexalUsdPrice, double btcUsdPrice,
        RenterFees renterFees, std::function<void()> onRent, std::function<void()> onChanged,
        ServerDetailController::Services services, QWidget* parent = nullptr);

    static constexpr int headerOpen = 140;
    static constexpr int headerCollapsed = 56;

    ServerDetailController* controller() const { return _controller; }

    // For tests: the controls and what the page shows.
    QToolButton* backButton() const { return _back; }
    // "favorite", "note", "pin", "blacklist".
    QToolButton* actionIcon(const QString& name) const;
    ElidedLabel* titleLabel() const { return _title; }
    QLabel* statusBadge() const { return _status; }
    QPushButton* rentButton() const { return _rent; }
    QPushButton* quickDeployButton() const { return _quickDeploy; }
    QPushButton* spotMarketButton() const { return _spotMarket; }
    QPushButton* uptimeButton() const { return _uptime; }
    QWidget* rentedBanner() const { return _rentedBanner; }
    // 1 or 2.
    int columnCount() const { return _columns; }
    // The cards in the order of their column, left column first.
    QList<QWidget*> cardsInColumn(int column) const;
    QWidget* header() const { return _header; }

    // Pushes quick deploy for the server and runs `onChanged` when it closes with true.
    QCoro::Task<void> _openQuickDeploy();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildCard(const ServerDetail::Card& card);
    QWidget* buildActions();
    void layoutCards(int width);
    void render();
    void collapseHeader(int scrolled);
    void showSnack(const MarketplaceSnack& snack);
    void showProgress(bool shown);
    void goBack();

    ServerDetailController* _controller;
    std::function<void()> _onRent;
    std::function<void()> _onChanged;

    QWidget* _header = nullptr;
    QToolButton* _back = nullptr;
    ElidedLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _status = nullptr;
    QList<QToolButton*> _actions;
    QScrollArea* _scroll = nullptr;
    QWidget* _cardsArea = nullptr;
    QHBoxLayout* _columnsRow = nullptr;
    QVBoxLayout* _left = nullptr;
    QVBoxLayout* _right = nullptr;
    QList<QWidget*> _cards;
    int _columns = 0;
    QPushButton* _rent = nullptr;
    QPushButton* _quickDeploy = nullptr;
    QPushButton* _spotMarket = nullptr;
    QPushButton* _uptime = nullptr;
    QWidget* _rentedBanner = nullptr;
    QPointer<OverlayDialog> _progress;
};
