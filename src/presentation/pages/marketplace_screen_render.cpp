// The marketplace page's render functions, and the menus and sheets it opens.
#include "presentation/pages/marketplace_screen.h"

#include "platform/async.h"
#include "platform/launch_trace.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/sideways_scroll.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/marketplace/marketplace_header_widgets.h"
#include "presentation/pages/marketplace/marketplace_list_view.h"
#include "presentation/pages/marketplace/marketplace_snack.h"
#include "presentation/pages/server_detail_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/column_picker.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/inline_filter_pills.h"
#include "presentation/widgets/market_search_field.h"
#include "presentation/widgets/marketplace_filters_sheet.h"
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
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>

namespace {

// One row of the sort menu: `key` is the value compared with the controller's `sortBy`, and
// `label` is what the user reads. Plain UTF-16 pointers let the table below be constexpr; they
// become QStrings only where they are used.
struct SortOption {
    const char16_t* key;
    const char16_t* label;
};

// The position in this table is also the row in the sort popup, so `chooseSort` turns a chosen row
// straight back into a key. The size has to match the rows: too many do not compile, while too few
// leave entries with null pointers.
constexpr std::array<SortOption, 9> sortOptions { {
    { u"default", u"Default" },
    { u"price_asc", u"Server price (from lowest)" },
    { u"price_desc", u"Server price (from highest)" },
    { u"gpu_price_asc", u"Price/GPU (low→high)" },
    { u"gpu_price_desc", u"Price/GPU (high→low)" },
    { u"rating", u"Rating (highest)" },
    { u"gpu_count", u"GPUs" },
    { u"ram", u"RAM" },
    { u"reliability", u"Reliability" },
} };

// The order is part of the meaning here and in the two lists below. `renderChips` looks a label up
// by the enum's integer value, and the choose functions cast the chosen row back to the enum, so
// an entry moved here without its enum value would show one choice and set another.
const QStringList currencyLabels { QStringLiteral("MEXAL"), QStringLiteral("BTC"),
    QStringLiteral("USD") };
const QStringList unitLabels { QStringLiteral("/day"), QStringLiteral("/hr") };
const QStringList payCoinLabels { QStringLiteral("Any coin"), QStringLiteral("BTC"),
    QStringLiteral("MEXAL"), QStringLiteral("USD") };

void styleBarButton(QPushButton* button, bool enabled)
{
    // The bars are rendered on every keystroke; a style sheet is set only when the look changes.
    const QVariant styled = button->property("tavrinoStyledEnabled");
    // The validity test matters on the first call: a missing property converts to false, so a
    // button first drawn disabled would otherwise be taken as styled already and left without its
    // look.
    if (styled.isValid() && styled.toBool() == enabled)
        return;
    button->setProperty("tavrinoStyledEnabled", enabled);
    button->setEnabled(enabled);
    const QString icon = button->property("tavrinoIcon").toString();
    const QColor label = enabled ? TavrinoColors::white() : TavrinoColors::white20();
    // A button without the `tavrinoIcon` property yields an empty name and keeps its text alone.
    if (!icon.isEmpty())
        page_header::setLeadingGlyph(
            button, icon, TavrinoColors::white(), 16, TavrinoColors::white20());
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 0 16px; font-size: 13px; font-weight: 600; }")
            .arg(enabled ? TavrinoColors::accent().name(QColor::HexArgb)
                         : TavrinoColors::white5().name(QColor::HexArgb),
                label.name(QColor::HexArgb)));
}

} // namespace

// ---- rendering ----

void MarketplaceScreen::render()
{
    // Each part reads the controller's present state and keeps no result for the next, so after
    // any change the whole page can be drawn again by this one call.
    renderHeader();
    renderChips();
    renderBody();
    renderBars();
}

