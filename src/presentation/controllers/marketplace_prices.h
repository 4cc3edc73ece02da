#pragma once

#include "domain/entities/marketplace_server.h"
#include "domain/entities/renter_fees.h"

#include <QMap>
#include <QString>

#include <cmath>
#include <optional>

enum class DisplayCurrency { mexal, btc, usd };
enum class PriceUnit { day, hour };
enum class PayCoinFilter { any, btc, mexal, usd };
enum class MarketplaceDensity { cards, compact, table };

// "cards", "compact", "table".
QString densityKey(MarketplaceDensity density);
// Only the three exact texts; anything else is none.
std::optional<MarketplaceDensity> densityFromKey(const QString& key);

// The coin a display currency stands for.
const QString& displayCurrencyCoinKey(DisplayCurrency currency);

// The GPUs a per-GPU price divides by; at least 1.
int effectiveGpuCount(const MarketplaceServer& server);
double perGpuDisplayPrice(const MarketplaceServer& server, bool perGpu, double value);

// The marketplace's price arithmetic and price texts for one set of display choices. Prices per
// day throughout; per hour is applied only when a price becomes text.
class MarketplacePrices {
public:
    MarketplacePrices();

    void setRenterFees(RenterFees fees);
    void setPricesUsd(QMap<QString, double> prices);
    void setDisplayCurrency(DisplayCurrency currency) { _displayCurrency = currency; }
    void setPriceUnit(PriceUnit unit) { _priceUnit = unit; }
    void setShowUsdEquivalent(bool on) { _showUsdEquivalent = on; }
    void setPerGpu(bool on) { _perGpu = on; }

    const RenterFees& renterFees() const { return _renterFees; }
    const QMap<QString, double>& pricesUsd() const { return _pricesUsd; }
    DisplayCurrency displayCurrency() const { return _displayCurrency; }
    PriceUnit priceUnit() const { return _priceUnit; }
    bool showUsdEquivalent() const { return _showUsdEquivalent; }
    bool perGpu() const { return _perGpu; }

    double mexalUsd() const { return _mexalUsd; }
    double btcUsd() const { return _btcUsd; }
    double displayUsdRate() const;
    int nativeDecimals() const;
    QString unitSuffix() const;

    // 0 for a value that is infinite or not a number.
    static double safe(double value) { return std::isfinite(value) ? value : 0; }

    // The renter price per day in the coin, fees applied.
    double feePrice(const MarketplaceServer& server, const QString& coinKey) const;
    double usdPerDay(const MarketplaceServer& server) const;
    // Inline: the sorts ask it for every server.
    double universalUsdPerDay(const MarketplaceServer& server) const
    {
        const double usd = safe(withFee(server.onDemandUsd(), usdCoin));
        if (usd > 0)
            return usd;
        const double mexal = safe(withFee(server.onDemandMexal(), mexalCoin) * _mexalUsd);
        if (mexal > 0)
            return mexal;
        return safe(withFee(server.onDemandBtc(), btcCoin) * _btcUsd);
    }
    double nativePerDay(const MarketplaceServer& server) const;
    double displayPerDay(const MarketplaceServer& server, double value) const;

    // Whether the price sorts order servers the same under both (fees, USD rates, per GPU).
    bool sortsLike(const MarketplacePrices& other) const;
    // Whether the presets and the price filter judge servers the same under both (fees, the
    // MEXAL rate, the display currency).
    bool filtersLike(const MarketplacePrices& other) const;

    QString formatUsd(double perDay) const;
    QString formatNative(double perDay) const;
    QString priceLabel(const MarketplaceServer& server) const;
    std::optional<QString> priceSubtitle(const MarketplaceServer& server) const;

private:
    enum Coin { mexalCoin, btcCoin, usdCoin };
    // The renter price per day of a host price: fees apply to positive prices only.
    double withFee(double hostPrice, Coin coin) const
    {
        return hostPrice > 0 ? hostPrice * _feeFactor[coin] : hostPrice;
    }
    QString formatCoin(double perDay, const QString& coinKey) const;
    bool sameFees(const MarketplacePrices& other) const;
    // A USD text for the server's price, or, while the USD rate of its priced coin is still 0,
    // the coin price itself rather than a misleading $0.00.
    QString usdOrCoinText(const MarketplaceServer& server, double usdPerDayValue) const;

    RenterFees _renterFees;
    QMap<QString, double> _pricesUsd;
    // Read once per change: the pipeline asks for prices of every server on every keystroke.
    double _feeFactor[3] = { 1, 1, 1 };
    double _mexalUsd = 0;
    double _btcUsd = 0;
    DisplayCurrency _displayCurrency = DisplayCurrency::usd;
    PriceUnit _priceUnit = PriceUnit::hour;
    bool _showUsdEquivalent = true;
    bool _perGpu = false;
};
