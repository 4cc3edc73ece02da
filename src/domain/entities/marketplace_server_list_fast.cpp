// The fast reader of the server list.
#include "domain/entities/marketplace_server_list.h"

#include "core/utils/money_amount.h"
#include "domain/entities/marketplace_server_blocks.h"
#include "domain/entities/marketplace_server_keys.h"
#include "domain/entities/marketplace_server_read_cache.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "platform/json_row_split.h"
#include "platform/kept_blocks.h"

#include <boost/json/basic_parser_impl.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bj = boost::json;
using marketplace_memory::SystemBlocks;

namespace {

using namespace marketplace_keys;

// A scan finds the rows of the list; simdjson reads each well-formed row straight into a
// server, on several threads, and the reply around the rows on its own. The maps (specs, price,
// the GPU list) are only checked and kept as text, read into maps when first asked for.
// Whatever it is unsure of goes to Boost.JSON, so that results and failures stay those of the
// full reader: a row it does not take as it is (a duplicate key, a field of an unexpected kind,
// a long integer, a number out of the double's range) is read from its own text by Boost.JSON;
// anything that may be malformed sends the whole reply there. Both read every fraction
// correctly rounded.

namespace od = simdjson::ondemand;

// The reply needs the full reader: the fast one stops.
struct NeedsFullRead { };

template <typename T> T take(simdjson::simdjson_result<T>&& result)
{
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS)
        throw NeedsFullRead();
    return value;
}

// Boost.JSON nests at most this deep; the root is at depth 1.
constexpr int maxDepth = 32;
constexpr int rowDepth = 3;

// A number read as the full reader reads it: an integer of up to 15 digits, or a double
// correctly rounded (a price goes back to the service as sent). Anything else is unusual.
struct Number {
    enum Kind { integer, real, unusual } kind = unusual;
    qint64 integerValue = 0;
    double realValue = 0;
    double asDouble() const
    {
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
    if (p == end || !isDigit(*p))
        throw NeedsFullRead();
    std::uint64_t mantissa = 0;
    int digits = 0;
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
        for (; p < end && isDigit(*p); ++p, ++exponentDigits)
            exponent = exponentDigits < 6 ? exponent * 10 + (*p - '0') : exponent;
    }
    const char* const numberEnd = p;
    for (; p < end; ++p) {
        if (!isBlank(*p))
            throw NeedsFullRead();
    }
    Number number;
    if (!real) {
        if (digits <= 15) {
            number.kind = Number::integer;
            number.integerValue
                = negative ? -static_cast<qint64>(mantissa) : static_cast<qint64>(mantissa);
        }
        return number;
    }
    const int scale = (negativeExponent ? -exponent : exponent) - fraction;
    if (digits <= 15 && exponentDigits <= 4 && scale >= -22 && scale <= 22) {
        // The mantissa and the power of ten are both exact: one rounding.
        number.realValue
            = bj::detail::dec_to_float(mantissa, static_cast<std::int32_t>(scale), negative);
    } else {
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
    const char* end = quoted;
    for (; *end != '"'; ++end) {
        if (*end == '\\')
            return std::nullopt;
    }
    return std::string_view(quoted, static_cast<std::size_t>(end - quoted));
}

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
    bj::value value
        = json::parseExact(text, error, bj::storage_ptr(&arena), static_cast<std::size_t>(depth));
    if (error)
        throw NeedsFullRead();
    return value;
}

// The JSON text of a value the reader does not walk; Boost.JSON checks it.
std::string_view rawText(od::value& value, od::json_type type)
{
    if (type == od::json_type::object)
        return take(take(value.get_object()).raw_json());
    if (type == od::json_type::array)
        return take(take(value.get_array()).raw_json());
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
        od::object root = take(_document.get_object());
        std::string envelope = "{";
        for (auto member : root) {
            od::field field = take(std::move(member));
            const std::string_view key = take(field.unescaped_key());
            if (envelope.size() > 1)
                envelope += ',';
            envelope += bj::serialize(bj::string_view(key.data(), key.size()));
            envelope += ':';
            od::value value = field.value();
            const od::json_type type = take(value.type());
            if (key == "all_servers" && type == od::json_type::array) {
                _rows.clear(); // a repeated key: the last list counts
                findRows(take(value.get_array()));
                envelope += "[]";
            } else {
                envelope += rawText(value, type);
            }
        }
        envelope += '}';
        const char* trailing = nullptr;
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
            od::value value = take(std::move(entry));
            const od::json_type type = take(value.type());
            if (type == od::json_type::object)
                _rows.push_back(take(take(value.get_object()).raw_json()));
            else // passed over, but it must be well-formed
                parseText(rawText(value, type), maxDepth - rowDepth + 1, _arena);
        }
    }

    od::document& _document;
    bj::monotonic_resource& _arena;
    std::vector<std::string_view> _rows;
};

