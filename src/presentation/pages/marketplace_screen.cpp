/*
 * Lays out the market page as bars around one body and ties it to a MarketplaceController, which
 * holds the state. A click calls the controller; the controller's signals come back through
 * connectController(), which redraws only the parts each one touches. Dialogs and pages the
 * controller asks for are opened by handoffs, which are set before it starts. The body is a stack
 * of five pages (skeleton, error, empty, list, table) lying outside the column's layout, over an
 * empty slot that takes its place there. Construction order matters: widgets must exist before
 * signals are connected, and a first render comes before loading.
 */
#include "presentation/pages/marketplace_screen.h"

#include "platform/async.h"
#include "platform/launch_trace.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/sideways_scroll.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/marketplace/marketplace_header_widgets.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "presentation/pages/server_comparison_screen.h"
#include "presentation/pages/server_detail_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/column_picker.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/inline_filter_pills.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_table.h"
#include "presentation/widgets/mass_rent_dialog.h"
#include "presentation/widgets/partial_data_banner.h"
#include "presentation/widgets/server_card_delegate.h"
#include "presentation/widgets/server_context_menu.h"
#include "presentation/widgets/skeleton_card.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>

namespace {

// Marks the first frame that paints server rows, for the launch benchmark.
class FirstRowsWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter sits on a viewport, so the view is the watched object's parent. A paint of an
    // empty model is passed over, and returning false lets each event go on to the view as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto* view = qobject_cast<const QAbstractItemView*>(watched->parent());
            if (view && view->model() && view->model()->rowCount() > 0)
                LaunchTrace::mark("market-rows-painted");
        }
        return false;
    }
};

// One preset chip: the label is shown, the key is what togglePreset() receives, and the icon is a
// name looked up when the chip is built. Plain UTF-16 literals let the table be constexpr; the
// QStrings are made per chip in _buildPresetChips().
struct PresetOption {
    const char16_t* label;
    const char16_t* key;
    const char16_t* icon;
};

constexpr std::array<PresetOption, 6> presetOptions { {
    { u"Training", u"training", u"brain" },
    { u"Inference", u"inference", u"gauge" },
    { u"Budget", u"budget", u"piggy-bank" },
    { u"Multi-GPU", u"multi_gpu", u"layers" },
    { u"High VRAM", u"high_vram", u"microchip" },
    { u"Fast Net", u"fast_net", u"activity" },
} };

// A bottom bar's action button. The icon is left as a name in a dynamic property rather than set
// as a QIcon, so renaming the property here would cut it off from whatever reads it.
QPushButton* barButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setProperty("tavrinoIcon", icon);
    return button;
}

// A rounded count label, made without text. HexArgb is needed for the background: the default
// QColor::name() drops the alpha, and the tint would come out as the solid accent, the same colour
// as the text.
QLabel* accentPill(QWidget* parent)
{
    auto* pill = new QLabel(parent);
    pill->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px;"
                       " padding: 2px 10px; font-size: 12px; font-weight: 600; }")
            .arg(TavrinoColors::withAlpha(TavrinoColors::accent(), 38).name(QColor::HexArgb),
                TavrinoColors::accent().name(QColor::HexArgb)));
    return pill;
}

} // namespace

// ---- construction ----

MarketplaceScreen::MarketplaceScreen(QWidget* parent)
    : MarketplaceScreen(MarketplaceController::Services::fromRegistry(), {}, true, parent)
{
}

