/*
 * Derives from a coin key how the coin is named, coloured, priced and rounded. coinPresentation
 * holds the table, and the ticker, price key and decimals helpers read from it, so a coin's
 * details change in one place. formatCoinAmount uses the MEXAL decimals.
 */
#include "domain/entities/coin_vocabulary.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"

CoinPresentation coinPresentation(QStringView coinKey)
{
    if (coinKey == CoinKey::bitcoin)
        return { QStringLiteral("Bitcoin"), QStringLiteral("BTC"), QStringLiteral("btc"),
            QStringLiteral("bitcoin"), 0xFFFFB020, 8 };
    if (coinKey == CoinKey::mexal)
        return { QStringLiteral("MEXAL"), QStringLiteral("MEXAL"), QStringLiteral("mexal"),
            QStringLiteral("coins"), 0xFFFF4500, 5 };
    if (coinKey == CoinKey::usd)
        return { QStringLiteral("USD"), QStringLiteral("USD"), std::nullopt,
            QStringLiteral("dollar-sign"), 0xFF46CA93, 2 };
    // Any other key is shown as it came, so it is shown safely; the price key stays exact.
    const QString shown = display_text::shown(coinKey);
    return { shown, shown, coinKey.toString().toLower(), QStringLiteral("wallet"), 0xFF4DA6FF, 4 };
}

bool isEvmCoin(QStringView coinKey) { return coinKey == CoinKey::mexal || coinKey == CoinKey::usd; }

QString coinTicker(QStringView coinKey) { return coinPresentation(coinKey).ticker; }

std::optional<QString> usdPriceKey(QStringView coinKey)
{
    // coinPresentation gives an unknown coin its lower-cased key as price key, so the filter comes
    // first: "solana" has a price key there but none here.
    if (coinKey != CoinKey::mexal && coinKey != CoinKey::bitcoin)
        return std::nullopt;
    return coinPresentation(coinKey).priceKey;
}

int currencyDecimals(QStringView coinKey) { return coinPresentation(coinKey).decimals; }

QString formatCoinAmount(double amount)
{
    return Format::fixed(amount, currencyDecimals(CoinKey::mexal));
}