// Reads rows in place, each as a document of its own: the reply goes on after a row's end, so
// simdjson's reading ahead stays within it.
class RowReader {
    using Entry = MarketplaceServer::ReadCache::Entry;

public:
    RowReader(od::parser& parser, MarketplaceServer::ListBuilder& builder,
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
        _row = MarketplaceServer::rowText(row);
        if (_memo) {
            if (std::optional<MarketplaceServer> same = _memo->find(_row)) {
                _builder.addSame(*same, _row);
                return;
            }
        }
        const auto room = static_cast<std::size_t>(readable - row.data());
        if (_parser.iterate(row.data(), row.size(), room).get(_document) != simdjson::SUCCESS)
            throw NeedsFullRead();
        od::object object = take(_document.get_object());
        const bool read = readRow(object);
        const char* trailing = nullptr;
        if (read && _document.current_location().get(trailing) == simdjson::SUCCESS)
            throw NeedsFullRead();
        if (!read) {
            bj::value parsed = parseText(row, maxDepth - rowDepth + 1, _arena);
            _builder.add(std::move(parsed.get_object()));
        }
    }

private:
    // The text from `start` to the current place in the reply.
    std::string_view textFrom(const char* start)
    {
        const char* end = take(_document.current_location());
        return std::string_view(start, static_cast<std::size_t>(end - start));
    }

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
        od::field field = take(std::move(member));
        // An escaped key is left to the full reader of the row.
        const std::optional<std::string_view> key = plainText(field.key().raw());
        if (!key)
            return MemberStep::fail;
        out.value = field.value();
        out.type = take(out.value.type());
        out.index = keyIndex(*key, keys);
        if (out.index == N)
            return check(out.value, depth + 1) ? MemberStep::skip : MemberStep::fail;
        return seen.firstTime(out.index) ? MemberStep::read : MemberStep::fail;
    }

    // Calls `read(index, value, type)` for each member of `object` at `depth` with a known key
    // seen for the first time; other keys are checked and skipped. False when a key repeats,
    // another member is unusual, or `read` answers false.
    template <std::size_t N, typename Read>
    bool readMembers(
        od::object object, const std::array<std::string_view, N>& keys, int depth, Read&& read)
    {
        SeenKeys seen;
        for (auto member : object) {
            KnownMember known;
            const MemberStep step = readMember(std::move(member), keys, depth, seen, known);
            if (step == MemberStep::fail)
                return false;
            if (step == MemberStep::skip)
                continue;
            if (!read(known.index, known.value, known.type))
                return false;
        }
        return true;
    }

    // Walks any value to check it; false when it is unusual.
    bool check(od::value& value, int depth)
    {
        switch (take(value.type())) {
        case od::json_type::object: {
            if (depth > maxDepth)
                return false;
            for (auto member : take(value.get_object())) {
                od::field field = take(std::move(member));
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
            for (auto item : take(value.get_array())) {
                od::value inner = take(std::move(item));
                if (!check(inner, depth + 1))
                    return false;
            }
            return true;
        }
        case od::json_type::string:
            if (!plainText(value.raw_json_token().data() + 1))
                take(value.get_string());
            return true;
        case od::json_type::number:
            return readNumber(value.raw_json_token()).kind != Number::unusual;
        case od::json_type::boolean:
            take(value.get_bool());
            return true;
        case od::json_type::null:
            if (!take(value.is_null()))
                throw NeedsFullRead();
            return true;
        }
        return false;
    }

    // Null, which a row's reader takes as absent.
    static bool isNull(od::value& value, od::json_type type)
    {
        if (type != od::json_type::null)
            return false;
        if (!take(value.is_null()))
            throw NeedsFullRead();
        return true;
    }

    std::optional<Number> number(od::value& value, od::json_type type)
    {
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
        return json::truncated(read->realValue).value_or(0);
    }

    std::optional<std::string_view> text(od::value& value, od::json_type type)
    {
        if (type != od::json_type::string)
            return std::nullopt;
        if (const std::optional<std::string_view> plain
            = plainText(value.raw_json_token().data() + 1))
            return plain;
        return take(value.get_string());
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
        return &_cache.text(bj::string_view(text.data(), text.size()));
    }

    bool readRow(od::object& row)
    {
        MarketplaceServer::RowFacts& facts = _facts;
        facts.clear();
        MarketplaceServer::Fields fields;
        MarketplaceServer::MapTexts maps;
        bool hasId = false;
        bool hasOwner = false;
        const bool walked = readMembers(
            row, kRowKeys, rowDepth, [&](std::size_t index, od::value& value, od::json_type type) {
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
                    const bool read = take(value.get_bool());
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
                    const char* start = value.raw_json_token().data();
                    od::object object = take(value.get_object());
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
                    for (auto item : take(value.get_array())) {
                        od::value coin = take(std::move(item));
                        const std::optional<std::string_view> read = text(coin, take(coin.type()));
                        if (!read)
                            return false;
                        _coins.push_back(*read);
                    }
                    fields.allowedCoins = _cache.coinList(_coins);
                    break;
                }
                case Rating:
                    if (type != od::json_type::object
                        || !readRating(take(value.get_object()), fields))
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
                    facts.hasGpuArray = true;
                    std::string_view previous;
                    Entry* entry = nullptr;
                    for (auto item : take(value.get_array())) {
                        od::value gpu = take(std::move(item));
                        const std::optional<std::string_view> read = text(gpu, take(gpu.type()));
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
                default:
                    return false;
                }
                return true;
            });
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
                    if (const std::optional<std::string_view> read = text(value, type)) {
                        facts.cpus = textEntry(*read);
                        break;
                    }
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    char digits[24];
                    const auto written = std::to_chars(digits, digits + sizeof digits, *read);
                    facts.cpus = textEntry(std::string_view(digits, written.ptr - digits));
                    break;
                }
                case GpuRam:
                case DiskSpeed:
                case PcieRev:
                case PcieWidth: {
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
                    if (type != od::json_type::object || !readNet(take(value.get_object()), facts))
                        return false;
                    break;
                case PowerLimits: {
                    if (type != od::json_type::array)
                        return false;
                    qint64 sum = 0;
                    bool saturated = false;
                    for (auto item : take(value.get_array())) {
                        od::value limit = take(std::move(item));
                        const std::optional<qint64> watts = truncated(limit, take(limit.type()));
                        if (!watts)
                            return false;
                        if (!saturated && __builtin_add_overflow(sum, *watts, &sum)) {
                            sum = *watts > 0 ? std::numeric_limits<qint64>::max()
                                             : std::numeric_limits<qint64>::min();
                            saturated = true;
                        }
                    }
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
                if (type != od::json_type::object)
                    return false;
                double* targets[3]
                    = { &facts.onDemandMexal, &facts.onDemandBtc, &facts.onDemandUsd };
                if (index == 1) {
                    targets[0] = &facts.spotMexal;
                    targets[1] = nullptr;
                    targets[2] = &facts.spotUsd;
                }
                return readMembers(take(value.get_object()), coinKeys, depth + 1,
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
                    const std::optional<qint64> read = integer(value, type);
                    if (!read)
                        return false;
                    fields.ratingCount = *read;
                }
                return true;
            });
    }

    od::parser& _parser;
    od::document _document;
    MarketplaceServer::ListBuilder& _builder;
    MarketplaceServer::ReadCache& _cache;
    bj::monotonic_resource& _arena;
    const MarketplaceServer::Memo* _memo;
    MarketplaceServer::RowText _row;
    MarketplaceServer::RowFacts _facts;
    std::vector<std::string_view> _coins;
    std::unordered_map<std::string, QString> _numberTexts;
};