// The form with everything passed in. With start false the screen is built, connected and rendered
// but its controller is not started, so a caller can drive it step by step; the other constructor
// passes true.
MarketplaceScreen::MarketplaceScreen(MarketplaceController::Services services,
    MarketplaceController::Delay priceRetryDelay, bool start, QWidget* parent)
    : QWidget(parent)
    , _controller(new MarketplaceController(std::move(services), std::move(priceRetryDelay), this))
{
    setObjectName(QStringLiteral("MarketplaceScreen"));
    // The handoffs hold a QPointer, not a bare this, because the controller runs them later and
    // from tasks that may still be pending when the screen goes away; the pointer then reads null
    // instead of dangling.
    MarketplaceController::Handoffs handoffs;
    handoffs.quickDeploy = [self = QPointer<MarketplaceScreen>(this)](
                               MarketplaceServer server, double mexalUsd, double btcUsd) {
        return QuickDeployScreen::open(
            self, std::move(server), mexalUsd, btcUsd, OrderType::onDemand);
    };
    handoffs.noteDialog
        = [self = QPointer<MarketplaceScreen>(this)](QString currentNote, qint64 serverId) {
              return showServerNoteDialog(self, std::move(currentNote), serverId);
          };
    handoffs.serverDetail = [self = QPointer<MarketplaceScreen>(this)](MarketplaceServer server,
                                std::function<void()> rent, std::function<void()> changed) {
        return _openDetailPage(self, std::move(server), std::move(rent), std::move(changed));
    };
    handoffs.comparison = [self = QPointer<MarketplaceScreen>(this)](
                              std::vector<MarketplaceServer> servers, double mexalUsd) {
        // The navigator is looked up before the page is made: the page is created without a
        // parent, so building it with nowhere to push it would leave it without an owner.
        Navigator* navigator = self ? Navigator::of(self) : nullptr;
        if (!navigator)
            return;
        auto* page = new ServerComparisonScreen(std::move(servers), mexalUsd);
        runDetached(navigator->pushForResult(page, PushTransition::slideUp));
    };
    handoffs.massRent
        = [self = QPointer<MarketplaceScreen>(this)](std::vector<MarketplaceServer> servers) {
              return openMassRentFromMarket(
                  self, self->_controller->services().repository, std::move(servers));
          };
    _controller->setHandoffs(std::move(handoffs));
    // The order is fixed. connectController() wires slots that touch widgets from build(),
    // render() brings those widgets in line with the controller's initial state, and start() comes
    // last so that no signal it emits is missed.
    build();
    connectController();
    render();
    if (start)
        _controller->start();
}

MarketplaceScreen::~MarketplaceScreen() = default;

// The counterpart of hideEvent(): the two must stay paired, so that _keptBlocks is set exactly
// while the screen is shown.
void MarketplaceScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _keptBlocks.set(true);
}

void MarketplaceScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Another tab or a hidden window: what the next refresh would take goes back now.
    _keptBlocks.set(false);
}

