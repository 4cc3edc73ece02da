/*
 * Shows one marketplace server as a page: a header that shrinks on scroll, info cards in one or
 * two columns, and the actions this server qualifies for. The constructor wires the controller,
 * then build() makes the widgets once and render() fills in what can change, the list toggles and
 * the status badge; the controller's changed signal runs render() again. Toggle clicks start
 * controller coroutines through runDetached, and the controller reaches back for dialogs, the
 * progress overlay and messages through its handoffs and its snack signal. Resizing goes to
 * layoutCards(), which moves existing cards between the columns instead of building new ones.
 */
#include "presentation/pages/server_detail_screen.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "domain/entities/order_type.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/marketplace/marketplace_snack.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "presentation/pages/spot_market_dialog.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"
#include "presentation/widgets/server_context_menu.h"
#include "presentation/widgets/server_reputation.h"
#include "presentation/widgets/uptime_chart_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The position in this list identifies a toggle: buildHeader() creates the buttons in this order,
// its click switch goes by the same index, and render() reads its state table with it. Adding or
// reordering a name means changing all three together.
const QStringList actionNames { QStringLiteral("favorite"), QStringLiteral("note"),
    QStringLiteral("pin"), QStringLiteral("blacklist") };

QWidget* detailRow(const ServerDetail::Row& row)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* label
        = plainLabel(row.label, ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    // Short labels share a 110 px column so that the values line up; a label that needs 130 px
    // gets 130 and pushes its own value to the right instead of being cut.
    label->setFixedWidth(std::max(110, label->sizeHint().width()));
    layout->addWidget(label, 0, Qt::AlignTop);
    QLabel* value = plainLabel(row.value,
        ThemeTextStyle::textCaption().withColor(row.color.value_or(TavrinoColors::white())));
    value->setObjectName(QStringLiteral("value:") + row.label);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(value, 1);
    return line;
}

QWidget* detailPriceRow(const ServerDetail::Row& row)
{
    const ServerDisplayPrice& price = row.price;
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* label
        = plainLabel(row.label, ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    // 90 wide, or as wide as a longer label needs.
    label->setFixedWidth(std::max(90, label->sizeHint().width()));
    layout->addWidget(label);
    const CoinPresentation coin = coinPresentation(price.currencyKey);
    layout->addWidget(new GlyphView(coin.icon, QColor::fromRgba(coin.colour), 14));
    QLabel* amount = plainLabel(
        Format::fixed(price.pricePerDay, currencyDecimals(price.currencyKey)) + u' ' + price.symbol,
        ThemeTextStyle::textMono().withWeight(600).withColor(TavrinoColors::accent()));
    amount->setObjectName(QStringLiteral("value:") + row.label);
    layout->addWidget(amount);
    // A USD amount is already in dollars, so a second figure would repeat it. For another coin
    // worth 1.5 dollars a day this adds ($1.50).
    if (price.currencyKey != CoinKey::usd)
        layout->addWidget(
            plainLabel(QStringLiteral("($") + Format::fixed(price.usdPerDay, 2) + u')',
                ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
    layout->addWidget(plainLabel(
        QStringLiteral("/day"), ThemeTextStyle::textSmall().withColor(TavrinoColors::white40())));
    layout->addStretch(1);
    return line;
}

// Builds an empty card and hands back, through `rows`, the layout the caller puts its lines in;
// `rows` is written in any case and must not be null. With an empty title the head and divider are
// left out and the icon is ignored, which gives the reputation card its bare frame.
QWidget* cardFrame(const QString& icon, const QString& title, QVBoxLayout** rows)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("detailCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines fill and border to the card itself; a declaration without a
    // selector would also apply to the widgets inside.
    card->setStyleSheet(
        QStringLiteral("#detailCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(TavrinoTheme::css(TavrinoColors::cardFill()),
                TavrinoTheme::css(TavrinoColors::white10())));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    if (!title.isEmpty()) {
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new GlyphView(icon, TavrinoColors::accent(), 16));
        head->addWidget(
            plainLabel(
                title, ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())),
            1);
        column->addLayout(head);
        auto* divider = new QWidget;
        divider->setFixedHeight(1);
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(TavrinoTheme::css(TavrinoColors::white10())));
        column->addWidget(divider);
    }
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    column->addLayout(list);
    *rows = list;
    return card;
}