// Brings the header in line with the density and the two modes. The casts are unchecked: the
// buttons stored in these fields have to be `HeaderAction` objects, though the fields are declared
// as `QAbstractButton`.
void MarketplaceScreen::renderHeader()
{
    const MarketplaceController& c = *_controller;
    // While a load runs the pill is hidden, but its text is still set, so it is right at the
    // moment it comes back.
    _countPill->setVisible(!c.isLoading());
    _countPill->setText(countText());
    const MarketplaceDensity density = c.density();
    static_cast<HeaderAction*>(_cardsAction)->setActive(density == MarketplaceDensity::cards);
    static_cast<HeaderAction*>(_compactAction)->setActive(density == MarketplaceDensity::compact);
    static_cast<HeaderAction*>(_tableAction)->setActive(density == MarketplaceDensity::table);
    // Columns can be picked only for the table, so cards and compact rows hide the action.
    _columnsAction->setVisible(density == MarketplaceDensity::table);
    auto* select = static_cast<HeaderAction*>(_selectAction);
    select->setActive(c.selectionMode());
    select->setLabel(
        c.selectionMode() ? QStringLiteral("Exit selection") : QStringLiteral("Select to rent"));
    select->setIconName(c.selectionMode()
            ? TavrinoIcons::nameOr(QStringLiteral("square-check"), QStringLiteral("check"))
            : TavrinoIcons::nameOr(QStringLiteral("list-checks"), QStringLiteral("check")));
    auto* compare = static_cast<HeaderAction*>(_compareAction);
    compare->setActive(c.comparisonMode());
    compare->setIconName(c.comparisonMode()
            ? TavrinoIcons::nameOr(QStringLiteral("git-compare-arrows"), QStringLiteral("grid-3x3"))
            : TavrinoIcons::nameOr(
                QStringLiteral("git-compare"), QStringLiteral("arrow-left-right")));
}

// Shows both numbers only while some of the filtered servers are not yet listed: 50 visible of 120
// filtered gives "50/120", and once all 120 are visible it gives "120 servers".
QString MarketplaceScreen::countText() const
{
    const MarketplaceController& c = *_controller;
    if (c.visibleCount() < c.filteredCount())
        return QString::number(c.visibleCount()) + u'/' + QString::number(c.filteredCount());
    return QString::number(c.filteredCount()) + QStringLiteral(" servers");
}

// Asks for the pill's own hidden flag rather than `isVisible()`, which would also be false
// whenever the page around it is not on screen.
bool MarketplaceScreen::isCountShown() const { return !_countPill->isHidden(); }

// Searches the table by exact key, so "ram" gives "RAM"; keys differing in case do not match.
QString MarketplaceScreen::sortLabel(const QString& sortBy)
{
    for (const SortOption& option : sortOptions) {
        if (sortBy == option.key)
            return QString::fromUtf16(option.label);
    }
    return QStringLiteral("Sort");
}

// Copies prices and list settings into the filter bar's chips, then rebuilds the pills if they
// were marked dirty. The label lookups use `value()`, which gives an empty label instead of
// reading out of range when an enum has no entry in its list.
void MarketplaceScreen::renderChips()
{
    const MarketplaceController& c = *_controller;
    const MarketplacePrices& prices = c.prices();
    const MarketplaceListInput& input = c.listInput();
    _currencyChip->setLabel(currencyLabels.value(static_cast<int>(prices.displayCurrency())));
    _unitChip->setLabel(unitLabels.value(static_cast<int>(prices.priceUnit())));
    _usdEquivalentChip->setSelected(prices.showUsdEquivalent());
    _perGpuChip->setSelected(prices.perGpu());
    _payCoinChip->setLabel(payCoinLabels.value(static_cast<int>(input.payCoinFilter)));
    _availableChip->setSelected(input.availableOnly);
    _favoritesChip->setSelected(input.favoritesOnly);
    _hideBlacklistedChip->setSelected(input.hideBlacklisted);
    _sortChip->setLabel(sortLabel(input.sortBy));
    // One count drives both the highlight and the badge: with three active filters the button is
    // selected and carries 3, with none it is unselected and carries 0.
    const int active = input.filters.activeCount();
    _filtersButton->setSelected(active > 0);
    _filtersButton->setBadgeCount(active);
    // A preset chip is matched by its `presetKey` property and not by its visible label, so labels
    // can change without breaking the highlight.
    for (ChipButton* preset : std::as_const(_presetChips))
        preset->setSelected(input.activePreset == preset->property("presetKey").toString());
    if (_pillsDirty)
        rebuildPills();
}

