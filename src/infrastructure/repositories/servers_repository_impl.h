#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/oc_profile_entity.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <variant>

class DioClient;

// A refused or failed hosting call: the service's "error" as text, or "not_authenticated",
// "network_error", "request_failed". Text form "Server management failed: " + code. A change
// whose reply was lost after it went out raises OutcomeUnknownException instead, with a sentence
// saying what may have happened.
class ServerManagementException : public AppException {
public:
    explicit ServerManagementException(QString code);

    const QString& code() const { return _code; }

private:
    QString _code;
};

// The host's machines as listed, and how many rows were left out because they could not be read
// (not an object, or without an id). Machines being removed are not counted: they are never
// shown.
struct ServerConfigsRead {
    QList<HostServerConfig> servers;
    int skipped = 0;
};

// The host side's gateway to the web API: the host's machines, the marketplace limits and every
// change a host makes. Keeps nothing between calls and never retries.
class ServerManagementRepository {
public:
    explicit ServerManagementRepository(std::shared_ptr<DioClient> dioClient);

    QCoro::Task<QList<HostServerConfig>> fetchServerConfigs();
    // Like fetchServerConfigs, with the count of rows left out as unreadable.
    QCoro::Task<ServerConfigsRead> fetchServerConfigList();
    // Never fails: the default limits stand in for any failure.
    QCoro::Task<MarketplaceLimits> fetchLimits();
    QCoro::Task<HostServerConfig> fetchServerDetail(HostServerConfig server);

    // `ocProfile` is a profile id or false.
    QCoro::Task<void> setBackgroundJob(HostServerConfig server, QString image, QString command,
        std::variant<qint64, bool> ocProfile);
    QCoro::Task<void> setPricing(HostServerConfig server, CoinPricing mexal,
        std::optional<CoinPricing> btc, std::optional<CoinPricing> usd);
    QCoro::Task<void> setMrl(HostServerConfig server, qint64 hours);
    QCoro::Task<void> setAvailability(HostServerConfig server, ServerVisibility visibility);
    QCoro::Task<void> addServer(QString name);
    QCoro::Task<void> removeServer(QString name);
    QCoro::Task<void> renameServer(qint64 serverId, QString newName);
    QCoro::Task<void> rebootMachine(qint64 serverId);
    QCoro::Task<void> benchmarkInternetSpeed(qint64 serverId);
    QCoro::Task<void> setPartnerStatus(bool enabled, QString name);
    QCoro::Task<void> setVpnStatus(bool enabled, QString name);
    QCoro::Task<void> configureAutoPricing(
        bool enabled, qint64 serverId, double onDemandMultiplier, double spotMultiplier);
    QCoro::Task<void> lockBalance(qint64 amount, qint64 serverId);
    QCoro::Task<void> unlockBalance(qint64 serverId);
    QCoro::Task<void> unlockRemainderBalance(qint64 serverId);
    QCoro::Task<OcProfilesResult> fetchOcProfiles(qint64 serverId);
    QCoro::Task<void> addOcProfile(
        bool editStock, OcProfile profile, std::optional<qint64> profileId, qint64 serverId);
    QCoro::Task<void> removeOcProfile(OcProfile profile, qint64 serverId);
    QCoro::Task<void> enableOc(qint64 serverId);

private:
    // The stored session token; throws "not_authenticated" when there is none.
    static QCoro::Task<QString> _resolveToken();
    // {"token": token} followed by the call's own keys.
    static QCoro::Task<boost::json::object> _tokenBody();
    // Posts and succeeds only on "status" "ok"; `mayHave` is the sentence of a lost reply.
    QCoro::Task<void> _postChange(QString path, boost::json::object body, QString mayHave);
    static boost::json::object _serverBody(const HostServerConfig& server);
    // The "rs" object of a pricing change, in the key order the service reads.
    static boost::json::object _pricingRs(const HostServerConfig& server, const CoinPricing& mexal,
        const std::optional<CoinPricing>& btc, const std::optional<CoinPricing>& usd);

    std::shared_ptr<DioClient> _dioClient;
};