// A long list's rows are read on up to this many threads, one more for each bytesPerReader of
// reply (about 1,000 rows of the service's usual form). A fourth thread took as long and cost a
// refresh ~10 ms more CPU.
constexpr std::size_t maxReaders = 3;
constexpr std::size_t bytesPerReader = 800 * 1000;

// The memory of a reader's servers: their arena, and the reply their texts point into (set
// once the reply is whole).
struct RunMemory {
    explicit RunMemory(std::size_t firstBlock)
        : arena(firstBlock, bj::storage_ptr(&SystemBlocks::instance()))
    {
    }
    std::shared_ptr<const void> reply;
    bj::monotonic_resource arena;
};

// What one reader keeps from its first run on: each row is read in place, with the bytes after
// its end that simdjson reads ahead into.
struct RunReading {
    RunReading(std::size_t firstBlock, const MarketplaceServer::Memo* memo)
        : memory(std::make_shared<RunMemory>(firstBlock))
        , arena(memory, &memory->arena)
        , builder(arena)
        , reader(parser, builder, *arena, memo)
    {
    }

    od::parser parser; // sized to the longest row
    std::shared_ptr<RunMemory> memory;
    std::shared_ptr<bj::monotonic_resource> arena;
    MarketplaceServer::ListBuilder builder;
    RowReader reader;
};