// The border is the text colour at a reduced alpha. 48 px is a starting minimum height that
// callers change afterwards: 40 for the uptime chart, 60 for the rent button with its two lines of
// text.
QPushButton* actionButton(const QString& text, const QString& icon, const QColor& fill,
    const QColor& textColor, const QString& objectName)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    button->setIcon(TavrinoIcons::leadingIcon(icon, textColor, 18, 8));
    // 26 is the 18 and 8 passed to leadingIcon() added up. A smaller size would make Qt scale the
    // picture down, so these numbers change together.
    button->setIconSize(QSize(26, 18));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 12px; padding: 8px 16px; font-size: 14px; font-weight: 600;"
                       " text-align: center; }")
            .arg(TavrinoTheme::css(fill), TavrinoTheme::css(textColor),
                TavrinoTheme::css(TavrinoColors::withAlpha(textColor, 80))));
    return button;
}

} // namespace

ServerDetailScreen::ServerDetailScreen(MarketplaceServer server, double mexalUsdPrice,
    double btcUsdPrice, RenterFees renterFees, std::function<void()> onRent,
    std::function<void()> onChanged, QWidget* parent)
    : ServerDetailScreen(std::move(server), mexalUsdPrice, btcUsdPrice, std::move(renterFees),
        std::move(onRent), std::move(onChanged), ServerDetailController::Services::fromRegistry(),
        parent)
{
}

// The server and the services are moved into the controller, so the page reads the server back
// through it from here on. The controller is a child of the page and is destroyed with it. Both
// callbacks may be empty and are tested before they are called.
ServerDetailScreen::ServerDetailScreen(MarketplaceServer server, double mexalUsdPrice,
    double btcUsdPrice, RenterFees renterFees, std::function<void()> onRent,
    std::function<void()> onChanged, ServerDetailController::Services services, QWidget* parent)
    : QWidget(parent)
    , _controller(new ServerDetailController(std::move(server), mexalUsdPrice, btcUsdPrice,
          std::move(renterFees), std::move(services), this))
    , _onRent(std::move(onRent))
    , _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("ServerDetailScreen"));
    // Without this attribute Qt leaves the stylesheet background of a QWidget subclass unpainted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ServerDetailScreen { background: %1; }")
                      .arg(TavrinoTheme::css(TavrinoColors::pageBackground())));
    // The handoffs hold a guarded pointer rather than `this`. It turns null when the page is
    // deleted, so a late progress call does nothing.
    const QPointer<ServerDetailScreen> self(this);
    ServerDetailController::Handoffs handoffs;
    handoffs.noteDialog = [self](QString note, qint64 id) {
        return showServerNoteDialog(self, std::move(note), id);
    };
    handoffs.progress = [self](bool shown) {
        if (self)
            self->showProgress(shown);
    };
    handoffs.uptimeDialog = [self](std::optional<QString> reply, qint64 id) {
        return showUptimeChartDialog(self, std::move(reply), id);
    };
    _controller->setHandoffs(std::move(handoffs));
    connect(_controller, &ServerDetailController::changed, this, [this] { render(); });
    connect(_controller, &ServerDetailController::snack, this,
        [this](const MarketplaceSnack& snack) { showSnack(snack); });
    // build() has to come first: render() writes to the status badge and loops over the toggles
    // that buildHeader() creates.
    build();
    render();
}

