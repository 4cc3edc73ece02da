/*
 * Shows a host's 30-day earnings as a summary panel above one card per server, and switches
 * between spinner, error, placeholder and content. The widgets are built in the constructor, but
 * the controller exists from the first show event on, and its signals then drive the page:
 * `changed` picks the page and fills it, `loaded` starts the fade. Cards are created in batches
 * over several timer turns and dealt into one or two columns by the page's width. A generation
 * number ties each pending batch to the render that started it, so a newer render cuts off the
 * older one.
 */
#include "presentation/pages/earnings_screen.h"

#include "core/utils/money_amount.h"
#include "core/utils/safe_launch.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/earnings_repository_impl.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/rounded_panel.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using earnings_page::EarningServerCard;
using host_sheet::plainLabel;

namespace {

// Page width in pixels from which the cards take two columns. The test in resizeEvent is
// inclusive: 720 gives two columns, 719 gives one.
constexpr int twoColumnWidth = 720;

QWidget* iconLabel(const QString& icon, const QColor& colour, int size)
{
    auto* label = new QLabel;
    label->setPixmap(TavrinoIcons::pixmap(icon, colour, size));
    label->setFixedSize(size, size);
    return label;
}

// The selector is `#name`, so fill and border reach the named widget alone and its child labels
// don't inherit a frame. The name passed in has to equal the widget's object name, or the rule
// matches nothing.
QString panelStyle(const QString& name, const QColor& fill, const QColor& border, int radius)
{
    return QStringLiteral(
        "#%1 { background-color: %2; border: 1px solid %3; border-radius: %4px; }")
        .arg(name, TavrinoTheme::css(fill), TavrinoTheme::css(border), QString::number(radius));
}

// The chip starts without text; _renderContent fills it after a load. One colour serves both
// parts: at full strength for the text, and at alpha 30 as a tint behind it.
QLabel* chip(const QColor& colour)
{
    auto* label
        = plainLabel(QString(), ThemeTextStyle::textSmall().withWeight(600).withColor(colour));
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 10px;"
                                        " padding: 3px 10px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 30))));
    return label;
}

// An empty icon string is a signal, not a gap: the card then draws the "settings" pixmap in place
// of a text character.
struct StatusLook {
    QColor colour;
    QString icon;
};

// `setup` leaves the switch and shares the final return with any value outside the enumerators, so
// each path returns a look. Without a default label, compilers can still warn when a new
// enumerator is not handled here.
StatusLook statusLook(earnings_text::ServerStatus status)
{
    using earnings_text::ServerStatus;
    switch (status) {
    case ServerStatus::rented:
        return { TavrinoColors::success(), QStringLiteral("●") };
    case ServerStatus::online:
        return { TavrinoColors::info(), QStringLiteral("●") };
    case ServerStatus::offline:
        return { TavrinoColors::white40(), QStringLiteral("○") };
    case ServerStatus::setup:
        break;
    }
    return { TavrinoColors::warning(), QString() };
}

// "host/my-servers" as the page names it.
QString hostPageName()
{
    // QUrl::port() answers -1 when the address names no port, so a port appears in the text just
    // when one is set. With port 8443 the result reads "<host>:8443/my-servers", otherwise
    // "<host>/my-servers".
    const QUrl web = ServiceHosts::webHost();
    const QString host
        = web.port() > 0 ? web.host() + u':' + QString::number(web.port()) : web.host();
    return host + QStringLiteral("/my-servers");
}

} // namespace

// --- server card

