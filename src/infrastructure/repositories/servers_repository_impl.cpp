/*
 * Reads a host's servers and sends changes to them. A change starts from a body that holds the
 * session token, adds the server and the new values, and goes through one shared post, so a
 * missing token stops it before a request is sent. That post sorts failures into an outcome that
 * is unknown, a refusal with the service's error text, a network error and the rest. The reads map
 * their failures with the same helper, except for the marketplace limits, which fall back to
 * defaults.
 */
#include "infrastructure/repositories/servers_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/host_server_rows.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/failure_text.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/write_outcome.h"

#include <array>

namespace {

namespace bj = boost::json;

// Codes that this code supplies itself. They travel in ServerManagementException::code next to the
// service's own error texts, so a caller compares both in one place.
const QString notAuthenticated = QStringLiteral("not_authenticated");
const QString networkError = QStringLiteral("network_error");
const QString requestFailed = QStringLiteral("request_failed");

const QString listFailure = QStringLiteral("Failed to fetch server configs: ");
const QString detailFailure = QStringLiteral("Failed to fetch server detail: ");
const QString changeFailure = QStringLiteral("Server management request failed: ");

// The refusal of a reply that did not succeed: its "error" as text, else "request_failed".
ServerManagementException refusal(const json::Object* reply)
{
    return ServerManagementException(webapi::errorText(reply).value_or(requestFailed));
}

// A ServerManagementException passes unchanged; a transport failure becomes "network_error" where
// the call reports it so; anything else a plain failure with the call's prefix.
[[noreturn]] void rethrowMapped(
    const std::exception_ptr& failure, const QString& prefix, bool transportIsNetworkError)
{
    // Throwing the stored failure again is how its type is found out; the handlers below then sort
    // it, and each of them throws.
    try {
        std::rethrow_exception(failure);
    } catch (const ServerManagementException&) {
        throw;
    } catch (const HttpError&) {
        // With the flag set, the transport's own text is dropped and the caller gets only the
        // code. Without it, the text stays behind the prefix and the failure is passed on as the
        // cause.
        if (transportIsNetworkError)
            throw ServerManagementException(networkError);
        throwWrapping(AppException(wrappedMessage(prefix, failure)), failure);
    } catch (...) {
        throwWrapping(AppException(wrappedMessage(prefix, failure)), failure);
    }
}

// Keys of the detail reply that belong with its "info".
constexpr std::array<bj::string_view, 2> detailTopLevelKeys { "pending_internet_benchmark",
    "grafana" };

bj::object pair(const CoinPricing& pricing)
{
    return bj::object { { "on_demand", pricing.onDemand }, { "spot", pricing.spot } };
}

// The service gets the text "usd" or a plain false, not true. Both branches are spelled as
// bj::value because a string and a bool have no common type for the conditional.
bj::value usdFlag(bool usd) { return usd ? bj::value("usd") : bj::value(false); }

} // namespace

// The base is built first, so `code` is read for the text before it is moved into the member.
ServerManagementException::ServerManagementException(QString code)
    : AppException(QStringLiteral("Server management failed: ") + code)
    , _code(std::move(code))
{
}

ServerManagementRepository::ServerManagementRepository(std::shared_ptr<DioClient> dioClient)
    : _dioClient(std::move(dioClient))
{
}

QCoro::Task<QString> ServerManagementRepository::_resolveToken()
{
    // A storage is opened for each call, so this class holds no token between requests.
    TokenStorageRepositoryImpl storage(PreferencesStore::shared());
    const std::optional<QString> token = co_await storage.getToken();
    // An empty token counts as none. The callers resolve the token outside their try blocks, so
    // this code reaches the page unchanged.
    if (!token || token->isEmpty())
        throw ServerManagementException(notAuthenticated);
    co_return *token;
}

// The shared start of the bodies. Object keys keep their insertion order, so the token comes first
// and what the callers add follows it.
QCoro::Task<bj::object> ServerManagementRepository::_tokenBody()
{
    const QString token = co_await _resolveToken();
    co_return bj::object { { "token", json::fromQString(token) } };
}