// indexOf() gives -1 for an unknown name, which becomes a null result here instead of an
// out-of-range at().
QToolButton* ServerDetailScreen::actionIcon(const QString& name) const
{
    const qsizetype index = actionNames.indexOf(name);
    return index < 0 ? nullptr : _actions.at(index);
}

// Column 0 is the left layout and any other number the right one. With a single column the right
// list is empty. The stretch that ends a layout is an item without a widget, so the loop passes
// over it.
QList<QWidget*> ServerDetailScreen::cardsInColumn(int column) const
{
    QVBoxLayout* layout = column == 0 ? _left : _right;
    QList<QWidget*> cards;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            cards.append(widget);
    }
    return cards;
}

// Runs once, from the constructor. The header sits above the scroll area and not inside it, so it
// stays in view while the content moves.
void ServerDetailScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    _scroll = new QScrollArea(this);
    useThinScrollBars(_scroll);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("detailBody"));
    body->setStyleSheet(QStringLiteral("#detailBody { background: transparent; }"));
    auto* bodyColumn = new QVBoxLayout(body);
    // The two side margins of 16 are the 32 that layoutCards() subtracts from the page width;
    // change them together.
    bodyColumn->setContentsMargins(16, 12, 16, 24);
    bodyColumn->setSpacing(0);

    _cardsArea = new QWidget(body);
    auto* columns = new QHBoxLayout(_cardsArea);
    _columnsRow = columns;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);
    _left = new QVBoxLayout;
    _right = new QVBoxLayout;
    // Cards sit at the top of each column over a stretch rather than by aligning the column: an
    // aligned column gets no more than its one-line height, which cuts cards whose rows wrap.
    for (QVBoxLayout* side : { _left, _right }) {
        side->setSpacing(12);
        side->addStretch(1);
        columns->addLayout(side, 1);
    }
    // The cards are kept in one flat list because layoutCards() derives a card's column from its
    // index. They have no parent until layoutCards() adds them to a column.
    for (const ServerDetail::Card& card : _controller->cards())
        _cards.append(buildCard(card));
    QVBoxLayout* rows = nullptr;
    QWidget* reputation = cardFrame(QString(), QString(), &rows);
    rows->addWidget(new ServerReputationCard(_controller->server()));
    _cards.append(reputation);
    bodyColumn->addWidget(_cardsArea);
    bodyColumn->addSpacing(24);
    bodyColumn->addWidget(buildActions());
    bodyColumn->addStretch(1);
    _scroll->setWidget(body);
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this](int value) { collapseHeader(value); });
    // The width may not be final before the page is shown; resizeEvent() repeats this with the
    // real size.
    layoutCards(width());
}

