/*
 * Shows one server's spot market in an overlay and lets the user change a bid or go on to place
 * one. showSpotMarketDialog opens the dialog and starts _load, which ends with either a fresh
 * _market or an _error. The view is a plain function of those fields and the _isLoading and
 * _isChanging flags: render throws the old body away and builds a new one, so a change of state
 * shows only after the next render. A changed price travels from the change modal to the orders
 * repository and then back through _load. Coroutines here check after a wait that the dialog still
 * exists and is not closed before they touch it.
 */
#include "presentation/pages/spot_market_dialog.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/orders_and_prices.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/write_outcome.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/quick_deploy_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor brand = QColor::fromRgba(0xFFFF4500);

QWidget* statusPill(const QString& icon, const QString& text, const QColor& color)
{
    auto* pill = new QWidget;
    pill->setObjectName(QStringLiteral("statusPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the tinted background on the pill itself; a bare rule would cascade to
    // the glyph and the label inside it.
    pill->setStyleSheet(QStringLiteral("#statusPill { background: %1; border-radius: 8px; }")
                            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(color, 30))));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    row->addWidget(new GlyphView(icon, color, 12));
    row->addWidget(plainLabel(text, ThemeTextStyle::textSmall().withColor(color)));
    return pill;
}

QLabel* smallBadge(const QString& text, const QColor& color)
{
    auto* l = plainLabel(
        text, ThemeTextStyle::textSmall().withSize(10).withWeight(600).withColor(color));
    l->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 5px; padding: 1px 6px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(color, 30))));
    // A pill, not a block as tall as its row.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

// Empties a layout built by render, nested rows included; the widgets go at once from view.
void clearLayout(QLayout* layout)
{
    // takeAt hands over the item and shortens the layout, so index 0 is the next one each time and
    // null ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion has to wait for the event loop: render can run inside the click of a button
            // that sits in this layout, such as Refresh, and deleting the sender during its own
            // signal would crash. Hiding covers the time until then.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A nested layout does not own the widgets it arranges, so they must be cleared before
            // the layout itself goes.
            clearLayout(inner);
        }
        // For a nested row the item is the layout object itself; for a widget it is only the
        // wrapper, and the widget is left to deleteLater.
        delete item;
    }
}

// Rounds up, so a wait is not announced as shorter than it is: 60 seconds give 1, 61 give (61 +
// 59) / 60 = 2. Zero or a negative time gives 0.
QString cooldownMinutes(qint64 seconds)
{
    return QString::number(seconds <= 0 ? 0 : (seconds + 59) / 60);
}

} // namespace

// ---- the dialog ----

SpotMarketDialog::SpotMarketDialog(MarketplaceServer server, qint64 serverId, double btcUsd,
    double mexalUsd, std::function<void()> onBidPlaced,
    std::shared_ptr<MarketplaceRepository> marketplace,
    std::shared_ptr<HttpOrdersRepository> orders, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _serverId(serverId)
    , _btcUsd(btcUsd)
    , _mexalUsd(mexalUsd)
    , _onBidPlaced(std::move(onBidPlaced))
    , _marketplaceRepo(std::move(marketplace))
    , _ordersRepo(std::move(orders))
    , _body(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("spotMarketDialog"));
    _body->setContentsMargins(20, 18, 20, 18);
    _body->setSpacing(12);
    // The default way to ask for a price. The function is stored in the dialog itself, so the
    // captured pointer does not outlive it unless the function is copied elsewhere.
    changeDialog = [this](double current, QString currency, double minBid) {
        return SpotBidChangeDialog::ask(this, current, std::move(currency), minBid);
    };
    // _isLoading starts as true, so this first pass draws the header and the progress ring. The
    // constructor fetches nothing; the ring stays until _load has run.
    render();
}

QString SpotMarketDialog::_currencyLabel(const QString& coinKey) { return coinTicker(coinKey); }

// Turns the error code of a refused request into a sentence for the user. An unlisted code gets
// the same general text that _load uses for failures of other kinds.
QString SpotMarketDialog::_friendlyApiError(const QString& error)
{
    if (error == u"marketplace_dont_exist")
        return QStringLiteral("This server does not have spot pricing enabled");
    if (error == u"token_expired" || error == u"invalid_token")
        return QStringLiteral("Session expired, please log in again");
    return QStringLiteral("Failed to load spot market");
}

