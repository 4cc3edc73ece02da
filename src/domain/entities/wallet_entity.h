#pragma once

#include "core/utils/exact_decimal.h"
#include "platform/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// One wallet of the balances document's "wallets".
struct WalletInfo {
    QString name; // the coin key
    double balance = 0; // NaN, no figure, when the service sent null
    std::optional<QString> deposit; // an empty text also means no address
    std::optional<double> withdrawalFee;
    bool noDeposit = false;

    // Throws json::ParseError when "name", "deposit", "balance" or "withdrawal_fee" has the wrong
    // JSON type, or the balance or fee is a number but no amount (money::isAmount).
    static WalletInfo fromJson(const json::Object& object);
};

// The service's withdrawal bounds of one coin.
struct CoinWithdrawLimits {
    std::optional<double> withdrawalMin;
    std::optional<double> withdrawalMax;

    // Throws json::ParseError for a bound that is neither a number nor null, or no amount.
    static CoinWithdrawLimits fromJson(const json::Object& object);
};

// What one read of the balances document yields.
struct BalancesBundle {
    QList<WalletInfo> wallets;
    std::optional<qint64> mexalNetworkId;
    std::optional<double> mexalWithdrawalFee;
    QMap<QString, CoinWithdrawLimits> limits; // by coin key
    QList<json::Object> usdNetworks;
    QStringList availableTokens;

    // The document must be an object with "status" "ok"; throws json::ParseError otherwise and
    // for any value of the wrong type.
    static BalancesBundle fromJson(const json::Value& document);
};

// The service coin's network id and fee from "mexal_token": an id of 0 or less is none. Throws
// json::ParseError for a non-number under either key, and for a fee that is no amount.
struct MexalTokenInfo {
    std::optional<qint64> networkId;
    std::optional<double> withdrawalFee;

    static MexalTokenInfo fromJson(const json::Object& token);
};

// The split of a typed withdrawal amount, in the coin.
struct WithdrawBreakdown {
    double receive = 0; // leaves for the destination address
    double fee = 0;
    double total = 0; // deducted from the balance

    // None when the text is not a plain positive amount or does not exceed the fee.
    static std::optional<WithdrawBreakdown> fromAmount(const QString& text, double fee);
};

// A network of BalancesBundle::usdNetworks: its "evm_network_id" cut toward zero; none when that
// is missing or no number that fits.
std::optional<qint64> usdNetworkId(const json::Object& network);

// "ERC20" for networks 1 and 11155111, "BEP20" for 56 and 97; none otherwise.
std::optional<QString> tokenStandardFor(std::optional<qint64> networkId);
// "Ethereum (ERC20)"; the label unchanged when the network has no standard.
QString networkLabelWithStandard(const QString& label, std::optional<qint64> networkId);

// A typed amount read exactly: digits with at most one point ("," counts as "."), no sign, no
// exponent, at least one digit. Compared and subtracted exactly, with an amount given as a double
// taken in its shortest decimal form (what the service sent), so nothing depends on binary
// fractions.
class TypedAmount {
public:
    // Blanks at both ends are ignored. None for anything but the plain form.
    static std::optional<TypedAmount> parse(QStringView text);

    bool isZero() const { return _value.isZero(); }
    // Digits after the point as typed ("1.50" has 2).
    int fractionDigits() const { return int(_fraction.size()); }
    double toDouble() const;
    const ExactDecimal& value() const { return _value; }

    // The sign of amount - other; other is never rounded first.
    int compare(double other) const;
    // amount - fee cut toward zero to `scale` decimals, as units of 10^-scale: what is sent
    // plus the fee never exceeds the amount (rounded up, it could exceed the balance). None when
    // it does not fit 64 bits or the fee is not finite.
    std::optional<qint64> netUnits(double fee, int scale) const;

private:
    QString _integer; // without leading zeros
    QString _fraction;
    ExactDecimal _value;
};

// A double rounded half away from zero to `scale` decimals, as units of 10^-scale; none when it
// is not finite or does not fit 64 bits.
std::optional<qint64> roundedUnits(double value, int scale);
// Units of 10^-scale as text with exactly `scale` decimals: (20000, 8) gives "0.00020000".
QString unitsText(qint64 units, int scale);
