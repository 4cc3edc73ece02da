/*
 * Keeps two id lists, one for a mass rent and one for a comparison, and the mode flag that goes
 * with each. Turning one mode on turns the other off and empties its list. Only ids are stored;
 * servers are looked up in the owner's lists when a hand-off opens, so a reload cannot leave stale
 * server data here. Changes are made first and then announced through the owner's signals, so that
 * a slot reads the finished state.
 */
#include "presentation/controllers/marketplace_selections.h"

#include "presentation/controllers/marketplace_controller.h"

#include <QPointer>
#include <QSet>

namespace {

// The snack in toggleComparisonSelection spells this number out, so the two have to change
// together.
constexpr qsizetype maxComparison = 3;

} // namespace

MarketplaceSelections::MarketplaceSelections(MarketplaceController& owner)
    : _owner(owner)
{
}

bool MarketplaceSelections::allVisibleSelected() const
{
    // Without this check an empty page would pass the loop and count as fully selected.
    if (_owner.visibleCount() == 0)
        return false;
    for (qsizetype i = 0; i < _owner.visibleCount(); ++i) {
        if (!_selectedForRent.contains(_owner.visibleAt(i).id()))
            return false;
    }
    return true;
}

void MarketplaceSelections::toggleComparisonMode()
{
    _comparisonMode = !_comparisonMode;
    if (_comparisonMode) {
        _selectionMode = false;
        _selectedForRent.clear();
    } else {
        _comparisonIds.clear();
    }
    Q_EMIT _owner.modesChanged();
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::toggleSelectionMode()
{
    _selectionMode = !_selectionMode;
    if (_selectionMode) {
        _comparisonMode = false;
        _comparisonIds.clear();
    } else {
        _selectedForRent.clear();
    }
    Q_EMIT _owner.modesChanged();
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::cancelComparison()
{
    _comparisonMode = false;
    _comparisonIds.clear();
    Q_EMIT _owner.modesChanged();
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::toggleComparisonSelection(qint64 id)
{
    // Removal is tested before the limit, so a full comparison can still be reduced.
    if (_comparisonIds.contains(id)) {
        _comparisonIds.removeAll(id);
    } else if (_comparisonIds.size() >= maxComparison) {
        Q_EMIT _owner.snack({ QStringLiteral("You can compare up to 3 servers"),
            MarketplaceSnackTone::warning, 1000 });
        // Nothing changed, so selectionChanged is not emitted.
        return;
    } else {
        _comparisonIds.append(id);
    }
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::toggleRentSelection(qint64 id)
{
    if (_selectedForRent.contains(id))
        _selectedForRent.removeAll(id);
    else
        _selectedForRent.append(id);
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::toggleSelectAllForRent()
{
    if (allVisibleSelected()) {
        _selectedForRent.clear();
    } else {
        // Starting from empty avoids duplicates: with 2 chosen on a page of 1, 2, 3 the result is
        // 1, 2, 3. Ids chosen on other pages are dropped as well.
        _selectedForRent.clear();
        for (qsizetype i = 0; i < _owner.visibleCount(); ++i)
            _selectedForRent.append(_owner.visibleAt(i).id());
    }
    Q_EMIT _owner.selectionChanged();
}

void MarketplaceSelections::openComparison(const Comparison& comparison)
{
    // Chosen servers a reload removed do not count: a comparison of one is none.
    std::vector<MarketplaceServer> chosen;
    // Walks all servers, so a chosen one hidden by a filter still counts, and the result has the
    // list's order, not the order of choosing.
    for (const MarketplaceServer& server : _owner.allServers()) {
        if (_comparisonIds.contains(server.id()))
            chosen.push_back(server);
    }
    if (chosen.size() < 2) {
        Q_EMIT _owner.snack({ QStringLiteral("Select at least 2 servers to compare"),
            MarketplaceSnackTone::warning, 1000 });
        return;
    }
    if (comparison)
        comparison(std::move(chosen), _owner.prices().mexalUsd());
}

// The callback is taken by value so that the coroutine's own copy lives on while it is suspended.
QCoro::Task<void> MarketplaceSelections::openMassRent(MassRent massRent)
{
    std::vector<MarketplaceServer> chosen;
    for (qsizetype i = 0; i < _owner.filteredCount(); ++i) {
        if (_selectedForRent.contains(_owner.filteredAt(i).id()))
            chosen.push_back(_owner.filteredAt(i));
    }
    if (chosen.empty() || !massRent)
        co_return;
    // The selections live and die with their owner.
    const QPointer<MarketplaceController> self(&_owner);
    const std::optional<int> rented = co_await massRent(std::move(chosen));
    // The owner is tested before any member is touched, as it may be gone after the wait. No
    // result leaves the mode and the selection as they were.
    if (!self || !rented)
        co_return;
    _selectionMode = false;
    _selectedForRent.clear();
    Q_EMIT _owner.modesChanged();
    Q_EMIT _owner.selectionChanged();
    // A result of 0 still ends the mode, but only a positive count loads the list again.
    if (*rented > 0)
        co_await _owner._loadData();
}

void MarketplaceSelections::pruneRentSelection()
{
    // Ids are only ever removed below, so comparing sizes is enough to tell whether the selection
    // changed.
    const qsizetype before = _selectedForRent.size();
    if (!_selectedForRent.isEmpty()) {
        // The selection is small and the list long: look the list's ids up in the selection,
        // and stop once every selected id was seen.
        const QSet<qint64> selected(_selectedForRent.cbegin(), _selectedForRent.cend());
        QSet<qint64> kept;
        for (qsizetype i = 0; i < _owner.filteredCount() && kept.size() < selected.size(); ++i) {
            const qint64 id = _owner.filteredAt(i).id();
            if (selected.contains(id))
                kept.insert(id);
        }
        // Filters in place, which keeps the order of choosing: with 5, 9, 7 chosen and 9 gone from
        // the list, 5, 7 remain.
        _selectedForRent.removeIf([&](qint64 id) { return !kept.contains(id); });
    }
    bool modeLeft = false;
    // Also true when nothing was chosen to begin with; then only modesChanged is emitted.
    if (_selectedForRent.isEmpty() && _selectionMode) {
        _selectionMode = false;
        modeLeft = true;
    }
    if (before != _selectedForRent.size())
        Q_EMIT _owner.selectionChanged();
    if (modeLeft)
        Q_EMIT _owner.modesChanged();
}
