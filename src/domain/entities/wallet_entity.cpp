/*
 * Turns the service's balances reply into wallets, limits and token data, and handles the decimal
 * arithmetic of withdrawals. BalancesBundle::fromJson checks the status, then passes each wallet
 * and token object to the smaller fromJson methods; their checked readers throw json::ParseError,
 * so one bad field there ends the whole read. Separately, TypedAmount keeps typed text as digits
 * plus an ExactDecimal, which WithdrawBreakdown compares with the fee before it splits the amount.
 * roundedUnits and unitsText go from a double to whole units of 10^-scale, and from such units to
 * text. The only state shared between calls is a constant table of powers of ten.
 */
#include "domain/entities/wallet_entity.h"

#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"
#include "platform/service_text.h"

#include <array>
#include <limits>

namespace {

// Readers of a value that must be of one kind, or missing or null.
std::optional<QString> checkedText(const json::Object& object, const char* key)
{
    const json::Value* value = json::present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw json::ParseError(std::string("\"") + key + "\" is not a text");
    return json::toQString(value->get_string());
}

std::optional<double> checkedNumber(const json::Object& object, const char* key)
{
    const json::Value* value = json::present(object, key);
    if (!value)
        return std::nullopt;
    const auto number = json::number(*value);
    if (!number)
        throw json::ParseError(std::string("\"") + key + "\" is not a number");
    return number;
}

// Balances, fees and bounds: a number that is no amount is refused like a wrong type.
std::optional<double> checkedAmount(const json::Object& object, const char* key)
{
    const auto number = checkedNumber(object, key);
    if (number && !money::isAmount(*number))
        throw json::ParseError(std::string("\"") + key + "\" is not an amount");
    return number;
}

// 10^0 to 10^18, indexed by scale. 10^18 is the largest power of ten that fits a qint64, so the
// table's size is also the limit on the scales accepted below.
constexpr std::array<qint64, 19> powersOfTen = [] {
    std::array<qint64, 19> powers {};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// Digits as a number; none on overflow.
std::optional<qint64> digitsValue(QStringView digits)
{
    // Empty text gives 0, which unitsOf needs when the scale is 0 and no fraction digits are kept.
    // The characters are not checked here, so callers must pass digits only.
    qint64 value = 0;
    for (const QChar c : digits) {
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, qint64(c.unicode() - u'0'), &value))
            return std::nullopt;
    }
    return value;
}

// Whole units of 10^-scale in integer and fraction digits (the fraction cut at `scale`).
std::optional<qint64> unitsOf(QStringView integer, QStringView fraction, int scale)
{
    // Keeps the table index below in range.
    if (scale < 0 || scale >= int(powersOfTen.size()))
        return std::nullopt;
    const auto whole = digitsValue(integer);
    QString kept = fraction.left(scale).toString();
    // Zeros on the right give the fraction exactly `scale` digits, so it counts in the same units
    // as the whole part: "12" and "5" at scale 3 become 12 * 1000 + 500 = 12500.
    kept.append(QString(scale - kept.size(), u'0'));
    const auto part = digitsValue(kept);
    qint64 units = 0;
    if (!whole || !part || __builtin_mul_overflow(*whole, powersOfTen[std::size_t(scale)], &units)
        || __builtin_add_overflow(units, *part, &units))
        return std::nullopt;
    return units;
}

} // namespace

WalletInfo WalletInfo::fromJson(const json::Object& object)
{
    WalletInfo wallet;
    wallet.name = checkedText(object, "name").value_or(QString());
    // Missing is none; null is a balance the service could not give, which shows as the dash.
    const json::Value* balance = json::find(object, "balance");
    // Null has to be caught before checkedAmount, which treats it like a missing key and would
    // turn it into a balance of 0.
    wallet.balance = balance && balance->is_null() ? std::numeric_limits<double>::quiet_NaN()
                                                   : checkedAmount(object, "balance").value_or(0);
    // A deposit that is set proves the key holds a string, which the at() and get_string() below
    // depend on.
    wallet.deposit = checkedText(object, "deposit");
    // An address cut for its length is a wrong address: money sent there is lost.
    if (wallet.deposit && json::isCut(object.at("deposit").get_string()))
        throw json::ParseError("\"deposit\" is too long");
    wallet.withdrawalFee = checkedAmount(object, "withdrawal_fee");
    const json::Value* noDeposit = json::find(object, "no_deposit");
    // Anything but a JSON true reads as false; unlike the other fields, a wrong type here does not
    // throw.
    wallet.noDeposit = noDeposit && noDeposit->is_bool() && noDeposit->get_bool();
    return wallet;
}

