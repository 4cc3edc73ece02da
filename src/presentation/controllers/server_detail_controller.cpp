/*
 * Builds the text cards of one server's detail page and carries out the user's actions on that
 * server. The `ServerDetail` functions are stateless and turn a server, the renter's fees and the
 * coin prices into rows. The controller holds those inputs, answers marker questions from the
 * services, and runs each action as a coroutine. A list, pin or note change calls the service,
 * reads the state back if the reply was lost, checks that the controller still exists, then emits
 * `changed` followed by one snack. Services and hand-offs are copied into locals or captures
 * because the controller may be destroyed during an await.
 */
#include "presentation/controllers/server_detail_controller.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/controllers/marketplace_markers.h"

#include <QPointer>

namespace {

// Used for a list change that failed without being refused, unless a lost reply could be read
// back.
const QString softFailureText = QStringLiteral("Saved locally — could not reach server");

using Row = ServerDetail::Row;

Row info(QString label, QString value, std::optional<QColor> color = std::nullopt)
{
    return Row { Row::Kind::info, std::move(label), std::move(value), std::move(color), {} };
}

// The value text stays empty; the amounts travel in the price itself.
Row priceRow(QString label, const ServerDisplayPrice& price)
{
    return Row { Row::Kind::price, std::move(label), QString(), std::nullopt, price };
}

// The number of decimals follows the price's currency, so the same amount can print with different
// precision in another coin.
QString priceAmountText(const ServerDisplayPrice& price, double amount)
{
    return Format::fixed(amount, currencyDecimals(price.currencyKey)) + u' ' + price.symbol;
}

} // namespace

// A price of 8 per day, worth 2 USD, over 4 GPUs gives an amount of 2 and "($0.50)".
std::optional<QString> ServerDetail::perGpuLabel(
    const MarketplaceServer& server, const ServerDisplayPrice& price)
{
    const int gpus = server.gpuCount();
    // One GPU would only repeat the daily price, and a count of 0 must not reach the divisions
    // below.
    if (gpus <= 1 || price.pricePerDay <= 0)
        return std::nullopt;
    return QStringLiteral("Per GPU: ") + priceAmountText(price, price.pricePerDay / gpus)
        + QStringLiteral(" ($") + Format::fixed(price.usdPerDay / gpus, 2) + u')';
}

// The board name comes from free-form JSON and may be a string or a number. Null, booleans, arrays
// and objects give no value, so `cards` leaves the row out.
std::optional<QString> ServerDetail::motherboard(const MarketplaceServer& server)
{
    // `if_contains` returns null for a missing key, where `at` would throw.
    const boost::json::value* mb = server.specs().if_contains("mb");
    if (!mb)
        return std::nullopt;
    if (mb->is_string())
        return QString::fromUtf8(mb->get_string().data(), qsizetype(mb->get_string().size()));
    // Boost.JSON stores signed, unsigned and floating-point numbers as separate kinds, so each
    // needs its own test; the parser uses the unsigned kind for integers too large for a signed
    // one.
    if (mb->is_int64())
        return QString::number(mb->get_int64());
    if (mb->is_uint64())
        return QString::number(mb->get_uint64());
    if (mb->is_double())
        return Format::plain(mb->get_double());
    return std::nullopt;
}

// The dollar amount in brackets is left out when the price is already in USD, as it would say the
// same twice.
QString ServerDetail::rentPriceLine(const ServerDisplayPrice& price)
{
    QString line = priceAmountText(price, price.pricePerDay) + QStringLiteral("/day");
    if (price.currencyKey != CoinKey::usd)
        line += QStringLiteral(" ($") + Format::fixed(price.usdPerDay, 2) + u')';
    return line;
}