QString SpotMarketDialog::amountText(double amount, const QString& coinKey)
{
    return Format::fixed(amount, currencyDecimals(coinKey)) + u' ' + _currencyLabel(coinKey);
}

// Whole units only, the remainder is dropped: 47 hours give 47 / 24 = "1d", 23 give "23h", and
// zero or less gives "N/A".
QString SpotMarketDialog::mrlText(qint64 hours)
{
    if (hours >= 24)
        return QString::number(hours / 24) + u'd';
    if (hours >= 1)
        return QString::number(hours) + u'h';
    return QStringLiteral("N/A");
}

// Zero stands for "worth unknown", and callers test for a result above 0 before they show or
// compare it. That covers a market not yet loaded, a bitcoin amount without a rate, and a coin
// other than the three handled here.
double SpotMarketDialog::_bidToUsd(double amount, const QString& coinKey) const
{
    if (!_market)
        return 0;
    // Counted one to one with the dollar, without looking up a rate.
    if (coinKey == u"USD-Blockchain")
        return amount;
    const std::optional<double> rate = coinAmount(_market->currencyRatesInUsd, coinKey);
    if (coinKey == u"bitcoin")
        return amount * rate.value_or(0.0);
    // The market's own rate wins; the price passed to the constructor steps in only when the
    // market has none. With a rate of 0.5, 10 coins are worth 5.
    if (coinKey == u"MEXAL-Blockchain")
        return amount * rate.value_or(_mexalUsd);
    return 0;
}

QList<SpotBid> SpotMarketDialog::_sortedBids() const
{
    if (!_market)
        return {};
    QList<SpotBid> bids = _market->offers;
    // Amounts in different coins compare only by their worth; raw amounts when any is unknown.
    const bool allPriced = std::all_of(bids.cbegin(), bids.cend(),
        [this](const SpotBid& b) { return _bidToUsd(b.bid, b.currency) > 0; });
    // The basis is chosen once for the whole list, since switching it from pair to pair would give
    // std::stable_sort an inconsistent order. At a rate of 0.5, 10 MEXAL-Blockchain are worth 5
    // and rank below 6 USD-Blockchain; by raw amount they would rank above. Equal bids keep the
    // order in which the market listed them.
    std::stable_sort(
        bids.begin(), bids.end(), [this, allPriced](const SpotBid& a, const SpotBid& b) {
            if (allPriced)
                return _bidToUsd(a.bid, a.currency) > _bidToUsd(b.bid, b.currency);
            return a.bid > b.bid;
        });
    return bids;
}

// The server's minimum for the bid's own coin decides. Without one the present bid is the floor,
// and the modal then turns down a lower price.
double SpotMarketDialog::minimumFor(const SpotBid& bid) const
{
    if (_market) {
        if (const std::optional<double> min = coinAmount(_market->server.minPricing, bid.currency))
            return *min;
    }
    return bid.bid;
}

void SpotMarketDialog::closeDialog()
{
    // Set before the overlay is dismissed, so that a load or price change still under way stops at
    // its next check instead of drawing into a closing dialog.
    _closed = true;
    // The dialog may sit in no overlay, or in one that is already on its way out; in both cases
    // there is nothing left to dismiss.
    if (OverlayDialog* dialog = OverlayDialog::of(this); dialog && !dialog->isClosing())
        dialog->dismiss();
}

void SpotMarketDialog::showSnack(const QString& text, const QColor& color)
{
    if (_closed)
        return;
    SnackBarMessage message;
    message.text = text;
    // The kind of message is read back from the colour, so callers must pass exactly the theme's
    // error or warning colour. Any other colour counts as success.
    message.kind = color == TavrinoColors::error()
        ? SnackBarKind::Error
        : (color == TavrinoColors::warning() ? SnackBarKind::Warning : SnackBarKind::Success);
    message.duration = SnackBarDuration::ThreeSeconds;
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(message);
}

// Fetches the market and swaps the view twice: to the ring before the wait, to the result after
// it. A failed reload keeps the former _market in memory, but render shows the error in its place.
QCoro::Task<void> SpotMarketDialog::_load()
{
    const QPointer<SpotMarketDialog> self(this);
    _isLoading = true;
    _error.reset();
    render();
    // This copy lives in the coroutine's frame and keeps the repository alive through the wait
    // even if the dialog is destroyed meanwhile.
    const std::shared_ptr<MarketplaceRepository> repository = _marketplaceRepo;
    // The outcome is gathered in locals, because members may be touched again only after the check
    // that follows the wait.
    std::optional<SpotMarket> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await repository->fetchSpotMarket(_serverId);
    } catch (const MarketplaceApiException& refused) {
        // Works even when the dialog is already gone, as the function is static and reads no
        // member.
        failure = _friendlyApiError(refused.error());
    } catch (...) {
        failure = QStringLiteral("Failed to load spot market");
    }
    if (!self || _closed)
        co_return;
    if (loaded)
        _market = std::move(loaded);
    _error = failure;
    _isLoading = false;
    render();
}

