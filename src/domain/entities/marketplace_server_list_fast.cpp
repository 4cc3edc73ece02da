// The fast reader of the server list: simdjson's reading of the rows and of the reply around
// them.
#include "domain/entities/marketplace_server_list_fast.h"

#include "core/utils/money_amount.h"
#include "domain/entities/marketplace_server_keys.h"
#include "domain/entities/marketplace_server_read_cache.h"
#include "platform/json.h"
#include "platform/json_exact.h"

#include <boost/json/basic_parser_impl.hpp>
#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bj = boost::json;

namespace {

using namespace marketplace_keys;

namespace od = simdjson::ondemand;

using marketplace_fast::NeedsFullRead;

// The header's constant is tied here to the padding of the simdjson in use, so an update of the
// library that changes it stops the build instead of leaving readers with too few bytes after a
// row.
static_assert(marketplace_fast::readAhead == simdjson::SIMDJSON_PADDING);

// On-demand parsing finds errors only when a value is reached, so each access can fail and goes
// through here. The exception gives up the fast reading as a whole; a row that is merely unusual
// is reported by a false or empty result instead and is re-read alone.
template <typename T> T valueOrThrow(simdjson::simdjson_result<T> result)
{
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS)
        throw NeedsFullRead();
    return value;
}

using marketplace_fast::maxDepth;
// Levels are counted from the reply's root: the root object is 1, the list 2 and a row 3. The
// specs and price objects are therefore at 4, and net and the coin objects at 5.
constexpr int rowDepth = 3;

// A number read as the full reader reads it: an integer of up to 15 digits, or a double
// correctly rounded (a price goes back to the service as sent). Anything else is unusual.
struct Number {
    // Starts as unusual, so each early return of readNumber leaves the number to Boost.JSON unless
    // a kind was set on purpose. The two values mean nothing while the kind is unusual.
    enum Kind { integer, real, unusual } kind = unusual;
    qint64 integerValue = 0;
    double realValue = 0;
    double asDouble() const
    {
        // An integer here has at most 15 digits, which is below 2^53, so the conversion to double
        // is exact.
        return kind == integer ? static_cast<double>(integerValue) : realValue;
    }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `token` is the number and any blanks after it. Not a number at all: the reply needs the full
// reader.
Number readNumber(std::string_view token)
{
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    // JSON wants a digit first, also after a minus: "-" and "-.5" both end the fast reading.
    if (p == end || !isDigit(*p))
        throw NeedsFullRead();
    // Gathers the digits before and after the point as one integer: "1.25" gives 125 with a
    // fraction of 2. Digits past the 18th are counted but not added, so 64 bits cannot overflow;
    // the value is used only when there are at most 15.
    std::uint64_t mantissa = 0;
    int digits = 0;
    // A leading zero must stand alone. For "012" the scan stops at the 1, and the check for blanks
    // below throws. The zero counts as a digit, so "0.05" has three digits, a mantissa of 5 and a
    // fraction of 2.
    if (*p == '0') {
        ++p;
        ++digits;
    } else {
        for (; p < end && isDigit(*p); ++p, ++digits)
            mantissa = digits < 18 ? mantissa * 10 + static_cast<unsigned>(*p - '0') : mantissa;
    }
    int fraction = 0;
    bool real = false;
    if (p < end && *p == '.') {
        real = true;
        ++p;
        if (p == end || !isDigit(*p))
            throw NeedsFullRead();
        for (; p < end && isDigit(*p); ++p, ++fraction, ++digits)
            mantissa = digits < 18 ? mantissa * 10 + static_cast<unsigned>(*p - '0') : mantissa;
    }
    int exponent = 0;
    int exponentDigits = 0;
    bool negativeExponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        real = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        if (p == end || !isDigit(*p))
            throw NeedsFullRead();
        // Only the first six digits are added up, so the int cannot overflow however long the
        // exponent is. All of them are counted, and more than four send the number to from_chars,
        // which reads the text itself.
        for (; p < end && isDigit(*p); ++p, ++exponentDigits)
            exponent = exponentDigits < 6 ? exponent * 10 + (*p - '0') : exponent;
    }
    // Marks the end before the blanks are passed, because from_chars below must stop exactly here
    // for its result to count.
    const char* const numberEnd = p;
    for (; p < end; ++p) {
        if (!isBlank(*p))
            throw NeedsFullRead();
    }
    Number number;
    if (!real) {
        // An integer of 16 digits or more stays unusual, so its row is read again by Boost.JSON,
        // which has its own choice of integer and double types.
        if (digits <= 15) {
            number.kind = Number::integer;
            number.integerValue
                = negative ? -static_cast<qint64>(mantissa) : static_cast<qint64>(mantissa);
        }
        return number;
    }
    // The point and the exponent become one power of ten: "1.25e3" has the mantissa 125, exponent
    // 3 and fraction 2, so the scale is 1 and the value 125 * 10 = 1250.
    const int scale = (negativeExponent ? -exponent : exponent) - fraction;
    // Fifteen digits stay below 2^53, and 10^22 is the largest power of ten that a double holds
    // exactly. "0.35" takes this way as 35 with a scale of -2; "1e23" does not.
    if (digits <= 15 && exponentDigits <= 4 && scale >= -22 && scale <= 22) {
        // The mantissa and the power of ten are both exact: one rounding.
        number.realValue
            = bj::detail::dec_to_float(mantissa, static_cast<std::int32_t>(scale), negative);
    } else {
        // Rounds correctly from the text, minus sign included, at a higher cost. A number such as
        // 1e400 reports an error here and stays unusual.
        const auto [last, error] = std::from_chars(token.data(), numberEnd, number.realValue);
        if (error != std::errc() || last != numberEnd)
            return number; // out of range: the full reader keeps what its parser made of it
    }
    if (std::isfinite(number.realValue))
        number.kind = Number::real;
    return number;
}

