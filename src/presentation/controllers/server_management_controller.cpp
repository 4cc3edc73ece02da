/*
 * Builds the texts of the server management page, checks what its sheets take in, and runs the
 * page and the controllers of its server cards. The parsers return either a value or a message to
 * show. A card's apply methods send their values through one shared write path, which reports the
 * outcome and rereads the server. The page keeps the list and the limits and matches list rows to
 * cards by id. An await can outlive its card or page, so coroutines recheck a QPointer before
 * touching members, and counters drop replies that a newer read has overtaken.
 */
#include "presentation/controllers/server_management_controller.h"

#include "build_config.h"
#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/failure_text.h"
#include "platform/logging.h"
#include "platform/write_outcome.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace server_text {

// Formats with at most the given decimals and no trailing zeros: fmt(5, 1.5) goes from "1.50000"
// to "1.5", and a whole 3 gives "3".
QString fmt(int decimals, double value)
{
    if (std::isfinite(value) && value == std::floor(value))
        return Format::fixed(value, 0, Format::Grouping::None);
    QString text = Format::fixed(value, decimals, Format::Grouping::None);
    // Zeros are cut only behind a decimal point. Without this test fmt(0, 99.6), which rounds to
    // "100", would shrink to "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// Groups equal names with a count, so the names A, B, A become "2x A, B". The placeholder text
// appears only when there are no names or all of them contain "N/A"; one real name is enough to
// list everything.
QString gpuLabel(const QStringList& gpus)
{
    const bool nothing = std::all_of(
        gpus.begin(), gpus.end(), [](const QString& name) { return name.contains(u"N/A"); });
    if (gpus.isEmpty() || nothing)
        return QStringLiteral("No hardware detected yet");
    // QHash has no stable order, so this list keeps the order of first appearance for the label.
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& name : gpus) {
        if (!counts.contains(name))
            order.append(name);
        ++counts[name];
    }
    QStringList parts;
    for (const QString& name : order) {
        const int count = counts.value(name);
        parts.append(count > 1 ? QString::number(count) + u"x " + name : name);
    }
    return display_text::shown(parts.join(u", "));
}

namespace {
    // An empty token counts as none. The texts below treat a server with a token as not set up,
    // whatever its other fields say.
    bool hasInitToken(const HostServerConfig& server)
    {
        return server.initToken && !server.initToken->isEmpty();
    }
} // namespace

// The token is tested first because it settles the answer before the detail has been read. Without
// a token and without the detail the state is still unknown, so the label is empty rather than a
// guess.
QString statusLabel(const HostServerConfig& server)
{
    if (hasInitToken(server))
        return QStringLiteral("Not set up");
    if (!server.detailLoaded)
        return {};
    if (server.initialized)
        return server.online ? QStringLiteral("Online") : QStringLiteral("Offline");
    return QStringLiteral("Not set up");
}

// Joins only the parts that are known. With a loaded detail, an mrl of 72 and an on-demand price
// of 1.5 the line reads "MRL 72h  ·  MEXAL 1.5/day". The rental length waits for the detail, while
// the price is shown from the list row already. A server with a token gets neither.
QString summaryLine(const HostServerConfig& server, bool loading)
{
    QStringList parts;
    const bool token = hasInitToken(server);
    if (server.detailLoaded && !token && server.mrl > 0)
        parts.append(u"MRL " + QString::number(server.mrl) + u"h");
    if (!token && (server.mexalPricing.onDemand > 0 || server.mexalPricing.spot > 0)) {
        parts.append(server.autoprice.mexalUsd
                ? QStringLiteral("MEXAL ~$auto/day")
                : u"MEXAL " + fmt(5, server.mexalPricing.onDemand) + u"/day");
    }
    if (loading)
        parts.append(QStringLiteral("loading…"));
    return parts.join(QStringLiteral("  ·  "));
}

QStringList chipLabels(const HostServerConfig& server)
{
    if (hasInitToken(server))
        return { QStringLiteral("Visibility"), QStringLiteral("Actions") };
    return { QStringLiteral("Visibility"), QStringLiteral("Max rental"), QStringLiteral("Pricing"),
        QStringLiteral("Background job"), QStringLiteral("Auto-pricing"),
        QStringLiteral("Overclock"), QStringLiteral("MFP lock"), QStringLiteral("Network & VPN"),
        QStringLiteral("Actions") };
}

