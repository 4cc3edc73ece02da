/*
 * Keeps the active and closed orders with their selection, and runs the actions on them. _loadData
 * fills the lists through _setOrders, which also re-sorts them when an announced change moves an
 * order from one to the other. An action awaits a callback from _handoffs and does nothing if that
 * callback is not set; those that write then call the repository and report through the snack
 * signal. When the answer to a write is lost, the action warns and awaits a reload, since the
 * write may have taken effect.
 */
#include "presentation/controllers/orders_list_controller.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/saturating_math.h"
#include "platform/write_outcome.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// Seconds to whole minutes, rounded up; negative counts as 0.
qint64 minutesUp(qint64 seconds) { return seconds <= 0 ? 0 : (seconds + 59) / 60; }

} // namespace

OrdersListController::OrdersListController(Services services, Clock clock, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
    , _clock(clock ? std::move(clock)
                   : Clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000; }))
{
    // The tab itself does not poll, but it shows what the status poll has just announced.
    connect(&NotificationService::instance(), &NotificationService::orderChanged, this,
        &OrdersListController::applyChangedOrder);
}

OrdersListController::~OrdersListController() = default;

bool OrdersListController::allSelected() const
{
    // Without this check the loop would fall through and an empty list would count as fully
    // selected.
    if (_activeOrders.isEmpty())
        return false;
    for (const Order& order : _activeOrders) {
        if (!_selectedIds.contains(order.id))
            return false;
    }
    return true;
}

void OrdersListController::reload() { runDetached(_loadData()); }

// Loads may overlap, and only the newest counts. If load 2 starts while load 1 runs, load 1 finds
// its generation 1 against 2 and returns without touching any state, so _isLoading stays set until
// load 2 ends.
QCoro::Task<void> OrdersListController::_loadData()
{
    const QPointer<OrdersListController> self(this);
    const quint64 generation = ++_loadGeneration;
    _isLoading = true;
    _error.reset();
    Q_EMIT changed();

    auto load = fetchOrdersAndPrices(_services);
    // The failure is kept as a value so that one check below drops stale errors and stale data
    // alike.
    std::exception_ptr failure;
    OrdersAndPrices data;
    try {
        data = co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != _loadGeneration)
        co_return;
    // The lists from the last success stay in place.
    if (failure) {
        _error = describeException(failure);
        _isLoading = false;
        Q_EMIT changed();
        co_return;
    }

    _skippedOrders = data.orders.skipped;
    _setOrders(std::move(data.orders.orders));
    _usdPrices = std::move(data.prices);
    _isLoading = false;
    Q_EMIT changed();
    Q_EMIT loaded();
}

// Takes both groups in one list and lets splitNewestFirst part them. Selected ids that are no
// longer active are removed, which keeps the selection within the active orders; selection mode
// ends whenever no id is selected.
void OrdersListController::_setOrders(QList<Order> orders)
{
    OrderLists lists = splitNewestFirst(std::move(orders));
    _activeOrders = std::move(lists.active);
    _closedOrders = std::move(lists.closed);
    QSet<qint64> activeIds;
    for (const Order& order : _activeOrders)
        activeIds.insert(order.id);
    _selectedIds.removeIf([&activeIds](qint64 id) { return !activeIds.contains(id); });
    if (_selectedIds.isEmpty())
        _selectionMode = false;
}

// Replaces a listed order with its announced state. An id found in neither list changes nothing
// and emits nothing, and during a load the change is ignored.
void OrdersListController::applyChangedOrder(const Order& order)
{
    if (_isLoading)
        return;
    for (QList<Order>* list : { &_activeOrders, &_closedOrders }) {
        const auto held = std::find_if(list->begin(), list->end(),
            [&order](const Order& shown) { return shown.id == order.id; });
        if (held == list->end())
            continue;
        // Compared before the overwrite: afterwards both flags would be equal and the order would
        // stay in its old list.
        const bool movesTab = held->expired != order.expired;
        *held = order;
        if (movesTab)
            _setOrders(_activeOrders + _closedOrders);
        Q_EMIT changed();
        Q_EMIT ordersUpdated();
        return;
    }
}

