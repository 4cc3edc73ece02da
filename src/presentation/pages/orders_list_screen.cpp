/*
 * Shows the user's orders in an active and a closed tab, over a controller that owns the orders,
 * the selection and the loading and error state. Clicks call the controller, and its `changed`
 * signal leads to render(), which sets the controls afresh from that state instead of tracking
 * differences; the card contents travel separately, on the two load signals. In the other
 * direction the controller asks the user through the callbacks installed by wireHandoffs(). Each
 * of these but the export opens a dialog or page from a coroutine that first checks that this
 * screen still exists.
 */
#include "presentation/pages/orders_list_screen.h"
#include "presentation/kit/page_header.h"

#include "infrastructure/services/data_export_service.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/underline_tab.h"
#include "presentation/pages/message_thread_screen.h"
#include "presentation/pages/spot_market_dialog.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/glyph_view.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/order_cards_view.h"
#include "presentation/widgets/order_logs_dialog.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A yes-or-no question of this page: "Keep" and a coloured confirming button.
class OrdersConfirmDialog : public OrderActionDialog {
public:
    // The base class gets "Keep" as the caption of the refusing button, so a dialog about
    // cancelling does not offer a second button called "Cancel". The colour goes to both the glyph
    // and the confirming button.
    OrdersConfirmDialog(const QString& glyph, const QColor& color, const QString& title,
        const QString& message, const QString& confirmText)
        : OrderActionDialog(glyph, color, title, QStringLiteral("Keep"), confirmText)
    {
        auto* body = new QLabel(message);
        body->setWordWrap(true);
        // Plain text keeps the "\n\n" inside the messages as a blank line, which rich text would
        // collapse.
        body->setTextFormat(Qt::PlainText);
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(body);
        content()->addWidget(body);
        confirmButton()->setStyleSheet(
            QStringLiteral("QPushButton { padding: 10px 20px; min-width: 72px; background: %1; "
                           "color: white; border: none; border-radius: 10px; }")
                .arg(TavrinoTheme::css(color)));
        // askConfirm() reads the answer with toBool(), so true is the value that stands for
        // consent.
        connect(confirmButton(), &QPushButton::clicked, this, [this] { finish(true); });
    }
};

// Wraps the dialog's awaiter in a task so that the helpers below can share one co_await. The
// awaiter is a local of the coroutine and so lives in its frame until the answer arrives. An empty
// optional is passed on as it is, and the callers take it as "no answer".
QCoro::Task<std::optional<QVariant>> awaitDialog(OverlayDialog* dialog)
{
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    co_return answer;
}

// The parameters are taken by value because the coroutine outlives the call: its frame needs its
// own strings while the dialog is open. `owner` is a QPointer, which turns null when the page is
// destroyed; without a page the question counts as refused.
QCoro::Task<bool> askConfirm(QPointer<QWidget> owner, QString glyph, QColor color, QString title,
    QString message, QString confirmText)
{
    if (!owner)
        co_return false;
    OverlayDialog* dialog = OverlayDialog::open(
        owner, new OrdersConfirmDialog(glyph, color, title, message, confirmText));
    const std::optional<QVariant> answer = co_await awaitDialog(dialog);
    // No answer and an answer of false both give false, so the caller goes ahead only on an
    // explicit yes.
    co_return answer && answer->toBool();
}

// Keeps "no answer" apart from every number: a dialog that answers 0 yields 0, while one that ends
// without an answer yields nullopt. The caller must test the optional itself and not its value.
QCoro::Task<std::optional<int>> askCancel(QPointer<QWidget> owner, Order order, bool askRating)
{
    if (!owner)
        co_return std::nullopt;
    const std::optional<QVariant> answer
        = co_await awaitDialog(CancelOrderDialog::open(owner, order, askRating));
    if (!answer)
        co_return std::nullopt;
    co_return answer->toInt();
}