// Gives no chips until the detail of an initialized server is loaded. A reliability of 0 or a
// rating count of 0 means there is nothing to show, and a driver status other than the three
// tested adds no chip.
QList<InfoChip> infoChips(const HostServerConfig& server)
{
    QList<InfoChip> chips;
    if (hasInitToken(server) || !server.detailLoaded || !server.initialized)
        return chips;
    if (server.reliability > 0)
        chips.append({ fmt(1, server.reliability) + u"% reliability", InfoTone::grey });
    if (server.rating.cnt > 0) {
        chips.append(
            { fmt(1, server.rating.avg) + u" (" + QString::number(server.rating.cnt) + u")",
                InfoTone::rating });
    }
    const QString& driver = server.oc.driverStatus;
    if (driver == u"up_to_date")
        chips.append({ QStringLiteral("Driver up to date"), InfoTone::success });
    else if (driver == u"update_available")
        chips.append({ QStringLiteral("Driver update available"), InfoTone::warning });
    else if (driver == u"outdated")
        chips.append({ QStringLiteral("Driver outdated"), InfoTone::error });
    return chips;
}

QString hostingInstallCommand()
{
    return u"bash <(curl -s " + QStringLiteral(TAVRINO_HOSTING_INSTALL_SCRIPT_URL) + u")";
}

QString hostingInitCommand(const QString& token)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~+/=:-]+$"));
    // The command is pasted into a root shell: nothing hidden goes in, and anything else stays
    // one quoted argument.
    QString word = display_text::copyable(token);
    // A single quote cannot be escaped inside single quotes, so each one closes the quoted part,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word fails the
    // pattern too and is written as '', which keeps the argument in its place.
    if (!plain.match(word).hasMatch())
        word = u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    return u"/opt/mexal-hosting/mexal.sh --init-token " + word;
}

// Returns a code only for a ServerManagementException. Any other failure, or a null pointer, gives
// an empty string, so the caller can tell that there is no code.
QString hostingCode(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ServerManagementException& e) {
        return e.code();
    } catch (...) {
    }
    return {};
}

// Unlike hostingCode, falls back to a description of the failure, so the result may be a sentence
// instead of a code.
QString failureCode(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ServerManagementException& e) {
        return e.code();
    } catch (...) {
    }
    return describeException(failure);
}

// Words the notice for a change whose reply was lost: after a successful reread it ends with the
// caller's text, otherwise with the advice to check before trying again.
QString mayHaveNotice(const QString& sentence, bool reread, const QString& shown)
{
    return sentence + u' '
        + (reread ? shown
                  : QStringLiteral("The latest could not be read, so check before trying "
                                   "again."));
}

// Matches exact codes from failureCode. A code that is not listed, or the description of some
// other exception, ends in the general sentence and is not shown to the user itself.
QString friendlyError(const std::exception_ptr& failure)
{
    const QString code = failureCode(failure);
    if (code == u"not_authenticated")
        return QStringLiteral("Please sign in again.");
    if (code == u"mrl_in_invalid_range")
        return QStringLiteral("Rental length is out of the allowed range.");
    if (code == u"invalid_availability_value")
        return QStringLiteral("Invalid availability value.");
    if (code == u"incomplete_data" || code == u"incomplete_data_bg_job")
        return QStringLiteral("Missing required information.");
    if (code == u"no_servers" || code == u"no_server")
        return QStringLiteral("Server not found.");
    if (code == u"oc_error")
        return QStringLiteral("Overclock profile error.");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again.");
    return QStringLiteral("Something went wrong, please try again.");
}

} // namespace server_text

