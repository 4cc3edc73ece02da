/*
 * Presents the controller's visible servers as a flat list, with one extra spinner row at the end
 * while more can be loaded. The servers stay in the controller; the model keeps its own row count,
 * the spinner flag and a cache of price texts with one slot per server row. Controller signals
 * drive all changes: a new list resets the model, an append inserts rows, and price changes empty
 * the cache. Row count and flag change only between the matching begin and end calls once views
 * can be attached.
 */
#include "presentation/pages/marketplace/marketplace_list_model.h"

#include "core/utils/number_format.h"
#include "presentation/controllers/marketplace_controller.h"

MarketplaceListModel::MarketplaceListModel(MarketplaceController* controller, QObject* parent)
    : QAbstractListModel(parent)
    , _controller(controller)
{
    if (!_controller)
        return;
    connect(_controller, &MarketplaceController::listChanged, this,
        &MarketplaceListModel::resetFromController);
    connect(_controller, &MarketplaceController::visibleAppended, this,
        &MarketplaceListModel::onAppended);
    connect(_controller, &MarketplaceController::pricesChanged, this,
        &MarketplaceListModel::onPricesChanged);
    for (auto signal : { &MarketplaceController::markersChanged,
             &MarketplaceController::selectionChanged, &MarketplaceController::modesChanged }) {
        // The lambda drops the role argument of repaintAll(); passing this as context ends the
        // connection when the model is destroyed.
        connect(_controller, signal, this, [this] { repaintAll(); });
    }
    _count = int(_controller->visibleCount());
    _spinner = _controller->hasMore();
    _priceTexts.resize(std::size_t(_count));
}

int MarketplaceListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent gets 0. With 50 servers and the spinner the
    // count is 51, and the spinner is row 50.
    return parent.isValid() ? 0 : _count + (_spinner ? 1 : 0);
}

const MarketplaceServer* MarketplaceListModel::serverAt(int row) const
{
    // The controller may already hold a new list whose reset has not reached the model yet.
    if (!_controller || row < 0 || row >= _count || row >= _controller->visibleCount())
        return nullptr;
    // Points at the controller's own object, not at a copy. The spinner row, at _count, has
    // already returned null above.
    return &_controller->visibleAt(row);
}

const ServerPriceTexts* MarketplaceListModel::priceTextsAt(int row) const
{
    const MarketplaceServer* server = serverAt(row);
    if (!server)
        return nullptr;
    // Filled on first request, so only rows that are asked for pay for formatting. The index is in
    // range because serverAt() has checked row against _count, which is also the cache's size. The
    // returned pointer dies when the cache is resized or reassigned.
    auto& slot = _priceTexts[std::size_t(row)];
    if (!slot) {
        const MarketplacePrices& prices = _controller->prices();
        slot = ServerPriceTexts { prices.priceLabel(*server), prices.priceSubtitle(*server),
            prices.usdPerDay(*server) };
    }
    return &*slot;
}

std::optional<ServerEntry> MarketplaceListModel::serverEntry(int row) const
{
    const MarketplaceServer* server = serverAt(row);
    if (!server)
        return std::nullopt;
    const qint64 id = server->id();
    const MarketplaceController& c = *_controller;
    ServerEntry entry;
    // The entry borrows both the server and the price texts, so use it at once and do not keep it
    // across a change of the list or the prices.
    entry.server = server;
    entry.prices = priceTextsAt(row);
    entry.isFavorite = c.isFavorite(id);
    entry.isBlacklisted = c.isBlacklisted(id);
    entry.isPinned = c.isPinned(id);
    entry.hasNote = c.hasNote(id);
    entry.comparisonMode = c.comparisonMode();
    entry.isCompareSelected = c.isInComparison(id);
    entry.selectionMode = c.selectionMode();
    entry.isRentSelected = c.isSelectedForRent(id);
    return entry;
}

QString MarketplaceListModel::spokenLabel(const MarketplaceServer& server, double usdPerDay)
{
    return server.gpuNameDisplay() + QStringLiteral(", Server ") + QString::number(server.id())
        + QStringLiteral(", ")
        + (server.rented() ? QStringLiteral("rented") : QStringLiteral("available"))
        + QStringLiteral(", ") + Format::fixed(usdPerDay, 2) + QStringLiteral(" dollars per day, ")
        + QString::number(server.gpuRam()) + QStringLiteral("GB VRAM, ") + server.countryDisplay();
}

QVariant MarketplaceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    // Answered before the server lookup, since the spinner row has no server and would otherwise
    // return an empty value.
    if (role == IsSpinnerRole)
        return isSpinnerRow(row);
    const MarketplaceServer* server = serverAt(row);
    if (!server)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return server->gpuNameDisplay();
    case Qt::AccessibleTextRole:
        // The dereference relies on serverAt() having just succeeded for this same row, the one
        // condition on which priceTextsAt() returns null.
        return spokenLabel(*server, priceTextsAt(row)->usdPerDay);
    case ServerIdRole:
        return server->id();
    case PriceLabelRole:
        return priceTextsAt(row)->label;
    case PriceSubtitleRole: {
        const auto& subtitle = priceTextsAt(row)->subtitle;
        return subtitle ? QVariant(*subtitle) : QVariant();
    }
    default:
        return {};
    }
}

void MarketplaceListModel::resetFromController()
{
    beginResetModel();
    // A missing controller gives an empty list without a spinner.
    _count = _controller ? int(_controller->visibleCount()) : 0;
    _spinner = _controller && _controller->hasMore();
    _priceTexts.assign(std::size_t(_count), std::nullopt);
    endResetModel();
}

void MarketplaceListModel::onAppended(qsizetype first, qsizetype last)
{
    if (!_controller || first != _count || last < first || last >= _controller->visibleCount()) {
        // Not a plain append of what follows the rows shown: start over.
        resetFromController();
        return;
    }
    // The new rows go in ahead of the spinner. With 50 rows shown, an append of 50 to 99 makes
    // _count 100 and pushes the spinner from row 50 to row 100.
    beginInsertRows({}, int(first), int(last));
    _count = int(last) + 1;
    _priceTexts.resize(std::size_t(_count));
    endInsertRows();
    // Comes after endInsertRows() because row changes must not be nested.
    syncSpinnerRow();
}

void MarketplaceListModel::syncSpinnerRow()
{
    const bool wanted = _controller && _controller->hasMore();
    if (wanted == _spinner)
        return;
    if (wanted) {
        // The spinner sits right after the last server, at row _count. The flag flips between
        // begin and end because rowCount() reads it.
        beginInsertRows({}, _count, _count);
        _spinner = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, _count, _count);
        _spinner = false;
        endRemoveRows();
    }
}

void MarketplaceListModel::onPricesChanged()
{
    // Emptied rather than recomputed: the next priceTextsAt() call refills a slot. This must
    // precede the repaint, or views would read the old texts again.
    _priceTexts.assign(std::size_t(_count), std::nullopt);
    repaintAll({ Qt::AccessibleTextRole, PriceLabelRole, PriceSubtitleRole });
}

void MarketplaceListModel::repaintAll(const QList<int>& roles)
{
    // Without servers the last index would be row -1. The range stops at the last server, so the
    // spinner row is not reported as changed.
    if (_count == 0)
        return;
    Q_EMIT dataChanged(index(0), index(_count - 1), roles);
}
