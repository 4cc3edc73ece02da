#include "presentation/controllers/marketplace_prices.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/json.h"

#include <cctype>
#include <cmath>
#include <string_view>

QString densityKey(MarketplaceDensity density)
{
    switch (density) {
    case MarketplaceDensity::cards:
        return QStringLiteral("cards");
    case MarketplaceDensity::compact:
        return QStringLiteral("compact");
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

int parseGpuCount(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    if (i == 0 || i + 1 >= text.size() || text[i] != u'x' || !text[i + 1].isSpace())
        return 1;
    bool ok = false;
    const int count = text.left(i).toInt(&ok);
    return ok ? count : 1;
}

namespace {

// parseGpuCount on UTF-8 without making a QString: the per-GPU sorts ask this for every server.
int utf8GpuCount(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == 0 || i + 1 >= text.size() || text[i] != 'x')
        return 1;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80) // a white space outside ASCII is rare: let QString decide
        return parseGpuCount(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!std::isspace(next))
        return 1;
    bool ok = false;
    const int count = QByteArrayView(text.data(), static_cast<qsizetype>(i)).toInt(&ok);
    return ok ? count : 1;
}

} // namespace

int effectiveGpuCount(const MarketplaceServer& server)
{
    const auto& gpus = server.gpuArray();
    if (!gpus || gpus->size() < 2) {
        const int count = parseGpuCount(server.gpuName());
        return count <= 0 ? 1 : count;
    }
    qint64 sum = 0;
    for (const boost::json::value& entry : *gpus) {
        int count = 1;
        // Entries that are not texts have no count prefix.
        if (const auto* text = entry.if_string())
            count = utf8GpuCount(std::string_view(text->data(), text->size()));
        sum += count > 1 ? count : 1;
    }
    return sum <= 0 ? 1 : static_cast<int>(std::min<qint64>(sum, INT_MAX));
}

double perGpuDisplayPrice(const MarketplaceServer& server, bool perGpu, double value)
{
    return perGpu ? value / effectiveGpuCount(server) : value;
}

MarketplacePrices::MarketplacePrices()
    : _renterFees(RenterFees::defaults())
{
}

double MarketplacePrices::mexalUsd() const { return _pricesUsd.value(QStringLiteral("mexal"), 0); }
double MarketplacePrices::btcUsd() const { return _pricesUsd.value(QStringLiteral("btc"), 0); }

double MarketplacePrices::displayUsdRate() const
{
    switch (_displayCurrency) {
    case DisplayCurrency::mexal:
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

double MarketplacePrices::safe(double value) { return std::isfinite(value) ? value : 0; }

double MarketplacePrices::feePrice(const MarketplaceServer& server, const QString& coinKey) const
{
    double onDemand = 0;
    if (coinKey == CoinKey::mexal)
        onDemand = server.onDemandMexal();
    else if (coinKey == CoinKey::bitcoin)
        onDemand = server.onDemandBtc();
    else if (coinKey == CoinKey::usd)
        onDemand = server.onDemandUsd();
    return _renterFees.applyTo(coinKey, onDemand);
}

double MarketplacePrices::nativePerDay(const MarketplaceServer& server) const
{
    return safe(feePrice(server, displayCurrencyCoinKey(_displayCurrency)));
}

double MarketplacePrices::usdPerDay(const MarketplaceServer& server) const
{
    switch (_displayCurrency) {
    case DisplayCurrency::mexal:
        return safe(feePrice(server, CoinKey::mexal) * mexalUsd());
    case DisplayCurrency::btc:
        return safe(feePrice(server, CoinKey::bitcoin) * btcUsd());
    case DisplayCurrency::usd:
        break;
    }
    return safe(feePrice(server, CoinKey::usd));
}

double MarketplacePrices::universalUsdPerDay(const MarketplaceServer& server) const
{
    const double usd = safe(feePrice(server, CoinKey::usd));
    if (usd > 0)
        return usd;
    const double mexal = safe(feePrice(server, CoinKey::mexal) * mexalUsd());
    if (mexal > 0)
        return mexal;
    return safe(feePrice(server, CoinKey::bitcoin) * btcUsd());
}

double MarketplacePrices::displayPerDay(const MarketplaceServer& server, double value) const
{
    return perGpuDisplayPrice(server, _perGpu, value);
}

QString MarketplacePrices::formatUsd(double perDay) const
{
    const double v = safe(_priceUnit == PriceUnit::hour ? perDay / 24 : perDay);
    return QStringLiteral("$") + Format::fixed(v, 2) + unitSuffix();
}

QString MarketplacePrices::formatCoin(double perDay, const QString& coinKey) const
{
    const double v = safe(_priceUnit == PriceUnit::hour ? perDay / 24 : perDay);
    return Format::fixed(v, currencyDecimals(coinKey)) + QStringLiteral(" ") + coinTicker(coinKey)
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
    for (const auto& [coinKey, rate] : coins) {
        const double coinPrice = safe(feePrice(server, *coinKey));
        if (coinPrice > 0 && rate == 0)
            return formatCoin(displayPerDay(server, coinPrice), *coinKey);
    }
    return formatUsd(displayPerDay(server, usdPerDayValue));
}

QString MarketplacePrices::priceLabel(const MarketplaceServer& server) const
{
    if (_displayCurrency == DisplayCurrency::usd || _showUsdEquivalent) {
        const double usd = usdPerDay(server);
        return usdOrCoinText(server, usd > 0 ? usd : universalUsdPerDay(server));
    }
    const double native = nativePerDay(server);
    if (native > 0)
        return formatNative(displayPerDay(server, native));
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
        QString nativeText = formatNative(displayPerDay(server, native));
        // While the coin's rate is 0 the main label already shows this coin price.
        if (priceLabel(server) == nativeText)
            return std::nullopt;
        return nativeText;
    }
    const double usd = usdPerDay(server);
    if (usd > 0)
        return formatUsd(displayPerDay(server, usd));
    return std::nullopt;
}