// Leaves the market for the quick deploy page, handing over the loaded market so that page gets
// the same data.
void SpotMarketDialog::_handlePlaceBid()
{
    // Everything the next page needs is copied out before closeDialog, after which this object can
    // no longer be counted on. If the opener itself is gone, the dialog closes and no page
    // follows.
    const QPointer<QWidget> owner = opener;
    MarketplaceServer server = _server;
    const double mexalUsd = _mexalUsd;
    const double btcUsd = _btcUsd;
    std::optional<SpotMarket> market = _market;
    closeDialog();
    if (owner)
        runDetached(QuickDeployScreen::open(
            owner, std::move(server), mexalUsd, btcUsd, OrderType::spot, std::move(market)));
}

// Asks for a price, sends it, and reloads. The bid is taken by value so the coroutine owns it
// across the waits, while render replaces the rows it came from.
QCoro::Task<void> SpotMarketDialog::_handleChangeBid(SpotBid bid)
{
    const QPointer<SpotMarketDialog> self(this);
    if (_isChanging)
        co_return;
    const double minimum = minimumFor(bid);
    const std::optional<double> price = co_await changeDialog(bid.bid, bid.currency, minimum);
    // _isChanging is tested again because it is not yet set while the modal is open, so another
    // change may have started in the meantime. An empty price means the modal was left without an
    // answer.
    if (!self || _closed || !price || _isChanging)
        co_return;
    const std::shared_ptr<HttpOrdersRepository> repository = _ordersRepo;
    // The render right after this is what disables the change buttons and starts the spinner; the
    // flag alone changes nothing on screen.
    _isChanging = true;
    render();
    // The refusal's snack and colour; none on success.
    std::optional<std::pair<QString, QColor>> refusal;
    // Kept apart from a refusal: here the new price may or may not have been stored, so the code
    // must neither call it failed nor leave the old figures standing.
    std::optional<QString> lost;
    try {
        co_await repository->setSpotPrice(bid.offerId, *price);
    } catch (const SpotPriceCooldownException& cooldown) {
        // A remaining time of 90 seconds reads as "~2 min".
        refusal = { u"You can lower the bid again in ~" + cooldownMinutes(cooldown.timeToLowering())
                + u" min",
            TavrinoColors::warning() };
    } catch (const SpotPriceMaxStepException& step) {
        // The limit is printed with the decimals of the bid's coin, or left out when the exception
        // carries none.
        refusal = { step.maxStep() ? u"Change exceeds the allowed step (max "
                    + Format::fixed(*step.maxStep(), currencyDecimals(bid.currency)) + u")"
                                   : QStringLiteral("Change exceeds the allowed step"),
            TavrinoColors::warning() };
    } catch (const SpotPriceException& refused) {
        refusal = { refused.message(), TavrinoColors::error() };
    } catch (const OutcomeUnknownException& unknown) {
        lost = unknown.text();
    } catch (...) {
        refusal = { QStringLiteral("Failed to update bid"), TavrinoColors::error() };
    }
    if (!self || _closed)
        co_return;
    _isChanging = false;
    if (refusal) {
        // A refusal skips the reload, so this render is needed to bring the buttons back. The
        // other path gets its render from _load.
        render();
        showSnack(refusal->first, refusal->second);
        co_return;
    }
    // A lost reply reads the market and the orders again, as a change does: either may hold it.
    if (lost)
        showSnack(*lost, TavrinoColors::warning());
    else
        showSnack(QStringLiteral("Spot bid updated"), TavrinoColors::success());
    // The callback is optional, and calling an empty std::function would throw. It also runs after
    // a lost reply, and before this dialog's own reload.
    if (_onBidPlaced)
        _onBidPlaced();
    co_await _load();
}