// Works like askCancel() with a double: nullopt means that no price was given, which differs from
// a price of 0.0.
QCoro::Task<std::optional<double>> askSpotPrice(QPointer<QWidget> owner, Order order)
{
    if (!owner)
        co_return std::nullopt;
    const std::optional<QVariant> answer
        = co_await awaitDialog(SpotPriceDialog::open(owner, order));
    if (!answer)
        co_return std::nullopt;
    co_return answer->toDouble();
}

// The shared pointer is held by value in the coroutine frame, so the repository stays alive as
// long as this task waits for the dialog.
QCoro::Task<bool> askOverclock(
    QPointer<QWidget> owner, Order order, std::shared_ptr<HttpOrdersRepository> repository)
{
    if (!owner)
        co_return false;
    const std::optional<QVariant> answer
        = co_await awaitDialog(OverclockDialog::open(owner, order, repository));
    co_return answer && answer->toBool();
}

// The dialog's answer is dropped; awaiting it only makes the task last until the dialog has given
// its result. `container` is handed through to the dialog unchanged.
QCoro::Task<void> showLogs(QPointer<QWidget> owner, Order order,
    std::shared_ptr<HttpOrdersRepository> repository, bool container)
{
    if (!owner)
        co_return;
    co_await awaitDialog(OrderLogsDialog::open(owner, order, repository, container));
}

// The one way to the conversation about an order; what the thread hands back is not needed here.
QCoro::Task<void> openMessageThread(QPointer<QWidget> owner, qint64 orderId, qint64 serverId)
{
    // The navigator is found from the page's place in the widget tree, so a destroyed page or one
    // outside a navigator ends the task quietly with nothing opened.
    Navigator* navigator = owner ? Navigator::of(owner) : nullptr;
    if (!navigator)
        co_return;
    co_await navigator->pushForResult(new MessageThreadScreen(orderId, serverId));
}

// `server` and `placed` are this coroutine's own copies, so they can be moved on without touching
// the caller's. `placed` is not called here; it goes to the dialog.
QCoro::Task<void> openSpotMarket(QPointer<QWidget> owner, MarketplaceServer server, qint64 serverId,
    double btcUsd, double mexalUsd, std::function<void()> placed)
{
    if (!owner)
        co_return;
    co_await showSpotMarketDialog(
        owner, std::move(server), serverId, btcUsd, mexalUsd, std::move(placed));
}

// Launches the order's address and reports only failure. The page is not needed for the launch
// itself, so `owner` is tested after the co_await: the page may have been destroyed in the
// meantime, and then there is nowhere to show the message. An empty address ends the task without
// a message.
QCoro::Task<void> openHttp(QPointer<QWidget> owner, QString url)
{
    if (url.isEmpty())
        co_return;
    const bool opened = co_await order_card::_launchHttpAutoLogin(url);
    if (!opened && owner)
        showSnackBar(owner, QStringLiteral("Failed to open browser"), SnackBarKind::Error);
}

// The button starts without a caption, since render() writes it together with the order count,
// such as "Active (3)".
QPushButton* makeTabButton(const QString& icon)
{
    return new UnderlineTab(TavrinoIcons::icon(icon, TavrinoColors::white70(), 16));
}

} // namespace

// Takes the services from the registry with an empty clock and starts the first load. The other
// constructor does not load, so code that passes its own services has to start the load itself.
// The delegated constructor has finished by the time reload() runs, so the signals are already
// connected.
OrdersListScreen::OrdersListScreen(QWidget* parent)
    : OrdersListScreen(OrdersListController::Services::fromRegistry(), {}, parent)
{
    _controller->reload();
}