// Stacks, from the top: header, filter bar, preset chips, the body's slot, comparison bar,
// selection bar. The body itself is not added to this column. The filter bar and preset row must
// be built before the end of this method, which reaches them through _search and _presetRow.
void MarketplaceScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildHeader());
    column->addWidget(_buildFilterBar());
    column->addWidget(_buildPresetChips());

    // A child of the screen but in no layout, so the minimum heights of its pages do not add to
    // the window's, and its geometry has to be set by hand. Adding it to the column would undo
    // both.
    auto* bodyHolder = new QWidget(this);
    bodyHolder->setObjectName(QStringLiteral("marketBody"));
    _bodyHolder = bodyHolder;
    auto* bodyColumn = new QVBoxLayout(bodyHolder);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // The banner keeps the page's edges; the list's right margin gives way to its scroll bar.
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(pageEdge, 4, pageEdge, 0);
    _partialBanner = new PartialDataBanner(bodyHolder);
    bannerRow->addWidget(_partialBanner);
    bodyColumn->addLayout(bannerRow);
    // Kept as a member and separate from the banner's row, so the margins around the stack can
    // change without moving the banner.
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(pageEdge, 4, pageEdge, 0);
    bodyColumn->addLayout(_bodyLayout, 1);
    _bodyStack = new QStackedWidget(bodyHolder);
    _bodyLayout->addWidget(_bodyStack);

    _skeleton = new SkeletonList(_bodyStack);
    // Gets a layout but no content here; it holds a place in the stack for the error page.
    _errorHolder = new QWidget(_bodyStack);
    new QVBoxLayout(_errorHolder);
    _errorHolder->layout()->setContentsMargins(0, 0, 0, 0);
    QPointer<MarketplaceController> controller(_controller);
    // The reset action clears two places: the search field, which owns the text the user sees, and
    // the controller's filters. Resetting the controller alone could leave an old query standing
    // in the field.
    _empty = new EmptyStateWidget(
        EmptyStateWidget::Content {
            .icon = TavrinoIcons::nameOr(QStringLiteral("search-x"), QStringLiteral("search")),
            .title = QStringLiteral("No servers found"),
            .subtitle
            = QStringLiteral("Try adjusting your filters or search query to find GPU servers"),
            .iconColor = TavrinoColors::white40(),
            .onAction =
                [this] {
                    _search->setText(QString());
                    _controller->_resetAllFilters();
                },
            .actionLabel = QStringLiteral("Reset Filters"),
            .actionIcon = TavrinoIcons::nameOr(QStringLiteral("funnel-x"), QStringLiteral("x")),
        },
        _bodyStack);
    // Both views read the same controller, so changing density swaps the page without handing any
    // data over. The list serves cards and compact rows, the table serves the third density.
    _list = new MarketplaceListView(_controller, _bodyStack);
    _table = new MarketplaceTable(_controller, _bodyStack);
    const auto contextMenu = [this](const MarketplaceServer& server, const QPoint& global) {
        _openContextMenu(server, global);
    };
    _list->setContextMenuHandler(contextMenu);
    _table->setContextMenuHandler(contextMenu);
    // One watch serves both viewports, since either view may be the first to paint rows. Without
    // tracing no filter is installed, and paints carry no extra cost.
    if (LaunchTrace::enabled()) {
        auto* watch = new FirstRowsWatch(this);
        _list->viewport()->installEventFilter(watch);
        _table->viewport()->installEventFilter(watch);
    }
    // The casts give the braced list a single element type, which a range-for over it requires. A
    // stack makes the first page added its current one, so the skeleton is in front until another
    // page is chosen.
    for (QWidget* page :
        { static_cast<QWidget*>(_skeleton), _errorHolder, static_cast<QWidget*>(_empty),
            static_cast<QWidget*>(_list), static_cast<QWidget*>(_table) })
        _bodyStack->addWidget(page);

    // A plain child of the stack, not a page of it, so it can lie over whichever page is current.
    // It is created after the pages because later siblings stack above earlier ones.
    _veilWidget = new PageVeil(_bodyStack);
    _bodyStack->installEventFilter(this);
    _list->verticalScrollBar()->installEventFilter(this);
    _table->verticalScrollBar()->installEventFilter(this);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(UiTiming::scaled(400));
    _fade->setStartValue(1.0);
    _fade->setEndValue(0.0);
    // The veil falls as the list's opacity would rise on an ease-out curve.
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    // The value is the veil's cover: 1 hides the page, 0 shows it in full. OutCubic does most of
    // its work early: at half the duration progress is 1 - 0.5³ = 0.875, so the cover is already
    // down to 0.125.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _veil = value.toDouble();
        _veilWidget->setCover(_veil);
    });
    connectVeil();
    // The body takes what the bars leave, down to nothing: the search panel pushes the rows
    // under it down inside the window rather than making the window taller.
    _bodySlot = new QWidget(this);
    _bodySlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Slot and body share the same area; mouse events must pass the slot by, so that it never
    // takes a click meant for the rows.
    _bodySlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    _bodySlot->installEventFilter(this);
    column->addWidget(_bodySlot, 1);
    // Under the rows of chips, which cover its top while the panel is open.
    bodyHolder->lower();
    // Lowered after the body, so it ends up at the very bottom: slot, then body, then the bars.
    // Swapping the two calls would put the slot above the body.
    _bodySlot->lower();
    // Child widgets paint no background by default. Without the fill, the part of the body lying
    // under these two rows would show through between their chips.
    for (QWidget* above : { _search->parentWidget(), _presetRow })
        above->setAutoFillBackground(true);

    _comparisonBar = _buildComparisonBar();
    _selectionBar = _buildSelectionBar();
    column->addWidget(_comparisonBar);
    column->addWidget(_selectionBar);
}