// Builds the header, then exactly one of the ring, the error or the market, tested in that order.
// Refresh and close are part of the header, so they stay within reach in each of these states.
void SpotMarketDialog::render()
{
    clearLayout(_body);
    // Header.
    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(new GlyphView(QStringLiteral("flame"), brand, 22));
    auto* titles = new QVBoxLayout;
    titles->addWidget(plainLabel(QStringLiteral("Spot Market"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    titles->addWidget(plainLabel(u"Server #" + QString::number(_server.id()) + u" · "
            + MarketplaceServer::stripGpuVendorWords(_server.gpuName()),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
    headRow->addLayout(titles, 1);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("spotRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAutoRaise(true);
    refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white70(), 16));
    auto* close = new QToolButton;
    close->setAutoRaise(true);
    close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white70(), 16));
    headRow->addWidget(refresh);
    headRow->addWidget(close);
    connect(refresh, &QToolButton::clicked, this, [this] { runDetached(_load()); });
    connect(close, &QToolButton::clicked, this, [this] { closeDialog(); });
    _body->addWidget(head);

    // Comes first, so a reload covers the earlier market until the new answer is in.
    if (_isLoading) {
        auto* ring = new ProgressRing(28, brand);
        ring->setObjectName(QStringLiteral("spotLoading"));
        _body->addSpacing(24);
        _body->addWidget(ring, 0, Qt::AlignHCenter);
        _body->addSpacing(24);
        return;
    }
    if (_error) {
        _body->addWidget(new GlyphView(QStringLiteral("circle-alert"), TavrinoColors::error(), 28),
            0, Qt::AlignHCenter);
        auto* message = plainLabel(
            *_error, ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
        message->setObjectName(QStringLiteral("spotError"));
        _body->addWidget(message, 0, Qt::AlignHCenter);
        auto* retry = new QPushButton(QStringLiteral("Retry"));
        connect(retry, &QPushButton::clicked, this, [this] { runDetached(_load()); });
        _body->addWidget(retry, 0, Qt::AlignHCenter);
        return;
    }
    if (!_market)
        return;
    // A reference into the member is enough for drawing, as nothing below changes _market. Click
    // handlers run later and therefore take copies.
    const SpotMarket& market = *_market;

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    status->addWidget(market.server.online ? statusPill(QStringLiteral("circle-check"),
                          QStringLiteral("Online"), TavrinoColors::success())
                                           : statusPill(QStringLiteral("circle-alert"),
                                               QStringLiteral("Offline"), TavrinoColors::error()));
    status->addWidget(market.server.visible
            ? statusPill(QStringLiteral("eye"), QStringLiteral("Visible"), TavrinoColors::info())
            : statusPill(
                QStringLiteral("eye-off"), QStringLiteral("Hidden"), TavrinoColors::white40()));
    status->addWidget(statusPill(
        QStringLiteral("timer"), u"MRL " + mrlText(market.server.mrl), TavrinoColors::white40()));
    status->addStretch(1);
    _body->addLayout(status);

    if (!market.server.minPricing.isEmpty()) {
        QStringList parts;
        for (const auto& [coin, amount] : market.server.minPricing) {
            QString part = amountText(amount, coin);
            const double usd = _bidToUsd(amount, coin);
            // The dollar part is left out when the worth is unknown, rather than shown as $0.00.
            if (usd > 0)
                part += u" ($" + Format::fixed(usd, 2) + u"/day)";
            parts << part;
        }
        auto* min = plainLabel(u"Min bid: " + parts.join(QStringLiteral(", ")),
            ThemeTextStyle::textSmall().withColor(TavrinoColors::white70()));
        min->setObjectName(QStringLiteral("spotMinBid"));
        min->setWordWrap(true);
        _body->addWidget(min);
    }

    const QList<SpotBid> bids = _sortedBids();
    _body->addWidget(plainLabel(u"ACTIVE BIDS (" + QString::number(bids.size()) + u")",
        ThemeTextStyle::textSmall().withWeight(600).withLetterSpacing(0.8).withColor(
            TavrinoColors::white40())));
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(6);
    if (bids.isEmpty())
        listColumn->addWidget(
            plainLabel(QStringLiteral("No active bids yet"),
                ThemeTextStyle::textCaption().withColor(TavrinoColors::white40())),
            0, Qt::AlignHCenter);
    for (qsizetype i = 0; i < bids.size(); ++i) {
        const SpotBid& bid = bids[i];
        // The user's own bid in first place is marked "Yours" and gets no "Top bid" badge, so that
        // badge always points at someone else's bid.
        const bool top = i == 0 && !bid.isMine;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("bidRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        // Ownership goes before rank: brand colour for the user's bid, green for a leading foreign
        // one, a faint line for the rest.
        const QColor borderColor = bid.isMine ? brand
            : top ? TavrinoColors::withAlpha(TavrinoColors::success(), 90)
                  : TavrinoColors::white10();
        // Rows share one object name, but each carries its own sheet, so the colours do not mix.
        // The id selector keeps the border off the labels and badges inside.
        row->setStyleSheet(
            QStringLiteral("#bidRow { border: 1px solid %1; border-radius: 10px; background: %2; }")
                .arg(TavrinoTheme::css(borderColor),
                    TavrinoTheme::css(bid.isMine ? TavrinoColors::withAlpha(brand, 20)
                                                 : TavrinoColors::white5())));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(10, 8, 10, 8);
        r->setSpacing(8);
        auto* dot = new QLabel;
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                               .arg(TavrinoTheme::css(bid.active ? TavrinoColors::success()
                                                                 : TavrinoColors::warning())));
        r->addWidget(dot);
        r->addWidget(plainLabel(amountText(bid.bid, bid.currency),
            ThemeTextStyle::textMono().withWeight(700).withColor(
                bid.isMine ? brand : TavrinoColors::white())));
        const double usd = _bidToUsd(bid.bid, bid.currency);
        if (usd > 0)
            r->addWidget(plainLabel(u"$" + Format::fixed(usd, 2) + u"/day",
                ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
        r->addStretch(1);
        r->addWidget(bid.active ? smallBadge(QStringLiteral("Active"), TavrinoColors::success())
                                : smallBadge(QStringLiteral("Paused"), TavrinoColors::warning()));
        if (bid.isMine)
            r->addWidget(smallBadge(QStringLiteral("Yours"), brand));
        if (top)
            r->addWidget(smallBadge(QStringLiteral("Top bid"), TavrinoColors::success()));
        if (bid.isMine) {
            auto* change = new QPushButton(QStringLiteral("Change"));
            change->setProperty("variant", QStringLiteral("text"));
            change->setEnabled(!_isChanging);
            // The bid is captured by value because the sorted list is local to this render and is
            // gone by the time of a click.
            connect(change, &QPushButton::clicked, this,
                [this, bid] { runDetached(_handleChangeBid(bid)); });
            r->addWidget(change);
        }
        listColumn->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list goes in after its layout is set and its rows are added, as QScrollArea expects;
    // from here on the scroll area owns it.
    scroll->setWidget(list);
    // Allows 48 pixels for each bid plus 10, up to 300: three bids ask for 154, six for 298, and
    // from seven on the list scrolls within at least 300. The stretch lets it take more when there
    // is room.
    scroll->setMinimumHeight(std::min(int(bids.size()) * 48 + 10, 300));
    _body->addWidget(scroll, 1);

    // Decides the bottom of the dialog: a bid of the user's offers a change, none offers the way
    // to place one.
    if (const std::optional<SpotBid> mine = market.myBid()) {
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(plainLabel(u"Your bid: " + amountText(mine->bid, mine->currency),
            ThemeTextStyle::textCaption().withWeight(600).withColor(brand)));
        bottom->addStretch(1);
        auto* change = new QPushButton(QStringLiteral("Change bid"));
        change->setObjectName(QStringLiteral("changeBid"));
        change->setIcon(
            TavrinoIcons::icon(QStringLiteral("arrow-up-down"), TavrinoColors::info(), 14));
        // While the new price is on its way the button turns into a spinner.
        change->setEnabled(!_isChanging);
        (new ButtonSpinner(change, 14))->setBusy(_isChanging);
        // A copy for the click handler, since the optional ends with this block.
        const SpotBid bid = *mine;
        connect(change, &QPushButton::clicked, this,
            [this, bid] { runDetached(_handleChangeBid(bid)); });
        bottom->addWidget(change);
        _body->addLayout(bottom);
    } else {
        auto* place = new QPushButton(QStringLiteral("Place Spot Bid"));
        place->setObjectName(QStringLiteral("placeSpotBid"));
        place->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                           "border-radius: 10px; padding: 10px; font-weight: 600; }")
                .arg(TavrinoTheme::css(brand)));
        connect(place, &QPushButton::clicked, this, [this] { _handlePlaceBid(); });
        _body->addWidget(place);
    }
}

QCoro::Task<void> showSpotMarketDialog(QWidget* context, MarketplaceServer server, qint64 serverId,
    double btcUsd, double mexalUsd, std::function<void()> onBidPlaced)
{
    OrderRepositories repositories = OrderRepositories::fromRegistry();
    auto* dialog = new SpotMarketDialog(std::move(server), serverId, btcUsd, mexalUsd,
        std::move(onBidPlaced), std::move(repositories.marketplace),
        std::move(repositories.orders));
    // Must be set before the user can press "Place Spot Bid", because _handlePlaceBid opens
    // nothing without it.
    dialog->opener = context;
    OverlayDialogOptions options;
    options.maxWidth = 560;
    options.background = TavrinoColors::raised();
    OverlayDialog* overlay = OverlayDialog::open(context, dialog, options);
    // Started only once the dialog is in its overlay, and not awaited: this coroutine waits for
    // the closing alone, so the user can leave while the fetch is still running.
    runDetached(dialog->_load());
    BottomSheetAwaiter awaiter = overlay->result();
    co_await awaiter;
}

// ---- the change modal ----

SpotBidChangeDialog::SpotBidChangeDialog(
    double currentBid, QString currency, double minBid, QWidget* parent)
    : OrderActionDialog(QStringLiteral("arrow-up-down"), TavrinoColors::info(),
        QStringLiteral("Change Spot Bid"), QStringLiteral("Cancel"), QStringLiteral("Update"),
        parent)
    , _currentBid(currentBid)
    , _currency(std::move(currency))
    , _minBid(minBid)
    , _field(new QLineEdit)
    , _error(new QLabel)
{
    content()->addWidget(
        plainLabel(QStringLiteral("Set a new spot bid price.\nRaising is immediate. "
                                  "Lowering is rate-limited."),
            ThemeTextStyle::textCaption().withColor(TavrinoColors::white70())));
    auto* fieldRow = new QHBoxLayout;
    _field->setText(Format::fixed(_currentBid, currencyDecimals(_currency)));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    fieldRow->addWidget(_field, 1);
    fieldRow->addWidget(plainLabel(coinTicker(_currency) + u"/day",
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
    content()->addLayout(fieldRow);
    // Keeps QLabel from guessing the format and reading a message as rich text.
    _error->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_error);
    // Hidden also means "no error": errorText relies on it.
    _error->hide();
    content()->addWidget(_error);
    setFocusProxy(_field);
    // textEdited reports typing and pasting but not setText, so putting the filtered text back
    // does not call this handler again. "1a2" becomes "12"; a comma stays, as _submit accepts it
    // as a decimal sign.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& edited) {
        static const QRegularExpression outside(QStringLiteral("[^0-9.,]"));
        QString kept = edited;
        kept.remove(outside);
        if (kept != edited)
            _field->setText(kept);
    });
    // Enter and the "Update" button share one path, so neither gets round the checks.
    connect(_field, &QLineEdit::returnPressed, this, &SpotBidChangeDialog::_submit);
    connect(confirmButton(), &QPushButton::clicked, this, &SpotBidChangeDialog::_submit);
}

std::optional<QString> SpotBidChangeDialog::errorText() const
{
    // isHidden asks whether the label itself was hidden, so the answer is right even while the
    // dialog is not on screen, where isVisible would be false in any case.
    if (_error->isHidden())
        return std::nullopt;
    return _error->text();
}

void SpotBidChangeDialog::_submit()
{
    QString text = _field->text().trimmed();
    text.replace(u',', u'.');
    static const QRegularExpression number(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*\\.?[0-9]*")));
    bool ok = number.match(text).hasMatch();
    const double price = ok ? text.toDouble(&ok) : 0;
    if (!ok || !std::isfinite(price) || price <= 0) {
        _error->setText(QStringLiteral("Enter a valid price greater than 0."));
        _error->show();
        return;
    }
    // A price equal to the minimum passes. Both error branches return without finish, so the modal
    // stays open for another try.
    if (price < _minBid) {
        _error->setText(u"Minimum bid is " + Format::fixed(_minBid, currencyDecimals(_currency))
            + u" " + coinTicker(_currency) + u".");
        _error->show();
        return;
    }
    finish(price);
}

QCoro::Task<std::optional<double>> SpotBidChangeDialog::ask(
    QWidget* owner, double currentBid, QString currency, double minBid)
{
    OverlayDialog* dialog = OverlayDialog::open(
        owner, new SpotBidChangeDialog(currentBid, std::move(currency), minBid));
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // No answer means the modal closed without an accepted price; the caller then leaves the bid
    // as it is.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toDouble();
}