QWidget* ServerDetailScreen::buildHeader()
{
    const MarketplaceServer& server = _controller->server();
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("detailHeader"));
    _header->setAttribute(Qt::WA_StyledBackground);
    _header->setStyleSheet(
        QStringLiteral("#detailHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(TavrinoTheme::css(TavrinoColors::bar()),
                TavrinoTheme::css(TavrinoColors::white5())));
    _header->setFixedHeight(headerOpen);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);

    _back = new QToolButton(_header);
    _back->setObjectName(QStringLiteral("detailBack"));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(QStringLiteral("Back"));
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white(), 22));
    _back->setIconSize(QSize(22, 22));
    connect(_back, &QToolButton::clicked, this, [this] { goBack(); });
    row->addWidget(_back, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch(1);
    _title = new ElidedLabel(MarketplaceServer::stripGpuVendorWords(server.gpuName()),
        ThemeTextStyle::textH3().withColor(TavrinoColors::white()), 1);
    _title->setObjectName(QStringLiteral("server_name_") + QString::number(server.id()));
    titles->addWidget(_title);
    _subtitle = plainLabel(QStringLiteral("Server #") + QString::number(server.id()),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    titles->addWidget(_subtitle);
    titles->addStretch(1);
    row->addLayout(titles, 1);

    // Maps a toggle's index to its controller coroutine: 0 favorite, 1 note, 2 pin, and the
    // default branch takes 3, blacklist. A click handler cannot await, so the coroutines are
    // detached; render() picks up new state when the controller emits changed.
    const auto runner = [this](int index) {
        switch (index) {
        case 0:
            runDetached(_controller->_toggleFavorite());
            break;
        case 1:
            runDetached(_controller->_editNote());
            break;
        case 2:
            runDetached(_controller->_togglePin());
            break;
        default:
            runDetached(_controller->_toggleBlacklist());
            break;
        }
    };
    for (int i = 0; i < actionNames.size(); ++i) {
        auto* action = new QToolButton(_header);
        action->setObjectName(QStringLiteral("detailAction:") + actionNames[i]);
        action->setAutoRaise(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setIconSize(QSize(20, 20));
        connect(action, &QToolButton::clicked, this, [runner, i] { runner(i); });
        row->addWidget(action, 0, Qt::AlignVCenter);
        _actions.append(action);
    }
    _status = new QLabel(_header);
    _status->setObjectName(QStringLiteral("detailStatus"));
    row->addWidget(_status, 0, Qt::AlignVCenter);
    return _header;
}

QWidget* ServerDetailScreen::buildCard(const ServerDetail::Card& card)
{
    QVBoxLayout* rows = nullptr;
    QWidget* frame = cardFrame(card.icon, card.title, &rows);
    for (const ServerDetail::Row& row : card.rows) {
        switch (row.kind) {
        case ServerDetail::Row::Kind::price:
            rows->addWidget(detailPriceRow(row));
            break;
        case ServerDetail::Row::Kind::text: {
            QLabel* line = plainLabel(
                row.value, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
            line->setObjectName(QStringLiteral("perGpuLine"));
            rows->addWidget(line);
            break;
        }
        case ServerDetail::Row::Kind::info:
            rows->addWidget(detailRow(row));
            break;
        }
    }
    // The chart button is attached by comparing titles, so this text must match the card's title
    // exactly. Without a match _uptime stays null.
    if (card.title == u"Reliability & Rating") {
        _uptime = actionButton(QStringLiteral("View Uptime Chart"), QStringLiteral("chart-column"),
            TavrinoColors::white5(), TavrinoColors::white(), QStringLiteral("detailUptime"));
        _uptime->setMinimumHeight(40);
        connect(_uptime, &QPushButton::clicked, this,
            [this] { runDetached(_controller->_openUptimeChart()); });
        rows->addSpacing(6);
        rows->addWidget(_uptime);
    }
    return frame;
}

// Builds the actions that apply to this server, stacked from top to bottom. The choice is made
// once and render() does not revisit it. Actions that do not apply are not created and their
// members stay null, which users of the accessors have to test for.
QWidget* ServerDetailScreen::buildActions()
{
    auto* actions = new QWidget;
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const MarketplaceServer& server = _controller->server();
    if (_controller->showsRent(bool(_onRent))) {
        _rent = actionButton(QStringLiteral("Rent This Server\n")
                + ServerDetail::rentPriceLine(_controller->onDemandPrice()),
            QStringLiteral("rocket"), TavrinoColors::accent(), TavrinoColors::white(),
            QStringLiteral("detailRent"));
        _rent->setMinimumHeight(60);
        connect(_rent, &QPushButton::clicked, this, [this] {
            // Calling an empty std::function throws std::bad_function_call, hence the test.
            if (_onRent)
                _onRent();
        });
        column->addWidget(_rent);
    }
    if (_controller->showsQuickDeploy()) {
        _quickDeploy
            = actionButton(QStringLiteral("Quick Deploy Templates\nOllama · ComfyUI · Jupyter"),
                QStringLiteral("layers"), TavrinoColors::white5(), TavrinoColors::white(),
                QStringLiteral("detailQuickDeploy"));
        connect(
            _quickDeploy, &QPushButton::clicked, this, [this] { runDetached(_openQuickDeploy()); });
        column->addWidget(_quickDeploy);
    }
    if (_controller->showsSpotMarket()) {
        _spotMarket = actionButton(QStringLiteral("View Spot Market"), QStringLiteral("flame"),
            TavrinoColors::withAlpha(TavrinoColors::info(), 30), TavrinoColors::info(),
            QStringLiteral("detailSpotMarket"));
        connect(_spotMarket, &QPushButton::clicked, this, [this] {
            const MarketplaceServer& s = _controller->server();
            runDetached(showSpotMarketDialog(
                this, s, s.id(), _controller->btcUsdPrice(), _controller->mexalUsdPrice()));
        });
        column->addWidget(_spotMarket);
    }
    if (server.rented()) {
        _rentedBanner = new QWidget;
        _rentedBanner->setObjectName(QStringLiteral("rentedBanner"));
        _rentedBanner->setAttribute(Qt::WA_StyledBackground);
        _rentedBanner->setStyleSheet(
            QStringLiteral(
                "#rentedBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 30)),
                    TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 120))));
        auto* line = new QHBoxLayout(_rentedBanner);
        line->setContentsMargins(16, 12, 16, 12);
        line->addWidget(new GlyphView(QStringLiteral("lock"), TavrinoColors::warning(), 18));
        line->addWidget(
            plainLabel(QStringLiteral("This server is currently rented"),
                ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::warning())),
            1);
        column->addWidget(_rentedBanner);
    }
    return actions;
}