EarningServerCard::EarningServerCard(
    const HostEarning& earning, const QString& figure, QWidget* parent)
    : RoundedPanel(14, TavrinoColors::cardFill(), TavrinoColors::white10(), parent)
    , _earning(earning)
{
    // Painted panels rather than style sheets: a load may bring hundreds of cards.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    const HostServer& server = earning.server;
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    _name = plainLabel(earnings_text::displayName(server),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()));
    // With the Ignored policy the label's full text width no longer counts as its wish, so a long
    // name can't force the card wider than its column. The label takes what the id and the pill
    // leave over, but not less than 40 pixels.
    _name->setMinimumWidth(40);
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(_name, 1);
    auto* id = plainLabel(QStringLiteral("#") + QString::number(server.id),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()));
    top->addWidget(id);

    const earnings_text::ServerStatus status = earnings_text::statusFor(server);
    const StatusLook look = statusLook(status);
    // Fill and border come from the same status colour; alpha 0 makes the border invisible,
    // leaving a plain tinted pill.
    auto* pill = new RoundedPanel(
        10, TavrinoColors::withAlpha(look.colour, 30), TavrinoColors::withAlpha(look.colour, 0));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(8, 2, 10, 2);
    pillRow->setSpacing(5);
    if (look.icon.isEmpty())
        pillRow->addWidget(iconLabel(QStringLiteral("settings"), look.colour, 12));
    else
        pillRow->addWidget(
            plainLabel(look.icon, ThemeTextStyle::textSmall().withColor(look.colour)));
    _status = plainLabel(earnings_text::statusLabel(status),
        ThemeTextStyle::textSmall().withWeight(600).withColor(look.colour));
    pillRow->addWidget(_status);
    top->addWidget(pill);
    column->addLayout(top);

    auto* gpus = plainLabel(earnings_text::summarizeGpus(server),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    // As with the name, a long GPU summary must not set the card's minimum width.
    gpus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(gpus);

    column->addWidget(plainLabel(QStringLiteral("Earned (30d)"),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white40())));
    // The figure arrives as finished text because turning coins into dollars needs the
    // controller's prices, which a card doesn't hold. The coin breakdown below needs just the
    // earning itself.
    _figure = plainLabel(
        figure, ThemeTextStyle::textB2().withWeight(700).withColor(TavrinoColors::white()));
    column->addWidget(_figure);
    _breakdown = wrappedPlainLabel(earnings_text::coinBreakdown(earning),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
    // At most two lines.
    _breakdown->setMaximumHeight(ThemeTextStyle::textSmall().lineSpacingPixels() * 2 + 2);
    column->addWidget(_breakdown);
}

QString EarningServerCard::nameText() const { return _name->text(); }
QString EarningServerCard::statusText() const { return _status->text(); }
QString EarningServerCard::figureText() const { return _figure->text(); }
QString EarningServerCard::breakdownText() const { return _breakdown->text(); }

// --- page