QWidget* MarketplaceScreen::_buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = page_header::row(header);

    row->addWidget(page_header::glyph(QStringLiteral("store"), TavrinoColors::accent()));
    row->addWidget(page_header::title(QStringLiteral("GPU Marketplace")));
    _countPill = accentPill(header);
    _countPill->setObjectName(QStringLiteral("countPill"));
    row->addWidget(_countPill);
    row->addStretch(1);

    // Makes one header button and records it in _headerActions. The lambda captures by reference
    // and is used only inside this method; onClick is copied into the connection and so outlives
    // it. The returned pointer is kept for buttons that are reached again later, which Refresh is
    // not.
    auto add = [&](const QString& icon, const QString& label, auto onClick) {
        auto* action = new HeaderAction(
            TavrinoIcons::nameOr(icon, QStringLiteral("grid-3x3")), label, header);
        connect(action, &QAbstractButton::clicked, this, onClick);
        row->addWidget(action);
        _headerActions.append(action);
        return action;
    };
    // The density is asked for first and the body focused second, because cards and compact share
    // one page of the stack while the table is another, and focus belongs on the page being shown.
    _cardsAction = add(QStringLiteral("layout-grid"), QStringLiteral("Cards"), [this] {
        runDetached(_controller->_setDensity(MarketplaceDensity::cards));
        focusShownBody();
    });
    _compactAction = add(QStringLiteral("list"), QStringLiteral("Compact"), [this] {
        runDetached(_controller->_setDensity(MarketplaceDensity::compact));
        focusShownBody();
    });
    _tableAction = add(QStringLiteral("table"), QStringLiteral("Table"), [this] {
        runDetached(_controller->_setDensity(MarketplaceDensity::table));
        focusShownBody();
    });
    _columnsAction = add(QStringLiteral("columns-3"), QStringLiteral("Columns"),
        [this] { runDetached(_openColumnPicker()); });
    _selectAction = add(QStringLiteral("list-checks"), QStringLiteral("Select to rent"),
        [this] { _controller->_toggleSelectionMode(); });
    _compareAction = add(QStringLiteral("git-compare"), QStringLiteral("Compare servers"),
        [this] { _controller->_toggleComparisonMode(); });
    add(QStringLiteral("refresh-cw"), QStringLiteral("Refresh"),
        [this] { runDetached(_controller->_loadData()); });
    return header;
}