namespace server_sheets {

using server_text::fmt;

// Accepts a comma as the decimal separator, so "1,5" is 1.5. There is no digit grouping: "1,234"
// reads as 1.234, and "1,234.5" is refused because it then holds two points.
std::optional<double> parseDecimal(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString normal = text.trimmed().replace(u',', u'.');
    if (!decimal.match(normal).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = normal.toDouble(&ok);
    // A long enough run of digits passes the pattern but overflows a double, and is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Fills the sheet's fields with the decimals that parsePricing uses in its messages: 5 for MEXAL,
// 8 for BTC, 2 for USD. A price of 0 leaves the field empty, and parseCoin then asks for a value
// if that coin is on.
PricingTexts pricingTexts(const HostServerConfig& server)
{
    auto text
        = [](double price, int decimals) { return price > 0 ? fmt(decimals, price) : QString(); };
    return { text(server.mexalPricing.onDemand, 5), text(server.mexalPricing.spot, 5),
        text(server.btcPricing.onDemand, 8), text(server.btcPricing.spot, 8),
        text(server.usdPricing.onDemand, 2), text(server.usdPricing.spot, 2), server.btcEnabled(),
        server.usdEnabled() };
}

// Both prices must parse and lie within the limits, bounds included. The decimals shape only the
// message; the prices themselves are returned unrounded.
std::variant<CoinPricing, QString> parseCoin(const QString& onDemand, const QString& spot,
    const PricingLimit& limit, const QString& label, int decimals)
{
    const std::optional<double> a = parseDecimal(onDemand);
    const std::optional<double> b = parseDecimal(spot);
    if (!a || !b)
        return label + u" requires both on-demand and spot prices";
    auto within = [&](double v) { return v >= limit.min && v <= limit.max; };
    if (!within(*a) || !within(*b)) {
        return label + u" must be between " + fmt(decimals, limit.min) + u" and "
            + fmt(decimals, limit.max);
    }
    return CoinPricing { *a, *b };
}

// MEXAL is required, while BTC and USD are read only when enabled, so leftover text in a
// switched-off coin cannot block the sheet. The first coin that fails decides the message.
std::variant<PricingResult, QString> parsePricing(
    const PricingTexts& texts, const MarketplaceLimits& limits)
{
    PricingResult result;
    auto mexal
        = parseCoin(texts.mexalOnDemand, texts.mexalSpot, limits.mexal, QStringLiteral("MEXAL"), 5);
    if (auto* message = std::get_if<QString>(&mexal))
        return *message;
    result.mexal = std::get<CoinPricing>(mexal);
    if (texts.btcEnabled) {
        auto btc
            = parseCoin(texts.btcOnDemand, texts.btcSpot, limits.btc, QStringLiteral("BTC"), 8);
        if (auto* message = std::get_if<QString>(&btc))
            return *message;
        result.btc = std::get<CoinPricing>(btc);
    }
    if (texts.usdEnabled) {
        auto usd
            = parseCoin(texts.usdOnDemand, texts.usdSpot, limits.usd, QStringLiteral("USD"), 2);
        if (auto* message = std::get_if<QString>(&usd))
            return *message;
        result.usd = std::get<CoinPricing>(usd);
    }
    return result;
}

QString mrlText(qint64 mrl) { return mrl >= 1 ? QString::number(mrl) : QString(); }

QString mrlSubtitle(const MarketplaceLimits& limits)
{
    return u"Hours your server can be rented for (" + QString::number(limits.mrlMin) + u"–"
        + QString::number(limits.mrlMax) + u")";
}

// Takes plain digits only, so "+5", "-5" and "1.5" are refused. The limits are inclusive.
std::variant<qint64, QString> parseMrl(const QString& text, const MarketplaceLimits& limits)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString trimmed = text.trimmed();
    bool ok = false;
    // ok stays false when the pattern does not match, and toLongLong clears it on overflow. Twenty
    // nines therefore also end in "Enter a number" instead of a wrapped value.
    const qint64 hours = digits.match(trimmed).hasMatch() ? trimmed.toLongLong(&ok) : 0;
    if (!ok)
        return QStringLiteral("Enter a number");
    if (hours < limits.mrlMin || hours > limits.mrlMax) {
        return u"Must be between " + QString::number(limits.mrlMin) + u" and "
            + QString::number(limits.mrlMax);
    }
    return hours;
}

// The order matters: backgroundJobTexts takes the first entry as the choice for a server without
// an image. The customPreset key is no image name but the sign to read the custom field.
const QList<ImagePreset>& imagePresets()
{
    static const QList<ImagePreset> presets {
        { QStringLiteral("mexalhub/jupyter:ubuntu24.04-v2"), QStringLiteral("Jupyter") },
        { flightsheetImage, QStringLiteral("HiveOS Flightsheet") },
        { customPreset, QStringLiteral("Custom image") },
    };
    return presets;
}

// An image that matches no preset key selects the custom preset and goes into its text field, so
// parseBackgroundJob gives the same image back when the sheet is confirmed unchanged.
BackgroundJobTexts backgroundJobTexts(const HostServerConfig& server)
{
    BackgroundJobTexts texts { imagePresets().first().key, {}, server.backgroundJobCommand };
    const QString& image = server.backgroundJobImage;
    if (image.isEmpty())
        return texts;
    const bool known = std::any_of(imagePresets().begin(), imagePresets().end(),
        [&](const ImagePreset& preset) { return preset.key == image; });
    if (known) {
        texts.preset = image;
    } else {
        texts.preset = customPreset;
        texts.customImage = image;
    }
    return texts;
}

// Needs 4 to 128 characters from the allowed set. The first one must also be a letter, digit or
// underscore, so "-image" and "/image" fail although their characters are allowed elsewhere.
bool validImage(const QString& image)
{
    static const QRegularExpression allowed(QStringLiteral("^[a-zA-Z0-9:@/._-]+$"));
    static const QRegularExpression first(QStringLiteral("^[a-zA-Z0-9_]"));
    return image.size() >= 4 && image.size() <= 128 && allowed.match(image).hasMatch()
        && first.match(image).hasMatch();
}

std::variant<BackgroundJobResult, QString> parseBackgroundJob(
    const BackgroundJobTexts& texts, const HostServerConfig& server)
{
    const QString image = texts.preset == customPreset ? texts.customImage.trimmed() : texts.preset;
    if (!validImage(image))
        return QStringLiteral("Enter a valid Docker image name");
    // The size counts UTF-16 units, so a character outside the basic plane counts as two. The
    // command is passed on untrimmed, unlike the custom image name.
    if (texts.command.size() > 4096)
        return QStringLiteral("Command is too long");
    // The sheet's texts carry no overclock setting, so the server's current one is kept. The
    // flightsheet image is the exception and turns it off.
    BackgroundJobResult result { image, texts.command, server.backgroundJobOcProfile };
    if (image == flightsheetImage)
        result.ocProfile = false;
    return result;
}

} // namespace server_sheets

// --- card ---

ServerCardController::ServerCardController(
    HostServerConfig server, ServerManagementController* page)
    : QObject(page)
    , _page(page)
    , _server(std::move(server))
{
}

const MarketplaceLimits& ServerCardController::limits() const
{
    // A static, because the method returns a reference that must stay valid after the call.
    static const MarketplaceLimits fallback = defaultMarketplaceLimits;
    return _page ? _page->limits() : fallback;
}

std::shared_ptr<ServerManagementRepository> ServerCardController::repo() const
{
    return _page ? _page->repo() : nullptr;
}

// Takes a row from the page's list only while the card has no detail and none is being read, since
// the row would overwrite what the detail brought. A card with detail must therefore refresh
// itself after a change.
void ServerCardController::takeRow(const HostServerConfig& row)
{
    if (_server.detailLoaded || _loading)
        return;
    _server = row;
    Q_EMIT changed();
}

void ServerCardController::_snack(const QString& text, SnackBarKind kind)
{
    if (_handOffs.snack)
        _handOffs.snack(text, kind);
}

// Detached, so the caller does not wait for the page's list to be read.
void ServerCardController::_notifyPage()
{
    if (_page)
        runDetached(_page->refreshSingle());
}

// Returns the held detail if it is loaded, not forced and no read is running. Otherwise it starts
// a read that overtakes one under way. An empty result means that the read failed or was itself
// overtaken.
QCoro::Task<std::optional<HostServerConfig>> ServerCardController::ensureDetail(bool force)
{
    // A copy made here: g++ 12 moves from a member named in co_return. A read under way may
    // bring what a change did: a sheet opens only on what it brings.
    if (_server.detailLoaded && !force && !_loading) {
        HostServerConfig held = _server;
        co_return held;
    }
    std::optional<HostServerConfig> detail = co_await _readDetail(false);
    co_return detail;
}

// The silent flag suppresses only the error message; a failed read still gives an empty result and
// leaves _server as it was.
QCoro::Task<std::optional<HostServerConfig>> ServerCardController::_readDetail(bool silent)
{
    const std::shared_ptr<ServerManagementRepository> repository = repo();
    if (!repository)
        co_return std::nullopt;
    // Numbers this read so that only the latest may write. If read 2 starts while read 1 waits,
    // reply 1 finds 2 in _detailRequest and leaves without touching _loading, which read 2 clears
    // when it ends.
    const int request = ++_detailRequest;
    _loading = true;
    Q_EMIT changed();
    QPointer<ServerCardController> self(this);
    std::exception_ptr failure;
    std::optional<HostServerConfig> detail;
    try {
        HostServerConfig read = co_await repository->fetchServerDetail(_server);
        detail = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _detailRequest != request)
        co_return std::nullopt;
    _loading = false;
    if (failure) {
        Q_EMIT changed();
        if (!silent)
            _snack(server_text::friendlyError(failure), SnackBarKind::Error);
        co_return std::nullopt;
    }
    _server = *detail;
    Q_EMIT changed();
    co_return detail;
}

// Shared path of all the apply methods, returning true only for a confirmed write. A failure that
// may hide a completed write goes to _settle; other failures show an error and reread nothing.
QCoro::Task<bool> ServerCardController::runAndReport(Change change, QString successText)
{
    const std::shared_ptr<ServerManagementRepository> repository = repo();
    if (!repository)
        co_return false;
    QPointer<ServerCardController> self(this);
    if (_handOffs.openProgress)
        _handOffs.openProgress();
    // The exception is kept and handled after the block because co_await is not allowed inside a
    // catch handler, and _settle has to be awaited.
    std::exception_ptr failure;
    try {
        co_await change(*repository, _server);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // Comes before the progress is closed: _settle keeps it open during the reread and closes it
    // itself.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _settle(*mayHave);
        co_return false;
    }
    if (_handOffs.closeProgress)
        _handOffs.closeProgress();
    if (failure) {
        _snack(server_text::friendlyError(failure), SnackBarKind::Error);
        co_return false;
    }
    // With the detail loaded, takeRow ignores the row that the page's refresh brings, so the card
    // reads its own. Without it, the refresh below is enough.
    if (_server.detailLoaded)
        runDetached(reidentifyAndRefresh());
    _notifyPage();
    _snack(successText, SnackBarKind::Success);
    co_return true;
}

// Finds the server again by id in a fresh list and takes that row first, because _readDetail hands
// _server to the repository. Failures are silent; if only the detail read fails, the card stays on
// the new row.
QCoro::Task<void> ServerCardController::reidentifyAndRefresh()
{
    const std::shared_ptr<ServerManagementRepository> repository = repo();
    if (!repository)
        co_return;
    QPointer<ServerCardController> self(this);
    QList<HostServerConfig> servers;
    try {
        QList<HostServerConfig> read = co_await repository->fetchServerConfigs();
        servers = std::move(read);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    const auto found = std::find_if(servers.begin(), servers.end(),
        [&](const HostServerConfig& row) { return row.id == _server.id; });
    if (found == servers.end())
        co_return;
    _server = *found;
    Q_EMIT changed();
    co_await _readDetail(true);
}

// Entry for a lost reply met outside runAndReport: it opens the progress that _settle expects to
// close.
QCoro::Task<void> ServerCardController::settleLostReply(QString mayHave)
{
    if (_handOffs.openProgress)
        _handOffs.openProgress();
    co_await _settle(std::move(mayHave));
}

QCoro::Task<void> ServerCardController::_settle(QString mayHave)
{
    QPointer<ServerCardController> self(this);
    const bool reread = co_await _reread();
    if (!self)
        co_return;
    if (_handOffs.closeProgress)
        _handOffs.closeProgress();
    _snack(server_text::mayHaveNotice(mayHave, reread, server_text::serversShown),
        SnackBarKind::Warning);
}

// Returns true when the list was read and, for a card that showed detail, the detail as well. That
// answer chooses the wording of the notice in _settle.
QCoro::Task<bool> ServerCardController::_reread()
{
    const std::shared_ptr<ServerManagementRepository> repository = repo();
    if (!repository)
        co_return false;
    QPointer<ServerCardController> self(this);
    ServerConfigsRead read;
    try {
        ServerConfigsRead list = co_await repository->fetchServerConfigList();
        read = std::move(list);
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return false;
    const auto found = std::find_if(read.servers.begin(), read.servers.end(),
        [&](const HostServerConfig& row) { return row.id == _server.id; });
    // Copied out before the list is moved into takeList, after which the iterator can no longer be
    // used.
    const std::optional<HostServerConfig> row
        = found == read.servers.end() ? std::nullopt : std::optional(*found);
    // A card whose server is no longer listed goes with the page's next render.
    if (_page)
        _page->takeList(std::move(read));
    // Without a row there is no detail to read, and a card without detail gets its row through
    // takeList. A card with detail was passed over by takeRow, so it takes the row here.
    if (!row || !_server.detailLoaded)
        co_return true;
    _server = *row;
    Q_EMIT changed();
    const std::optional<HostServerConfig> detail = co_await _readDetail(true);
    co_return detail.has_value();
}

// An empty choice or the visibility already set sends nothing to the server.
QCoro::Task<void> ServerCardController::applyVisibility(std::optional<ServerVisibility> chosen)
{
    if (!chosen || *chosen == _server.visibility)
        co_return;
    const ServerVisibility visibility = *chosen;
    // Named before the await: g++ 12 destroys a closure built inside a co_await expression twice.
    Change change = [visibility](ServerManagementRepository& repo, const HostServerConfig& server) {
        return repo.setAvailability(server, visibility);
    };
    co_await runAndReport(std::move(change), QStringLiteral("Visibility updated"));
}

// Only an empty value is skipped; hours equal to the current ones are still sent.
QCoro::Task<void> ServerCardController::applyMrl(std::optional<qint64> hours)
{
    if (!hours)
        co_return;
    const qint64 value = *hours;
    Change change = [value](ServerManagementRepository& repo, const HostServerConfig& server) {
        return repo.setMrl(server, value);
    };
    co_await runAndReport(std::move(change), QStringLiteral("Max rental length updated"));
}

QCoro::Task<void> ServerCardController::applyPricing(
    std::optional<server_sheets::PricingResult> result)
{
    if (!result)
        co_return;
    const server_sheets::PricingResult prices = *result;
    Change change = [prices](ServerManagementRepository& repo, const HostServerConfig& server) {
        return repo.setPricing(server, prices.mexal, prices.btc, prices.usd);
    };
    co_await runAndReport(std::move(change), QStringLiteral("Pricing updated"));
}

QCoro::Task<void> ServerCardController::applyBackgroundJob(
    std::optional<server_sheets::BackgroundJobResult> result)
{
    if (!result)
        co_return;
    const server_sheets::BackgroundJobResult job = *result;
    Change change = [job](ServerManagementRepository& repo, const HostServerConfig& server) {
        return repo.setBackgroundJob(server, job.image, job.command, job.ocProfile);
    };
    co_await runAndReport(std::move(change), QStringLiteral("Background job updated"));
}

// Only true leads to a reread. The detail is forced because ensureDetail would otherwise return
// the copy it holds.
void ServerCardController::applyRefreshResult(std::optional<bool> result)
{
    if (!result || !*result)
        return;
    if (_server.detailLoaded)
        runDetached(ensureDetail(true));
    _notifyPage();
}

// Only the unknown outcome uses mayHave. After a removal the card does not reread itself: the
// page's new list lacks the server, and _syncCards then drops the card.
void ServerCardController::applyActionOutcome(ServerActionOutcome outcome, QString mayHave)
{
    switch (outcome) {
    case ServerActionOutcome::unknown:
        runDetached(settleLostReply(std::move(mayHave)));
        break;
    case ServerActionOutcome::changed:
        runDetached(reidentifyAndRefresh());
        _notifyPage();
        break;
    case ServerActionOutcome::removed:
        _notifyPage();
        break;
    case ServerActionOutcome::none:
        break;
    }
}

// --- page ---

ServerManagementController::ServerManagementController(
    std::shared_ptr<ServerManagementRepository> repo, QObject* parent)
    : QObject(parent)
    , _repo(std::move(repo))
{
}

QList<ServerCardController*> ServerManagementController::cards() const
{
    QList<ServerCardController*> list;
    for (const QPointer<ServerCardController>& card : _cards) {
        if (card)
            list.append(card);
    }
    return list;
}

// Returns null if no living card has this id. The page keeps ownership.
ServerCardController* ServerManagementController::card(qint64 serverId) const
{
    for (const QPointer<ServerCardController>& card : _cards) {
        if (card && card->server().id == serverId)
            return card;
    }
    return nullptr;
}

// Uses deleteLater because a card may be further up the call stack, for example while emitting a
// signal. The list is emptied at once, so cards() no longer returns them.
void ServerManagementController::_dropCards()
{
    for (const QPointer<ServerCardController>& card : std::as_const(_cards)) {
        if (card)
            card->deleteLater();
    }
    _cards.clear();
}

// Reuses the card of each known id, so its detail and running reads survive a refresh, and puts
// the cards in the order of the rows. With cards 1 and 2 and rows 2 and 3, card 2 is kept, 3 is
// created and 1 is deleted.
void ServerManagementController::_syncCards()
{
    QList<QPointer<ServerCardController>> next;
    for (const HostServerConfig& row : std::as_const(_servers)) {
        ServerCardController* existing = card(row.id);
        if (existing) {
            existing->takeRow(row);
        } else {
            existing = new ServerCardController(row, this);
        }
        next.append(existing);
    }
    for (const QPointer<ServerCardController>& card : std::as_const(_cards)) {
        if (card && !next.contains(card))
            card->deleteLater();
    }
    _cards = next;
}

// Full load that starts from no cards, so loaded details are discarded. Limits and list are
// applied together: if either read fails, both keep their earlier values and _error is set.
QCoro::Task<void> ServerManagementController::load()
{
    // Of several overlapping loads only the newest applies its result and clears _loading. Until
    // then takeList turns away lists from other reads.
    const int generation = ++_generation;
    _loading = true;
    _error.reset();
    _dropCards();
    Q_EMIT changed();
    const std::shared_ptr<ServerManagementRepository> repository = _repo;
    QPointer<ServerManagementController> self(this);
    std::exception_ptr failure;
    MarketplaceLimits limits = defaultMarketplaceLimits;
    ServerConfigsRead servers;
    try {
        const MarketplaceLimits readLimits = co_await repository->fetchLimits();
        limits = readLimits;
        ServerConfigsRead read = co_await repository->fetchServerConfigList();
        servers = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != _generation)
        co_return;
    if (failure) {
        // A list that could not be read for the connection's sake says so, as every tab does.
        _error = transportFailureText(failure).value_or(server_text::friendlyError(failure));
    } else {
        _limits = limits;
        _servers = std::move(servers.servers);
        _skippedServers = servers.skipped;
        _syncCards();
    }
    _loading = false;
    Q_EMIT changed();
}

// Rereads the whole list, not one server, but neither the limits nor the cards' details. A failure
// is silent and leaves the page as it was.
QCoro::Task<void> ServerManagementController::refreshSingle()
{
    const std::shared_ptr<ServerManagementRepository> repository = _repo;
    QPointer<ServerManagementController> self(this);
    ServerConfigsRead servers;
    try {
        ServerConfigsRead read = co_await repository->fetchServerConfigList();
        servers = std::move(read);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    takeList(std::move(servers));
}

void ServerManagementController::takeList(ServerConfigsRead read)
{
    // A full load that started meanwhile brings its own list.
    if (_loading)
        return;
    // Set before _syncCards, which builds the cards from _servers.
    _servers = std::move(read.servers);
    _skippedServers = read.skipped;
    _syncCards();
    Q_EMIT changed();
}