// The text of a string that starts at `quoted` (after its opening quote), as it stands in the
// reply; nullopt when it holds an escape and must be unescaped. simdjson's first stage, run on
// the row (or the text around the rows), has checked its UTF-8, its control characters and where
// each string ends.
std::optional<std::string_view> plainText(const char* quoted)
{
    // The loop has no bound of its own: it relies on the closing quote that the first stage has
    // found, so it may be given only strings of a text already indexed. Stopping at the first
    // backslash also keeps an escaped quote from being taken for the end.
    const char* end = quoted;
    for (; *end != '"'; ++end) {
        if (*end == '\\')
            return std::nullopt;
    }
    return std::string_view(quoted, static_cast<std::size_t>(end - quoted));
}

// The position in each of these four tables is what the readers below switch on: 2 is the country
// in netKeys, 1 is spot in priceKeys, and coinKeys runs parallel to the targets array in
// readPrice. Reordering a table without its reader would put values into the wrong fields.
constexpr std::array<std::string_view, 3> netKeys { "up", "down", "cc" };
constexpr std::array<std::string_view, 2> priceKeys { "on_demand", "spot" };
constexpr std::array<std::string_view, 3> coinKeys { "MEXAL-Blockchain", "bitcoin",
    "USD-Blockchain" };
constexpr std::array<std::string_view, 2> ratingKeys { "avg", "cnt" };

// Marks each known key of one object as seen; a second sighting makes the row unusual (the
// last value would count).
class SeenKeys {
public:
    bool firstTime(std::size_t i)
    {
        // One bit per position in the key table, so a table may have at most 32 keys; the longest,
        // kRowKeys, has 14.
        const std::uint32_t bit = 1U << i;
        const bool first = (_seen & bit) == 0;
        _seen |= bit;
        return first;
    }

private:
    std::uint32_t _seen = 0;
};

// A value read by Boost.JSON into `arena`: it must read as a whole value within `depth` levels,
// or the reply is malformed.
bj::value parseText(std::string_view text, int depth, bj::monotonic_resource& arena)
{
    bj::error_code error;
    // The nodes are allocated in the arena through a plain pointer that does not keep it alive, so
    // the value must not outlive the arena.
    bj::value value
        = json::parseExact(text, error, bj::storage_ptr(&arena), static_cast<std::size_t>(depth));
    if (error)
        throw NeedsFullRead();
    return value;
}

// The JSON text of a value the reader does not walk; Boost.JSON checks it.
std::string_view rawText(od::value& value, od::json_type type)
{
    // Taking the raw text of an object or array also moves the document past it, so the caller's
    // loop goes on with the next member.
    if (type == od::json_type::object)
        return valueOrThrow(valueOrThrow(value.get_object()).raw_json());
    if (type == od::json_type::array)
        return valueOrThrow(valueOrThrow(value.get_array()).raw_json());
    // A scalar's token reaches up to the next token and may carry blanks at its end, which do no
    // harm inside the JSON text it is copied into.
    return value.raw_json_token();
}