QCoro::Task<void> ServerDetailScreen::_openQuickDeploy()
{
    const QPointer<ServerDetailScreen> self(this);
    // A copy in the coroutine's frame, valid across the await even if the controller holding the
    // original is destroyed in the meantime.
    const MarketplaceServer server = _controller->server();
    const bool placed = co_await QuickDeployScreen::open(this, server, _controller->mexalUsdPrice(),
        _controller->btcUsdPrice(), OrderType::onDemand);
    // The page may be deleted while quick deploy is open. `self` is therefore tested before
    // _onChanged, which is a member of the page and must not be read once the page is gone.
    if (placed && self && _onChanged)
        _onChanged();
}

void ServerDetailScreen::layoutCards(int width)
{
    // Compares the room inside the body's margins: for a page 800 px wide, 768 is tested against
    // twoColumnWidth.
    const int available = width - 32;
    const int columns = available >= ServerDetail::twoColumnWidth ? 2 : 1;
    // Resizing calls this often, so an unchanged column count ends here. _columns starts at 0,
    // which is neither 1 nor 2, so the first call goes through.
    if (columns == _columns)
        return;
    _columns = columns;
    // One column takes the whole width; the empty right one takes none.
    _columnsRow->setStretch(1, columns == 2 ? 1 : 0);
    _columnsRow->setSpacing(columns == 2 ? 16 : 0);
    // removeWidget() ignores a widget that is not in that layout, so both sides can be asked
    // without knowing where the card was. Afterwards just the stretch is left in each.
    for (QWidget* card : std::as_const(_cards)) {
        _left->removeWidget(card);
        _right->removeWidget(card);
    }
    for (int i = 0; i < _cards.size(); ++i) {
        // Two columns: even positions left, odd right.
        QVBoxLayout* side = columns == 2 && i % 2 == 1 ? _right : _left;
        // The last item is the stretch, so count() - 1 inserts in front of it and cards keep their
        // order: index 0 for the first card, 1 for the second. Five cards in two columns give 0,
        // 2, 4 on the left and 1, 3 on the right.
        side->insertWidget(side->count() - 1, _cards[i]);
    }
}

void ServerDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCards(event->size().width());
}

