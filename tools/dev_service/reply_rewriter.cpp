/*
 * Spoils finished JSON replies and log frames in one chosen way. damagedReply and damagedLogFrame
 * both go through damagedBody, which handles the kinds that replace or cut the whole body as bytes
 * and otherwise parses the body, lets a Damager walk the values and serializes the result. A fresh
 * Damager serves each body, so its counters start at zero and the same body comes out damaged the
 * same way every time.
 */
#include "reply_rewriter.h"

#include "dev_service.h"
#include "platform/json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace bj = boost::json;

namespace {

// The size is written out and has to match the entries: a missing one would leave a null name for
// the lookups below. The order here is the order replyDamageNames gives.
const std::array<std::pair<ReplyDamage, const char*>, 8> damageNames { {
    { ReplyDamage::truncated, "truncated" },
    { ReplyDamage::wrongTypes, "wrong-types" },
    { ReplyDamage::nulls, "nulls" },
    { ReplyDamage::extremeNumbers, "extreme-numbers" },
    { ReplyDamage::longTexts, "long-texts" },
    { ReplyDamage::deepNesting, "deep-nesting" },
    { ReplyDamage::html, "html" },
    { ReplyDamage::controlCharacters, "control-characters" },
} };

// What one reply's damage has used so far.
struct Damager {
    ReplyDamage damage;
    std::size_t numbers = 0;
    std::size_t longTexts = 0;
    std::size_t textBytes = 0;

    static constexpr std::size_t hugeTexts = 3;
    static constexpr std::size_t hugeText = 10 * 1024 * 1024;
    static constexpr std::size_t longText = 100 * 1024;
    static constexpr std::size_t textBudget = 64 * 1024 * 1024;

    // The first three kinds replace the value whole and don't look inside, so a list becomes a
    // single null and not a list of nulls. The other kinds walk down to the leaves; keys, booleans
    // and nulls stay as they are.
    void spoil(bj::value& value)
    {
        switch (damage) {
        case ReplyDamage::wrongTypes:
            value = otherKind(value);
            return;
        case ReplyDamage::nulls:
            value = nullptr;
            return;
        case ReplyDamage::deepNesting: {
            bj::value nested = std::move(value);
            for (int level = 0; level < 200; ++level)
                nested = bj::array { std::move(nested) };
            value = std::move(nested);
            return;
        }
        default:
            break;
        }
        if (value.is_object()) {
            for (auto& member : value.get_object())
                spoil(member.value());
        } else if (value.is_array()) {
            for (bj::value& item : value.get_array())
                spoil(item);
        } else if (value.is_string()) {
            spoilText(value.get_string());
        } else if (value.is_number() && damage == ReplyDamage::extremeNumbers) {
            // The counter runs through the whole body, so neighbouring numbers get different
            // extremes and the ninth starts over with the first.
            value = extremeNumber(numbers++);
        }
    }

    void spoilText(bj::string& text)
    {
        if (damage == ReplyDamage::controlCharacters) {
            std::string spoilt = "\x01\x07\x1b[31m\xe2\x80\xae\xe2\x81\xa6<b>&amp;</b>\r\n\t";
            spoilt.append(text.data(), text.size());
            spoilt.append("\xe2\x80\xac\x7f\x1b[0m");
            text = bj::string(spoilt.data(), spoilt.size());
            return;
        }
        if (damage != ReplyDamage::longTexts)
            return;
        const std::size_t length = longTexts < hugeTexts ? hugeText : longText;
        // Three texts of 10 MiB leave 34 MiB of the budget, enough for 348 more of 100 KiB; later
        // texts stay unchanged.
        if (textBytes + length > textBudget)
            return;
        ++longTexts;
        textBytes += length;
        // Words of a few letters: a text to wrap as well as to cut.
        std::string filled;
        filled.reserve(length);
        filled.append(text.data(), text.size());
        // A space goes in wherever the size is a multiple of 7: "abc" grows to "abcxxxx xxxxxx "
        // and so on. A text already longer than the target is cut to it below.
        while (filled.size() < length)
            filled.append(filled.size() % 7 == 0 ? " " : "x");
        text = bj::string(filled.data(), length);
    }

    static bj::value otherKind(const bj::value& value)
    {
        switch (value.kind()) {
        case bj::kind::string:
            return 12345;
        case bj::kind::int64:
        case bj::kind::uint64:
        case bj::kind::double_:
            // Starts with digits, so a lenient parser may still read a number from it.
            return "12abc";
        case bj::kind::bool_:
            return value.get_bool() ? "true" : "false";
        case bj::kind::array:
            return bj::object { { "0", "x" } };
        case bj::kind::object:
            return bj::array { "x", 1 };
        case bj::kind::null:
            return bj::object {};
        }
        return nullptr;
    }

    static bj::value extremeNumber(std::size_t index)
    {
        switch (index % 8) {
        case 0:
            return 1e308;
        case 1:
            return -1e308;
        case 2:
            return std::numeric_limits<std::int64_t>::max();
        case 3:
            return std::numeric_limits<std::int64_t>::min();
        case 4:
            return std::numeric_limits<std::uint64_t>::max();
        case 5:
            return -1;
        case 6:
            return 1e-300;
        default:
            return -0.0;
        }
    }
};

QByteArray damagedBody(ReplyDamage damage, const QByteArray& body)
{
    // Cut by bytes before any parsing: 101 bytes become 50.
    if (damage == ReplyDamage::truncated)
        return body.left(body.size() / 2);
    if (damage == ReplyDamage::html)
        return QByteArrayLiteral("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                                 "<body><h1>Bad Gateway</h1><p>The upstream did not answer.</p>"
                                 "</body></html>");
    std::optional<json::Value> parsed = json::tryParse(body);
    if (!parsed)
        return body;
    Damager damager { damage };
    if (parsed->is_object()) {
        // The envelope's status stays, so the damage reaches the fields behind it.
        for (auto& member : parsed->get_object()) {
            // Just the outermost status is spared; one inside a nested object is damaged like its
            // neighbours.
            if (member.key() != "status")
                damager.spoil(member.value());
        }
    } else {
        damager.spoil(*parsed);
    }
    return json::serialize(*parsed);
}

} // namespace

std::optional<ReplyDamage> replyDamageOf(const QString& name)
{
    for (const auto& [damage, text] : damageNames) {
        if (name == QLatin1String(text))
            return damage;
    }
    return std::nullopt;
}

QStringList replyDamageNames()
{
    QStringList names;
    for (const auto& entry : damageNames)
        names.append(QLatin1String(entry.second));
    return names;
}

DevReply damagedReply(ReplyDamage damage, DevReply reply)
{
    // The type has to match exactly, so one with a charset added would pass through undamaged.
    if (reply.contentType != "application/json" || reply.body.isEmpty())
        return reply;
    reply.body = damagedBody(damage, reply.body);
    if (damage == ReplyDamage::html)
        reply.contentType = "text/html";
    return reply;
}

// A snapshot has logs as its only outer key, so the exception for status spares nothing in it.
// Half a character left by a cut turns into a replacement character here.
QString damagedLogFrame(ReplyDamage damage, const QString& frame)
{
    return QString::fromUtf8(damagedBody(damage, frame.toUtf8()));
}
