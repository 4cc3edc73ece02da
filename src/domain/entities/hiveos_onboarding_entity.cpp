/*
 * Reads the marketplace's limits out of its configuration and writes a rig's setup options as
 * compact JSON and as a token. Reading walks down with limitGroup and then numberAt, where a null
 * parent means an absent group, so missing parts fall through to the defaults and wrong kinds
 * throw. Writing is done by hand through flag, numberJson and appendText, because key order and
 * number spelling matter to the reader of the token.
 */
#include "domain/entities/hiveos_onboarding_entity.h"

#include <cmath>

namespace {

// A number or, when absent or null, nullopt; anything else is a malformed configuration.
std::optional<double> numberAt(const json::Object* parent, json::bj::string_view key)
{
    if (!parent)
        return std::nullopt;
    const json::Value* value = parent->if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    const std::optional<double> number = json::number(*value);
    if (!number)
        throw json::ParseError("a marketplace limit is not a number");
    return number;
}

// Returns a pointer into the caller's configuration, which must outlive it.
const json::Object* limitGroup(const json::Object* parent, json::bj::string_view key)
{
    if (!parent)
        return nullptr;
    const json::Value* value = parent->if_contains(key);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object())
        throw json::ParseError("a marketplace limit group is not an object");
    return &value->get_object();
}

qint64 hoursOf(double value)
{
    const std::optional<qint64> hours = json::truncated(value);
    if (!hours)
        throw json::ParseError("a rental length limit is out of range");
    return *hours;
}

void appendText(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text.toUtf8()) {
        // char may be signed, so a UTF-8 byte such as 0xC3 could compare below 0x20; the unsigned
        // copy sends it to the plain branch.
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += hex[code >> 4];
                out += hex[code & 0xf];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

QByteArray numberJson(double value)
{
    // Validated prices are always finite; JSON has no spelling for anything else.
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    return json::numberText(value);
}

QByteArray flag(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

} // namespace

HiveosOnboardingLimits HiveosOnboardingLimits::fromConfig(const json::Object& config)
{
    HiveosOnboardingLimits limits;
    const json::Object* pricing = limitGroup(&config, "pricing_limits");
    const json::Object* usd = limitGroup(pricing, "USD-Blockchain");
    const json::Object* mrl = limitGroup(&config, "mrl");
    // Each bound is replaced on its own: a USD group with just "max": 150 gives the range 0.1 to
    // 150. mexalUsdPrice is not read here and keeps 0.
    if (const auto min = numberAt(usd, "min"))
        limits.minPriceUsd = *min;
    if (const auto max = numberAt(usd, "max"))
        limits.maxPriceUsd = *max;
    if (const auto min = numberAt(mrl, "min"))
        limits.minMrl = hoursOf(*min);
    if (const auto max = numberAt(mrl, "max"))
        limits.maxMrl = hoursOf(*max);
    return limits;
}

QByteArray HiveosOnboardingConfig::toConfigJson() const
{
    QByteArray out;
    out += "{\"keep_params\":" + flag(keepParams);
    out += ",\"save_config\":" + flag(saveConfig);
    out += ",\"set_stock_oc\":" + flag(setStockOc);
    out += ",\"mrl\":" + QByteArray::number(mrl);
    out += ",\"autoprice\":{\"usd\":" + flag(usdAutoprice);
    out += ",\"on_demand\":" + numberJson(onDemand);
    out += ",\"spot\":" + numberJson(spot) + '}';
    // An unset auth leaves the key out, while an empty one is written as "auth":"".
    if (auth) {
        out += ",\"auth\":";
        appendText(out, *auth);
    }
    out += '}';
    return out;
}

QString HiveosOnboardingConfig::toOnboardingToken() const
{
    QByteArray encoded = toConfigJson().toBase64();
    // Base64 uses "=" just as padding at the end, so removing it loses no data: the two bytes {}
    // would encode to "e30=" and become "e30".
    encoded.replace('=', QByteArray());
    return QString::fromLatin1(encoded);
}

// Shares numberJson with the token, so a limit in a message is spelled as in the JSON; a
// non-finite value reads "null".
QString hiveosNumberText(double value) { return QString::fromLatin1(numberJson(value)); }