OrdersListScreen::OrdersListScreen(
    OrdersListController::Services services, OrdersListController::Clock clock, QWidget* parent)
    : QWidget(parent)
    , _controller(new OrdersListController(std::move(services), std::move(clock), this))
{
    // The widgets must exist before the first signal arrives or render() runs, because both use
    // the member pointers without a null check. The controller was created in the initialiser
    // list, so the click handlers made here can refer to it.
    build();
    wireHandoffs();
    connect(_controller, &OrdersListController::changed, this, &OrdersListScreen::render);
    connect(_controller, &OrdersListController::snack, this, &OrdersListScreen::showSnack);
    // The cards are laid out again only after a load; other changes repaint them.
    connect(_controller, &OrdersListController::loaded, this, [this] {
        // Both lists are handed over whichever tab is on show, so switching tabs needs no further
        // load.
        _activeCards->setOrders(
            _controller->activeOrders(), _controller->usdPrices(), _controller->now());
        _closedCards->setOrders(
            _controller->closedOrders(), _controller->usdPrices(), _controller->now());
    });
    // Newer details of orders on show come in place, without the entry of a fresh list.
    connect(_controller, &OrdersListController::ordersUpdated, this, [this] {
        _activeCards->updateOrders(
            _controller->activeOrders(), _controller->usdPrices(), _controller->now());
        _closedCards->updateOrders(
            _controller->closedOrders(), _controller->usdPrices(), _controller->now());
    });
    // Without this first pass the tabs, the count and the toggle would stay without text or icon
    // until the controller's first change.
    render();
}

// Stacks the header, the tab bar, the selection bar, the banner and the tab contents from top to
// bottom. Only the contents have a stretch factor, so they take the spare height while the bars
// above come and go.
void OrdersListScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    auto* tabBar = new QWidget;
    auto* tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->setSpacing(4);
    _activeTab = makeTabButton(QStringLiteral("activity"));
    _closedTab = makeTabButton(QStringLiteral("history"));
    _activeTab->setChecked(true);
    tabRow->addWidget(_activeTab);
    tabRow->addWidget(_closedTab);
    tabRow->addStretch(1);
    column->addWidget(tabBar);
    column->addWidget(buildSelectionBar());
    _banner = new PartialDataBanner;
    auto* bannerBox = new QVBoxLayout;
    bannerBox->setContentsMargins(16, 8, 16, 0);
    bannerBox->addWidget(_banner);
    column->addLayout(bannerBox);

    _tabs = new QStackedWidget;
    _activeStack = buildTab(true);
    _closedStack = buildTab(false);
    _tabs->addWidget(_activeStack);
    _tabs->addWidget(_closedStack);
    column->addWidget(_tabs, 1);

    // `_showingActive` decides which tab is shown, not the buttons' checked state. render() sets
    // both checks from it, so clicking the tab that is already open leaves it checked.
    connect(_activeTab, &QPushButton::clicked, this, [this] {
        _showingActive = true;
        render();
    });
    connect(_closedTab, &QPushButton::clicked, this, [this] {
        _showingActive = false;
        render();
    });
}

// The count pill and the selection toggle are created bare; render() gives them their text, icon
// and state.
QWidget* OrdersListScreen::buildHeader()
{
    auto* header = new QWidget;
    QHBoxLayout* row = page_header::row(header);
    row->addWidget(page_header::glyph(QStringLiteral("receipt"), TavrinoColors::accent()));
    row->addWidget(page_header::title(QStringLiteral("My Orders")));
    _countPill = new QLabel;
    _countPill->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: "
                       "9px; padding: 2px 10px; font-size: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::success(), 38)),
                TavrinoTheme::css(TavrinoColors::success())));
    row->addWidget(_countPill);
    row->addStretch(1);
    _selectToggle = new QToolButton;
    _selectToggle->setCheckable(true);
    _selectToggle->setCursor(Qt::PointingHandCursor);
    _selectToggle->setAutoRaise(true);
    row->addWidget(_selectToggle);
    _exportButton
        = page_header::textButton(QStringLiteral("download"), QStringLiteral("Export CSV"));
    _refreshButton
        = page_header::textButton(QStringLiteral("refresh-cw"), QStringLiteral("Refresh"));
    row->addWidget(_exportButton);
    row->addWidget(_refreshButton);
    // The new mode comes from the controller and not from the button's own check, which the click
    // has already flipped. The signal is clicked() and not toggled(), because render() calls
    // setChecked(), which would emit toggled() and switch the mode again.
    connect(_selectToggle, &QToolButton::clicked, this,
        [this] { _controller->setSelectionMode(!_controller->selectionMode()); });
    connect(_exportButton, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_exportOrders()); });
    connect(_refreshButton, &QPushButton::clicked, this, [this] { _controller->reload(); });
    return header;
}