EarningsScreen::EarningsScreen(std::shared_ptr<EarningsRepository> earningsRepo,
    std::shared_ptr<MarketplaceRepository> marketplaceRepo, QWidget* parent)
    : QWidget(parent)
    , _earningsRepo(std::move(earningsRepo))
    , _marketplaceRepo(std::move(marketplaceRepo))
    , _launcher([](QString link) { return safeLaunchUrl(std::move(link)); })
    , _manage(
          page_header::textButton(QStringLiteral("sliders-horizontal"), QStringLiteral("Manage")))
    , _refresh(new QToolButton)
    , _stack(new QStackedWidget)
    , _spinnerPage(new QWidget)
    , _errorPage(new QWidget)
    , _emptyPage(new QScrollArea)
    , _empty(new EmptyStateWidget(
          { QStringLiteral("hard-drive"), QStringLiteral("You don't host any servers yet"),
              QStringLiteral("Set up a GPU server at ") + hostPageName()
                  + QStringLiteral(" to start earning MEXAL, BTC, and USD per minute."),
              TavrinoColors::accent(), [this] { runDetached(_openHostPage()); },
              QStringLiteral("Open ") + hostPageName(), QStringLiteral("external-link") }))
    , _content(new QScrollArea)
    , _veil(nullptr)
    , _fadeAnimation(new QVariantAnimation(this))
    , _banner(new PartialDataBanner)
    , _total(plainLabel(
          QString(), ThemeTextStyle::textH3().withWeight(700).withColor(TavrinoColors::white())))
    , _forecast(
          plainLabel(QString(), ThemeTextStyle::textCaption().withColor(TavrinoColors::white70())))
    , _heading(plainLabel(QStringLiteral("Servers"),
          ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())))
    , _count(
          plainLabel(QString(), ThemeTextStyle::textCaption().withColor(TavrinoColors::white40())))
    , _columns(new QHBoxLayout)
    , _left(new QVBoxLayout)
    , _right(new QVBoxLayout)
{
    setObjectName(QStringLiteral("earningsScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* headerBar = new QWidget;
    QHBoxLayout* header = page_header::row(headerBar);
    header->addWidget(page_header::glyph(QStringLiteral("banknote"), TavrinoColors::accent()));
    header->addWidget(page_header::title(QStringLiteral("Earnings")));
    header->addStretch(1);
    // Hidden until _render finds a finished load without an error and with at least one server.
    _manage->hide();
    header->addWidget(_manage);
    _refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white70(), 18));
    _refresh->setToolTip(QStringLiteral("Refresh"));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAutoRaise(true);
    header->addWidget(_refresh);
    page->addWidget(headerBar);
    page->addWidget(_stack, 1);

    auto* spinnerBox = new QVBoxLayout(_spinnerPage);
    spinnerBox->addWidget(new ProgressRing(24, TavrinoColors::accent()), 0, Qt::AlignCenter);
    auto* errorBox = new QVBoxLayout(_errorPage);
    errorBox->setContentsMargins(24, 24, 24, 24);

    // The placeholder scrolls, as the content does.
    auto* emptyBody = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyBody);
    emptyColumn->addWidget(_empty);
    emptyColumn->addStretch(1);
    _emptyPage->setWidget(emptyBody);
    useThinScrollBars(_emptyPage);
    _emptyPage->setWidgetResizable(true);
    _emptyPage->setFrameShape(QFrame::NoFrame);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    column->addWidget(_banner);

    auto* summary = new QWidget;
    // The name has to be set before the style sheet is built, since panelStyle reads it back for
    // its selector. WA_StyledBackground makes the plain widget paint that style.
    summary->setObjectName(QStringLiteral("summaryCard"));
    summary->setAttribute(Qt::WA_StyledBackground);
    summary->setStyleSheet(
        panelStyle(summary->objectName(), TavrinoColors::cardFill(), TavrinoColors::white10(), 16));
    auto* card = new QVBoxLayout(summary);
    card->setContentsMargins(20, 18, 20, 18);
    card->setSpacing(12);
    auto* earned = new QHBoxLayout;
    earned->setSpacing(8);
    earned->addWidget(iconLabel(QStringLiteral("piggy-bank"), TavrinoColors::white60(), 18));
    earned->addWidget(plainLabel(QStringLiteral("Earned (last 30 days)"),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white60())));
    earned->addStretch(1);
    card->addLayout(earned);
    card->addWidget(_total);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The order of the colours fixes the meaning of the chips: index 0 is MEXAL, 1 is BTC, 2 is
    // USD. _renderContent writes to them by index, so both places must change together.
    for (const QColor& colour :
        { TavrinoColors::accent(), TavrinoColors::warning(), TavrinoColors::success() }) {
        QLabel* label = chip(colour);
        _chips.append(label);
        chips->addWidget(label);
    }
    chips->addStretch(1);
    card->addLayout(chips);
    auto* forecast = new QHBoxLayout;
    forecast->setSpacing(8);
    forecast->addWidget(
        iconLabel(QStringLiteral("activity"), TavrinoColors::white60(), 16), 0, Qt::AlignTop);
    _forecast->setWordWrap(true);
    forecast->addWidget(_forecast, 1);
    card->addLayout(forecast);
    column->addWidget(summary);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(_heading);
    heading->addWidget(_count);
    heading->addStretch(1);
    column->addLayout(heading);

    _columns->setSpacing(16);
    _left->setSpacing(10);
    _right->setSpacing(10);
    // The left column must stay at index 0 and the right at index 1, because _placeCards changes
    // the right one's stretch by its index.
    _columns->addLayout(_left, 1);
    _columns->addLayout(_right, 1);
    column->addLayout(_columns);
    column->addStretch(1);

    _content->setWidget(body);
    useThinScrollBars(_content);
    _content->setWidgetResizable(true);
    _content->setFrameShape(QFrame::NoFrame);
    // The veil lies over the scroll area outside any layout, so nothing resizes it by itself. The
    // event filter does that, and it is installed after the veil exists because it uses the
    // pointer unchecked.
    _veil = new PageVeil(_content);
    _content->installEventFilter(this);
    // The value is the veil's cover: 1.0 hides the cards, 0.0 shows them fully.
    _fadeAnimation->setStartValue(1.0);
    _fadeAnimation->setEndValue(0.0);
    // The veil falls as the cards' opacity would rise on an ease-out curve.
    _fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fadeAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { _veil->setCover(value.toDouble()); });

    // The order matters: shownState turns the stack's index into a name, so these four must match
    // its list, from "loading" at 0 to "content" at 3.
    _stack->addWidget(_spinnerPage);
    _stack->addWidget(_errorPage);
    _stack->addWidget(_emptyPage);
    _stack->addWidget(_content);

    connect(_refresh, &QToolButton::clicked, this, [this] { _loadData(); });
    connect(_manage, &QPushButton::clicked, this, [this] { runDetached(_openManage()); });
}