struct ScannedReply {
    bj::value rest;
    MarketplaceServerRows servers;
};

} // namespace

// Reads the reply without a first pass of simdjson over all of it: a scan finds the rows, which
// are read on several threads while it goes on, and the reply around them is read on its own.
// The scan can start while the reply is still arriving.
class MarketplaceServerStream::Read {
public:
    // `text` is where the reply is, or is being written; `expected` is about its size.
    Read(
        const char* text, std::size_t expected, std::shared_ptr<const MarketplaceServer::Memo> memo)
        : _memo(memo && !memo->empty() ? std::move(memo) : nullptr)
        , _firstBlock(expected / JsonRowSplit::readerCount(splitOptions(expected)) + 64 * 1024)
        , _reads(text, splitOptions(expected),
              [this](std::size_t reader) { return readerOfRuns(reader); })
    {
    }

    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    const char* text() const { return _reads.split().text(); }

    // The first `written` bytes of the reply are in; they do not move.
    void scanWritten(std::size_t written) { _reads.split().scanWritten(written); }

    // The reply is whole: `size` bytes, kept alive by `reply`, with readable room after them.
    // nullopt when the scan gave up, or anything it found turns out not to hold.
    std::optional<ScannedReply> finish(
        std::size_t size, const std::shared_ptr<const void>& reply, bj::monotonic_resource& arena)
    {
        JsonRowSplit& split = _reads.split();
        std::optional<ScannedReply> result;
        if (split.scanWhole(size)) {
            result = readSkeleton(arena);
            if (!result)
                split.stop();
        }
        std::vector<MarketplaceServerRows> runs;
        try {
            runs = _reads.readRest();
        } catch (const NeedsFullRead&) {
            return std::nullopt;
        } catch (...) {
            if (!result)
                return std::nullopt;
            throw;
        }
        if (!result)
            return std::nullopt;
        for (const std::shared_ptr<RunMemory>& memory : _memories) {
            if (memory)
                memory->reply = reply;
        }
        std::size_t count = 0;
        for (const MarketplaceServerRows& rows : runs)
            count += rows.servers.size();
        MarketplaceServerRows& all = result->servers;
        all.servers.reserve(count);
        for (MarketplaceServerRows& rows : runs) {
            all.rejectedCount += rows.rejectedCount;
            std::move(rows.servers.begin(), rows.servers.end(), std::back_inserter(all.servers));
        }
        return result;
    }

private:
    static JsonRowSplit::Options splitOptions(std::size_t expected)
    {
        return { .listKey = "all_servers",
            .maxDepth = maxDepth,
            .expected = expected,
            .bytesPerReader = bytesPerReader,
            .maxReaders = maxReaders };
    }

    // Reader `reader`'s reading of its runs, on its own thread.
    JsonRowReads<MarketplaceServerRows>::ReadRun readerOfRuns(std::size_t reader)
    {
        auto reading = std::make_shared<RunReading>(_firstBlock, _memo.get());
        _memories[reader] = reading->memory;
        return [reading](std::span<const std::string_view> rows) {
            for (std::string_view row : rows)
                reading->reader.read(row, row.data() + row.size() + simdjson::SIMDJSON_PADDING);
            return reading->builder.finish();
        };
    }