// Replaces the inline filter pills, with two checks to avoid needless work: the models and
// countries are gathered once per list generation, and the widgets are rebuilt only when some
// input differs from the last build.
void MarketplaceScreen::rebuildPills()
{
    // Cleared before the early return below, so finding the pills unchanged also settles the
    // request.
    _pillsDirty = false;
    const MarketplaceController& c = *_controller;
    // A refresh starts its load over the list it had: its options are gathered once.
    if (_pillOptionsGeneration != c.listGeneration()) {
        // The stored generation starts empty, and an empty optional equals no number, so the first
        // call always gathers the options.
        _pillOptions = { gpuModelOptions(c.allServers()), countryOptions(c.allServers()) };
        _pillOptionsGeneration = c.listGeneration();
    }
    // Holds everything the pills depend on besides the callback. A new input to
    // `buildInlineFilterPills` belongs in `PillInputs` too, or a change in it alone would leave
    // the old pills standing.
    PillInputs inputs { c.filters(), !c.allServers().empty(), _pillOptions.first,
        _pillOptions.second };
    // A refresh starts and ends a load: pills built from the same values stay as they are.
    if (inputs == _pillInputs)
        return;
    // The old pills leave the layout at once, so the index taken below counts only what remains.
    // Their deletion waits for the event loop, so a pill still running its own handler is not
    // destroyed under it.
    for (QWidget* pill : std::as_const(_pills)) {
        _toggleRow->removeWidget(pill);
        pill->deleteLater();
    }
    QPointer<MarketplaceController> controller(_controller);
    // The callback holds a guarded pointer, so a pill that reports after the controller is gone
    // does nothing.
    _pills = buildInlineFilterPills(inputs.filters, inputs.serversLoaded, inputs.gpuModels,
        inputs.countries, [controller](MarketplaceFilterValues values) {
            if (controller)
                controller->_updateFilters(values);
        });
    // Moved only now, because the call above still reads from `inputs`.
    _pillInputs = std::move(inputs);
    // The pills sit between the sort chip and the filters button.
    const int at = _toggleRow->indexOf(_filtersButton);
    // Adding `i` keeps the pills in their built order and pushes the button along: with the button
    // at 5, three pills land at 5, 6 and 7 and the button ends at 8.
    for (int i = 0; i < _pills.size(); ++i)
        _toggleRow->insertWidget(at + i, _pills[i]);
}

// Derives the state from the page the stack really shows, not from the controller. Cards and
// compact rows share one view, so both report `Body::list`.
MarketplaceScreen::Body MarketplaceScreen::body() const
{
    QWidget* current = _bodyStack->currentWidget();
    if (current == _skeleton)
        return Body::skeleton;
    if (current == _errorHolder)
        return Body::error;
    if (current == _empty)
        return Body::empty;
    if (current == _table)
        return Body::table;
    return Body::list;
}

// Picks one page by priority: loading wins over an error, an error over an empty result, and only
// then does the density choose between table and list. Changing the order would, for example, show
// the empty page during a first load.
void MarketplaceScreen::renderBody()
{
    const MarketplaceController& c = *_controller;
    // Rows the service sent that could not be read are owned up to; "No servers found" with its
    // reset is only for a list the filters emptied or the service sent empty.
    const bool skipped = !c.isLoading() && !c.error() && c.skippedServers() > 0;
    _partialBanner->setVisible(skipped);
    if (c.isLoading()) {
        _bodyStack->setCurrentWidget(_skeleton);
    } else if (c.error()) {
        // Each render in the error state builds a fresh view, since the message and the retry
        // action are given at construction. The old one is deleted later because the render may
        // come from its own retry button. After a recovery the last view stays in its holder until
        // the next error replaces it.
        if (_error)
            _error->deleteLater();
        QPointer<MarketplaceController> controller(_controller);
        _error = new ErrorStateWidget(
            QStringLiteral("Failed to load marketplace"), *c.error(),
            [controller] {
                if (controller)
                    runDetached(controller->_loadData());
            },
            _errorHolder);
        _errorHolder->layout()->addWidget(_error);
        _bodyStack->setCurrentWidget(_errorHolder);
    } else if (c.filteredCount() == 0 && !(skipped && c.allServers().empty())) {
        // If all five rows sent were unreadable, the list of servers is empty but `skipped` is
        // true, so this page is passed over and the banner stands above a bare list or table. If
        // some rows were read and the filters hide them all, this page appears together with the
        // banner.
        _bodyStack->setCurrentWidget(_empty);
    } else if (c.density() == MarketplaceDensity::table) {
        _bodyStack->setCurrentWidget(_table);
    } else {
        // Set before the switch, so the list does not come up in the density it had before. Only
        // cards or compact can arrive here.
        _list->setDensity(c.density());
        _bodyStack->setCurrentWidget(_list);
    }
}