// Reads the reply around its rows (each written as "{}") and finds where each row is.
class EnvelopeReader {
public:
    EnvelopeReader(od::document& document, bj::monotonic_resource& arena)
        : _document(document)
        , _arena(arena)
    {
    }

    // The reply without its rows, as the full reader's document.
    bj::value read()
    {
        // Writes the reply anew as text, member by member, with the list emptied, and lets
        // Boost.JSON parse that. For {"status":"ok","all_servers":[{},{}]} the text is
        // {"status":"ok","all_servers":[]}, while the places of the two objects go to _rows.
        od::object root = valueOrThrow(_document.get_object());
        std::string envelope = "{";
        for (auto member : root) {
            od::field field = valueOrThrow(std::move(member));
            const std::string_view key = valueOrThrow(field.unescaped_key());
            // Only the opening brace is there before the first member, so a longer text means that
            // a comma is due.
            if (envelope.size() > 1)
                envelope += ',';
            // The key was unescaped for the comparison with the list's key, so it has to be
            // escaped again: a quote inside it would otherwise end the string early.
            envelope += bj::serialize(bj::string_view(key.data(), key.size()));
            envelope += ':';
            od::value value = field.value();
            const od::json_type type = valueOrThrow(value.type());
            // Only an array is taken out. A null or an object under the same key is copied as it
            // stands, so the document still shows which it was, a difference that takeServers
            // depends on.
            if (key == marketplace_fast::listKey && type == od::json_type::array) {
                _rows.clear(); // a repeated key: the last list counts
                findRows(valueOrThrow(value.get_array()));
                envelope += "[]";
            } else {
                envelope += rawText(value, type);
            }
        }
        envelope += '}';
        const char* trailing = nullptr;
        // After the root has been read to its end there should be no current location any more.
        // Success means that more text follows the object, which a JSON reply may not have.
        if (_document.current_location().get(trailing) == simdjson::SUCCESS)
            throw NeedsFullRead();
        return parseText(envelope, maxDepth, _arena);
    }

    // The text of each object in the list, in order.
    const std::vector<std::string_view>& rows() const { return _rows; }

private:
    void findRows(od::array rows)
    {
        for (auto entry : rows) {
            od::value value = valueOrThrow(entry);
            const od::json_type type = valueOrThrow(value.type());
            // The view points into the text being read rather than into a copy; readSkeleton
            // compares these addresses with the placeholders it was given.
            if (type == od::json_type::object)
                _rows.push_back(valueOrThrow(valueOrThrow(value.get_object()).raw_json()));
            else // passed over, but it must be well-formed
                parseText(rawText(value, type), maxDepth - rowDepth + 1, _arena);
        }
    }

    od::document& _document;
    bj::monotonic_resource& _arena;
    // Views into the text behind the document, good only as long as that text stays in place.
    std::vector<std::string_view> _rows;
};

// Reads rows in place, each as a document of its own: the reply goes on after a row's end, so
// simdjson's reading ahead stays within it.
class ServerRowReader {
    using Entry = MarketplaceServer::ReadCache::Entry;

public:
    // The cache is the builder's own, so the entries that the facts point to come from the same
    // cache the builder works with when addRead gets them.
    ServerRowReader(od::parser& parser, MarketplaceServer::ListBuilder& builder,
        bj::monotonic_resource& arena, const MarketplaceServer::Memo* memo)
        : _parser(parser)
        , _builder(builder)
        , _cache(builder.cache())
        , _arena(arena)
        , _memo(memo)
    {
    }

