#pragma once

#include "platform/json.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>

// How long a text from the service may be. No field of a reply may be so long that showing it
// stalls a view, so replies are read with their texts cut; a field that must stay exact (an
// identifier, address, key or token, or anything sent back) refuses a cut text instead.
namespace json {

// The longest text, in UTF-8 bytes, that the client takes from the service. A longer text is cut
// to about this length and ends in "…", so a cut text is always longer than textCap and an uncut
// one never is.
inline constexpr std::size_t textCap = 64 * 1024;
// Cuts every text in `value` longer than textCap and drops the members whose names are (a name
// is an identifier, and a cut one a wrong one). Reads of service replies go through it.
void capTexts(Value& value);
void capTexts(Object& object);
void capTexts(Array& array);
// tryParse, then capTexts: how the client reads a reply.
std::optional<Value> tryParseReply(const QByteArray& bytes);
// A text that capTexts cut.
inline bool isCut(bj::string_view text) { return text.size() > textCap; }
// A text cut as capTexts cuts, for service text that arrives in another form (a raw body).
QString cappedText(const QString& text);
QString cappedText(QByteArrayView utf8);
// A text that must stay exact: nullopt for another kind or a text that was cut.
std::optional<QString> exactText(const Value& value);
std::optional<QString> getExactString(const Object& object, bj::string_view key);
// The text form of `key` (json::textForm, null counting as absent), nullopt when it is a text
// that was cut.
std::optional<QString> exactTextForm(const Object& object, bj::string_view key);

} // namespace json