// The five cards are always present and in this order; only rows inside them depend on what the
// server reports.
QList<ServerDetail::Card> ServerDetail::cards(
    const MarketplaceServer& server, const RenterFees& fees, double btcUsd, double mexalUsd)
{
    // This one selection feeds the On-Demand row, the per-GPU line and the BTC check, so they
    // agree on the currency.
    const ServerDisplayPrice onDemand = ServerDisplayPrice::select(server, fees, btcUsd, mexalUsd);
    const ServerDisplayPrice spot = ServerDisplayPrice::selectSpot(server, fees, mexalUsd);
    QList<Card> result;

    Card pricing { QStringLiteral("Pricing"), QStringLiteral("banknote"), {} };
    pricing.rows.append(priceRow(QStringLiteral("On-Demand"), onDemand));
    if (spot.pricePerDay > 0)
        pricing.rows.append(priceRow(QStringLiteral("Spot (min bid)"), spot));
    if (const std::optional<QString> perGpu = perGpuLabel(server, onDemand))
        pricing.rows.append(Row { Row::Kind::text, QString(), *perGpu, std::nullopt, {} });
    // Adds the BTC price only if the server takes bitcoin and the main row is not already in it.
    // The renter's fee is applied here by hand because this amount does not come from `select`.
    // Eight decimals reach down to one satoshi.
    if (server.allowedCoins().contains(CoinKey::bitcoin)
        && onDemand.currencyKey != CoinKey::bitcoin)
        pricing.rows.append(info(QStringLiteral("BTC On-Demand"),
            Format::fixed(fees.applyTo(CoinKey::bitcoin, server.onDemandBtc()), 8)
                + QStringLiteral(" BTC/day")));
    pricing.rows.append(info(QStringLiteral("Max Rental"), server.maxRentalFormatted()));
    result.append(pricing);

    Card gpu { QStringLiteral("GPU"), QStringLiteral("microchip"), {} };
    gpu.rows.append(
        info(QStringLiteral("Model"), MarketplaceServer::stripGpuVendorWords(server.gpuName())));
    gpu.rows.append(info(
        QStringLiteral("Count"), QString::number(server.gpuCount()) + QStringLiteral("x GPU")));
    gpu.rows.append(
        info(QStringLiteral("VRAM"), QString::number(server.gpuRam()) + QStringLiteral(" GB")));
    if (server.cudaVersion())
        gpu.rows.append(info(QStringLiteral("CUDA"), *server.cudaVersion()));
    // Three cases: no value adds no row, true shows Supported, and false shows Stock in white at
    // 40% opacity (0x66 is 102 of 255).
    if (server.oc())
        gpu.rows.append(*server.oc() ? info(QStringLiteral("Overclocking"),
                            QStringLiteral("Supported"), QColor::fromRgba(0xFF46CA93))
                                     : info(QStringLiteral("Overclocking"), QStringLiteral("Stock"),
                                         QColor::fromRgba(0x66FFFFFF)));
    result.append(gpu);

    Card cpu { QStringLiteral("CPU & Memory"), QStringLiteral("circuit-board"), {} };
    cpu.rows.append(info(QStringLiteral("CPU"), server.cpuName()));
    cpu.rows.append(
        info(QStringLiteral("RAM"), Format::fixed(server.ramGb(), 1) + QStringLiteral(" GB")));
    cpu.rows.append(info(QStringLiteral("Storage"), server.disk()));
    // A speed of 0 or less is treated as not reported, so the card has no "0 MB/s" row.
    if (server.diskSpeed() > 0)
        cpu.rows.append(info(QStringLiteral("Disk Speed"),
            QString::number(server.diskSpeed()) + QStringLiteral(" MB/s")));
    if (const std::optional<QString> board = motherboard(server))
        cpu.rows.append(info(QStringLiteral("Motherboard"), *board));
    result.append(cpu);

    Card network { QStringLiteral("Network"), QStringLiteral("activity"), {} };
    network.rows.append(info(QStringLiteral("Location"),
        countryFlag(server.country()) + u' ' + server.country().toUpper()));
    network.rows.append(info(
        QStringLiteral("Download"), Format::fixed(server.netDown(), 0) + QStringLiteral(" Mbps")));
    network.rows.append(
        info(QStringLiteral("Upload"), Format::fixed(server.netUp(), 0) + QStringLiteral(" Mbps")));
    result.append(network);

    Card reliability { QStringLiteral("Reliability & Rating"), QStringLiteral("badge-check"), {} };
    if (const std::optional<double> r = server.reliability()) {
        // Strict bounds here, unlike the reputation card: 0.95 is amber.
        const QColor color = *r > 0.95 ? QColor::fromRgba(0xFF46CA93)
            : *r > 0.80                ? QColor::fromRgba(0xFFFFB020)
                                       : QColor::fromRgba(0xFFFF4444);
        // The colour is chosen from the raw fraction and the text is rounded: 0.9502 and 0.95 both
        // read 95.0%, but the first is green and the second amber. Exactly 0.80 is red.
        reliability.rows.append(
            info(QStringLiteral("Reliability"), Format::fixed(*r * 100, 1) + u'%', color));
    }
    if (const std::optional<double> average = server.ratingAvg())
        reliability.rows.append(info(QStringLiteral("Rating"),
            Format::fixed(*average, 1) + QStringLiteral("/5 (")
                + QString::number(server.ratingCount().value_or(0)) + QStringLiteral(" reviews)")));
    // Added without a condition, so this card has a row even for a server with neither reliability
    // nor rating.
    reliability.rows.append(info(QStringLiteral("Owner ID"), QString::number(server.owner())));
    result.append(reliability);
    return result;
}