    // `row` is an object's text, with readable bytes up to `readable`.
    void read(std::string_view row, const char* readable)
    {
        // Kept in a member because readRow passes it on to addRead once the row has been walked.
        _row = MarketplaceServer::rowText(row);
        if (_memo) {
            // A row that the last list already had is not parsed at all: its server is taken over
            // from the memo.
            if (std::optional<MarketplaceServer> same = _memo->find(_row)) {
                _builder.addSame(*same, _row);
                return;
            }
        }
        // Counts the readable bytes from the row's start, not from its end. simdjson needs its
        // padding within them after the row and refuses to start otherwise, which ends the fast
        // reading.
        const auto room = static_cast<std::size_t>(readable - row.data());
        if (_parser.iterate(row.data(), row.size(), room).get(_document) != simdjson::SUCCESS)
            throw NeedsFullRead();
        od::object object = valueOrThrow(_document.get_object());
        const bool read = readRow(object);
        const char* trailing = nullptr;
        // The location is asked only after a complete walk: when readRow gives up midway, the
        // document still stands inside the row, and a remaining location would say nothing about
        // text after it.
        if (read && _document.current_location().get(trailing) == simdjson::SUCCESS)
            throw NeedsFullRead();
        // An unusual row costs only its own second reading by Boost.JSON, and the rest of the list
        // stays fast. If it turns out to be malformed, parseText throws and the whole reply goes
        // to the full reader.
        if (!read) {
            // Parsed alone, the row's object is level 1, while in the reply it is level 3. The
            // limit is lowered to match: if maxDepth were 10, a row could use levels 3 to 10,
            // which is 8 levels.
            bj::value parsed = parseText(row, maxDepth - rowDepth + 1, _arena);
            _builder.add(std::move(parsed.get_object()));
        }
    }

private:
    // The text from `start` to the current place in the reply.
    std::string_view textFrom(const char* start)
    {
        // Correct only right after a value has been walked to its end, when the current place is
        // the token that follows. The text can therefore include blanks after the value. The row's
        // closing brace guarantees that there is such a token.
        const char* end = valueOrThrow(_document.current_location());
        return std::string_view(start, static_cast<std::size_t>(end - start));
    }

    // A fail makes the row unusual; a malformed value is no step at all but throws.
    enum class MemberStep { read, skip, fail };
    struct KnownMember {
        std::size_t index = 0;
        od::value value;
        od::json_type type {};
    };

    // Reads one member of an object at `depth`: a known key seen for the first time is read, any
    // other key is checked and skipped, and a repeated key fails.
    template <std::size_t N>
    MemberStep readMember(simdjson::simdjson_result<od::field> member,
        const std::array<std::string_view, N>& keys, int depth, SeenKeys& seen, KnownMember& out)
    {
        od::field field = valueOrThrow(std::move(member));
        // An escaped key is left to the full reader of the row.
        const std::optional<std::string_view> key = plainText(field.key().raw());
        if (!key)
            return MemberStep::fail;
        out.value = field.value();
        out.type = valueOrThrow(out.value.type());
        // An empty key matches nothing: the sizes differ before keyIndex looks at a first letter.
        out.index = keyIndex(*key, keys);
        // The value of an unknown key is walked as well, because simdjson would pass over it
        // without checking its scalars: a member such as "x": 01 has to be found malformed here,
        // as in a full parse. It lies one level below the object, hence depth + 1.
        if (out.index == N)
            return check(out.value, depth + 1) ? MemberStep::skip : MemberStep::fail;
        // A repeat is refused before its value is read, so no field is overwritten with a second
        // value.
        return seen.firstTime(out.index) ? MemberStep::read : MemberStep::fail;
    }

    // Calls `read(index, value, type)` for each member of `object` at `depth` with a known key
    // seen for the first time; other keys are checked and skipped. False when a key repeats,
    // another member is unusual, or `read` answers false.
    template <std::size_t N, typename Read>
    bool readMembers(
        od::object object, const std::array<std::string_view, N>& keys, int depth, Read&& read)
    {
        // Belongs to this one object, so the same key may appear again in a nested object, which
        // has a call of its own.
        SeenKeys seen;
        for (auto member : object) {
            KnownMember known;
            const MemberStep step = readMember(std::move(member), keys, depth, seen, known);
            if (step == MemberStep::fail)
                return false;
            if (step == MemberStep::skip)
                continue;
            // Stopping here leaves the document in the middle of the object. Callers must pass the
            // false on without reading further from it.
            if (!read(known.index, known.value, known.type))
                return false;
        }
        return true;
    }

