#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A JSON number, or a text holding a decimal number ("1.5"), as a double; 0 for anything else and
// for a result that is not finite. Magnitudes from 1e12 up become 1e12 with the value's sign.
double parseFiniteAmount(const json::Value* value);
// A JSON number, or a numeric text ("12", "12.9"), truncated toward zero; nullopt otherwise.
std::optional<qint64> parseOptionalInt(const json::Value* value);

// One of the host's machines as the earnings page sees it.
struct HostServer {
    qint64 id = 0;
    QString name;
    std::optional<QString> publicName;
    QStringList gpus;
    bool online = false;
    bool rented = false;
    bool connected = false;
    json::Object specs;

    static HostServer fromJson(const json::Object& row);
    bool operator==(const HostServer&) const = default;
};

// One row of a revenue reply. The reward is MEXAL whatever the row's currency.
struct RevenuePeriod {
    QString currency;
    double paymentAmount = 0;
    double rewardAmount = 0;

    // The readers hold an amount at this size: a larger one is a fault in the reply, not money.
    static constexpr double amountLimit = 1e12;

    static RevenuePeriod fromJson(const json::Object& row);
    // The readers' finiteness rule and clamp, for a value already held.
    static double _clampMagnitude(double value);
    bool operator==(const RevenuePeriod&) const = default;
};

// Forecast earnings per day: rentals in each coin, and the PoH reward in MEXAL.
struct RevenueForecast {
    double btc = 0;
    double mexal = 0;
    double usd = 0;
    double poh = 0;

    static RevenueForecast fromJson(const json::Object& data);
    bool operator==(const RevenueForecast&) const = default;
};

// One server's earnings over the window, in whole coins.
struct HostEarning {
    HostServer server;
    double btc = 0;
    double mexal = 0;
    double usd = 0;

    bool operator==(const HostEarning&) const = default;
};

// What the earnings page shows: the servers in list order, the window's totals and the forecast.
struct HostEarningsSummary {
    QList<HostEarning> earnings;
    double btc = 0;
    double mexal = 0;
    double usd = 0;
    RevenueForecast forecast;

    bool operator==(const HostEarningsSummary&) const = default;
};