QWidget* OrdersListScreen::buildSelectionBar()
{
    _selectionBar = new QWidget;
    // The name lets the style sheet address this one widget, so the background does not spread to
    // the button and label inside it.
    _selectionBar->setObjectName(QStringLiteral("ordersSelectionBar"));
    _selectionBar->setAttribute(Qt::WA_StyledBackground);
    _selectionBar->setStyleSheet(QStringLiteral("#ordersSelectionBar { background: %1; }")
                                     .arg(TavrinoTheme::css(TavrinoColors::white5())));
    auto* row = new QHBoxLayout(_selectionBar);
    row->setContentsMargins(16, 6, 16, 6);
    _selectAll = new QPushButton;
    _selectAll->setProperty("variant", QStringLiteral("text"));
    _selectAll->setCursor(Qt::PointingHandCursor);
    _selectedCount = new QLabel;
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(_selectedCount);
    _cancelSelected = new QPushButton(QStringLiteral("Cancel selected"));
    _cancelSelected->setCursor(Qt::PointingHandCursor);
    // The order of the rules matters. A busy button is also disabled, so both of the last two
    // rules match it; they are equally specific, and the later one wins and brings back the red.
    _cancelSelected->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                       "8px; padding: 6px 14px; } QPushButton:disabled { background: %2; color: "
                       "%3; } QPushButton[busy=\"true\"] { background: %1; }")
            .arg(TavrinoTheme::css(TavrinoColors::error()),
                TavrinoTheme::css(TavrinoColors::disabledFill()),
                TavrinoTheme::css(TavrinoColors::white40())));
    row->addWidget(_selectAll);
    row->addWidget(_selectedCount);
    row->addStretch(1);
    row->addWidget(_cancelSelected);
    // The spinner takes the caption's place without the button shrinking.
    _cancelSelected->ensurePolished();
    // Measured while the caption is still in place and with the style sheet's padding applied, so
    // the minimum is the width of the full button.
    _cancelSelected->setMinimumWidth(_cancelSelected->sizeHint().width());
    _cancelSpinner = new ButtonSpinner(_cancelSelected, 14);
    connect(_selectAll, &QPushButton::clicked, this, [this] { _controller->_toggleSelectAll(); });
    connect(_cancelSelected, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_cancelSelectedOrders()); });
    return _selectionBar;
}