    // Walks any value to check it; false when it is unusual.
    bool check(od::value& value, int depth)
    {
        switch (valueOrThrow(value.type())) {
        case od::json_type::object: {
            // The limit also bounds the recursion, so deeply nested input cannot exhaust the
            // stack; the depth is that of the container itself, counted from the reply's root.
            if (depth > maxDepth)
                return false;
            for (auto member : valueOrThrow(value.get_object())) {
                od::field field = valueOrThrow(std::move(member));
                if (!plainText(field.key().raw()))
                    return false;
                od::value inner = field.value();
                if (!check(inner, depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::array: {
            if (depth > maxDepth)
                return false;
            for (auto item : valueOrThrow(value.get_array())) {
                od::value inner = valueOrThrow(item);
                if (!check(inner, depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::string:
            // Without a backslash the first stage has already checked all there is. With one,
            // get_string is called only for its verdict on the escapes, and its text is dropped.
            if (!plainText(value.raw_json_token().data() + 1))
                valueOrThrow(value.get_string());
            return true;
        case od::json_type::number:
            // Malformed text such as "1." throws inside readNumber, while a well-formed but
            // unusual number only answers false.
            return readNumber(value.raw_json_token()).kind != Number::unusual;
        case od::json_type::boolean:
            // The type is judged by the first character alone, so "trux" also counts as boolean
            // until its value is asked for. The same holds for null below.
            valueOrThrow(value.get_bool());
            return true;
        case od::json_type::null:
            if (!valueOrThrow(value.is_null()))
                throw NeedsFullRead();
            return true;
        }
        // Reached only for a type that has no case above; the row is then left to Boost.JSON.
        return false;
    }

    // Null, which a row's reader takes as absent.
    static bool isNull(od::value& value, od::json_type type)
    {
        if (type != od::json_type::null)
            return false;
        if (!valueOrThrow(value.is_null()))
            throw NeedsFullRead();
        return true;
    }

    std::optional<Number> number(od::value& value, od::json_type type)
    {
        // A wrong type and an unusual number get the same empty answer, since both lead to the
        // second reading of the row; only malformed text throws.
        if (type != od::json_type::number)
            return std::nullopt;
        const Number read = readNumber(value.raw_json_token());
        if (read.kind == Number::unusual)
            return std::nullopt;
        return read;
    }

    std::optional<qint64> integer(od::value& value, od::json_type type)
    {
        const std::optional<Number> read = number(value, type);
        // Goes by the way the number is written: 5 is an integer, while 5.0 and 5e0 are real and
        // leave the row to Boost.JSON.
        if (!read || read->kind != Number::integer)
            return std::nullopt;
        return read->integerValue;
    }

    // A number truncated toward zero as the row reader does (0 when it does not fit).
    std::optional<qint64> truncated(od::value& value, od::json_type type)
    {
        const std::optional<Number> read = number(value, type);
        if (!read)
            return std::nullopt;
        if (read->kind == Number::integer)
            return read->integerValue;
        // 3.9 becomes 3 and -3.9 becomes -3, while 1e300 does not fit and becomes 0.
        return json::truncated(read->realValue).value_or(0);
    }

    std::optional<std::string_view> text(od::value& value, od::json_type type)
    {
        if (type != od::json_type::string)
            return std::nullopt;
        // A plain text is a view into the reply, an escaped one a view into the parser's own
        // buffer, which the next row reuses. Either must be taken over before the next row is
        // started.
        if (const std::optional<std::string_view> plain
            = plainText(value.raw_json_token().data() + 1))
            return plain;
        return valueOrThrow(value.get_string());
    }

    // A text as it is, a number in its plain form (as json::textForm gives them).
    std::optional<QString> textForm(od::value& value, od::json_type type)
    {
        if (const std::optional<std::string_view> read = text(value, type))
            return textEntry(*read)->text();
        const std::optional<Number> read = number(value, type);
        if (!read)
            return std::nullopt;
        // A list repeats a few versions written as numbers: each is formatted once.
        const std::string_view token = value.raw_json_token();
        // Keyed by the token as written and kept across rows. Thus 12.4 and 12.40, or the same
        // number followed by a blank, are formatted separately, which costs a little time but
        // gives each its right text.
        auto found = _numberTexts.find(std::string(token));
        if (found == _numberTexts.end()) {
            const QString text = read->kind == Number::integer ? QString::number(read->integerValue)
                                                               : json::plainNumber(read->realValue);
            found = _numberTexts.emplace(std::string(token), text).first;
        }
        return found->second;
    }

    Entry* textEntry(std::string_view text)
    {
        // The pointer goes into the row's facts, so it has to stay good until addRead has used
        // them.
        return &_cache.text(bj::string_view(text.data(), text.size()));
    }

    // Collects everything first and calls the builder only at the very end, so a false answer
    // leaves no half-read server behind and the caller can add the same row from Boost.JSON's
    // reading.
    bool readRow(od::object& row)
    {
        // One object serves all rows. It must be cleared first, because a row that was given up
        // midway leaves its values in it.
        MarketplaceServer::RowFacts& facts = _facts;
        facts.clear();
        MarketplaceServer::Fields fields;
        MarketplaceServer::MapTexts maps;
        // Presence is tracked apart from the values, since an id or owner of 0 would look the same
        // as a missing one.
        bool hasId = false;
        bool hasOwner = false;
        const bool walked = readMembers(
            row, kRowKeys, rowDepth, [&](std::size_t index, od::value& value, od::json_type type) {
                // A null leaves a field at its default, but a null id or owner makes the row
                // unusual, just as a missing one does.
                if (isNull(value, type))
                    return index != Id && index != Owner;
                switch (index) {
                case Id:
                case Owner: {
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    (index == Id ? fields.id : fields.owner) = *read;
                    (index == Id ? hasId : hasOwner) = true;
                    break;
                }
                case Rented:
                case Oc: {
                    if (type != od::json_type::boolean)
                        return false;
                    const bool read = valueOrThrow(value.get_bool());
                    if (index == Rented)
                        fields.rented = read;
                    else
                        fields.oc = read;
                    break;
                }
                case Specs:
                case Price: {
                    if (type != od::json_type::object)
                        return false;
                    // The start has to be taken before the object is opened, because the document
                    // then moves on; textFrom later closes the span once the object has been
                    // walked.
                    const char* start = value.raw_json_token().data();
                    od::object object = valueOrThrow(value.get_object());
                    const bool read
                        = index == Specs ? readSpecs(object, facts) : readPrice(object, facts);
                    if (!read)
                        return false;
                    (index == Specs ? maps.specs : maps.price) = textFrom(start);
                    break;
                }
                case Mrl: {
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    fields.mrl = *read;
                    break;
                }
                case AllowedCoins: {
                    if (type != od::json_type::array)
                        return false;
                    _coins.clear();
                    for (auto item : valueOrThrow(value.get_array())) {
                        od::value coin = valueOrThrow(item);
                        const std::optional<std::string_view> read
                            = text(coin, valueOrThrow(coin.type()));
                        if (!read)
                            return false;
                        _coins.push_back(*read);
                    }
                    // The views in _coins may lie in the parser's buffer, so the list is made at
                    // once, within the same row. An empty array also comes here, as an empty list.
                    fields.allowedCoins = _cache.coinList(_coins);
                    break;
                }
                case Rating:
                    if (type != od::json_type::object
                        || !readRating(valueOrThrow(value.get_object()), fields))
                        return false;
                    break;
                case Reliability: {
                    const std::optional<Number> read = number(value, type);
                    if (!read)
                        return false;
                    fields.reliability = read->asDouble();
                    break;
                }
                case CudaVersion:
                case Autoprice:
                case MarketType: {
                    const std::optional<QString> stored = textForm(value, type);
                    if (!stored)
                        return false;
                    (index == CudaVersion        ? fields.cudaVersion
                            : index == Autoprice ? fields.autoprice
                                                 : fields.marketType)
                        = *stored;
                    break;
                }
                case GpuArray: {
                    if (type != od::json_type::array)
                        return false;
                    const char* start = value.raw_json_token().data();
                    // Set before the entries are read, so an empty array differs from a missing or
                    // null one.
                    facts.hasGpuArray = true;
                    std::string_view previous;
                    Entry* entry = nullptr;
                    for (auto item : valueOrThrow(value.get_array())) {
                        od::value gpu = valueOrThrow(item);
                        const std::optional<std::string_view> read
                            = text(gpu, valueOrThrow(gpu.type()));
                        if (!read)
                            return false;
                        // The entries of one server nearly always repeat one name.
                        if (!entry || *read != previous)
                            entry = textEntry(*read);
                        previous = *read;
                        facts.gpus.push_back({ entry, true });
                    }
                    maps.gpuArray = textFrom(start);
                    break;
                }
                // Each RowKey has its case above. A key added to the table without one would send
                // every row with a value for it through the slower second reading.
                default:
                    return false;
                }
                return true;
            });
        // A row without an id or owner is not rejected here; it goes to the builder through
        // Boost.JSON's reading, so one place decides about it.
        if (!walked || !hasId || !hasOwner)
            return false;
        _builder.addRead(std::move(fields), facts, maps, _row);
        return true;
    }

    bool readSpecs(od::object specs, MarketplaceServer::RowFacts& facts)
    {
        constexpr int depth = rowDepth + 1;
        return readMembers(
            specs, kSpecKeys, depth, [&](std::size_t index, od::value& value, od::json_type type) {
                // A null spec keeps what clear() left in the facts, as if the key were missing.
                if (isNull(value, type))
                    return true;
                switch (index) {
                case Gpu:
                case Cpu:
                case Disk: {
                    const std::optional<std::string_view> read = text(value, type);
                    if (!read)
                        return false;
                    (index == Gpu          ? facts.gpu
                            : index == Cpu ? facts.cpu
                                           : facts.disk)
                        = textEntry(*read);
                    break;
                }
                case Cpus: {
                    // The count may come as a text or as an integer, and both end up as a text
                    // entry: 16 and "16" give the same one.
                    if (const std::optional<std::string_view> read = text(value, type)) {
                        facts.cpus = textEntry(*read);
                        break;
                    }
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    // An integer from readNumber has at most 15 digits and a sign, so to_chars has
                    // room enough and its error needs no check. It writes no terminator; the
                    // length comes from the end pointer.
                    char digits[24];
                    const auto written = std::to_chars(digits, digits + sizeof digits, *read);
                    facts.cpus = textEntry(std::string_view(digits, written.ptr - digits));
                    break;
                }
                case GpuRam:
                case DiskSpeed:
                case PcieRev:
                case PcieWidth: {
                    // Fractions are accepted and cut off, so 4 and 4.0 both give 4; a text in one
                    // of these places leaves the row to Boost.JSON.
                    const std::optional<qint64> read = truncated(value, type);
                    if (!read)
                        return false;
                    (index == GpuRam             ? facts.gpuRam
                            : index == DiskSpeed ? facts.diskSpeed
                            : index == PcieRev   ? facts.pcieVersion
                                                 : facts.pcieWidth)
                        = *read;
                    break;
                }
                case Ram: {
                    const std::optional<Number> read = number(value, type);
                    if (!read)
                        return false;
                    facts.ram = read->asDouble();
                    break;
                }
                case Net:
                    if (type != od::json_type::object
                        || !readNet(valueOrThrow(value.get_object()), facts))
                        return false;
                    break;
                case PowerLimits: {
                    if (type != od::json_type::array)
                        return false;
                    qint64 sum = 0;
                    // Once the sum has hit a limit it stays there. Without the flag a later limit
                    // of the other sign would pull it back to a number that is no sum of anything.
                    // The remaining entries are still read, so a wrong type among them is noticed.
                    bool saturated = false;
                    for (auto item : valueOrThrow(value.get_array())) {
                        od::value limit = valueOrThrow(item);
                        const std::optional<qint64> watts
                            = truncated(limit, valueOrThrow(limit.type()));
                        if (!watts)
                            return false;
                        // The builtin stores the wrapped result even when it overflows, so the sum
                        // is replaced at once. An overflow needs two operands of the same sign, so
                        // the sign of this entry tells which end of the range was passed.
                        if (!saturated && __builtin_add_overflow(sum, *watts, &sum)) {
                            sum = *watts > 0 ? std::numeric_limits<qint64>::max()
                                             : std::numeric_limits<qint64>::min();
                            saturated = true;
                        }
                    }
                    // An empty array gives 0; 300, 300 and 250.9 give 850, because each entry is
                    // truncated before it is added.
                    facts.powerWatts = sum;
                    break;
                }
                default:
                    return false;
                }
                return true;
            });
    }

    bool readNet(od::object net, MarketplaceServer::RowFacts& facts)
    {
        // Set before the members are walked, so an empty object counts as present. A null never
        // gets here, since readSpecs returns first.
        facts.hasNet = true;
        return readMembers(net, netKeys, rowDepth + 2,
            [&](std::size_t index, od::value& value, od::json_type type) {
                if (isNull(value, type))
                    return true;
                if (index == 2) {
                    const std::optional<std::string_view> read = text(value, type);
                    if (!read)
                        return false;
                    facts.country = textEntry(*read);
                    return true;
                }
                const std::optional<Number> read = number(value, type);
                if (!read)
                    return false;
                (index == 0 ? facts.netUp : facts.netDown) = read->asDouble();
                return true;
            });
    }

    bool readPrice(od::object price, MarketplaceServer::RowFacts& facts)
    {
        constexpr int depth = rowDepth + 1;
        return readMembers(
            price, priceKeys, depth, [&](std::size_t index, od::value& value, od::json_type type) {
                // Unlike most members, a null on_demand or spot is not taken as absent here: it
                // makes the row unusual.
                if (type != od::json_type::object)
                    return false;
                // Indexed by the position in coinKeys, so the order must be the same: for
                // on_demand, an amount under "bitcoin" is coin 1 and goes to onDemandBtc.
                double* targets[3]
                    = { &facts.onDemandMexal, &facts.onDemandBtc, &facts.onDemandUsd };
                if (index == 1) {
                    targets[0] = &facts.spotMexal;
                    // There is no field for a spot price in this coin. The amount is still read as
                    // a number, so that a wrong type or malformed text is noticed, and then
                    // dropped.
                    targets[1] = nullptr;
                    targets[2] = &facts.spotUsd;
                }
                return readMembers(valueOrThrow(value.get_object()), coinKeys, depth + 1,
                    [&](std::size_t coin, od::value& amount, od::json_type amountType) {
                        if (isNull(amount, amountType))
                            return true;
                        const std::optional<Number> read = number(amount, amountType);
                        if (!read)
                            return false;
                        // A price that is no figure counts as none, as in the full reader.
                        if (targets[coin])
                            *targets[coin] = money::figureOf(read->asDouble()).value_or(0);
                        return true;
                    });
            });
    }

    bool readRating(od::object rating, MarketplaceServer::Fields& fields)
    {
        return readMembers(rating, ratingKeys, rowDepth + 1,
            [&](std::size_t index, od::value& value, od::json_type type) {
                if (isNull(value, type))
                    return true;
                if (index == 0) {
                    const std::optional<Number> read = number(value, type);
                    if (!read)
                        return false;
                    fields.ratingAvg = read->asDouble();
                } else {
                    // The count must be written as an integer, while the average above may be
                    // either kind: a count of 12.0 sends the row to Boost.JSON.
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    fields.ratingCount = *read;
                }
                return true;
            });
    }

    od::parser& _parser;
    // A member rather than a local of read(), because textFrom asks it for the current place. Each
    // row's iterate replaces it.
    od::document _document;
    MarketplaceServer::ListBuilder& _builder;
    MarketplaceServer::ReadCache& _cache;
    bj::monotonic_resource& _arena;
    // May be null, which turns off the search for unchanged rows. It is not owned, so the caller
    // keeps it alive for as long as rows are read.
    const MarketplaceServer::Memo* _memo;
    MarketplaceServer::RowText _row;
    MarketplaceServer::RowFacts _facts;
    // Kept between rows only for its storage; it is cleared before each use.
    std::vector<std::string_view> _coins;
    std::unordered_map<std::string, QString> _numberTexts;
};

} // namespace

namespace marketplace_fast {

// Keeps simdjson's types out of the class that the header declares.
class RowReader::Impl {
public:
    Impl(MarketplaceServer::ListBuilder& builder, bj::monotonic_resource& arena,
        const MarketplaceServer::Memo* memo)
        : reader(parser, builder, arena, memo)
    {
    }

    // Declared before the reader, which holds a reference to it: it is built first and destroyed
    // last.
    od::parser parser; // sized to the longest row
    ServerRowReader reader;
};

RowReader::RowReader(MarketplaceServer::ListBuilder& builder, bj::monotonic_resource& arena,
    const MarketplaceServer::Memo* memo)
    : _impl(std::make_unique<Impl>(builder, arena, memo))
{
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
RowReader::~RowReader() = default;

void RowReader::read(std::string_view row, const char* readable)
{
    // NeedsFullRead passes through to the caller. Rows read before it are in the builder by then,
    // so that builder's list is not a complete result.
    _impl->reader.read(row, readable);
}

// Checks a guess about where the rows are: the skeleton is the reply with "{}" in place of each
// row, and the placeholders are the offsets of these. The answer is the document without rows, its
// nodes in the arena, or nullopt when the reply has to be read in full.
std::optional<bj::value> readSkeleton(const std::string& skeleton,
    const std::vector<std::size_t>& placeholders, bj::monotonic_resource& arena)
{
    try {
        od::parser parser;
        od::document document;
        // The string's capacity is what simdjson may read, so it has to exceed the size by the
        // padding; without that room iterate fails and the answer is nullopt.
        if (parser.iterate(skeleton.data(), skeleton.size(), skeleton.capacity()).get(document)
            != simdjson::SUCCESS)
            return std::nullopt;
        EnvelopeReader envelope(document, arena);
        bj::value rest = envelope.read();
        const std::vector<std::string_view>& found = envelope.rows();
        // Equal counts are not enough, as a pair of braces may belong to another member. Each
        // object found in the list must start exactly at its placeholder: in
        // {"all_servers":[{},{}]} these are the offsets 16 and 19.
        if (found.size() != placeholders.size())
            return std::nullopt;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].data() != skeleton.data() + placeholders[i])
                return std::nullopt;
        }
        return rest;
    } catch (const NeedsFullRead&) {
        // Only this exception becomes an empty answer; others, such as a failed allocation, go on
        // to the caller.
        return std::nullopt;
    }
}

} // namespace marketplace_fast