// Updates both bars even while they are hidden, so their counts and buttons are right as soon as a
// mode shows them.
void MarketplaceScreen::renderBars()
{
    const MarketplaceController& c = *_controller;
    _selectionBar->setVisible(c.selectionMode());
    _comparisonBar->setVisible(c.comparisonMode());
    static_cast<SelectAllToggle*>(_selectAll)->setAllChosen(c.allVisibleSelected());
    const qsizetype chosen = c.selectedForRent().size();
    _selectedCount->setText(QString::number(chosen) + QStringLiteral(" selected"));
    _rentSelected->setText(QStringLiteral("Rent selected (") + QString::number(chosen) + u')');
    // Renting needs at least one chosen server, while comparing below needs at least two: one
    // compared server reads "1/3 selected" with the button off, and a second turns it on.
    styleBarButton(_rentSelected, chosen > 0);
    const qsizetype compared = c.comparisonIds().size();
    _comparisonCount->setText(QString::number(compared) + QStringLiteral("/3 selected"));
    styleBarButton(_compare, compared >= 2);
}

// With no focused widget at all, the search test is false and the list or table takes the focus.
void MarketplaceScreen::focusShownBody()
{
    QWidget* shown = _bodyStack->currentWidget();
    // Typing in the search field goes on; skeleton, empty and error views take no focus.
    if (_search->isAncestorOf(QApplication::focusWidget()) || (shown != _list && shown != _table))
        return;
    shown->setFocus(Qt::OtherFocusReason);
}

// Starts the fade over the page now shown, so the stack has to be switched first. A fade still
// running is stopped and begun again from its start.
void MarketplaceScreen::startFade()
{
    _fade->stop();
    _fade->setDuration(UiTiming::scaled(400));
    // A scaled duration of zero means no animation: the cover is cleared directly, so no veil from
    // a stopped fade is left over the page.
    if (_fade->duration() <= 0) {
        _veil = 0;
        _veilWidget->setCover(0);
        return;
    }
    // Size, stacking and picture are all settled before the animation starts, so its first frame
    // already covers the whole body.
    _veilWidget->setGeometry(_bodyStack->rect());
    _veilWidget->raise();
    freezeVeil();
    _fade->start();
}

// Gives the veil a picture of the list or table, or lets it go back to live fading for the other
// pages. It looks only at the stack's current page, so it has to run after a switch.
void MarketplaceScreen::freezeVeil()
{
    QWidget* shown = _bodyStack->currentWidget();
    // The skeleton pulses and the other pages are cheap: those fade live.
    if (shown == _list || shown == _table)
        _veilWidget->freeze(shown);
    else
        _veilWidget->thaw();
}

