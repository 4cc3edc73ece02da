#include "platform/service_text.h"

#include <algorithm>
#include <string_view>

namespace json {

namespace {

    // The end of the last whole UTF-8 character within the first `limit` bytes of `text`.
    std::size_t characterEnd(bj::string_view text, std::size_t limit)
    {
        std::size_t end = std::min(limit, text.size());
        // Step back over continuation bytes to the start of the character the limit cuts.
        while (
            end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        return end;
    }

    constexpr std::string_view ellipsis = "\xE2\x80\xA6";

    // Over-long texts keep their first textCap + 1 bytes, less a character cut in two, and
    // get "…": at least textCap - 2 bytes and three more, so always longer than textCap.
    void capText(bj::string& text)
    {
        if (!isCut(text))
            return;
        text.resize(characterEnd(text, textCap + 1));
        text.append(ellipsis);
    }

} // namespace

void capTexts(Value& value)
{
    switch (value.kind()) {
    case bj::kind::string:
        capText(value.get_string());
        return;
    case bj::kind::array:
        capTexts(value.get_array());
        return;
    case bj::kind::object:
        capTexts(value.get_object());
        return;
    default:
        return;
    }
}

void capTexts(Array& array)
{
    for (Value& item : array)
        capTexts(item);
}

void capTexts(Object& object)
{
    const bool longNames = std::any_of(object.begin(), object.end(),
        [](const bj::key_value_pair& member) { return isCut(member.key()); });
    if (longNames) {
        // Rebuilt rather than erased from: erasing moves the last member into the gap, and the
        // order of the members is the service's.
        Object kept(object.storage());
        for (bj::key_value_pair& member : object) {
            if (!isCut(member.key()))
                kept.emplace(member.key(), std::move(member.value()));
        }
        object = std::move(kept);
    }
    for (auto& member : object)
        capTexts(member.value());
}

std::optional<Value> tryParseReply(const QByteArray& bytes)
{
    std::optional<Value> value = tryParse(bytes);
    if (value)
        capTexts(*value);
    return value;
}

QString cappedText(QByteArrayView utf8)
{
    bj::string_view view(utf8.data(), static_cast<std::size_t>(utf8.size()));
    if (!isCut(view))
        return toQString(view);
    view = view.substr(0, characterEnd(view, textCap + 1));
    return toQString(view) + QChar(0x2026);
}

QString cappedText(const QString& text)
{
    // UTF-8 takes at most three bytes a UTF-16 unit: a short text needs no conversion.
    if (static_cast<std::size_t>(text.size()) <= textCap / 3)
        return text;
    const QByteArray utf8 = text.toUtf8();
    return isCut(bj::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))
        ? cappedText(QByteArrayView(utf8))
        : text;
}

std::optional<QString> exactText(const Value& value)
{
    if (!value.is_string() || isCut(value.get_string()))
        return std::nullopt;
    return toQString(value.get_string());
}

std::optional<QString> getExactString(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    return value ? exactText(*value) : std::nullopt;
}

std::optional<QString> exactTextForm(const Object& object, bj::string_view key)
{
    const Value* value = object.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string() && isCut(value->get_string()))
        return std::nullopt;
    return textForm(*value);
}

} // namespace json