// One entry of the "servers" array that the /change_servers calls send; each of those calls sends
// an array with this single entry.
bj::object ServerManagementRepository::_serverBody(const HostServerConfig& server)
{
    return bj::object { { "name", json::fromQString(server.name) }, { "id", server.id } };
}

// Sends one change and returns only when the service accepted it. `mayHave` is the sentence for a
// reply that was lost. The parameters are taken by value because the coroutine is suspended during
// the post, when references to a caller's temporaries could dangle.
QCoro::Task<void> ServerManagementRepository::_postChange(
    QString path, bj::object body, QString mayHave)
{
    auto dio = _dioClient;
    std::exception_ptr failure;
    try {
        const HttpResponse response
            = co_await dio->dio().post(webapi::url(path), json::Value(std::move(body)));
        const json::Object* reply = webapi::replyObject(response);
        if (webapi::isOk(reply))
            co_return;
        // Thrown inside the try on purpose: a refusal takes the same way out as a transport
        // failure, and rethrowMapped lets it pass unchanged.
        throw refusal(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing here is safe to send twice: the page learns the change may have happened.
    if (mayHaveBeenCarriedOut(failure))
        throw OutcomeUnknownException(mayHave);
    rethrowMapped(failure, changeFailure, true);
}

QCoro::Task<QList<HostServerConfig>> ServerManagementRepository::fetchServerConfigs()
{
    ServerConfigsRead read = co_await fetchServerConfigList();
    // The move has to be written out, since co_return would copy a member of a local.
    co_return std::move(read.servers);
}

QCoro::Task<ServerConfigsRead> ServerManagementRepository::fetchServerConfigList()
{
    bj::object body = co_await _tokenBody();
    auto dio = _dioClient;
    std::exception_ptr failure;
    try {
        const HttpResponse response
            = co_await host_servers::post(dio, json::Value(std::move(body)));
        const json::Object* reply = webapi::replyObject(response);
        if (!webapi::isOk(reply))
            throw refusal(reply);
        co_return host_servers::read<ServerConfigsRead>(*reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // Passes false, unlike the other calls: a transport failure of the list keeps its text behind
    // the prefix and does not become "network_error".
    rethrowMapped(failure, listFailure, false);
}

// Sends no token body, and a failed request does not reach the caller: a refused reply falls
// through to the defaults, and an exception from the request or the parsing gets there through the
// handler.
QCoro::Task<MarketplaceLimits> ServerManagementRepository::fetchLimits()
{
    auto dio = _dioClient;
    try {
        const HttpResponse response
            = co_await dio->dio().get(webapi::url(u"/webapi/marketplace_config"));
        if (const json::Object* reply = webapi::okObject(response))
            co_return MarketplaceLimits::fromJson(*reply);
    } catch (...) {
        // The limits are advice for the sheets; the defaults serve when the service cannot.
    }
    co_return defaultMarketplaceLimits;
}

QCoro::Task<HostServerConfig> ServerManagementRepository::fetchServerDetail(HostServerConfig server)
{
    bj::object body = co_await _tokenBody();
    // The server is looked up by name; its id is not sent.
    body["name"] = json::fromQString(server.name);
    auto dio = _dioClient;
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await dio->dio().post(
            webapi::url(u"/webapi/get_my_server"), json::Value(std::move(body)));
        const json::Object* reply = webapi::replyObject(response);
        if (!webapi::isOk(reply))
            throw refusal(reply);
        const json::Object* info = json::getObject(*reply, "info");
        // An accepted reply without "info" is no failure: the server comes back without any detail
        // merged in.
        if (!info)
            co_return server.copyWith();
        // Copied because the reply belongs to a const response, while the keys below have to be
        // added.
        json::Object detail = *info;
        for (const bj::string_view key : detailTopLevelKeys) {
            const json::Value* top = reply->if_contains(key);
            // Both keys are written each time, with null for one the reply lacks. A top-level
            // value replaces one of the same name inside "info".
            detail[key] = top ? *top : json::Value(nullptr);
        }
        co_return server.withDetail(detail);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowMapped(failure, detailFailure, true);
}

QCoro::Task<void> ServerManagementRepository::setBackgroundJob(
    HostServerConfig server, QString image, QString command, std::variant<qint64, bool> ocProfile)
{
    bj::object body = co_await _tokenBody();
    body["servers"] = bj::array { _serverBody(server) };
    bj::object job { { "image", json::fromQString(image) },
        { "command", json::fromQString(command) } };
    // The variant decides the JSON type: a profile id of 7 is sent as 7, while a bool goes out as
    // true or false. An id of 0 therefore stays a number and is not confused with false.
    if (const qint64* profile = std::get_if<qint64>(&ocProfile))
        job["oc_profile"] = *profile;
    else
        job["oc_profile"] = std::get<bool>(ocProfile);
    body["bg_job"] = std::move(job);
    co_await _postChange(QStringLiteral("/webapi/change_servers/bg_job"), std::move(body),
        QStringLiteral("The background job change may have gone through."));
}

// Builds the "rs" object from the new prices and the server's present autoprice settings. MEXAL is
// enabled on each call; the other two coins are on only when a price pair is given. With `btc`
// empty and `usd` set, "enabled-bitcoin" is false and no bitcoin price is sent, while both USD
// prices are.
bj::object ServerManagementRepository::_pricingRs(const HostServerConfig& server,
    const CoinPricing& mexal, const std::optional<CoinPricing>& btc,
    const std::optional<CoinPricing>& usd)
{
    const AutopriceConfig& autoprice = server.autoprice;
    bj::object rs;
    rs["enabled-MEXAL-Blockchain"] = true;
    rs["MEXAL-Blockchain_on_demand"] = mexal.onDemand;
    rs["MEXAL-Blockchain_spot"] = mexal.spot;
    rs["enabled-bitcoin"] = btc.has_value();
    rs["enabled-USD-Blockchain"] = usd.has_value();
    // The flags come from `server`, not from the arguments, so an outdated server object would
    // send its old autoprice mode along with the new prices.
    rs["autoprice"] = bj::object { { "MEXAL-Blockchain", usdFlag(autoprice.mexalUsd) },
        { "bitcoin", usdFlag(autoprice.btcUsd) } };
    // One coin priced in USD is enough to send the pairs of both. With only `mexalUsd` set, the
    // bitcoin flag above is false, yet its pair still goes out.
    if (autoprice.mexalUsd || autoprice.btcUsd)
        rs["usd_pricing"] = bj::object { { "MEXAL-Blockchain", pair(autoprice.mexalUsdPricing) },
            { "bitcoin", pair(autoprice.btcUsdPricing) } };
    if (btc) {
        rs["bitcoin_on_demand"] = btc->onDemand;
        rs["bitcoin_spot"] = btc->spot;
    }
    if (usd) {
        rs["USD-Blockchain_on_demand"] = usd->onDemand;
        rs["USD-Blockchain_spot"] = usd->spot;
    }
    return rs;
}

// An empty `btc` or `usd` switches that coin off; it does not mean "leave as it is". A caller that
// changes one price has to pass the others again.
QCoro::Task<void> ServerManagementRepository::setPricing(HostServerConfig server, CoinPricing mexal,
    std::optional<CoinPricing> btc, std::optional<CoinPricing> usd)
{
    bj::object body = co_await _tokenBody();
    body["servers"] = bj::array { _serverBody(server) };
    body["rs"] = _pricingRs(server, mexal, btc, usd);
    co_await _postChange(QStringLiteral("/webapi/change_servers/rs_pricing"), std::move(body),
        QStringLiteral("The price change may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::setMrl(HostServerConfig server, qint64 hours)
{
    bj::object body = co_await _tokenBody();
    body["servers"] = bj::array { _serverBody(server) };
    // Here "rs" holds this one key, so the request carries no prices.
    body["rs"] = bj::object { { "mrl", hours } };
    co_await _postChange(QStringLiteral("/webapi/change_servers/rs_mrl"), std::move(body),
        QStringLiteral("The rental length change may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::setAvailability(
    HostServerConfig server, ServerVisibility visibility)
{
    bj::object body = co_await _tokenBody();
    body["servers"] = bj::array { _serverBody(server) };
    // The two words are the service's own spelling of the status. Any visibility other than
    // `public_` is sent as "unavailability".
    body["rs"] = bj::object { { "status",
        visibility == ServerVisibility::public_ ? "availability" : "unavailability" } };
    co_await _postChange(QStringLiteral("/webapi/change_servers/rs_availability"), std::move(body),
        QStringLiteral("The visibility change may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::addServer(QString name)
{
    bj::object body = co_await _tokenBody();
    body["name"] = json::fromQString(name);
    co_await _postChange(QStringLiteral("/webapi/add_server"), std::move(body),
        QStringLiteral("The server may have been added."));
}

// The name alone picks the server, so after renameServer the caller has to pass the new one.
QCoro::Task<void> ServerManagementRepository::removeServer(QString name)
{
    bj::object body = co_await _tokenBody();
    body["name"] = json::fromQString(name);
    co_await _postChange(QStringLiteral("/webapi/rm_my_server"), std::move(body),
        QStringLiteral("The server may have been removed."));
}

// The id picks the server here, so a caller holding an outdated name still reaches the right one.
QCoro::Task<void> ServerManagementRepository::renameServer(qint64 serverId, QString newName)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    body["new_name"] = json::fromQString(newName);
    co_await _postChange(QStringLiteral("/webapi/rename_server"), std::move(body),
        QStringLiteral("The new name may have been saved."));
}

// Returning without an exception means that the service accepted the request, not that the machine
// is up again.
QCoro::Task<void> ServerManagementRepository::rebootMachine(qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    co_await _postChange(QStringLiteral("/webapi/reboot_machine"), std::move(body),
        QStringLiteral("The reboot may have gone through."));
}

// Asks for a benchmark and brings back no measured speed.
QCoro::Task<void> ServerManagementRepository::benchmarkInternetSpeed(qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    co_await _postChange(QStringLiteral("/webapi/benchmark_internet_speed"), std::move(body),
        QStringLiteral("The speed benchmark may have been queued."));
}

QCoro::Task<void> ServerManagementRepository::setPartnerStatus(bool enabled, QString name)
{
    bj::object body = co_await _tokenBody();
    body["name"] = json::fromQString(name);
    body["is_partner_enabled"] = enabled;
    co_await _postChange(QStringLiteral("/webapi/server_update_partner_status"), std::move(body),
        QStringLiteral("The partner offer change may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::setVpnStatus(bool enabled, QString name)
{
    bj::object body = co_await _tokenBody();
    body["name"] = json::fromQString(name);
    body["is_vpn_enabled"] = enabled;
    co_await _postChange(QStringLiteral("/webapi/server_update_vpn_status"), std::move(body),
        QStringLiteral("The VPN change may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::configureAutoPricing(
    bool enabled, qint64 serverId, double onDemandMultiplier, double spotMultiplier)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    body["enabled"] = enabled;
    // Switching off sends no multipliers, and the two arguments are then ignored. Both are
    // doubles, on-demand first, so swapped arguments would compile: 1.2 and 0.8 must arrive as
    // "on_demand_multiplier" 1.2 and "spot_multiplier" 0.8.
    if (enabled) {
        body["spot_multiplier"] = spotMultiplier;
        body["on_demand_multiplier"] = onDemandMultiplier;
    }
    co_await _postChange(QStringLiteral("/webapi/configure_auto_pricing"), std::move(body),
        QStringLiteral("The automated pricing change may have gone through."));
}

// The amount comes before the id, and both are qint64, so the compiler does not notice them
// swapped. The amount is sent as given, without a range check here.
QCoro::Task<void> ServerManagementRepository::lockBalance(qint64 amount, qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    // The balance calls name the server "rigId", where the other calls that go by id use
    // "server_id".
    body["rigId"] = serverId;
    body["amount"] = amount;
    co_await _postChange(QStringLiteral("/webapi/lock_balance"), std::move(body),
        QStringLiteral("The lock may have gone through."));
}

// Sends no amount. The body is the same as that of unlockRemainderBalance; only the path tells the
// two apart.
QCoro::Task<void> ServerManagementRepository::unlockBalance(qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["rigId"] = serverId;
    co_await _postChange(QStringLiteral("/webapi/unlock_balance"), std::move(body),
        QStringLiteral("The unlock may have gone through."));
}

QCoro::Task<void> ServerManagementRepository::unlockRemainderBalance(qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["rigId"] = serverId;
    co_await _postChange(QStringLiteral("/webapi/unlock_remainder_balance"), std::move(body),
        QStringLiteral("The unlock of the remainder may have gone through."));
}

// Fills the result from three parts of one reply: the profiles, the GPUs and an optional override
// of the stock settings. It does not call _tokenBody, so a missing token is not reported here as
// "not_authenticated".
QCoro::Task<OcProfilesResult> ServerManagementRepository::fetchOcProfiles(qint64 serverId)
{
    auto dio = _dioClient;
    std::exception_ptr failure;
    try {
        // The shared client adds the token as the last key.
        bj::object body;
        body["server_id"] = serverId;
        const HttpResponse response = co_await dio->dio().post(
            webapi::url(u"/webapi/get_server_oc_profiles"), json::Value(std::move(body)));
        const json::Object* reply = webapi::replyObject(response);
        const json::Array* oc = reply ? json::getArray(*reply, "oc") : nullptr;
        // The "oc" list decides, not the reply's success flag: without the list there is nothing
        // to show and the reply counts as a refusal. Past this point `reply` cannot be null,
        // because `oc` was found in it.
        if (!oc)
            throw refusal(reply);
        OcProfilesResult result;
        for (const json::Value& entry : *oc) {
            // Entries that are no objects are passed over, so the result can be shorter than the
            // list.
            if (const json::Object* profile = entry.if_object())
                result.profiles.append(OcProfile::fromJson(*profile));
        }
        result.ocGpus = parseOcGpus(reply->if_contains("oc_gpus"));
        // Without this object the override keeps its default, which means that the reply named
        // none.
        if (const json::Object* stock = json::getObject(*reply, "stock_oc_override"))
            result.stockOcOverride = OcProfile::fromJson(*stock);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowMapped(failure, changeFailure, true);
}

QCoro::Task<void> ServerManagementRepository::addOcProfile(
    bool editStock, OcProfile profile, std::optional<qint64> profileId, qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    body["profile"] = profile.toJson();
    // Both keys are sent only when they apply. A call without an id and with `editStock` false
    // carries just the token, the server and the profile.
    if (profileId)
        body["profile_id"] = *profileId;
    if (editStock)
        body["edit_stock"] = true;
    co_await _postChange(QStringLiteral("/webapi/add_oc_profile"), std::move(body),
        QStringLiteral("The profile may have been saved."));
}

QCoro::Task<void> ServerManagementRepository::removeOcProfile(OcProfile profile, qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    // The profile is sent in full, as addOcProfile does, and no "profile_id" key is added, so the
    // caller should pass it as it was read.
    body["profile"] = profile.toJson();
    co_await _postChange(QStringLiteral("/webapi/rm_oc_profile"), std::move(body),
        QStringLiteral("The profile may have been deleted."));
}

// As the sentence for a lost reply says, accepting this may reboot the server, so it can interrupt
// whatever runs there.
QCoro::Task<void> ServerManagementRepository::enableOc(qint64 serverId)
{
    bj::object body = co_await _tokenBody();
    body["server_id"] = serverId;
    co_await _postChange(QStringLiteral("/webapi/enable_oc"), std::move(body),
        QStringLiteral("Overclocking may have been switched on, and the server may be rebooting."));
}