// Builds the two lasting pages of one tab and stores them in the members that `active` selects.
// The error page is not among them: renderTab() adds it when a load first fails.
QStackedWidget* OrdersListScreen::buildTab(bool active)
{
    auto* stack = new QStackedWidget;
    // The cards view shows the loading placeholders itself.
    auto* cards = new OrderCardsView;
    EmptyStateWidget::Content empty;
    if (active)
        empty = { QStringLiteral("receipt-text"), QStringLiteral("No active orders"),
            QStringLiteral("Rent a GPU server from the Marketplace tab to get started"),
            TavrinoColors::accent(), {}, std::nullopt, std::nullopt };
    else
        empty = { QStringLiteral("history"), QStringLiteral("No closed orders"),
            QStringLiteral("Orders that have expired will appear here"), TavrinoColors::white40(),
            {}, std::nullopt, std::nullopt };
    auto* emptyView = new EmptyStateWidget(empty);
    stack->addWidget(cards);
    stack->addWidget(emptyView);
    (active ? _activeCards : _closedCards) = cards;
    (active ? _activeEmpty : _closedEmpty) = emptyView;
    // The options are computed from the controller's state at the time of the call, so after a
    // change in selection refreshOptions() is enough and the orders need not be set again.
    // Selection mode reaches only the active tab: while it is on, cards of closed orders still get
    // false.
    cards->setOptionsFor([this, active](const Order& order) {
        OrderCardsView::CardOptions o;
        o.selectionMode = active && _controller->selectionMode();
        o.selected = _controller->isSelected(order.id);
        o.spot = OrdersListController::offersSpot(order);
        o.cancel = !order.expired;
        return o;
    });
    // Copying and opening are handled by the page itself, as they need only the clipboard or the
    // browser; selection and the order actions go to the controller.
    connect(cards, &OrderCardsView::tapped, this,
        [this](const Order& order, const OrderCardsView::Hit& hit) {
            if (hit.kind == OrderCardsView::Hit::Kind::card) {
                _controller->_toggleOrderSelection(order.id);
            } else if (hit.kind == OrderCardsView::Hit::Kind::copy) {
                QApplication::clipboard()->setText(hit.text);
                showSnackBar(this, hit.label + u" copied", SnackBarKind::Success,
                    SnackBarDuration::TwoSeconds);
            } else if (hit.kind == OrderCardsView::Hit::Kind::open) {
                // The address is worked out before the coroutine starts, so its frame holds a
                // string of its own and no reference to `order`.
                runDetached(openHttp(this, order_card::_httpUrlFor(order)));
            } else if (hit.kind == OrderCardsView::Hit::Kind::action) {
                onCardTapped(order, int(hit.action));
            }
        });
    return stack;
}

// `hit` is an OrderAction carried as an int and must come from one. A value without a case here
// does nothing. The tasks run detached, so this returns before the action is finished, and the
// outcome shows through the controller's signals.
void OrdersListScreen::onCardTapped(const Order& order, int hit)
{
    using order_card::OrderAction;
    switch (OrderAction(hit)) {
    case OrderAction::message:
        runDetached(_controller->_messageHost(order));
        break;
    case OrderAction::logs:
        runDetached(_controller->_showLogs(order));
        break;
    case OrderAction::overclock:
        runDetached(_controller->_showOverclock(order));
        break;
    case OrderAction::spotPrice:
        runDetached(_controller->_setSpotPrice(order));
        break;
    case OrderAction::spotMarket:
        runDetached(_controller->_showSpotMarket(order));
        break;
    case OrderAction::reboot:
        runDetached(_controller->_rebootOrder(order));
        break;
    case OrderAction::cancel:
        runDetached(_controller->_cancelOrder(order));
        break;
    }
}

// Gives the controller its ways to ask the user, so that it needs no widgets of its own. The
// callbacks that need the page capture a QPointer instead of `this`, which lets the helpers notice
// a destroyed page.
void OrdersListScreen::wireHandoffs()
{
    const QPointer<QWidget> owner(this);
    OrdersListController::Handoffs h;
    h.confirmReboot = [owner](Order order) {
        return askConfirm(owner, QStringLiteral("refresh-cw"), TavrinoColors::warning(),
            QStringLiteral("Reboot Container"),
            u"Reboot the container for order #" + QString::number(order.id)
                + u"?\n\nRunning processes will be interrupted.",
            QStringLiteral("Reboot"));
    };
    // The plural follows the count: 1 gives "Cancel 1 selected order?" and 3 gives "Cancel 3
    // selected orders?".
    h.confirmBulkCancel = [owner](int count) {
        return askConfirm(owner, QStringLiteral("triangle-alert"), TavrinoColors::error(),
            QStringLiteral("Cancel Orders"),
            u"Cancel " + QString::number(count) + u" selected order"
                + (count == 1 ? QString() : QStringLiteral("s"))
                + u"?\n\nThis action cannot be undone.",
            QStringLiteral("Cancel selected"));
    };
    h.cancelDialog = [owner](Order order, bool askRating) {
        return askCancel(owner, std::move(order), askRating);
    };
    h.spotPriceDialog = [owner](Order order) { return askSpotPrice(owner, std::move(order)); };
    // Taken from the controller's own services, so the overclock and log dialogs work on the same
    // repository as the list.
    const std::shared_ptr<HttpOrdersRepository> repository = _controller->services().orders;
    h.overclockDialog = [owner, repository](Order order) {
        return askOverclock(owner, std::move(order), repository);
    };
    h.logsDialog = [owner, repository](Order order, bool container) {
        return showLogs(owner, std::move(order), repository, container);
    };
    h.messageThread = [owner](qint64 orderId, qint64 serverId) {
        return openMessageThread(owner, orderId, serverId);
    };
    h.spotMarket = [owner](MarketplaceServer server, qint64 serverId, double btcUsd,
                       double mexalUsd, std::function<void()> placed) {
        return openSpotMarket(
            owner, std::move(server), serverId, btcUsd, mexalUsd, std::move(placed));
    };
    // The export takes no owner because it opens nothing on this page; it receives the orders and
    // prices by value and moves them on.
    h.exportOrders = [](QList<Order> orders, UsdPriceMap prices) {
        return DataExportService::exportOrders(std::move(orders), std::move(prices));
    };
    _controller->setHandoffs(std::move(h));
}