// The repository is looked up with `find`, and `_openUptimeChart` treats a null one as a failed
// load. The group list service is created anew for each call, over the registry's preferences
// store.
ServerDetailController::Services ServerDetailController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    Services services;
    services.favorites = registry.get<FavoritesService>();
    services.pins = registry.get<MarketplacePinsService>();
    services.notes = registry.get<MarketplaceNotesService>();
    services.repository = registry.find<MarketplaceRepository>();
    services.groupLists = std::make_shared<GroupListService>(registry.get<PreferencesStore>());
    return services;
}

// Only stores its arguments; no service is called until an action or a marker getter runs.
ServerDetailController::ServerDetailController(MarketplaceServer server, double mexalUsdPrice,
    double btcUsdPrice, RenterFees renterFees, Services services, QObject* parent)
    : QObject(parent)
    , _server(std::move(server))
    , _mexalUsdPrice(mexalUsdPrice)
    , _btcUsdPrice(btcUsdPrice)
    , _renterFees(std::move(renterFees))
    , _services(std::move(services))
{
}

// Like the other marker getters, asks the service on each call and answers false without one, so a
// page that redraws on `changed` needs no copy of the state.
bool ServerDetailController::isFavorite() const
{
    return _services.favorites && _services.favorites->isFavorite(_server.id());
}

bool ServerDetailController::isPinned() const
{
    return _services.pins && _services.pins->isPinned(_server.id());
}

bool ServerDetailController::hasNote() const
{
    return _services.notes && _services.notes->hasNote(_server.id());
}

bool ServerDetailController::isBlacklisted() const
{
    return _services.groupLists && _services.groupLists->isServerBlacklisted(_server.id());
}

ServerDisplayPrice ServerDetailController::onDemandPrice() const
{
    return ServerDisplayPrice::select(_server, _renterFees, _btcUsdPrice, _mexalUsdPrice);
}

ServerDisplayPrice ServerDetailController::spotPrice() const
{
    return ServerDisplayPrice::selectSpot(_server, _renterFees, _mexalUsdPrice);
}

// Uses the same stored inputs as the two price getters, so the cards and the prices shown
// elsewhere match.
QList<ServerDetail::Card> ServerDetailController::cards() const
{
    return ServerDetail::cards(_server, _renterFees, _btcUsdPrice, _mexalUsdPrice);
}

