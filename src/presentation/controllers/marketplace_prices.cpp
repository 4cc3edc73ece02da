/*
 * Turns a server's host prices per day into renter prices, and those into the label and subtitle
 * texts, for one set of display choices. The setters cache the fee factors and two coin rates as
 * plain numbers, so pricing a server in the known coins needs no map lookup. A price takes the fee
 * first, then the USD rate, then the division by GPUs, and is cut to an hour only while it is
 * formatted. A price or rate of 0 counts as not there, which drives the fallbacks from one
 * currency to another.
 */
#include "presentation/controllers/marketplace_prices.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <iterator>

QString densityKey(MarketplaceDensity density)
{
    switch (density) {
    case MarketplaceDensity::cards:
        return QStringLiteral("cards");
    case MarketplaceDensity::compact:
        return QStringLiteral("compact");
    // Leaves the switch for the shared return, so a value outside the enum also yields "table".
    case MarketplaceDensity::table:
        break;
    }
    return QStringLiteral("table");
}

std::optional<MarketplaceDensity> densityFromKey(const QString& key)
{
    if (key == u"cards")
        return MarketplaceDensity::cards;
    if (key == u"compact")
        return MarketplaceDensity::compact;
    if (key == u"table")
        return MarketplaceDensity::table;
    return std::nullopt;
}

const QString& displayCurrencyCoinKey(DisplayCurrency currency)
{
    switch (currency) {
    case DisplayCurrency::mexal:
        return CoinKey::mexal;
    case DisplayCurrency::btc:
        return CoinKey::bitcoin;
    case DisplayCurrency::usd:
        break;
    }
    return CoinKey::usd;
}

int effectiveGpuCount(const MarketplaceServer& server) { return server.effectiveGpuCount(); }

double perGpuDisplayPrice(const MarketplaceServer& server, bool perGpu, double value)
{
    // With 4 effective GPUs a value of 12 becomes 3; with perGpu off it stays 12.
    return perGpu ? value / effectiveGpuCount(server) : value;
}

MarketplacePrices::MarketplacePrices()
    : _renterFees(RenterFees::defaults())
{
    // Fills the cached factors from the default fees; without this call they would stay at 1 and
    // prices would carry no fee.
    setRenterFees(_renterFees);
}

void MarketplacePrices::setRenterFees(RenterFees fees)
{
    _renterFees = std::move(fees);
    // applyTo multiplies by one factor per coin, so the factor of 1 gives the same result bit
    // for bit.
    _feeFactor[mexalCoin] = _renterFees.applyTo(CoinKey::mexal, 1.0);
    _feeFactor[btcCoin] = _renterFees.applyTo(CoinKey::bitcoin, 1.0);
    _feeFactor[usdCoin] = _renterFees.applyTo(CoinKey::usd, 1.0);
}

void MarketplacePrices::setPricesUsd(QMap<QString, double> prices)
{
    _pricesUsd = std::move(prices);
    // Reads the member because `prices` has been moved from. A missing coin gets the rate 0, which
    // usdOrCoinText takes as "no rate yet".
    _mexalUsd = _pricesUsd.value(QStringLiteral("mexal"), 0);
    _btcUsd = _pricesUsd.value(QStringLiteral("btc"), 0);
}

double MarketplacePrices::displayUsdRate() const
{
    switch (_displayCurrency) {
    case DisplayCurrency::mexal:
        // Can be 0 while the coin has no rate, so a caller that divides by the result has to check
        // it first.
        return mexalUsd();
    case DisplayCurrency::btc:
        return btcUsd();
    case DisplayCurrency::usd:
        break;
    }
    return 1;
}

int MarketplacePrices::nativeDecimals() const
{
    return currencyDecimals(displayCurrencyCoinKey(_displayCurrency));
}

QString MarketplacePrices::unitSuffix() const
{
    QString suffix = _priceUnit == PriceUnit::hour ? QStringLiteral("/hr") : QStringLiteral("/day");
    if (_perGpu)
        suffix += QStringLiteral("/GPU");
    return suffix;
}

double MarketplacePrices::feePrice(const MarketplaceServer& server, const QString& coinKey) const
{
    if (coinKey == CoinKey::mexal)
        return withFee(server.onDemandMexal(), mexalCoin);
    if (coinKey == CoinKey::bitcoin)
        return withFee(server.onDemandBtc(), btcCoin);
    if (coinKey == CoinKey::usd)
        return withFee(server.onDemandUsd(), usdCoin);
    // A coin outside the three has no host price here, so the fees are applied to 0. Unlike
    // nativePerDay, this method does not pass its results through safe(); usdOrCoinText does that
    // itself.
    return _renterFees.applyTo(coinKey, 0);
}

double MarketplacePrices::nativePerDay(const MarketplaceServer& server) const
{
    switch (_displayCurrency) {
    case DisplayCurrency::mexal:
        return safe(withFee(server.onDemandMexal(), mexalCoin));
    case DisplayCurrency::btc:
        return safe(withFee(server.onDemandBtc(), btcCoin));
    case DisplayCurrency::usd:
        break;
    }
    return safe(withFee(server.onDemandUsd(), usdCoin));
}

