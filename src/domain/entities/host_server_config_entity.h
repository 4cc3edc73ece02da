#pragma once

#include "domain/entities/mfp_lock_entity.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Written as "availability" and "unavailability".
enum class ServerVisibility { public_, hidden };

// Prices per day in one coin.
struct CoinPricing {
    double onDemand = 0;
    double spot = 0;

    bool operator==(const CoinPricing&) const = default;
};

// The USD-pegged pricing of the service coin and of bitcoin as the server list reports it. The
// client sends it back unchanged with every pricing change.
struct AutopriceConfig {
    bool mexalUsd = false;
    bool btcUsd = false;
    CoinPricing mexalUsdPricing;
    CoinPricing btcUsdPricing;

    static AutopriceConfig fromServerJson(
        const json::Value* autoprice, const json::Value* usdPricing);
    bool operator==(const AutopriceConfig&) const = default;
};

// Overclocking and driver state of a machine.
struct OcState {
    bool allowOc = false;
    QString ocGpus;
    bool xorgValid = false;
    qint64 oc = -2; // the active profile id
    QString stockOc;
    QString driverVersion;
    QString driverStatus; // "up_to_date", "update_available", "outdated"
    QString driverLatest;

    static OcState fromJson(const json::Object& object);
    bool operator==(const OcState&) const = default;
};

// The balance lock of a machine and its fair-price tiers.
struct MfpLockState {
    qint64 lockBalanceFirst = 0;
    qint64 lockBalanceSecond = 0;
    qint64 lockBalanceThird = 0;
    double mfpSectionFirst = 0;
    double mfpSectionSecond = 0;
    double mfpSectionThird = 0;
    double mfpExtraFeeReduction = 0;
    qint64 unlockedBalance = 0;
    std::optional<QDateTime> lastUnlockDate;
    std::optional<QDateTime> lockBalanceInitialUpdate;
    double maxFairPriceUsd = 0;
    double mfp = 0;
    double mfpUsd = 0;

    static MfpLockState fromJson(const json::Object& object);
    bool operator==(const MfpLockState&) const = default;
};

struct ServerRating {
    double avg = 0;
    qint64 cnt = 0;

    static ServerRating fromJson(const json::Value* value);
    bool operator==(const ServerRating&) const = default;
};

// The fields a detail read may replace; an unset field keeps its value.
struct HostServerConfigChanges {
    std::optional<qint64> mrl {};
    std::optional<QString> backgroundJobImage {};
    std::optional<QString> backgroundJobCommand {};
    std::optional<qint64> backgroundJobOcProfile {};
    std::optional<MfpLockState> mfpLock {};
    std::optional<OcState> oc {};
    std::optional<bool> isVpnEnabled {};
    std::optional<bool> isPartnerEnabled {};
    std::optional<bool> powAutoprice {};
    std::optional<double> powSpotMultiplier {};
    std::optional<double> powOnDemandMultiplier {};
    std::optional<double> reliability {};
    std::optional<QString> kernel {};
    std::optional<qint64> onboardType {};
    std::optional<ServerRating> rating {};
    std::optional<QString> grafana {};
    std::optional<QString> initToken {};
    std::optional<bool> pendingInternetBenchmark {};
    std::optional<bool> initialized {};
    std::optional<qint64> monitoring {};
    std::optional<QList<UnlockCandidate>> candidatesList {};
};

// One of the host's own machines: a row of the server list, later with its detail merged in.
struct HostServerConfig {
    qint64 id = 0;
    QString name;
    std::optional<QString> publicName;
    QStringList gpus;
    bool online = false;
    bool rented = false;
    bool connected = false;
    ServerVisibility visibility = ServerVisibility::hidden;
    qint64 mrl = 0; // hours
    QStringList allowedCurrencies;
    CoinPricing mexalPricing;
    CoinPricing btcPricing;
    CoinPricing usdPricing;
    AutopriceConfig autoprice;
    QString backgroundJobImage;
    QString backgroundJobCommand;
    qint64 backgroundJobOcProfile = -2;
    bool detailLoaded = false;
    MfpLockState mfpLock;
    OcState oc;
    bool isVpnEnabled = false;
    bool isPartnerEnabled = true;
    bool powAutoprice = false;
    double powSpotMultiplier = 0;
    double powOnDemandMultiplier = 0;
    double reliability = 0; // percent
    QString kernel;
    qint64 onboardType = 0;
    ServerRating rating;
    std::optional<QString> grafana;
    std::optional<QString> initToken; // while added but not yet connected
    bool pendingInternetBenchmark = false;
    bool initialized = false;
    qint64 monitoring = 0;
    QList<UnlockCandidate> candidatesList;

    // One server-list row. Throws jsonread::ReadError when "id" is neither a number that fits an
    // integer nor null.
    static HostServerConfig fromJson(const json::Object& row);
    // A copy with the detail object's columns applied; marks the detail as held.
    HostServerConfig withDetail(const json::Object& detail) const;
    // A copy with the given fields replaced; every copy holds its detail.
    HostServerConfig copyWith(const HostServerConfigChanges& changes = {}) const;

    // The public name when set, else the name; safe to show (display_text::shown).
    QString displayName() const;
    bool btcEnabled() const;
    bool usdEnabled() const;
};

struct PricingLimit {
    double min = 0;
    double max = 0;

    // "min" and "max" when JSON numbers, else the fallback's.
    static PricingLimit fromJson(const json::Object& entry, const PricingLimit& fallback);
    bool operator==(const PricingLimit&) const = default;
};

// The price and rental-length limits the pricing and rental-length sheets enforce.
struct MarketplaceLimits {
    PricingLimit mexal;
    PricingLimit btc;
    PricingLimit usd;
    qint64 mrlMin = 0; // hours
    qint64 mrlMax = 0;

    // Texts are not read: any value that is not a JSON number keeps its default.
    static MarketplaceLimits fromJson(const json::Object& reply);
    bool operator==(const MarketplaceLimits&) const = default;
};

// What holds until the service has answered, and whenever it cannot.
inline constexpr MarketplaceLimits defaultMarketplaceLimits { { 0.1, 75000 }, { 0.000001, 0.005 },
    { 0.1, 200 }, 6, 3000 };
