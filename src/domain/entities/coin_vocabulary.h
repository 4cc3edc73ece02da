#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

#include <optional>

// The coin keys name coins on the wire: in prices, accepted coins, orders, bids and wallets.
namespace CoinKey {
inline const QString mexal = QStringLiteral("MEXAL-Blockchain");
inline const QString bitcoin = QStringLiteral("bitcoin");
inline const QString usd = QStringLiteral("USD-Blockchain");
} // namespace CoinKey

// How the client shows a coin, derived from its key alone.
struct CoinPresentation {
    QString displayName; // "Bitcoin", "MEXAL", "USD"; any other key itself
    QString ticker; // written after every amount of the coin
    std::optional<QString> priceKey; // key in the USD price map; none for USD (unit price 1)
    QString icon; // icon set name
    QRgb colour;
    int decimals; // balance decimals
};
CoinPresentation coinPresentation(QStringView coinKey);
// MEXAL and USD: deposit addresses are EVM addresses and the service can make one on request.
bool isEvmCoin(QStringView coinKey);

// "MEXAL", "BTC", "USD"; any other key is its own ticker.
QString coinTicker(QStringView coinKey);
// The coin's key in the USD price map ("mexal", "btc"); none for USD and unknown coins.
std::optional<QString> usdPriceKey(QStringView coinKey);
// Decimals of amounts in the coin: 5, 8, 2; 4 for any other key.
int currencyDecimals(QStringView coinKey);
// A service-coin amount with its 5 decimals, no ticker and no grouping: 1.5 -> "1.50000".
QString formatCoinAmount(double amount);