// Turning it on needs an active order; turning it off is allowed at any time and empties the
// selection.
void OrdersListController::setSelectionMode(bool on)
{
    if (on && _activeOrders.isEmpty())
        return;
    _selectionMode = on;
    if (!on)
        _selectedIds.clear();
    Q_EMIT changed();
}

void OrdersListController::_toggleOrderSelection(qint64 id)
{
    // removeOne returns false when the id is not there, which makes this line both the test and
    // the removal.
    if (!_selectedIds.removeOne(id))
        _selectedIds.append(id);
    Q_EMIT changed();
}

void OrdersListController::_toggleSelectAll()
{
    // Read before the clear, after which allSelected would answer false. A partial selection is
    // filled up, a full one emptied.
    const bool clearOnly = allSelected();
    _selectedIds.clear();
    if (!clearOnly) {
        for (const Order& order : _activeOrders)
            _selectedIds.append(order.id);
    }
    Q_EMIT changed();
}

// Works on the ids selected at the time of the call, so that the number confirmed and the ids sent
// agree even if the selection changes while the dialog is open. _isBulkCancelling is tested again
// after the dialog, as another call may have started by then.
QCoro::Task<void> OrdersListController::_cancelSelectedOrders()
{
    const QPointer<OrdersListController> self(this);
    const QList<qint64> ids = _selectedIds;
    if (ids.isEmpty() || _isBulkCancelling || !_handoffs.confirmBulkCancel)
        co_return;
    const bool confirmed = co_await _handoffs.confirmBulkCancel(int(ids.size()));
    if (!self || !confirmed || _isBulkCancelling)
        co_return;
    _isBulkCancelling = true;
    Q_EMIT changed();
    const std::shared_ptr<HttpOrdersRepository> repository = _services.orders;
    // The text is carried out of the catch block because C++ does not allow co_await inside a
    // handler.
    std::optional<QString> lost;
    try {
        const BulkCancelResult result = co_await repository->cancelOrders(ids);
        if (!self)
            co_return;
        if (result.ok) {
            if (result.failed < 1)
                _showSnack(
                    QStringLiteral("Orders will be cancelled soon"), OrdersSnackTone::success);
            else
                _showSnack(QString::number(result.cancelled) + u" cancelled, "
                        + QString::number(result.failed) + u" failed",
                    OrdersSnackTone::warning);
            _selectedIds.clear();
            _selectionMode = false;
            // Not awaited, so the busy flag can drop while this load runs; after a lost answer the
            // load is awaited instead.
            reload();
        } else {
            _showSnack(QStringLiteral("Could not cancel orders"), OrdersSnackTone::error);
        }
    } catch (const OutcomeUnknownException& unknown) {
        lost = unknown.text();
    } catch (...) {
        if (!self)
            co_return;
        _showSnack(QStringLiteral("Failed to cancel orders"), OrdersSnackTone::error);
    }
    if (!self)
        co_return;
    if (lost) {
        // Some of them may be cancelled: the selection goes, and the button stays busy until
        // the orders are read again.
        _showSnack(*lost, OrdersSnackTone::warning);
        _selectedIds.clear();
        _selectionMode = false;
        co_await _loadData();
        if (!self)
            co_return;
    }
    _isBulkCancelling = false;
    Q_EMIT changed();
}