EarningsScreen::~EarningsScreen() = default;

// The set-up runs on the first show and is skipped on later ones, so coming back to the tab
// doesn't load again. Repositories given to the constructor are kept, and just the null ones are
// filled in. The signals are connected before the load starts so that none is missed, and _render
// needs the controller to exist.
void EarningsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    if (!_earningsRepo)
        _earningsRepo
            = std::make_shared<EarningsRepository>(ServiceRegistry::instance().get<DioClient>());
    if (!_marketplaceRepo)
        _marketplaceRepo = ServiceRegistry::instance().get<MarketplaceRepository>();
    _controller = new EarningsController(_earningsRepo, _marketplaceRepo, this);
    connect(_controller, &EarningsController::changed, this, &EarningsScreen::_render);
    connect(_controller, &EarningsController::loaded, this, &EarningsScreen::_fadeIn);
    _render();
    _loadData();
}

// The resize is watched, not consumed: the base class's answer is returned, so the scroll area
// still handles it. Its rect already has the new size when the event arrives.
bool EarningsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _content && event->type() == QEvent::Resize)
        _veil->setGeometry(_content->rect());
    return QWidget::eventFilter(watched, event);
}

void EarningsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The placeholder gets at least 65% of the page height, for example 520 of 800 pixels.
    _empty->setMinimumHeight(int(event->size().height() * 0.65));
    const bool two = event->size().width() >= twoColumnWidth;
    // The cards are dealt out again just when the width crosses the limit. Other resizes leave
    // them to the layouts, which spares a long list the work on each step of a drag.
    if (two != _twoColumns) {
        _twoColumns = two;
        _placeCards();
    }
}

// Before the first show there is no controller, and the call does nothing; showEvent starts the
// first load itself. The coroutine runs detached, so the caller returns without waiting for the
// result.
void EarningsScreen::_loadData()
{
    if (_controller)
        runDetached(_controller->_loadData());
}

QCoro::Task<void> EarningsScreen::_openManage()
{
    // The page may be destroyed while the coroutine waits for the pushed screen, so a guarded
    // pointer is checked before any member is touched. The earnings are loaded again whatever that
    // screen answers, as servers may have changed there.
    QPointer<EarningsScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->pushForResult(new ServerManagementScreen);
    if (!self)
        co_return;
    _loadData();
}

