#include "domain/entities/coin_vocabulary.h"

#include "core/utils/number_format.h"

QString coinTicker(QStringView coinKey)
{
    if (coinKey == CoinKey::mexal)
        return QStringLiteral("MEXAL");
    if (coinKey == CoinKey::bitcoin)
        return QStringLiteral("BTC");
    if (coinKey == CoinKey::usd)
        return QStringLiteral("USD");
    return coinKey.toString();
}

std::optional<QString> usdPriceKey(QStringView coinKey)
{
    if (coinKey == CoinKey::mexal)
        return QStringLiteral("mexal");
    if (coinKey == CoinKey::bitcoin)
        return QStringLiteral("btc");
    return std::nullopt;
}

int currencyDecimals(QStringView coinKey)
{
    if (coinKey == CoinKey::mexal)
        return 5;
    if (coinKey == CoinKey::bitcoin)
        return 8;
    if (coinKey == CoinKey::usd)
        return 2;
    return 4;
}

QString formatCoinAmount(double amount)
{
    return Format::fixed(amount, currencyDecimals(CoinKey::mexal));
}