// Three rows, one above the other. The chips decide nothing: a click only calls the controller or
// opens a chooser, and their look follows in renderChips(). Chips made here with an empty label
// stay blank until their text is set outside this method.
QWidget* MarketplaceScreen::_buildFilterBar()
{
    auto* bar = new QWidget(this);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(pageEdge, 0, pageEdge, 8);
    column->setSpacing(8);

    // Row 1: the search field and its panel.
    _search = new MarketSearchField(_controller->services().searchHistory, bar);
    // Edits and submits arrive as separate signals and take separate paths into the controller.
    // The screen keeps no copy of the query, so the field and the controller are the two places
    // that hold it.
    connect(_search, &MarketSearchField::queryChanged, this,
        [this](const QString& text) { _controller->setSearchText(text); });
    connect(_search, &MarketSearchField::submitted, this,
        [this](const QString& query) { _controller->_submitSearch(query, false); });
    column->addWidget(_search);

    // Row 2: view choices, scrolling sideways.
    auto* choices = new QWidget(bar);
    auto* choiceRow = new QHBoxLayout(choices);
    choiceRow->setContentsMargins(0, 0, 0, 0);
    choiceRow->setSpacing(6);
    // The owner is passed in because rows two and three have different parent widgets. An empty
    // icon name skips setIconName() altogether, while an unknown one falls back to an empty name.
    auto chip = [&](const QString& label, const QString& icon, QWidget* owner) {
        auto* c = new ChipButton(label, owner);
        if (!icon.isEmpty())
            c->setIconName(TavrinoIcons::nameOr(icon, QString()));
        return c;
    };
    _currencyChip = chip(QString(), QStringLiteral("dollar-sign"), choices);
    _currencyChip->setDropDownArrow(true);
    connect(_currencyChip, &QAbstractButton::clicked, this,
        [this] { runDetached(chooseCurrency(_currencyChip)); });
    _unitChip = chip(QString(), QStringLiteral("clock"), choices);
    _unitChip->setDropDownArrow(true);
    connect(
        _unitChip, &QAbstractButton::clicked, this, [this] { runDetached(chooseUnit(_unitChip)); });
    _usdEquivalentChip = chip(QStringLiteral("USD equivalent"), QString(), choices);
    connect(_usdEquivalentChip, &QAbstractButton::clicked, this,
        [this] { _controller->toggleUsdEquivalent(); });
    _perGpuChip = chip(QStringLiteral("Per GPU"), QString(), choices);
    connect(_perGpuChip, &QAbstractButton::clicked, this, [this] { _controller->togglePerGpu(); });
    _payCoinChip = chip(QString(), QStringLiteral("banknote"), choices);
    _payCoinChip->setDropDownArrow(true);
    connect(_payCoinChip, &QAbstractButton::clicked, this,
        [this] { runDetached(choosePayCoin(_payCoinChip)); });
    for (ChipButton* c :
        { _currencyChip, _unitChip, _usdEquivalentChip, _perGpuChip, _payCoinChip })
        choiceRow->addWidget(c);
    choiceRow->addStretch(1);
    column->addWidget(new SidewaysScroll(choices, false, bar));

    // Row 3: toggles, sort, pills and the filters button, wrapping.
    auto* toggles = new QWidget(bar);
    _toggleRow = new FlowLayout(toggles, 6, 6);
    _toggleRow->setContentsMargins(0, 0, 0, 0);
    _availableChip = chip(QStringLiteral("Available only"), QString(), toggles);
    connect(_availableChip, &QAbstractButton::clicked, this,
        [this] { _controller->toggleAvailableOnly(); });
    _favoritesChip = chip(QStringLiteral("Favourites"), QString(), toggles);
    connect(_favoritesChip, &QAbstractButton::clicked, this,
        [this] { _controller->toggleFavoritesOnly(); });
    _hideBlacklistedChip = chip(QStringLiteral("Hide blacklisted"), QString(), toggles);
    connect(_hideBlacklistedChip, &QAbstractButton::clicked, this,
        [this] { _controller->toggleHideBlacklisted(); });
    _sortChip = chip(QString(), QStringLiteral("arrow-up-down"), toggles);
    _sortChip->setDropDownArrow(true);
    connect(
        _sortChip, &QAbstractButton::clicked, this, [this] { runDetached(chooseSort(_sortChip)); });
    _filtersButton = chip(QStringLiteral("Filters"), QStringLiteral("sliders-horizontal"), toggles);
    connect(
        _filtersButton, &QAbstractButton::clicked, this, [this] { runDetached(_openFilters()); });
    for (ChipButton* c : { _availableChip, _favoritesChip, _hideBlacklistedChip, _sortChip })
        _toggleRow->addWidget(c);
    // Added apart from the other chips because it closes the row. The pills are not created here,
    // so whatever adds them has to place them before this button to keep the order given above.
    _toggleRow->addWidget(_filtersButton);
    column->addWidget(toggles);
    return bar;
}

// Builds the chips from presetOptions in table order, inside a row that scrolls sideways. The
// outer holder carries the page margins, so they stay put while the chips scroll, and it is the
// holder that build() gives an opaque background.
QWidget* MarketplaceScreen::_buildPresetChips()
{
    auto* presets = new QWidget(this);
    auto* row = new QHBoxLayout(presets);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const PresetOption& preset : presetOptions) {
        auto* c = new ChipButton(QString::fromUtf16(preset.label), presets);
        c->setIconName(
            TavrinoIcons::nameOr(QString::fromUtf16(preset.icon), QStringLiteral("zap")));
        c->setIconPixelSize(13);
        c->setGradientFill(true);
        // Captured by value below, so each chip keeps its own key after the loop has moved on.
        const QString key = QString::fromUtf16(preset.key);
        connect(
            c, &QAbstractButton::clicked, this, [this, key] { _controller->togglePreset(key); });
        // The same key is left on the chip, so code walking _presetChips can tell which preset a
        // chip stands for without relying on its label or position.
        c->setProperty("presetKey", key);
        row->addWidget(c);
        _presetChips.append(c);
    }
    row->addStretch(1);
    auto* holder = new QWidget(this);
    _presetRow = holder;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(pageEdge, 0, pageEdge, 8);
    holderLayout->addWidget(new SidewaysScroll(presets, false, holder));
    return holder;
}