// Takes one pixel off the header for each pixel scrolled, down to the collapsed height: at 0 it is
// 140, at 50 it is 90, and from 84 on it stays at 56.
void ServerDetailScreen::collapseHeader(int scrolled)
{
    const int height = std::max(headerCollapsed, headerOpen - scrolled);
    _header->setFixedHeight(height);
    // The second title line goes once the header is down to 84 px, which is after 56 px of
    // scrolling, and returns on the way back up.
    _subtitle->setVisible(height > 84);
}

// Sets properties on existing widgets and creates none, so it can run again on each changed
// signal.
void ServerDetailScreen::render()
{
    struct State {
        bool on;
        QString onIcon;
        QString offIcon;
        QColor color;
        QString onTip;
        QString offTip;
    };
    // The entries follow actionNames: favorite, note, pin, blacklist. The loop below indexes this
    // table by button, so it needs at least as many entries as there are toggles.
    const State states[] = {
        { _controller->isFavorite(), QStringLiteral("heart-filled"), QStringLiteral("heart"),
            TavrinoColors::accentRed(), QStringLiteral("Remove from watchlist"),
            QStringLiteral("Add to watchlist") },
        { _controller->hasNote(), QStringLiteral("sticky-note-filled"),
            QStringLiteral("sticky-note"), TavrinoColors::accent(), QStringLiteral("Edit note"),
            QStringLiteral("Add note") },
        { _controller->isPinned(), QStringLiteral("pin-filled"), QStringLiteral("pin"),
            TavrinoColors::accent(), QStringLiteral("Unpin"), QStringLiteral("Pin to top") },
        { _controller->isBlacklisted(), QStringLiteral("ban-filled"), QStringLiteral("ban"),
            TavrinoColors::error(), QStringLiteral("Remove from blacklist"),
            QStringLiteral("Add to blacklist") },
    };
    for (int i = 0; i < _actions.size(); ++i) {
        const State& state = states[i];
        _actions[i]->setIcon(TavrinoIcons::icon(state.on ? state.onIcon : state.offIcon,
            state.on ? state.color : TavrinoColors::white60(), 20));
        _actions[i]->setToolTip(state.on ? state.onTip : state.offTip);
    }
    const bool rented = _controller->server().rented();
    const QColor badge = rented ? TavrinoColors::warning() : TavrinoColors::success();
    _status->setText(rented ? QStringLiteral("Rented") : QStringLiteral("Available"));
    _status->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
            " padding: 3px 10px; font-size: 12px; font-weight: 600; }")
            .arg(TavrinoTheme::css(badge), TavrinoTheme::css(TavrinoColors::withAlpha(badge, 30)),
                TavrinoTheme::css(TavrinoColors::withAlpha(badge, 110))));
}

void ServerDetailScreen::showSnack(const MarketplaceSnack& snack)
{
    // Without a snack bar host for this page the message is dropped silently.
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(marketplaceSnackBar(snack));
}

// Opens or closes the busy overlay. Calls are not counted: two shows followed by one hide leave it
// closed.
void ServerDetailScreen::showProgress(bool shown)
{
    if (!shown) {
        // The guarded pointer is null if the overlay has already gone. Clearing it afterwards lets
        // the next show open a new overlay even while the old one still exists.
        if (_progress)
            _progress->dismiss();
        _progress.clear();
        return;
    }
    if (_progress)
        return;
    auto* spinner = new QWidget;
    auto* layout = new QVBoxLayout(spinner);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new ProgressRing(36, TavrinoColors::accent()), 0, Qt::AlignCenter);
    OverlayDialogOptions options;
    // A click beside the spinner must not close it, since it ends when the controller reports
    // progress as false. The 36 px ring with 24 px on each side makes 84, which fits the 96
    // allowed.
    options.barrierDismissible = false;
    options.maxWidth = 96;
    _progress = OverlayDialog::open(this, spinner, options);
}

void ServerDetailScreen::goBack()
{
    Navigator* navigator = Navigator::of(this);
    // Pops just when this page is the current one; with another page on top, a late click would
    // otherwise close the wrong page.
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}