    // The reply around the rows, each written as "{}"; nullopt unless the rows it finds are the
    // scan's, each in its place.
    std::optional<ScannedReply> readSkeleton(bj::monotonic_resource& arena)
    {
        const std::string& skeleton = _reads.split().skeleton();
        try {
            od::parser parser;
            od::document document;
            if (parser.iterate(skeleton.data(), skeleton.size(), skeleton.capacity()).get(document)
                != simdjson::SUCCESS)
                return std::nullopt;
            EnvelopeReader envelope(document, arena);
            bj::value rest = envelope.read();
            const std::vector<std::string_view>& found = envelope.rows();
            const std::vector<std::size_t>& places = _reads.split().placeholders();
            if (found.size() != places.size())
                return std::nullopt;
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (found[i].data() != skeleton.data() + places[i])
                    return std::nullopt;
            }
            return ScannedReply { std::move(rest), {} };
        } catch (const NeedsFullRead&) {
            return std::nullopt;
        }
    }

    std::shared_ptr<const MarketplaceServer::Memo> _memo;
    std::size_t _firstBlock = 0;
    // Each reader's, once it took a run; read once the readers are done.
    std::array<std::shared_ptr<RunMemory>, maxReaders> _memories;
    JsonRowReads<MarketplaceServerRows> _reads; // last, so that its readers stop first
};

MarketplaceServerStream::MarketplaceServerStream() = default;
MarketplaceServerStream::~MarketplaceServerStream() = default;

void MarketplaceServerStream::received(
    const char* data, std::size_t size, std::size_t capacity) noexcept
{
    try {
        if (_off)
            return;
        if (data && !_read)
            _read = std::make_unique<Read>(data, capacity, _memo);
        if (data && _read->text() == data) {
            _read->scanWritten(size);
            return;
        }
    } catch (...) {
        // No thread to read on: the reply is read when it is whole.
    }
    // The bytes move, or go: what was read of them goes first.
    _read.reset();
    _off = true;
}

std::optional<MarketplaceServerReply> MarketplaceServerReply::parseFast(
    const QByteArray& bytes, MarketplaceServerStream* stream)
{
    // simdjson reads ahead past the end: bytes with room after them (as the HTTP client leaves)
    // are read in place, others from a copy with a zeroed tail. The servers keep them (or the
    // copy) for the texts they read later.
    const auto size = static_cast<std::size_t>(bytes.size());
    const std::size_t padded = size + simdjson::SIMDJSON_PADDING;
    std::shared_ptr<const void> reply;
    const char* text = bytes.constData();
    if (bytes.capacity() - bytes.size() < static_cast<qsizetype>(simdjson::SIMDJSON_PADDING)) {
        std::shared_ptr<char[]> copy(new char[padded]);
        std::memcpy(copy.get(), bytes.constData(), size);
        std::memset(copy.get() + size, 0, padded - size);
        text = copy.get();
        reply = std::move(copy);
    } else {
        // The next refresh may take the block again, once the list that read it goes.
        reply
            = std::shared_ptr<const QByteArray>(new QByteArray(bytes), [](const QByteArray* kept) {
                  kept_blocks::giveBytes(std::move(*const_cast<QByteArray*>(kept)));
                  delete kept;
              });
    }
    auto arena = std::make_shared<bj::monotonic_resource>(
        64 * 1024, bj::storage_ptr(&SystemBlocks::instance()));

    // What was read of these very bytes as they arrived is taken on from where it got to.
    std::unique_ptr<MarketplaceServerStream::Read> read;
    if (stream) {
        if (stream->_read && stream->_read->text() == text)
            read = std::move(stream->_read);
        stream->_read.reset();
        stream->_off = true;
    }
    if (!read)
        read = std::make_unique<MarketplaceServerStream::Read>(
            text, size, stream ? stream->_memo : nullptr);
    std::optional<ScannedReply> scanned = read->finish(size, reply, *arena);
    if (!scanned)
        return std::nullopt;
    return MarketplaceServerReply(
        std::move(arena), std::move(scanned->rest), std::move(scanned->servers));
}
