#pragma once

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

class MarketplaceController;
class MarketplaceServer;

// The Market tab's modes and what is chosen in them: servers picked for a mass rent and servers
// picked for a comparison. It reads the owner's lists and prices and tells the owner through its
// signals; the hand-offs it opens are given by the owner on each call.
class MarketplaceSelections {
public:
    using Comparison = std::function<void(std::vector<MarketplaceServer> servers, double mexalUsd)>;
    using MassRent
        = std::function<QCoro::Task<std::optional<int>>(std::vector<MarketplaceServer> servers)>;

    explicit MarketplaceSelections(MarketplaceController& owner);
    MarketplaceSelections(const MarketplaceSelections&) = delete;
    MarketplaceSelections& operator=(const MarketplaceSelections&) = delete;

    bool selectionMode() const { return _selectionMode; }
    bool comparisonMode() const { return _comparisonMode; }
    const QList<qint64>& selectedForRent() const { return _selectedForRent; }
    const QList<qint64>& comparisonIds() const { return _comparisonIds; }
    bool isSelectedForRent(qint64 id) const { return _selectedForRent.contains(id); }
    bool isInComparison(qint64 id) const { return _comparisonIds.contains(id); }
    // Whether the shown page is not empty and every server on it is chosen for rent.
    bool allVisibleSelected() const;

    void toggleComparisonMode();
    void toggleSelectionMode();
    void cancelComparison();
    void toggleComparisonSelection(qint64 id);
    void toggleRentSelection(qint64 id);
    void toggleSelectAllForRent();
    void openComparison(const Comparison& comparison);
    QCoro::Task<void> openMassRent(MassRent massRent);
    // Drops chosen servers the filtered list no longer holds; none left ends the selection mode.
    void pruneRentSelection();

private:
    MarketplaceController& _owner;
    bool _selectionMode = false;
    bool _comparisonMode = false;
    QList<qint64> _selectedForRent;
    QList<qint64> _comparisonIds;
};