QCoro::Task<void> EarningsScreen::_openHostPage()
{
    QPointer<EarningsScreen> self(this);
    // The launcher is copied into the coroutine's own frame. The member would vanish with the page
    // if that were destroyed during the wait, while the copy lives until the coroutine ends. The
    // snack bar then needs both a failed launch and a living page.
    Launcher launcher = _launcher;
    const bool opened = co_await launcher(webapi::url(u"/my-servers"));
    if (!self || opened)
        co_return;
    showSnackBar(this, QStringLiteral("Could not open browser"));
}

QString EarningsScreen::shownState() const
{
    static const QStringList names { QStringLiteral("loading"), QStringLiteral("error"),
        QStringLiteral("empty"), QStringLiteral("content") };
    // value() gives an empty string for an index outside the list, such as the -1 of an empty
    // stack.
    return names.value(_stack->currentIndex());
}

QString EarningsScreen::totalText() const { return _total->text(); }

QStringList EarningsScreen::chipTexts() const
{
    QStringList texts;
    for (const QLabel* label : _chips)
        texts.append(label->text());
    return texts;
}

QString EarningsScreen::forecastText() const { return _forecast->text(); }
QString EarningsScreen::serversHeading() const { return _heading->text() + u' ' + _count->text(); }

QList<EarningServerCard*> EarningsScreen::cards(int column) const
{
    // Column 0 is the left one; any other number gives the right one.
    QVBoxLayout* layout = column == 0 ? _left : _right;
    QList<EarningServerCard*> list;
    for (int i = 0; i < layout->count(); ++i) {
        // Each column ends in a stretch item that has no widget. The cast turns that null into
        // null, so the stretch is left out of the list.
        if (auto* card = qobject_cast<EarningServerCard*>(layout->itemAt(i)->widget()))
            list.append(card);
    }
    return list;
}

// Loading wins over an error, and an error over the server list. The controller is used unchecked,
// so this may run only after showEvent has created it.
void EarningsScreen::_render()
{
    const bool hasServers = !_controller->summary().earnings.isEmpty();
    _manage->setVisible(!_controller->loading() && !_controller->error() && hasServers);
    if (_controller->loading()) {
        _stack->setCurrentWidget(_spinnerPage);
    } else if (_controller->error()) {
        // The error page holds one error widget at a time, so the previous one goes before the new
        // one is added. On the first failure the pointer is null and the delete does nothing.
        delete _error;
        _error = new ErrorStateWidget(QStringLiteral("Failed to load earnings"),
            *_controller->error(), [this] { _loadData(); });
        _errorPage->layout()->addWidget(_error);
        _stack->setCurrentWidget(_errorPage);
    } else if (!hasServers && _controller->skippedServers() == 0) {
        // The placeholder says that the user hosts no servers, so it must not appear when servers
        // were skipped. With an empty list and two skipped servers, the content page is shown
        // instead.
        _stack->setCurrentWidget(_emptyPage);
    } else {
        _renderContent();
        _stack->setCurrentWidget(_content);
    }
}

void EarningsScreen::_renderContent()
{
    const EarningsController& c = *_controller;
    const HostEarningsSummary& summary = c.summary();
    _banner->setVisible(c.partial());
    // A coin total that is no money is NaN: the dash in its chip and in the total.
    const double dollars = c.dollars(summary.btc, summary.mexal, summary.usd);
    // The total needs prices as well as a real number. The USD chip further down converts nothing,
    // so it checks just its own figure and can show an amount while the total is a dash.
    _total->setText(c.hasPrices() && money::isFigure(dollars)
            ? QStringLiteral("$") + earnings_text::formatUsd(dollars)
            : QStringLiteral("—"));
    _chips[0]->setText(earnings_text::formatMexal(summary.mexal) + QStringLiteral(" MEXAL"));
    _chips[1]->setText(earnings_text::formatBtc(summary.btc) + QStringLiteral(" BTC"));
    _chips[2]->setText(
        (money::isFigure(summary.usd) ? QStringLiteral("$") + earnings_text::formatUsd(summary.usd)
                                      : QStringLiteral("—"))
        + QStringLiteral(" USD"));
    _forecast->setText(c.forecastLine());
    // Counts the servers in the summary, not the cards, since later batches may still be on their
    // way.
    _count->setText(QStringLiteral("(") + QString::number(summary.earnings.size()) + u')');

    // Old cards are deleted before the list is refilled; a card that is already gone reads as
    // null, which delete accepts. Raising the generation makes a batch still waiting on its timer
    // return without adding cards to the new list.
    for (const QPointer<EarningServerCard>& card : std::as_const(_cards))
        delete card.data();
    _cards.clear();
    ++_cardsGeneration;
    _addCards(_cardsGeneration);
}