// Ties the veil's picture to whatever can alter the page beneath it. A new controller signal that
// changes how rows look needs a connection here, or a fade in progress would go on showing the old
// picture.
void MarketplaceScreen::connectVeil()
{
    // The entrance moves a few cards; everything else that changes the pages takes them anew.
    connect(_list->cardDelegate(), &ServerCardDelegate::entranceFrame, this,
        [this](const QRegion& region) {
            // The delegate reports the region in viewport coordinates while the picture covers the
            // whole list widget, hence the shift by the viewport's position. When another page is
            // frozen the region means nothing to it and is dropped.
            if (_veilWidget->frozenPage() == _list)
                _veilWidget->pageChanged(region.translated(_list->viewport()->pos()));
        });
    // Called without a region, this marks the whole picture as changed.
    const auto changed = [this] { _veilWidget->pageChanged(); };
    connect(_controller, &MarketplaceController::visibleAppended, this, changed);
    // An initializer list needs one common type, so only signals with the same parameters can join
    // this loop; one with others needs its own `connect`.
    for (auto signal : { &MarketplaceController::listChanged, &MarketplaceController::pricesChanged,
             &MarketplaceController::markersChanged, &MarketplaceController::selectionChanged,
             &MarketplaceController::modesChanged, &MarketplaceController::densityChanged,
             &MarketplaceController::columnsChanged, &MarketplaceController::viewOptionsChanged })
        connect(_controller, signal, this, changed);
    // Scrolling moves the content without any controller signal, so both bars of both views are
    // watched as well.
    for (QAbstractScrollArea* area :
        { static_cast<QAbstractScrollArea*>(_list), static_cast<QAbstractScrollArea*>(_table) }) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, changed);
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, changed);
    }
    // The new page may have a scroll bar where the old one had none, so the margin is fitted
    // again. A veil that holds no picture is left alone; a frozen one moves to the new page, or
    // thaws if that is neither list nor table.
    connect(_bodyStack, &QStackedWidget::currentChanged, this, [this] {
        fitScrollBarIntoMargin();
        if (_veilWidget->isFrozen())
            freezeVeil();
    });
}

// Keeps margin plus scroll bar equal to `pageEdge`: with a bar shown, the right margin shrinks by
// exactly the bar's width. A page that is not a scroll area gets the full margin.
void MarketplaceScreen::fitScrollBarIntoMargin()
{
    const auto* area = qobject_cast<QAbstractScrollArea*>(_bodyStack->currentWidget());
    // `isVisibleTo` asks whether the bar would show within its view, so the answer holds even
    // before the page itself is on screen.
    const bool bar = area && area->verticalScrollBar()->isVisibleTo(area);
    const int right = bar ? pageEdge - TavrinoTheme::thinScrollBarWidth : pageEdge;
    // A new margin changes the width of the views, which can show or hide a bar and lead back here
    // through `eventFilter`; leaving an equal margin alone lets that come to rest.
    if (_bodyLayout->contentsMargins().right() != right)
        _bodyLayout->setContentsMargins(pageEdge, 4, right, 0);
}

// Reacts to the body stack, the body slot and the two vertical scroll bars, and passes each event
// on to the base class, so nothing is swallowed.
bool MarketplaceScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _bodyStack && event->type() == QEvent::Resize)
        _veilWidget->setGeometry(_bodyStack->rect());
    // The body follows the place the page's layout gives its slot.
    if (watched == _bodySlot && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeBody();
    // A show or hide of any watched object reads both `_list` and `_table`, so both have to exist
    // before a filtered widget can send one.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide)
        && (watched == _list->verticalScrollBar() || watched == _table->verticalScrollBar()))
        fitScrollBarIntoMargin();
    return QWidget::eventFilter(watched, event);
}

// Lays the body over its slot, or over more than the slot while the panel is open. If the body's
// top was at 150 and the panel pushes the slot to 400, the smaller value, 150, is kept. The
// comparison holds only while slot and holder share one parent, since both positions are relative
// to it.
void MarketplaceScreen::placeBody()
{
    const QRect slot = _bodySlot->geometry();
    QRect body = slot;
    if (!_search->panel()->isHidden()) {
        // The top stays where the closed panel left it; the sides and foot follow the window.
        body.setTop(std::min(_bodyHolder->y(), slot.top()));
    }
    _bodyHolder->setGeometry(body);
    // Uses the height of the body and not of the slot: the slot shrinks as the panel grows, so a
    // limit taken from it would feed back on itself.
    _search->setPanelMaxHeight(body.height() / 2);
}

// Without a snack bar host around this page the message is dropped silently.
void MarketplaceScreen::showSnack(const MarketplaceSnack& snack)
{
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(marketplaceSnackBar(snack));
}

// ---- menus and sheets ----

