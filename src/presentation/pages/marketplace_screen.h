#pragma once

#include "platform/kept_blocks.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/kit/popup_list.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ChipButton;
class EmptyStateWidget;
class FlowLayout;
class MarketSearchField;
class MarketplaceListView;
class MarketplaceTable;
class PageVeil;
class PartialDataBanner;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;
class SkeletonList;

// The Market tab: header, filter bar, preset chips, the body (skeleton, error, empty, cards,
// compact rows or table) and the selection or comparison bar. It only draws; the controller
// loads, filters and acts.
class MarketplaceScreen : public QWidget {
    Q_OBJECT

public:
    enum class Body { skeleton, error, empty, list, table };
    // The room left and right of the header, the bars and the body.
    static constexpr int pageEdge = 16;

    // Over the registry's services; starts the first load.
    explicit MarketplaceScreen(QWidget* parent = nullptr);
    // Over the given services; `start` false leaves loading to the caller (tests).
    MarketplaceScreen(MarketplaceController::Services services,
        MarketplaceController::Delay priceRetryDelay, bool start, QWidget* parent = nullptr);
    ~MarketplaceScreen() override;

    MarketplaceController* controller() const { return _controller; }

    // What the page shows, for tests and the benchmark.
    Body body() const;
    QString countText() const;
    bool isCountShown() const;
    QAbstractButton* headerAction(const QString& label) const;
    ChipButton* chip(const QString& label) const;
    MarketSearchField* searchField() const { return _search; }
    MarketplaceListView* listView() const { return _list; }
    MarketplaceTable* table() const { return _table; }
    EmptyStateWidget* emptyView() const { return _empty; }
    PartialDataBanner* partialBanner() const { return _partialBanner; }
    QWidget* errorView() const { return _error; }
    QWidget* selectionBar() const { return _selectionBar; }
    QWidget* comparisonBar() const { return _comparisonBar; }
    QAbstractButton* selectAllButton() const { return _selectAll; }
    QPushButton* rentSelectedButton() const { return _rentSelected; }
    QLabel* selectedCountLabel() const { return _selectedCount; }
    QPushButton* compareButton() const { return _compare; }
    QLabel* comparisonCountLabel() const { return _comparisonCount; }
    // The right-click menu open now, if any.
    PopupList* contextMenu() const { return _contextMenu; }

    // The sort labels of the sort chip, by key; "Sort" for a key that is not in the table.
    static QString sortLabel(const QString& sortBy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* _buildHeader();
    QWidget* _buildFilterBar();
    QWidget* _buildPresetChips();
    QWidget* _buildSelectionBar();
    QWidget* _buildComparisonBar();
    void connectController();

    void render();
    void renderHeader();
    void renderChips();
    void renderBody();
    void renderBars();
    void rebuildPills();
    void showSnack(const MarketplaceSnack& snack);
    void startFade();
    // The veil fades over a picture of the list or table, taken again where they change.
    void freezeVeil();
    void connectVeil();
    // After a density switch: the list or table now shown takes the focus.
    void focusShownBody();
    // The body keeps the place it has while the search panel is closed: the open panel pushes
    // the rows of chips down over its top, so nothing of the list moves under the pointer when
    // the panel opens or closes. The panel covers at most half of that place.
    void placeBody();
    // A shown scroll bar runs in the page's margin, so the list or table keeps the edge of the
    // header and of the skeleton it replaces.
    void fitScrollBarIntoMargin();

    static QCoro::Task<void> _openDetailPage(QPointer<MarketplaceScreen> self,
        MarketplaceServer server, std::function<void()> rent, std::function<void()> changed);
    void _openContextMenu(const MarketplaceServer& server, const QPoint& global);
    QCoro::Task<void> _openColumnPicker();
    QCoro::Task<void> _openFilters();
    QCoro::Task<void> chooseCurrency(ChipButton* anchor);
    QCoro::Task<void> chooseUnit(ChipButton* anchor);
    QCoro::Task<void> choosePayCoin(ChipButton* anchor);
    QCoro::Task<void> chooseSort(ChipButton* anchor);

    MarketplaceController* _controller;
    bool _pillsDirty = true;
    // What the filter pills were built from: a load that brings the same keeps them.
    struct PillInputs {
        MarketplaceFilterValues filters;
        bool serversLoaded = false;
        QStringList gpuModels;
        QStringList countries;
        bool operator==(const PillInputs&) const = default;
    };
    std::optional<PillInputs> _pillInputs;
    // The GPU models and countries of the list of that generation.
    std::pair<QStringList, QStringList> _pillOptions;
    std::optional<quint64> _pillOptionsGeneration;

    // Header
    QLabel* _countPill = nullptr;
    QList<QAbstractButton*> _headerActions;
    QAbstractButton* _cardsAction = nullptr;
    QAbstractButton* _compactAction = nullptr;
    QAbstractButton* _tableAction = nullptr;
    QAbstractButton* _columnsAction = nullptr;
    QAbstractButton* _selectAction = nullptr;
    QAbstractButton* _compareAction = nullptr;

    // Filter bar
    MarketSearchField* _search = nullptr;
    ChipButton* _currencyChip = nullptr;
    ChipButton* _unitChip = nullptr;
    ChipButton* _usdEquivalentChip = nullptr;
    ChipButton* _perGpuChip = nullptr;
    ChipButton* _payCoinChip = nullptr;
    ChipButton* _availableChip = nullptr;
    ChipButton* _favoritesChip = nullptr;
    ChipButton* _hideBlacklistedChip = nullptr;
    ChipButton* _sortChip = nullptr;
    ChipButton* _filtersButton = nullptr;
    FlowLayout* _toggleRow = nullptr;
    QList<QWidget*> _pills;
    QList<ChipButton*> _presetChips;
    QWidget* _presetRow = nullptr;

    // Body
    // The room the layout leaves the body; while the search panel is open the body reaches up
    // over the rows the panel pushed down.
    QWidget* _bodySlot = nullptr;
    QWidget* _bodyHolder = nullptr;
    PartialDataBanner* _partialBanner = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QStackedWidget* _bodyStack = nullptr;
    SkeletonList* _skeleton = nullptr;
    QWidget* _errorHolder = nullptr;
    QWidget* _error = nullptr;
    EmptyStateWidget* _empty = nullptr;
    MarketplaceListView* _list = nullptr;
    MarketplaceTable* _table = nullptr;
    PageVeil* _veilWidget = nullptr;
    QVariantAnimation* _fade = nullptr;
    double _veil = 0;
    // While the page is shown, a refresh's large blocks stay for the next one.
    kept_blocks::Hold _keptBlocks;

    // Bars
    QWidget* _selectionBar = nullptr;
    QAbstractButton* _selectAll = nullptr;
    QLabel* _selectedCount = nullptr;
    QPushButton* _rentSelected = nullptr;
    QWidget* _comparisonBar = nullptr;
    QLabel* _comparisonCount = nullptr;
    QPushButton* _compare = nullptr;
    QPointer<PopupList> _contextMenu;
};