// Not a coroutine itself: it hands the task of `toggleList` on. The lambdas capture the service
// and the id by value, so they need nothing from the controller while they run.
QCoro::Task<void> ServerDetailController::_toggleFavorite()
{
    const std::shared_ptr<FavoritesService> favorites = _services.favorites;
    const qint64 id = _server.id();
    return toggleList([favorites, id] { return favorites->toggleFavorite(id); },
        [favorites] { return favorites->syncFromServer(); },
        MarketplaceMarkers::ListKind::favorites, QStringLiteral("Added to favorites"),
        MarketplaceSnackTone::success, QStringLiteral("Removed from favorites"));
}

// Takes the same path as favorites; adding uses the error tone although the change succeeded.
QCoro::Task<void> ServerDetailController::_toggleBlacklist()
{
    const std::shared_ptr<GroupListService> groupLists = _services.groupLists;
    const qint64 id = _server.id();
    return toggleList([groupLists, id] { return groupLists->toggleServerBlacklist(id); },
        [groupLists] { return groupLists->syncMarketplaceBlacklistFromServer(); },
        MarketplaceMarkers::ListKind::blacklist, QStringLiteral("Added to blacklist"),
        MarketplaceSnackTone::error, QStringLiteral("Removed from blacklist"));
}

// The value returned by `toggle` is the new state, true meaning the server is now in the list. All
// parameters are taken by value so that they live in the coroutine frame across the awaits;
// references could dangle once the caller returns.
QCoro::Task<void> ServerDetailController::toggleList(std::function<QCoro::Task<bool>()> toggle,
    std::function<QCoro::Task<bool>()> readBack, MarketplaceMarkers::ListKind list, QString added,
    MarketplaceSnackTone addedTone, QString removed)
{
    // A refusal has been undone by the service and says so as the Market does; a lost reply
    // reads the list back from the service; any other failure is a change kept locally.
    const QPointer<ServerDetailController> self(this);
    // The exception is stored and dealt with after the handler because C++ does not allow
    // `co_await` inside a catch block, and the read-back has to be awaited.
    std::exception_ptr failure;
    bool now = false;
    try {
        now = co_await toggle();
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<QString> lost = lostWriteText(failure);
    bool reread = false;
    // Runs before the check on the controller, so the service still catches up with the server
    // when the page has been closed meanwhile.
    if (lost)
        reread = co_await readBack();
    // Either await may have outlived the controller; from here on its signals are used.
    if (!self)
        co_return;
    // Emitted after failures too, since the service may have undone the change, kept it or read a
    // different state back.
    Q_EMIT changed();
    const std::optional<QString> refusal
        = failure ? MarketplaceMarkers::listRefusalMessage(failure, list) : std::nullopt;
    // The order of the cases matters: a refusal comes first, and a lost reply has its own text
    // only if the read-back succeeded. If both the reply and the read-back are lost, the plain
    // failure branch reports the change as kept locally.
    if (refusal)
        Q_EMIT snack({ *refusal, MarketplaceSnackTone::error, 2000 });
    else if (reread)
        Q_EMIT snack({ *lost, MarketplaceSnackTone::warning, 4000 });
    else if (failure)
        Q_EMIT snack({ softFailureText, MarketplaceSnackTone::warning, 1000 });
    else if (now)
        Q_EMIT snack({ added, addedTone, 1000 });
    else
        Q_EMIT snack({ removed, MarketplaceSnackTone::neutral, 1000 });
}

// Follows the same steps as `toggleList`, but leaves the wording of a failure to
// `pinFailureSnack`. Without a pins service it ends silently.
QCoro::Task<void> ServerDetailController::_togglePin()
{
    const QPointer<ServerDetailController> self(this);
    const std::shared_ptr<MarketplacePinsService> pins = _services.pins;
    if (!pins)
        co_return;
    std::exception_ptr failure;
    bool now = false;
    try {
        // The id is read before the first suspension, while the controller still exists.
        now = co_await pins->togglePin(_server.id());
    } catch (...) {
        failure = std::current_exception();
    }
    // A lost reply: the service may hold either state, so the icon shows what it reads back.
    bool reread = false;
    if (lostWriteText(failure))
        reread = co_await pins->syncFromServer();
    if (!self)
        co_return;
    Q_EMIT changed();
    // `reread` goes along because after a lost reply the message depends on whether the true state
    // could be fetched.
    if (failure)
        Q_EMIT snack(MarketplaceMarkers::pinFailureSnack(failure, reread));
    else
        Q_EMIT snack({ now ? QStringLiteral("Pinned to top") : QStringLiteral("Unpinned"),
            MarketplaceSnackTone::accent, 2000 });
}

QCoro::Task<void> ServerDetailController::_editNote()
{
    // The hand-off is copied because the dialog can stay open longer than the controller lives,
    // and the function object must survive its own call.
    const auto dialog = _handoffs.noteDialog;
    const std::shared_ptr<MarketplaceNotesService> notes = _services.notes;
    // Without a dialog or a notes service the action ends with no message.
    if (!dialog || !notes)
        co_return;
    const QPointer<ServerDetailController> self(this);
    const qint64 id = _server.id();
    // A synced note may hold what no editor should show: bidi controls, control characters.
    const QString current
        = display_text::shown(notes->noteFor(QStringLiteral("server"), id).value_or(QString()),
            display_text::Lines::Many);
    const std::optional<QString> text = co_await dialog(current, id);
    // No value means the dialog was cancelled, while an empty text is a real answer and goes on to
    // be saved. If the controller went away while the dialog was open, the text is dropped.
    if (!text || !self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await notes->setNote(id, *text);
    } catch (...) {
        failure = std::current_exception();
    }
    bool reread = false;
    // As in `toggleList`, the read-back waits until the catch block has ended and comes before the
    // check on the controller.
    if (lostWriteText(failure))
        reread = co_await notes->syncFromServer();
    if (!self)
        co_return;
    Q_EMIT changed();
    // Trimming only picks the message: a text of three spaces is passed to the service as typed
    // and announced as "Note removed".
    if (failure)
        Q_EMIT snack(MarketplaceMarkers::noteFailureSnack(failure, reread));
    else
        Q_EMIT snack({ text->trimmed().isEmpty() ? QStringLiteral("Note removed")
                                                 : QStringLiteral("Note saved"),
            MarketplaceSnackTone::success, 1000 });
}

// Shows progress, fetches the chart, then opens the dialog or reports the failure. It changes
// nothing on the server, so there is no read-back and no `changed`.
QCoro::Task<void> ServerDetailController::_openUptimeChart()
{
    const QPointer<ServerDetailController> self(this);
    const auto progress = _handoffs.progress;
    const std::shared_ptr<MarketplaceRepository> repository = _services.repository;
    const qint64 id = _server.id();
    if (progress)
        progress(true);
    std::optional<QString> reply;
    // A missing repository counts as a failure from the start, so the user gets the same error as
    // for a failed request. An empty reply is not a failure and is passed to the dialog as it is.
    bool failed = !repository;
    if (repository) {
        try {
            reply = co_await repository->fetchUptimeChart(id);
        } catch (...) {
            failed = true;
        }
    }
    // Once the controller is gone, the progress hand-off is not called again, so its owner cannot
    // count on a closing call after destroying the controller.
    if (!self)
        co_return;
    // Progress is taken down before either outcome, so it does not stay up behind the snack or
    // while the dialog is open.
    if (progress)
        progress(false);
    if (failed) {
        Q_EMIT snack(
            { QStringLiteral("Could not load uptime chart"), MarketplaceSnackTone::error, 2000 });
        co_return;
    }
    // Read from the member only after the check above, and kept in a local because the dialog may
    // outlast the controller.
    const auto dialog = _handoffs.uptimeDialog;
    if (dialog)
        co_await dialog(reply, id);
}