// Names what the tab is showing by looking at the stack's current page, so it reflects the last
// render. The cards page stands for two states, "skeleton" while loading and "cards" otherwise,
// because it draws the placeholders too.
QString OrdersListScreen::tabState(bool active) const
{
    const QStackedWidget* stack = active ? _activeStack : _closedStack;
    const QWidget* current = stack->currentWidget();
    if (current == (active ? _activeCards : _closedCards))
        return _controller->isLoading() ? QStringLiteral("skeleton") : QStringLiteral("cards");
    if (current == (active ? _activeEmpty : _closedEmpty))
        return QStringLiteral("empty");
    // The error view is null until a load has failed, so a null current page would equal it; the
    // extra test sends that case on to "skeleton".
    if (current == (active ? _activeError : _closedError) && current)
        return QStringLiteral("error");
    return QStringLiteral("skeleton");
}

// Can run at any time and any number of times, since each control is set from the current state
// and not from what it showed before. It runs on every controller change and every tab click.
void OrdersListScreen::render()
{
    const OrdersListController& c = *_controller;
    const qsizetype active = c.activeOrders().size();
    const qsizetype closed = c.closedOrders().size();
    _countPill->setVisible(!c.isLoading());
    _countPill->setText(QString::number(active) + u" active");
    _selectToggle->setEnabled(active > 0);
    _selectToggle->setChecked(c.selectionMode());
    _selectToggle->setToolTip(
        c.selectionMode() ? QStringLiteral("Exit selection") : QStringLiteral("Select orders"));
    _selectToggle->setIcon(TavrinoIcons::icon(QStringLiteral("list-checks"),
        c.selectionMode() ? TavrinoColors::accent() : TavrinoColors::white70(), 18));
    // The export covers both lists, so with 0 active and 2 closed orders it stays enabled on
    // either tab.
    _exportButton->setEnabled(active + closed > 0);
    _activeTab->setText(u"Active (" + QString::number(active) + u")");
    _closedTab->setText(u"Closed (" + QString::number(closed) + u")");
    _activeTab->setChecked(_showingActive);
    _closedTab->setChecked(!_showingActive);
    _tabs->setCurrentWidget(_showingActive ? _activeStack : _closedStack);

    // Selection mode alone is not enough: when no active order is left, the bar hides even if the
    // mode is still on.
    _selectionBar->setVisible(c.selectionMode() && active > 0);
    // Waits until a load has ended without an error, so the note about unreadable orders never
    // appears beside the placeholders or the error view.
    _banner->setVisible(!c.isLoading() && !c.error() && c.skippedOrders() > 0);
    const int selected = int(c.selectedIds().size());
    _selectAll->setText(
        c.allSelected() ? QStringLiteral("☑  Deselect all") : QStringLiteral("☐  Select all"));
    _selectedCount->setText(QString::number(selected) + u" selected");
    // Disabled during a bulk cancel as well, so a second click cannot start another one over the
    // same selection.
    _cancelSelected->setEnabled(selected > 0 && !c.isBulkCancelling());
    // Busy, it keeps its red under the spinner although it takes no tap.
    if (_cancelSelected->property("busy").toBool() != c.isBulkCancelling()) {
        _cancelSelected->setProperty("busy", c.isBulkCancelling());
        // Qt does not match style sheet selectors again when a dynamic property changes, so the
        // button is polished anew for the [busy="true"] rule to take effect. The comparison above
        // keeps this to real changes; a property never set reads as false, so the first idle
        // render skips it.
        _cancelSelected->style()->unpolish(_cancelSelected);
        _cancelSelected->style()->polish(_cancelSelected);
    }
    _cancelSpinner->setBusy(c.isBulkCancelling());

    renderTab(true);
    renderTab(false);
}

