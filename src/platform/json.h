#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <optional>
#include <stdexcept>

// Small helpers around Boost.JSON: the one JSON codec of the client.
namespace json {

namespace bj = boost::json;
using Value = bj::value;
using Object = bj::object;
using Array = bj::array;

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a whole document; throws ParseError on malformed input or trailing garbage.
Value parse(const QByteArray& bytes);
// Like parse, but answers nullopt instead of throwing.
std::optional<Value> tryParse(const QByteArray& bytes);

QByteArray serialize(const Value& value);
// A finite number in its shortest plain JSON form ("0", "1.5", "100000", "1e+300"), where
// serialize writes every double with an exponent ("0E0", "1.5E0").
QByteArray numberText(double number);

inline QString toQString(bj::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline bj::string fromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return bj::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
inline bj::string_view key(const char* text) { return bj::string_view(text); }

// Typed lookups on an object; a missing key or a value of another kind answers nullopt.
const Value* find(const Object& object, bj::string_view key);
std::optional<QString> getString(const Object& object, bj::string_view key);
std::optional<bool> getBool(const Object& object, bj::string_view key);
// An integer stored as a JSON integer (no decimal point or exponent).
std::optional<qint64> getInt(const Object& object, bj::string_view key);
// Any JSON number as a double.
std::optional<double> getNumber(const Object& object, bj::string_view key);
const Object* getObject(const Object& object, bj::string_view key);
const Array* getArray(const Object& object, bj::string_view key);

std::optional<double> asNumber(const Value& value);
// The text form of a value: a string as it is, numbers as written ("5", "1.5", "2.0"), true,
// false, null, and containers serialised.
QString textOf(const Value& value);
bj::array fromStringList(const QStringList& list);

} // namespace json
