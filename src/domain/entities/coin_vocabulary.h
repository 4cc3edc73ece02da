#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The coin keys name coins on the wire: in prices, accepted coins, orders, bids and wallets.
namespace CoinKey {
inline const QString mexal = QStringLiteral("MEXAL-Blockchain");
inline const QString bitcoin = QStringLiteral("bitcoin");
inline const QString usd = QStringLiteral("USD-Blockchain");
} // namespace CoinKey

// "MEXAL", "BTC", "USD"; any other key is its own ticker.
QString coinTicker(QStringView coinKey);
// The coin's key in the USD price map ("mexal", "btc"); none for USD and unknown coins.
std::optional<QString> usdPriceKey(QStringView coinKey);
// Decimals of amounts in the coin: 5, 8, 2; 4 for any other key.
int currencyDecimals(QStringView coinKey);
// A service-coin amount with its 5 decimals, no ticker and no grouping: 1.5 -> "1.50000".
QString formatCoinAmount(double amount);