// The order is taken by value, since the entry in the list can be replaced while the dialog is
// open.
QCoro::Task<void> OrdersListController::_rebootOrder(Order order)
{
    const QPointer<OrdersListController> self(this);
    if (!_handoffs.confirmReboot)
        co_return;
    const bool confirmed = co_await _handoffs.confirmReboot(order);
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<HttpOrdersRepository> repository = _services.orders;
    std::optional<QString> lost;
    try {
        co_await repository->rebootOrder(order.id);
        if (self)
            _showSnack(QStringLiteral("Reboot requested"), OrdersSnackTone::success);
    } catch (const RebootQuotaException& quota) {
        // A wait of 61 seconds shows as ~2 min: (61 + 59) / 60 = 2.
        if (self)
            _showSnack(u"Reboot available again in ~"
                    + QString::number(minutesUp(quota.possibleIn())) + u" min",
                OrdersSnackTone::warning);
    } catch (const OutcomeUnknownException& unknown) {
        lost = unknown.text();
    } catch (...) {
        if (self)
            _showSnack(QStringLiteral("Failed to reboot container"), OrdersSnackTone::error);
    }
    if (self && lost) {
        _showSnack(*lost, OrdersSnackTone::warning);
        co_await _loadData();
    }
}

// A success reloads the orders; a cooldown, a step limit or a refusal only reports. A lost answer
// warns and then awaits the load outside the handlers.
QCoro::Task<void> OrdersListController::_setSpotPrice(Order order)
{
    const QPointer<OrdersListController> self(this);
    if (!_handoffs.spotPriceDialog)
        co_return;
    const std::optional<double> price = co_await _handoffs.spotPriceDialog(order);
    if (!self || !price)
        co_return;
    const std::shared_ptr<HttpOrdersRepository> repository = _services.orders;
    std::optional<QString> lost;
    try {
        co_await repository->setSpotPrice(order.id, *price);
        if (!self)
            co_return;
        _showSnack(QStringLiteral("Spot price updated"), OrdersSnackTone::success);
        reload();
    } catch (const SpotPriceCooldownException& cooldown) {
        if (self)
            _showSnack(u"You can lower the price again in ~"
                    + QString::number(minutesUp(cooldown.timeToLowering())) + u" min",
                OrdersSnackTone::warning);
    } catch (const SpotPriceMaxStepException& step) {
        if (!self)
            co_return;
        // The limit is named only when the exception carries one, with the decimals of the order's
        // currency.
        if (step.maxStep())
            _showSnack(u"Change exceeds the allowed step (max "
                    + Format::fixed(*step.maxStep(), currencyDecimals(order.currency)) + u")",
                OrdersSnackTone::warning);
        else
            _showSnack(QStringLiteral("Change exceeds the allowed step"), OrdersSnackTone::warning);
    } catch (const SpotPriceException& refused) {
        if (self)
            _showSnack(refused.message(), OrdersSnackTone::error);
    } catch (const OutcomeUnknownException& unknown) {
        lost = unknown.text();
    } catch (...) {
        if (self)
            _showSnack(QStringLiteral("Failed to update spot price"), OrdersSnackTone::error);
    }
    if (self && lost) {
        _showSnack(*lost, OrdersSnackTone::warning);
        co_await _loadData();
    }
}

// The difference must exceed 600: exactly 600 gives false, 601 gives true. saturatingSub keeps an
// extreme ct from overflowing the subtraction.
bool OrdersListController::asksRating(const Order& order) const
{
    return saturatingSub(_clock(), order.ct) > 600;
}

QCoro::Task<void> OrdersListController::_cancelOrder(Order order)
{
    const QPointer<OrdersListController> self(this);
    if (!_handoffs.cancelDialog)
        co_return;
    const std::optional<int> rating = co_await _handoffs.cancelDialog(order, asksRating(order));
    // The result is both consent and rating: no value ends the action, while a value, even 0, goes
    // to cancelOrder as it is.
    if (!self || !rating)
        co_return;
    const std::shared_ptr<HttpOrdersRepository> repository = _services.orders;
    std::optional<QString> lost;
    try {
        const bool cancelled = co_await repository->cancelOrder(order.id, *rating);
        if (!self)
            co_return;
        if (cancelled) {
            _showSnack(QStringLiteral("Order will be cancelled soon"), OrdersSnackTone::success);
            reload();
        } else {
            _showSnack(QStringLiteral("Could not cancel order"), OrdersSnackTone::error);
        }
    } catch (const OutcomeUnknownException& unknown) {
        lost = unknown.text();
    } catch (...) {
        if (self)
            _showSnack(QStringLiteral("Failed to cancel order"), OrdersSnackTone::error);
    }
    if (self && lost) {
        // A cancelled order must not stay listed as active.
        _showSnack(*lost, OrdersSnackTone::warning);
        co_await _loadData();
    }
}