void EarningsScreen::_addCards(int generation)
{
    if (generation != _cardsGeneration || !_controller)
        return;
    // The first screenful at once, the rest a frame apart, so a long list draws its top without
    // waiting for every card.
    constexpr qsizetype firstBatch = 16;
    constexpr qsizetype laterBatch = 48;
    const EarningsController& c = *_controller;
    const QList<HostEarning>& earnings = c.summary().earnings;
    // The number of cards made so far is also the index of the next earning, so each batch goes on
    // where the last one stopped. With 100 servers the list grows to 16, then 64, then 100, the
    // last step being cut at the end.
    const qsizetype end
        = std::min(earnings.size(), _cards.size() + (_cards.isEmpty() ? firstBatch : laterBatch));
    for (qsizetype i = _cards.size(); i < end; ++i) {
        const HostEarning& earning = earnings[i];
        const QString figure = earnings_text::earnedFigure(
            c.dollars(earning.btc, earning.mexal, earning.usd), c.hasPrices());
        // The card is made without a parent; _placeCards adds it to a column, which hands it to
        // the widget that owns the layout.
        _cards.append(new EarningServerCard(earning, figure));
    }
    _placeCards();
    // `this` as the timer's context drops the call if the page is destroyed first. The generation
    // travels along so that the next call can tell whether its list is still the current one.
    if (_cards.size() < earnings.size())
        QTimer::singleShot(16, this, [this, generation] { _addCards(generation); });
}

void EarningsScreen::_placeCards()
{
    // takeAt hands over the layout item, not the card: deleting it frees the item or the old
    // stretch, and the card widget lives on to be placed again below.
    for (QVBoxLayout* layout : { _left, _right }) {
        while (layout->count() > 0)
            delete layout->takeAt(0);
    }
    for (qsizetype i = 0; i < _cards.size(); ++i) {
        if (!_cards[i])
            continue;
        // Cards alternate by index, so reading left to right keeps the server order: 0, 2, 4 go
        // left and 1, 3, 5 right. With one column they all go left.
        QVBoxLayout* target = _twoColumns && i % 2 == 1 ? _right : _left;
        target->addWidget(_cards[i]);
    }
    // The stretch takes the spare height at the bottom, so the shorter column's cards stay at the
    // top and aren't spread out.
    _left->addStretch(1);
    _right->addStretch(1);
    // One column leaves the right one empty; give it no width.
    _columns->setStretch(1, _twoColumns ? 1 : 0);
}

void EarningsScreen::_fadeIn()
{
    // A fade still running from an earlier load is stopped first, so the new one starts again from
    // full cover. When the scaled duration is 0, the cover is removed at once and no animation
    // runs.
    _fadeAnimation->stop();
    _fadeAnimation->setDuration(UiTiming::scaled(400));
    if (_fadeAnimation->duration() <= 0) {
        _veil->setCover(0.0);
        return;
    }
    // The veil is sized, raised and set to full cover before the animation starts, so the new
    // cards don't flash up uncovered ahead of the fade.
    _veil->setGeometry(_content->rect());
    _veil->raise();
    _veil->setCover(1.0);
    _fadeAnimation->start();
}
