#include "platform/json.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace json {

Value parse(const QByteArray& bytes)
{
    bj::error_code error;
    bj::parse_options options;
    options.allow_invalid_utf8 = false;
    Value value = bj::parse(
        bj::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error, {},
        options);
    if (error)
        throw ParseError(error.message());
    return value;
}

std::optional<Value> tryParse(const QByteArray& bytes)
{
    try {
        return parse(bytes);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

QByteArray serialize(const Value& value)
{
    const std::string text = bj::serialize(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray numberText(double number)
{
    // Fixed notation in the range where it stays short, as JavaScript writes numbers.
    const double size = std::fabs(number);
    const bool fixed = size == 0 || (size >= 1e-6 && size < 1e21);
    char buffer[64];
    const auto [end, error] = fixed
        ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed)
        : std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return QByteArrayLiteral("0");
    return QByteArray(buffer, static_cast<qsizetype>(end - buffer));
}

const Value* find(const Object& object, bj::string_view key) { return object.if_contains(key); }

std::optional<QString> getString(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_string());
}

std::optional<bool> getBool(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value || !value->is_bool())
        return std::nullopt;
    return value->get_bool();
}

std::optional<qint64> getInt(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value)
        return std::nullopt;
    if (value->is_int64())
        return value->get_int64();
    if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<qint64>(value->get_uint64());
    return std::nullopt;
}

std::optional<double> asNumber(const Value& value)
{
    if (value.is_double())
        return value.get_double();
    if (value.is_int64())
        return static_cast<double>(value.get_int64());
    if (value.is_uint64())
        return static_cast<double>(value.get_uint64());
    return std::nullopt;
}

std::optional<double> getNumber(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? asNumber(*value) : std::nullopt;
}

const Object* getObject(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? value->if_object() : nullptr;
}

const Array* getArray(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? value->if_array() : nullptr;
}

bj::array fromStringList(const QStringList& list)
{
    bj::array array;
    array.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        array.emplace_back(fromQString(item));
    return array;
}

QString textOf(const Value& value)
{
    if (value.is_string())
        return toQString(value.get_string());
    if (value.is_int64())
        return QString::number(value.get_int64());
    if (value.is_uint64())
        return QString::number(value.get_uint64());
    if (value.is_double()) {
        const double number = value.get_double();
        QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(number) && !text.contains(QLatin1Char('.'))
            && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    if (value.is_bool())
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromUtf8(json::serialize(value));
}

} // namespace json