// The bar for renting several servers at once: select-all on the left, count and rent button on
// the right. The last two are made without text, since both depend on the selection;
// selectionChanged leads to renderBars().
QWidget* MarketplaceScreen::_buildSelectionBar()
{
    auto* bar = new BottomBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* toggle = new SelectAllToggle(bar);
    toggle->setAllChosen(false);
    _selectAll = toggle;
    // The click does not flip the toggle here. It asks the controller to change the selection, and
    // the toggle has to be brought in line with the result, so it cannot drift from what is really
    // selected.
    connect(_selectAll, &QAbstractButton::clicked, this,
        [this] { _controller->_toggleSelectAllForRent(); });
    row->addWidget(_selectAll);
    row->addStretch(1);
    _selectedCount = new QLabel(bar);
    _selectedCount->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; }")
                                      .arg(TavrinoColors::white70().name(QColor::HexArgb)));
    row->addWidget(_selectedCount);
    _rentSelected = barButton(QString(), QStringLiteral("zap"), bar);
    connect(_rentSelected, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_openMassRent()); });
    row->addWidget(_rentSelected);
    return bar;
}

// The stretch keeps the count at the left and both buttons at the right. Cancel has its own flat
// style and so ranks below Compare, which is made by barButton() like the rent button.
QWidget* MarketplaceScreen::_buildComparisonBar()
{
    auto* bar = new BottomBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    _comparisonCount = accentPill(bar);
    row->addWidget(_comparisonCount);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                         " border: none; font-size: 13px; padding: 0 8px; }")
                              .arg(TavrinoColors::white70().name(QColor::HexArgb)));
    connect(cancel, &QPushButton::clicked, this, [this] { _controller->cancelComparison(); });
    row->addWidget(cancel);
    _compare = barButton(QStringLiteral("Compare"), QStringLiteral("git-compare"), bar);
    connect(_compare, &QPushButton::clicked, this, [this] { _controller->_openComparison(); });
    row->addWidget(_compare);
    return bar;
}

// Maps each controller signal to the smallest set of render calls. When a new piece of state is
// shown in a bar, its signal has to call that part's render method here, or the widget keeps its
// old look. The screen is the context object, so the connections end with it.
void MarketplaceScreen::connectController()
{
    MarketplaceController* c = _controller;
    connect(c, &MarketplaceController::loadingChanged, this, [this] {
        renderHeader();
        renderBody();
        // Must be set before renderChips(). Loading and view-option changes mark the pills as
        // stale; a price change calls renderChips() without the mark.
        _pillsDirty = true;
        renderChips();
    });
    connect(c, &MarketplaceController::listChanged, this, [this] {
        renderHeader();
        renderBody();
        renderBars();
    });
    // No renderBody() here: the list's model inserts the new rows itself and the page in front
    // stays the same. Only the header and bars are redrawn.
    connect(c, &MarketplaceController::visibleAppended, this, [this] {
        renderHeader();
        renderBars();
    });
    connect(c, &MarketplaceController::viewOptionsChanged, this, [this] {
        _pillsDirty = true;
        renderChips();
    });
    connect(c, &MarketplaceController::pricesChanged, this, [this] { renderChips(); });
    // Rows are left out because the list's model repaints them on selection changes by itself.
    connect(c, &MarketplaceController::selectionChanged, this, [this] { renderBars(); });
    connect(c, &MarketplaceController::modesChanged, this, [this] {
        renderHeader();
        renderBars();
    });
    connect(c, &MarketplaceController::densityChanged, this, [this] {
        renderHeader();
        renderBody();
    });
    // The list view connects to this signal too, to start the entrance of its new cards. It did so
    // in its constructor, during build(), so with direct connections its slot runs before this
    // one.
    connect(c, &MarketplaceController::fadeIn, this, [this] { startFade(); });
    connect(c, &MarketplaceController::snack, this,
        [this](const MarketplaceSnack& snack) { showSnack(snack); });
}
