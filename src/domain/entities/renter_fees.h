#pragma once

#include "domain/entities/marketplace_server.h"

#include <QMap>
#include <QString>

#include <boost/json.hpp>

#include <optional>

// The renter fee table: a base and an extra percent per coin key and a reduction of the base
// that grows with the user's PoH balance up to a cap. Turns a host price into the renter price.
class RenterFees {
public:
    RenterFees(QMap<QString, double> base, QMap<QString, double> extra, double maxReductionPercent,
        double maxPohAmount, double pohBalance);

    // Empty maps, 50, 2000000, 0: every positive price gets the default base fee of 5 percent.
    static const RenterFees& defaults();

    // From the whole renter-fee reply; nullopt when a percentage or amount is present and not a
    // finite number (the caller then uses the defaults).
    static std::optional<RenterFees> fromJson(const boost::json::object& reply);

    // The price the renter pays for a host price per day in the coin; a price of 0 or less is
    // returned unchanged.
    double applyTo(const QString& coinKey, double hostPricePerDay) const;

    const QMap<QString, double>& base() const { return _base; }
    const QMap<QString, double>& extra() const { return _extra; }
    double maxReductionPercent() const { return _maxReductionPercent; }
    double maxPohAmount() const { return _maxPohAmount; }
    double pohBalance() const { return _pohBalance; }

private:
    // The current reduction, in percent of the base fee.
    double _pohReduction() const;

    QMap<QString, double> _base;
    QMap<QString, double> _extra;
    double _maxReductionPercent;
    double _maxPohAmount;
    double _pohBalance;
};

// The price a server is shown with: a coin, its ticker, the renter price per day and its USD value.
struct ServerDisplayPrice {
    QString currencyKey;
    QString symbol;
    double pricePerDay = 0;
    double usdPerDay = 0;

    // USD with 0 and 0: no price at all.
    static const ServerDisplayPrice& zero();

    // The on-demand price: the first of MEXAL, USD, bitcoin that the server accepts and prices
    // above 0; failing that, the first priced above 0 whatever the accepted coins; else zero().
    static ServerDisplayPrice select(
        const MarketplaceServer& server, const RenterFees& fees, double btcUsd, double mexalUsd);
    // The spot price: MEXAL, then USD, each only when accepted and priced above 0; else zero().
    static ServerDisplayPrice selectSpot(
        const MarketplaceServer& server, const RenterFees& fees, double mexalUsd);
};