QCoro::Task<void> OrdersListController::_showOverclock(Order order)
{
    const QPointer<OrdersListController> self(this);
    if (!_handoffs.overclockDialog)
        co_return;
    // A false result gives no message, and the orders are not reloaded in either case.
    const bool applied = co_await _handoffs.overclockDialog(std::move(order));
    if (self && applied)
        _showSnack(QStringLiteral("Overclock profile applied"), OrdersSnackTone::success);
}

QCoro::Task<void> OrdersListController::_showLogs(Order order)
{
    if (!_handoffs.logsDialog)
        co_return;
    // Read before the call, since the order in which arguments are evaluated is not fixed and the
    // status might already have been moved away.
    const bool container = order.status == u"Deployed";
    co_await _handoffs.logsDialog(std::move(order), container);
}

QCoro::Task<void> OrdersListController::_messageHost(Order order)
{
    if (!_handoffs.messageThread)
        co_return;
    co_await _handoffs.messageThread(order.id, order.si);
}

bool OrdersListController::offersSpot(const Order& order)
{
    return !order.expired && order.spot && !order.gigaspot;
}

MarketplaceServer OrdersListController::spotMarketServer(const Order& order)
{
    return MarketplaceServer(order.si, 0, false, order.specs, {}, 0, { order.currency });
}

QCoro::Task<void> OrdersListController::_showSpotMarket(Order order)
{
    if (!_handoffs.spotMarket)
        co_return;
    // The prices of the last load are taken once, when the market opens; a missing coin gives 0.
    const double btcUsd = _usdPrices.value(QStringLiteral("btc"), 0.0);
    const double mexalUsd = _usdPrices.value(QStringLiteral("mexal"), 0.0);
    const QPointer<OrdersListController> self(this);
    // Holds a QPointer because the callback may be called after the controller is gone.
    std::function<void()> onBidPlaced = [self] {
        if (self)
            self->reload();
    };
    co_await _handoffs.spotMarket(
        spotMarketServer(order), order.si, btcUsd, mexalUsd, std::move(onBidPlaced));
}

QCoro::Task<void> OrdersListController::_exportOrders()
{
    const QPointer<OrdersListController> self(this);
    if (!_handoffs.exportOrders)
        co_return;
    // Both lists are joined into a copy before the await, so a reload meanwhile does not alter
    // what is exported.
    const QList<Order> all = _activeOrders + _closedOrders;
    try {
        const QString path = co_await _handoffs.exportOrders(all, _usdPrices);
        if (!self)
            co_return;
        // Only the file name is shown: "/tmp/orders.csv" has its last slash at index 4, so mid(5)
        // gives "orders.csv". Without a slash lastIndexOf gives -1 and mid(0) keeps the whole
        // path.
        OrdersSnack done { u"Exported: " + path.mid(path.lastIndexOf(u'/') + 1),
            OrdersSnackTone::success, 3000 };
        Q_EMIT snack(done);
    } catch (...) {
        if (self)
            _showSnack(u"Export failed: " + describeException(std::current_exception()),
                OrdersSnackTone::error);
    }
}

void OrdersListController::_showSnack(QString text, OrdersSnackTone tone, int durationMs)
{
    Q_EMIT snack(OrdersSnack { std::move(text), tone, durationMs });
}
