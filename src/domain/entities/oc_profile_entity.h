#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// The overclock of one GPU within a profile.
struct OcGpuSetting {
    qint64 index = 0;
    qint64 core = 0;
    qint64 mem = 0;
    qint64 pl = 0; // watts
    std::optional<qint64> coreLock;
    std::optional<qint64> memLock;

    static OcGpuSetting fromJson(qint64 index, const json::Object& object);
    // "core", "mem", "pl", then the locks that are set.
    json::Object toJson() const;
    bool operator==(const OcGpuSetting&) const = default;
};

// One overclock profile a renter may choose, with its extra price per day in each coin.
struct OcProfile {
    std::optional<qint64> id; // none until saved
    double mexalPrice = 0;
    double btcPrice = 0;
    double usdPrice = 0;
    QList<OcGpuSetting> gpus; // by GPU index

    static OcProfile fromJson(const json::Object& object);
    // The three prices, the GPUs keyed by index in list order, "id" last when set.
    json::Object toJson() const;
    bool operator==(const OcProfile&) const = default;
};

// What the server allows for one GPU; a bound list with fewer than two values bounds nothing.
struct OcGpuRange {
    qint64 index = 0; // position in the reported list
    QString name;
    QList<qint64> core;
    QList<qint64> mem;
    QList<qint64> powerLimits;
    qint64 defaultPowerLimit = 0;

    static OcGpuRange fromJson(qint64 index, const json::Object& object);
    bool operator==(const OcGpuRange&) const = default;
};

// Everything about one server's overclocking.
struct OcProfilesResult {
    QList<OcProfile> profiles;
    QList<OcGpuRange> ocGpus;
    std::optional<OcProfile> stockOcOverride;
};

// "oc_gpus" as a list or as the JSON text of one; anything else gives no ranges. Elements that
// are not objects are skipped but keep their position.
QList<OcGpuRange> parseOcGpus(const json::Value* value);