QCoro::Task<void> MarketplaceScreen::_openDetailPage(QPointer<MarketplaceScreen> self,
    MarketplaceServer server, std::function<void()> rent, std::function<void()> changed)
{
    // The function is static and takes its arguments by value, so the coroutine owns them even if
    // the screen goes away while the detail page is open. If the screen is already gone or no
    // navigator is found, it ends without opening anything.
    Navigator* navigator = self ? Navigator::of(self) : nullptr;
    if (!navigator)
        co_return;
    const MarketplacePrices& prices = self->_controller->prices();
    // Renting from the detail page closes it first, then runs the Market's rent.
    auto page = std::make_shared<QPointer<QWidget>>();
    // Stays empty when no rent action was given, so the detail page receives an empty function
    // instead of one that would call nothing.
    std::function<void()> closeThenRent;
    if (rent) {
        closeThenRent = [page, rent, nav = QPointer<Navigator>(navigator)] {
            // The callback has to know the page, but the page is built with the callback; the
            // shared pointer bridges this and is filled right after construction. The page is
            // popped only if it is still on top, so another page opened over it is not closed by
            // mistake. The rent runs in either case.
            if (nav && *page && nav->currentPage() == *page)
                nav->pop();
            rent();
        };
    }
    auto* detail = new ServerDetailScreen(std::move(server), prices.mexalUsd(), prices.btcUsd(),
        prices.renterFees(), std::move(closeThenRent), std::move(changed));
    *page = detail;
    // Waits until the pushed page gives its result. Nothing after this touches `self`, which may
    // be gone by then.
    co_await navigator->pushForResult(detail, PushTransition::fadeSlide);
}

// Opens the right-click menu for one server, with its flags read at this moment. The menu's
// actions run after this function has returned, so they hold copies and a guarded controller
// pointer, and no reference to the arguments.
void MarketplaceScreen::_openContextMenu(const MarketplaceServer& server, const QPoint& global)
{
    const QPointer<MarketplaceController> c(_controller);
    const qint64 id = server.id();
    // Turns a controller operation and a server id into a plain callback, which starts the
    // operation without waiting for it.
    const auto start
        = [c](QCoro::Task<void> (MarketplaceController::*operation)(qint64), qint64 target) {
              return [c, operation, target] {
                  if (c)
                      runDetached((c.data()->*operation)(target));
              };
          };
    ServerContextMenuInput input;
    input.hasNote = _controller->hasNote(id);
    input.isBlacklisted = _controller->isBlacklisted(id);
    input.isFavorite = _controller->isFavorite(id);
    input.isPinned = _controller->isPinned(id);
    input.rented = server.rented();
    input.onBlacklist = start(&MarketplaceController::_toggleBlacklist, id);
    input.onEditNote = start(&MarketplaceController::_editNote, id);
    input.onFavorite = start(&MarketplaceController::_toggleFavorite, id);
    input.onPin = start(&MarketplaceController::_togglePin, id);
    // The two actions that need the whole server keep their own copy, so they work on the row as
    // it was when the menu opened, even if a refresh replaces the list meanwhile.
    input.onOpenDetail = [c, server] {
        if (c)
            runDetached(c->_openServerDetail(server));
    };
    input.onRent = [c, server] {
        if (c)
            runDetached(c->_rentServer(server));
    };
    // Kept in a `QPointer`, so `contextMenu()` turns null by itself once the menu is destroyed.
    _contextMenu = showServerContextMenu(this, global, std::move(input));
}

// Waits for the popup, then applies the chosen row: the third row returns 2, which stands for
// "USD" in the label list. The screen may be destroyed during the wait, so `self` is tested before
// any member is used; an empty result changes nothing.
QCoro::Task<void> MarketplaceScreen::chooseCurrency(ChipButton* anchor)
{
    QPointer<MarketplaceScreen> self(this);
    PopupList* popup = PopupList::open(
        anchor, currencyLabels, static_cast<int>(_controller->prices().displayCurrency()));
    const std::optional<QVariant> chosen = co_await popup->result();
    if (!self || !chosen)
        co_return;
    _controller->setDisplayCurrency(static_cast<DisplayCurrency>(chosen->toInt()));
}

