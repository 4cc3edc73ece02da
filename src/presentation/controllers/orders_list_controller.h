#pragma once

#include "domain/entities/marketplace_server.h"
#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_and_prices.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum class OrdersSnackTone { success, warning, error };

struct OrdersSnack {
    QString text;
    OrdersSnackTone tone = OrdersSnackTone::success;
    int durationMs = 4000;

    friend bool operator==(const OrdersSnack&, const OrdersSnack&) = default;
};

// Everything the Orders tab does apart from drawing: the last load split into the two tabs, the
// selection of active orders, and each action with its outcome. Dialogs and pages of other areas
// are reached through the hand-offs; one that is not set answers "no result".
class OrdersListController : public QObject {
    Q_OBJECT

public:
    using Services = OrderRepositories;

    struct Handoffs {
        // "Reboot Container" or "Cancel Orders": true on the confirming button.
        std::function<QCoro::Task<bool>(Order order)> confirmReboot;
        std::function<QCoro::Task<bool>(int count)> confirmBulkCancel;
        // The rating 0..5, none when dismissed.
        std::function<QCoro::Task<std::optional<int>>(Order order, bool askRating)> cancelDialog;
        std::function<QCoro::Task<std::optional<double>>(Order order)> spotPriceDialog;
        // True once a profile was applied.
        std::function<QCoro::Task<bool>(Order order)> overclockDialog;
        std::function<QCoro::Task<void>(Order order, bool container)> logsDialog;
        std::function<QCoro::Task<void>(qint64 orderId, qint64 serverId)> messageThread;
        std::function<QCoro::Task<void>(MarketplaceServer server, qint64 serverId, double btcUsd,
            double mexalUsd, std::function<void()> onBidPlaced)>
            spotMarket;
        // The full path of the written file.
        std::function<QCoro::Task<QString>(QList<Order> orders, UsdPriceMap prices)> exportOrders;
    };

    using Clock = std::function<qint64()>;

    explicit OrdersListController(Services services, Clock clock = {}, QObject* parent = nullptr);
    ~OrdersListController() override;

    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }
    const Services& services() const { return _services; }
    qint64 now() const { return _clock(); }

    const QList<Order>& activeOrders() const { return _activeOrders; }
    const QList<Order>& closedOrders() const { return _closedOrders; }
    const UsdPriceMap& usdPrices() const { return _usdPrices; }
    // Rows of the last load left out because they could not be read; the page says so.
    int skippedOrders() const { return _skippedOrders; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    bool selectionMode() const { return _selectionMode; }
    const QList<qint64>& selectedIds() const { return _selectedIds; }
    bool isSelected(qint64 id) const { return _selectedIds.contains(id); }
    bool allSelected() const;
    bool isBulkCancelling() const { return _isBulkCancelling; }

    QCoro::Task<void> _loadData();
    // Starts a load nobody waits for (Refresh, Retry, the spot dialog's callback).
    void reload();
    // An order as the status poll fetched it after seeing it change: the tab shows it at once,
    // without a load. Nothing happens while a load runs (its result follows) or for an order
    // the tab does not hold.
    void applyChangedOrder(const Order& order);

    void setSelectionMode(bool on);
    void _toggleOrderSelection(qint64 id);
    void _toggleSelectAll();

    // A write whose reply was lost after it went out says so and reads the orders again, which
    // hides the cards until the lists show what the service holds.
    QCoro::Task<void> _cancelSelectedOrders();
    QCoro::Task<void> _rebootOrder(Order order);
    QCoro::Task<void> _setSpotPrice(Order order);
    QCoro::Task<void> _cancelOrder(Order order);
    QCoro::Task<void> _showOverclock(Order order);
    QCoro::Task<void> _showLogs(Order order);
    QCoro::Task<void> _messageHost(Order order);
    QCoro::Task<void> _showSpotMarket(Order order);
    QCoro::Task<void> _exportOrders();

    // Whether the cancel dialog asks for a rating: more than ten minutes since creation.
    bool asksRating(const Order& order) const;
    // The stand-in server the spot dialog gets for a spot order.
    static MarketplaceServer spotMarketServer(const Order& order);
    // Whether a card of this order offers the spot buttons.
    static bool offersSpot(const Order& order);

Q_SIGNALS:
    // Any state change: lists, loading, error, selection, bulk cancel.
    void changed();
    // A load succeeded; the page restarts the list's fade.
    void loaded();
    // Orders of the lists were replaced by newer ones without a load.
    void ordersUpdated();
    void snack(const OrdersSnack& snack);

private:
    void _showSnack(QString text, OrdersSnackTone tone, int durationMs = 4000);
    // Splits the orders into the two tabs; selected ids that are no active order leave the
    // selection, and selection mode ends with the last of them.
    void _setOrders(QList<Order> orders);

    Services _services;
    Clock _clock;
    Handoffs _handoffs;
    QList<Order> _activeOrders;
    QList<Order> _closedOrders;
    UsdPriceMap _usdPrices;
    int _skippedOrders = 0;
    bool _isLoading = true;
    std::optional<QString> _error;
    bool _selectionMode = false;
    QList<qint64> _selectedIds;
    bool _isBulkCancelling = false;
    quint64 _loadGeneration = 0;
};
