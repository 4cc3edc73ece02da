#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The marketplace's price and rental-length bounds for the onboarding form, and the USD price of
// one MEXAL for its hint.
struct HiveosOnboardingLimits {
    double minPriceUsd = 0.1;
    double maxPriceUsd = 200;
    qint64 minMrl = 6;
    qint64 maxMrl = 3000;
    double mexalUsdPrice = 0;

    // Reads "pricing_limits"."USD-Blockchain" and "mrl" of the marketplace configuration; an
    // absent or null value keeps its default. Throws json::ParseError for any value that is not a
    // number (a numeric text included) or a parent that is not an object.
    static HiveosOnboardingLimits fromConfig(const json::Object& config);
    bool operator==(const HiveosOnboardingLimits&) const = default;
};

// What a rig's HiveOS rental setup is told: the options, the price and the authorisation.
struct HiveosOnboardingConfig {
    std::optional<QString> auth;
    bool keepParams = true;
    bool saveConfig = true;
    bool setStockOc = true;
    qint64 mrl = 0;
    bool usdAutoprice = true;
    double onDemand = 0;
    double spot = 0;

    // Compact JSON in the key order HiveOS reads: whole numbers as integers, others in their
    // shortest form, texts unescaped beyond quotes, backslashes and control codes. Boost.JSON
    // writes doubles with an exponent ("5E0"), which HiveOS would read differently.
    QByteArray toConfigJson() const;
    // The configuration's UTF-8 bytes in standard Base64 without line breaks or "=".
    QString toOnboardingToken() const;
};

// A limit or a price in a message: 200, 0.1; exponent form below 1e-6.
QString hiveosNumberText(double value);