QCoro::Task<void> MarketplaceScreen::chooseUnit(ChipButton* anchor)
{
    QPointer<MarketplaceScreen> self(this);
    PopupList* popup
        = PopupList::open(anchor, unitLabels, static_cast<int>(_controller->prices().priceUnit()));
    const std::optional<QVariant> chosen = co_await popup->result();
    if (!self || !chosen)
        co_return;
    _controller->setPriceUnit(static_cast<PriceUnit>(chosen->toInt()));
}

QCoro::Task<void> MarketplaceScreen::choosePayCoin(ChipButton* anchor)
{
    QPointer<MarketplaceScreen> self(this);
    PopupList* popup = PopupList::open(
        anchor, payCoinLabels, static_cast<int>(_controller->listInput().payCoinFilter));
    const std::optional<QVariant> chosen = co_await popup->result();
    if (!self || !chosen)
        co_return;
    _controller->setPayCoinFilter(static_cast<PayCoinFilter>(chosen->toInt()));
}

// Sorts are known by key and not by an enum, so the table translates both ways: with `sortBy`
// "rating" the current row is 5, and choosing row 7 sets "ram". A key that is not in the table
// leaves the current row at -1.
QCoro::Task<void> MarketplaceScreen::chooseSort(ChipButton* anchor)
{
    QPointer<MarketplaceScreen> self(this);
    QStringList labels;
    int current = -1;
    for (std::size_t i = 0; i < sortOptions.size(); ++i) {
        labels.append(QString::fromUtf16(sortOptions[i].label));
        if (_controller->listInput().sortBy == sortOptions[i].key)
            current = static_cast<int>(i);
    }
    PopupList* popup = PopupList::open(anchor, labels, current);
    const std::optional<QVariant> chosen = co_await popup->result();
    if (!self || !chosen)
        co_return;
    const int index = chosen->toInt();
    // The chosen value indexes an array directly, so anything outside 0 to 8 is ignored.
    if (index >= 0 && index < static_cast<int>(sortOptions.size()))
        _controller->setSortBy(
            QString::fromUtf16(sortOptions[static_cast<std::size_t>(index)].key));
}

// Only a missing result counts as cancelled; a list that is present but empty is still handed to
// the controller.
QCoro::Task<void> MarketplaceScreen::_openColumnPicker()
{
    QPointer<MarketplaceScreen> self(this);
    const std::optional<QStringList> columns
        = co_await showColumnPicker(this, _controller->visibleColumns());
    if (!self || !columns)
        co_return;
    _controller->setVisibleColumns(*columns);
}

QCoro::Task<void> MarketplaceScreen::_openFilters()
{
    QPointer<MarketplaceScreen> self(this);
    const MarketplaceController& c = *_controller;
    const MarketplacePrices& prices = c.prices();
    // True for either reason: with BTC as the display currency and the USD equivalent on, the
    // sheet is told to work in USD while the label passed is still "BTC".
    const bool inUsd
        = prices.showUsdEquivalent() || prices.displayCurrency() == DisplayCurrency::usd;
    const std::optional<MarketplaceFilterValues> values = co_await showMarketplaceFiltersSheet(
        c.filterBounds(), this, currencyLabels.value(static_cast<int>(prices.displayCurrency())),
        prices.priceUnit() == PriceUnit::hour, c.filters(), prices.nativeDecimals(),
        prices.displayUsdRate(), inUsd);
    if (!self || !values)
        co_return;
    // The same entry point as the inline pills use, so both ways of filtering take one path
    // through the controller.
    _controller->_updateFilters(*values);
}

// Compares the button's present text exactly, so an action that changes its label with a mode has
// to be asked for by the label it has now. Gives null when none matches.
QAbstractButton* MarketplaceScreen::headerAction(const QString& label) const
{
    for (QAbstractButton* action : _headerActions) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

// Searches all chips below this page, pills included if they are chips, by their present label.
// Labels follow the state and need not be unique: the currency and the pay coin chip can both read
// "BTC", and then the first one found is returned.
ChipButton* MarketplaceScreen::chip(const QString& label) const
{
    for (ChipButton* c : findChildren<ChipButton*>()) {
        if (c->label() == label)
            return c;
    }
    return nullptr;
}