CoinWithdrawLimits CoinWithdrawLimits::fromJson(const json::Object& object)
{
    return { checkedAmount(object, "withdrawal_min"), checkedAmount(object, "withdrawal_max") };
}

MexalTokenInfo MexalTokenInfo::fromJson(const json::Object& token)
{
    MexalTokenInfo info;
    if (const auto id = checkedNumber(token, "evm_network_id")) {
        // The sign is tested after the cut, so an id of 0.9 becomes 0 and counts as none.
        const auto whole = json::truncated(*id);
        if (whole && *whole > 0)
            info.networkId = whole;
    }
    info.withdrawalFee = checkedAmount(token, "withdrawal_fee");
    return info;
}

BalancesBundle BalancesBundle::fromJson(const json::Value& document)
{
    const json::Object* reply = document.if_object();
    const json::Value* status = reply ? json::find(*reply, "status") : nullptr;
    // Passing this test also proves that `reply` is not null, so it can be dereferenced from here
    // on.
    if (!status || !status->is_string() || status->get_string() != "ok")
        throw json::ParseError("the balances reply is not \"ok\"");
    BalancesBundle bundle;
    if (const json::Value* wallets = json::present(*reply, "wallets")) {
        if (!wallets->is_array())
            throw json::ParseError("\"wallets\" is not a list");
        // An entry that is no object is passed over, but an object with a bad field throws and no
        // bundle is returned.
        for (const json::Value& entry : wallets->get_array()) {
            if (entry.is_object())
                bundle.wallets.append(WalletInfo::fromJson(entry.get_object()));
        }
    }
    // Each section may be absent: its fields then stay empty and its coin has no entry in
    // `limits`, which is different from an entry with both bounds none.
    const json::Object* mexal = json::getObject(*reply, "mexal_token");
    const json::Object* usd = json::getObject(*reply, "usd_token");
    const json::Object* bitcoin = json::getObject(*reply, "bitcoin_blockchain");
    if (mexal) {
        const MexalTokenInfo token = MexalTokenInfo::fromJson(*mexal);
        bundle.mexalNetworkId = token.networkId;
        bundle.mexalWithdrawalFee = token.withdrawalFee;
        bundle.limits.insert(
            QStringLiteral("MEXAL-Blockchain"), CoinWithdrawLimits::fromJson(*mexal));
    }
    if (usd)
        bundle.limits.insert(QStringLiteral("USD-Blockchain"), CoinWithdrawLimits::fromJson(*usd));
    if (bitcoin)
        bundle.limits.insert(QStringLiteral("bitcoin"), CoinWithdrawLimits::fromJson(*bitcoin));
    if (usd) {
        // The network objects are copied whole, so the bundle does not depend on the document
        // staying alive; usdNetworkId reads the id from such a copy.
        if (const json::Array* networks = json::getArray(*usd, "networks")) {
            for (const json::Value& entry : *networks) {
                if (entry.is_object())
                    bundle.usdNetworks.append(entry.get_object());
            }
        }
        if (const json::Array* tokens = json::getArray(*usd, "available_tokens")) {
            for (const json::Value& entry : *tokens)
                bundle.availableTokens.append(json::textForm(entry));
        }
    }
    return bundle;
}

std::optional<WithdrawBreakdown> WithdrawBreakdown::fromAmount(const QString& text, double fee)
{
    const auto amount = TypedAmount::parse(text);
    if (!amount || amount->isZero())
        return std::nullopt;
    const double total = amount->toDouble();
    if (!std::isfinite(total) || amount->compare(fee) <= 0)
        return std::nullopt;
    return WithdrawBreakdown { total - fee, fee, total };
}

std::optional<qint64> usdNetworkId(const json::Object& network)
{
    // Zero and negative ids are kept here, unlike in MexalTokenInfo::fromJson.
    const json::Value* id = network.if_contains("evm_network_id");
    return id ? json::truncatedNumber(*id) : std::nullopt;
}

