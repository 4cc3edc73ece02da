#pragma once

#include <QList>
#include <QString>

#include <boost/json.hpp>

#include <optional>
#include <utility>

// Coin key to amount, in the reply's order.
using CoinAmounts = QList<std::pair<QString, double>>;
std::optional<double> coinAmount(const CoinAmounts& amounts, QStringView coinKey);

// One offer on a server's spot market. The readers here are lenient: numbers may come as
// texts, and booleans as numbers or the texts "true" and "1".
struct SpotBid {
    qint64 offerId = 0; // also the order id for changing the bid
    double bid = 0; // per day, in `currency`
    bool active = false; // false means paused
    bool isMine = false;
    QString currency;

    // nullopt when "offer_id" is a number that cannot become an integer.
    static std::optional<SpotBid> fromJson(const boost::json::object& offer);
};

struct SpotMarketServer {
    CoinAmounts minPricing; // lowest accepted bid per day per coin
    qint64 mrl = 0; // hours
    bool visible = false;
    bool online = false;

    static const SpotMarketServer& empty();
    // Throws jsonread::ReadError when "mrl" is a number that cannot become an integer.
    static SpotMarketServer fromJson(const boost::json::object& server);
};

struct SpotMarket {
    QList<SpotBid> offers;
    SpotMarketServer server;
    CoinAmounts currencyRatesInUsd;

    // From the "data" object of the spot reply; unreadable offers are left out. Throws
    // jsonread::ReadError when the server's "mrl" cannot become an integer.
    static SpotMarket fromJson(const boost::json::object& data);

    // The first offer that is the user's own.
    std::optional<SpotBid> myBid() const;
};