double MarketplacePrices::usdPerDay(const MarketplaceServer& server) const
{
    switch (_displayCurrency) {
    case DisplayCurrency::mexal:
        // safe() wraps the whole product, so an overflow or a rate that is not a number ends as 0
        // too. A rate of 0 also gives 0, even for a server that has a coin price.
        return safe(withFee(server.onDemandMexal(), mexalCoin) * _mexalUsd);
    case DisplayCurrency::btc:
        return safe(withFee(server.onDemandBtc(), btcCoin) * _btcUsd);
    case DisplayCurrency::usd:
        break;
    }
    return safe(withFee(server.onDemandUsd(), usdCoin));
}

double MarketplacePrices::displayPerDay(const MarketplaceServer& server, double value) const
{
    return perGpuDisplayPrice(server, _perGpu, value);
}

bool MarketplacePrices::sameFees(const MarketplacePrices& other) const
{
    // Compares the three cached factors exactly, not the RenterFees objects: fees that lead to the
    // same factors count as the same.
    return std::equal(std::begin(_feeFactor), std::end(_feeFactor), std::begin(other._feeFactor));
}

bool MarketplacePrices::sortsLike(const MarketplacePrices& other) const
{
    return sameFees(other) && _mexalUsd == other._mexalUsd && _btcUsd == other._btcUsd
        && _perGpu == other._perGpu;
}

bool MarketplacePrices::filtersLike(const MarketplacePrices& other) const
{
    // The Bitcoin rate and the per-GPU choice are left out, so changing only those keeps the
    // result true. A filter that starts to read either one needs it added here.
    return sameFees(other) && _mexalUsd == other._mexalUsd
        && _displayCurrency == other._displayCurrency;
}

QString MarketplacePrices::formatUsd(double perDay) const
{
    // In hour mode 48 per day becomes 2. The division by GPUs has to be done by the caller, since
    // unitSuffix() only adds the "/GPU" text.
    const double v = safe(_priceUnit == PriceUnit::hour ? perDay / 24 : perDay);
    return Format::dollars(v, 2) + unitSuffix();
}

QString MarketplacePrices::formatCoin(double perDay, const QString& coinKey) const
{
    const double v = safe(_priceUnit == PriceUnit::hour ? perDay / 24 : perDay);
    return Format::money(v, currencyDecimals(coinKey)) + QStringLiteral(" ") + coinTicker(coinKey)
        + unitSuffix();
}

QString MarketplacePrices::formatNative(double perDay) const
{
    return formatCoin(perDay, displayCurrencyCoinKey(_displayCurrency));
}

QString MarketplacePrices::usdOrCoinText(
    const MarketplaceServer& server, double usdPerDayValue) const
{
    if (usdPerDayValue > 0)
        return formatUsd(displayPerDay(server, usdPerDayValue));
    // Coins in the order the universal price tries them.
    const std::pair<const QString*, double> coins[]
        = { { &CoinKey::mexal, mexalUsd() }, { &CoinKey::bitcoin, btcUsd() } };
    // Takes the first coin that has a price but no rate: with a MEXAL price of 100 and a MEXAL
    // rate of 0 the text is the MEXAL price, and Bitcoin is not looked at.
    for (const auto& [coinKey, rate] : coins) {
        const double coinPrice = safe(feePrice(server, *coinKey));
        if (coinPrice > 0 && rate == 0)
            return formatCoin(displayPerDay(server, coinPrice), *coinKey);
    }
    // Reached when no coin price is waiting for a rate, so the zero amount is shown in USD.
    return formatUsd(displayPerDay(server, usdPerDayValue));
}

QString MarketplacePrices::priceLabel(const MarketplaceServer& server) const
{
    if (_displayCurrency == DisplayCurrency::usd || _showUsdEquivalent) {
        const double usd = usdPerDay(server);
        // The display currency's own price comes first; a server without one, or whose coin has no
        // rate, falls back to the universal price.
        return usdOrCoinText(server, usd > 0 ? usd : universalUsdPerDay(server));
    }
    const double native = nativePerDay(server);
    if (native > 0)
        return formatNative(displayPerDay(server, native));
    // The server has no price in the display coin, so its price in another currency is shown
    // through USD.
    return usdOrCoinText(server, universalUsdPerDay(server));
}

std::optional<QString> MarketplacePrices::priceSubtitle(const MarketplaceServer& server) const
{
    if (_displayCurrency == DisplayCurrency::usd)
        return std::nullopt;
    const double native = nativePerDay(server);
    if (!(native > 0))
        return std::nullopt;
    if (_showUsdEquivalent) {
        // The texts are compared, not the rate, because a server may also have a USD price. With a
        // MEXAL rate of 0, a MEXAL price and a USD price, the label falls back to USD and the
        // MEXAL text is still worth showing below it.
        QString nativeText = formatNative(displayPerDay(server, native));
        // While the coin's rate is 0 the main label already shows this coin price.
        if (priceLabel(server) == nativeText)
            return std::nullopt;
        return nativeText;
    }
    // Here the label already shows the coin, so the subtitle gives its USD value, or nothing while
    // the rate is 0.
    const double usd = usdPerDay(server);
    if (usd > 0)
        return formatUsd(displayPerDay(server, usd));
    return std::nullopt;
}