std::optional<QString> tokenStandardFor(std::optional<qint64> networkId)
{
    if (!networkId)
        return std::nullopt;
    switch (*networkId) {
    case 1:
    case 11155111:
        return QStringLiteral("ERC20");
    case 56:
    case 97:
        return QStringLiteral("BEP20");
    // An id without a case has no standard, so networkLabelWithStandard shows its bare label.
    default:
        return std::nullopt;
    }
}

QString networkLabelWithStandard(const QString& label, std::optional<qint64> networkId)
{
    const auto standard = tokenStandardFor(networkId);
    return standard ? label + u" (" + *standard + u')' : label;
}

std::optional<TypedAmount> TypedAmount::parse(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    TypedAmount amount;
    bool point = false;
    bool anyDigit = false;
    // One separator at most, and no grouping: "1,000" is one with three decimals, and "1,000.5" is
    // refused. "5." and ".5" pass, a lone "." does not.
    for (const QChar c : trimmed) {
        if (c == u'.' || c == u',') {
            if (point)
                return std::nullopt;
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            (point ? amount._fraction : amount._integer).append(c);
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    // "007" becomes "7" and "0.5" leaves the integer part empty. Zeros at the end of the fraction
    // stay, since fractionDigits counts them as typed.
    qsizetype leading = 0;
    while (leading < amount._integer.size() && amount._integer[leading] == u'0')
        ++leading;
    amount._integer.remove(0, leading);
    // Dereferenced without a check: this relies on fromDigits accepting any two strings of digits,
    // either of which may be empty.
    amount._value = *ExactDecimal::fromDigits(amount._integer, amount._fraction);
    return amount;
}

double TypedAmount::toDouble() const
{
    // Fills an empty side with "0", so ".5" is parsed as "0.5" and "5." as "5.0".
    const QString text = (_integer.isEmpty() ? QStringLiteral("0") : _integer) + u'.'
        + (_fraction.isEmpty() ? QStringLiteral("0") : _fraction);
    return json::parseDecimalNumber(text).value_or(std::numeric_limits<double>::infinity());
}

int TypedAmount::compare(double other) const
{
    const auto exact = ExactDecimal::fromDouble(other);
    // Without an exact form there is nothing to compare digit by digit, so the sign decides:
    // positive infinity is above every typed amount.
    if (!exact)
        return other > 0 ? -1 : 1;
    return _value.compare(*exact);
}

std::optional<qint64> TypedAmount::netUnits(double fee, int scale) const
{
    const auto exactFee = ExactDecimal::fromDouble(fee);
    if (!exactFee)
        return std::nullopt;
    // The cut comes once, after the exact subtraction: "1.005" less 0.001 is 1.004, which at scale
    // 2 gives 100 units.
    return (_value - *exactFee).truncatedUnits(scale);
}

std::optional<qint64> roundedUnits(double value, int scale)
{
    if (!std::isfinite(value) || scale < 0 || scale >= int(powersOfTen.size()))
        return std::nullopt;
    // Format::fixed rounds the exact double half away from zero.
    QString text = Format::fixed(value, scale);
    // The sign is set aside because the digits are read as a magnitude, and "-0" read as a number
    // would lose it: -0.125 at scale 2 is formatted "-0.13", read as 13 and returned as -13.
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    const qsizetype point = text.indexOf(u'.');
    const QStringView integer = point < 0 ? QStringView(text) : QStringView(text).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(text).mid(point + 1);
    for (const QChar c : integer) {
        if (c < u'0' || c > u'9')
            return std::nullopt; // the exponent form from 1e21 up
    }
    const auto units = unitsOf(integer, fraction, scale);
    if (!units)
        return std::nullopt;
    // Negation cannot overflow, as the magnitude is at most the largest qint64.
    return negative ? -*units : *units;
}

QString unitsText(qint64 units, int scale)
{
    const bool negative = units < 0;
    // The minus is removed from the text rather than by negating `units`, which would overflow for
    // the lowest qint64.
    QString digits = QString::number(units).remove(u'-');
    if (scale <= 0)
        return (negative ? QStringLiteral("-") : QString()) + digits;
    // Ensures at least one digit before the point: 5 at scale 2 is padded to "005" and becomes
    // "0.05".
    if (digits.size() <= scale)
        digits.prepend(QString(scale + 1 - digits.size(), u'0'));
    digits.insert(digits.size() - scale, u'.');
    return (negative ? QStringLiteral("-") : QString()) + digits;
}