// Picks one view for the tab, in a fixed order of precedence: loading, then error, then empty,
// then cards. An error therefore replaces the cards in both tabs, even if orders from an earlier
// load are still held.
void OrdersListScreen::renderTab(bool active)
{
    const OrdersListController& c = *_controller;
    QStackedWidget* stack = active ? _activeStack : _closedStack;
    OrderCardsView* cards = active ? _activeCards : _closedCards;
    // A reference to the member pointer, so that assigning a new view below updates the member
    // that tabState() reads.
    QWidget*& errorView = active ? _activeError : _closedError;
    // Called before the early returns so that the placeholders are also switched off when a load
    // ends in an error or an empty list.
    cards->setLoading(c.isLoading());
    if (c.isLoading()) {
        stack->setCurrentWidget(cards);
        return;
    }
    if (c.error()) {
        // Built anew only for another text: every change renders, and a view replaced between
        // the press and the release of "Try Again" would drop the tap.
        QString& shown = active ? _activeErrorText : _closedErrorText;
        if (!errorView || shown != *c.error()) {
            if (errorView) {
                // removeWidget() only takes the view out of the stack and does not delete it.
                // Deletion is deferred so that an event handler of the old view that is still
                // running can finish first.
                stack->removeWidget(errorView);
                errorView->deleteLater();
            }
            errorView = new ErrorStateWidget(QStringLiteral("Failed to load orders"), *c.error(),
                [this] { _controller->reload(); });
            // Remembered together with the view. After a later successful load both stay, so the
            // same error text brings the old view back without building a new one.
            shown = *c.error();
            stack->addWidget(errorView);
        }
        stack->setCurrentWidget(errorView);
        return;
    }
    const QList<Order>& orders = active ? c.activeOrders() : c.closedOrders();
    // The empty view only when the service listed none: unreadable rows may belong to this tab.
    if (orders.isEmpty() && c.skippedOrders() == 0) {
        stack->setCurrentWidget(active ? _activeEmpty : _closedEmpty);
        return;
    }
    // Makes the cards ask again for the options set in buildTab(), so that selection marks and
    // offered actions follow the controller. The orders themselves are not passed here.
    cards->refreshOptions();
    stack->setCurrentWidget(cards);
}

// Success and warning map to their own kinds, and any other tone is shown as an error.
void OrdersListScreen::showSnack(const OrdersSnack& snack)
{
    SnackBarMessage message;
    message.text = snack.text;
    message.kind = snack.tone == OrdersSnackTone::success
        ? SnackBarKind::Success
        : (snack.tone == OrdersSnackTone::warning ? SnackBarKind::Warning : SnackBarKind::Error);
    // The cast relies on the values of SnackBarDuration being milliseconds.
    message.duration = SnackBarDuration(snack.durationMs);
    // If no host is found for this page, the message is dropped silently.
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(message);
}
