/*
 * Collects the fields of a marketplace server through chained setters and turns them into a value
 * at the end. Each setter writes into one shared Fields object and returns the builder, so later
 * calls override or extend earlier ones and their order can matter.
 */
#pragma once

#include "domain/entities/marketplace_server.h"
#include "platform/json.h"
#include "support/json_text.h"

#include <QMetaType>
#include <QString>

// Declared once here: tests that carry servers in their data tables may share a batch.
Q_DECLARE_METATYPE(MarketplaceServer)

// Builds MarketplaceServer values field by field for the marketplace tests.
class ServerBuilder {
public:
    // Gives a server with a limit of 720 hours, or thirty days, and 0.95 reliability; what is not
    // set here or later keeps the default of Fields.
    explicit ServerBuilder(qint64 id, qint64 owner = 2)
    {
        _fields.id = id;
        _fields.owner = owner;
        _fields.mrl = 720;
        _fields.reliability = 0.95;
    }

    // JSON with single quotes for double ones, so that tests need no escapes.
    ServerBuilder& specs(const char* specsJson)
    {
        // Replaces the whole specs object, so it belongs before gpu(), which adds a single key;
        // the other way round the GPU name is lost.
        _fields.specs = jsObject(specsJson);
        return *this;
    }
    ServerBuilder& gpu(const QString& name)
    {
        _fields.specs["gpu"] = boost::json::string(name.toStdString());
        return *this;
    }
    ServerBuilder& gpuArray(const char* arrayJson)
    {
        _fields.gpuArray = jsValue(arrayJson).as_array();
        return *this;
    }
    ServerBuilder& onDemand(const QString& coinKey, double perDay)
    {
        // A missing key is created as null, hence the check that makes it an object once and keeps
        // coins added earlier. Two calls with "bitcoin" and "MEXAL-Blockchain" leave both prices
        // under "on_demand" and both names in the allowed coins.
        auto& onDemand = _fields.price["on_demand"];
        if (!onDemand.is_object())
            onDemand = boost::json::object();
        onDemand.as_object()[coinKey.toStdString()] = perDay;
        _fields.allowedCoins.append(coinKey);
        return *this;
    }
    ServerBuilder& rented(bool on = true)
    {
        _fields.rented = on;
        return *this;
    }
    ServerBuilder& mrl(qint64 hours)
    {
        _fields.mrl = hours;
        return *this;
    }
    ServerBuilder& reliability(std::optional<double> value)
    {
        _fields.reliability = value;
        return *this;
    }
    ServerBuilder& rating(std::optional<double> avg, std::optional<qint64> count = std::nullopt)
    {
        // Both values are set together, so leaving out `count` clears one given earlier.
        _fields.ratingAvg = avg;
        _fields.ratingCount = count;
        return *this;
    }
    ServerBuilder& cuda(const QString& version)
    {
        _fields.cudaVersion = version;
        return *this;
    }
    ServerBuilder& marketType(const QString& type)
    {
        _fields.marketType = type;
        return *this;
    }
    ServerBuilder& autoprice(const QString& value)
    {
        _fields.autoprice = value;
        return *this;
    }

    MarketplaceServer build() const { return MarketplaceServer(_fields); }
    // Lets a finished chain be passed where a server is expected. The fields are copied, so the
    // builder can be changed and used again.
    operator MarketplaceServer() const { return build(); }

private:
    MarketplaceServer::Fields _fields;
};
