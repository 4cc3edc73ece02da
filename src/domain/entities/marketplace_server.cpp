/*
 * Turns rows of the marketplace's server list into immutable server values, with what the filters
 * and views need worked out up front. A row goes through readRow, which checks it and collects its
 * fields, then gatherFacts, which reduces its maps to plain facts. Data then takes the maps over,
 * and derive fills in the derived values from the facts and the remaining fields. ListBuilder runs
 * these steps over a whole list with one shared cache, and also accepts rows read elsewhere or
 * copied from an earlier list. Memo finds such earlier servers by the text of their rows.
 */
#include "domain/entities/marketplace_server.h"

#include "core/utils/money_amount.h"
#include "domain/entities/marketplace_server_keys.h"
#include "domain/entities/marketplace_server_read_cache.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "platform/service_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace bj = boost::json;

// Scans the leading ASCII digits, then insists on a lowercase x and white space after them. "2x
// RTX 4090" gives 2, while "RTX 4090", "2x" and "2xRTX" give 1. "0x A" gives 0, so callers that
// divide by the count must raise it themselves.
int parseGpuCount(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    // The length test comes before both index reads: it guarantees a character at i and one after
    // it.
    if (i == 0 || i + 1 >= text.size() || text[i] != u'x' || !text[i + 1].isSpace())
        return 1;
    bool ok = false;
    const int count = text.left(i).toInt(&ok);
    // A run of digits too long for an int fails the conversion and counts as no prefix.
    return ok ? count : 1;
}

namespace {

using namespace marketplace_keys;

using Entry = MarketplaceServer::ReadCache::Entry;

// ASCII only on purpose of the word split in stripGpuVendorWords: an accented letter there ends a
// word just as a space does.
bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_';
}

// Members of one object looked up by a single pass over it. The service's objects are small
// and unindexed, so a lookup per key would compare keys over and over.
template <std::size_t N> struct Members {
    const bj::value* values[N] = {};
    const bj::value* operator[](std::size_t i) const
    {
        // A JSON null reads as a missing member, so callers test one pointer for both cases.
        return values[i] && !values[i]->is_null() ? values[i] : nullptr;
    }
};

// The result points into `object`, so it is valid only while that object stays alive and
// unchanged. Keys outside `keys` get an index of N or more and are passed over.
template <std::size_t N>
Members<N> membersOf(const bj::object& object, const std::array<std::string_view, N>& keys)
{
    Members<N> members;
    for (const auto& member : object) {
        const std::size_t i
            = keyIndex(std::string_view(member.key().data(), member.key().size()), keys);
        if (i < N)
            members.values[i] = &member.value();
    }
    return members;
}

double numberOf(const bj::value* value) { return value ? json::number(*value).value_or(0.0) : 0.0; }

qint64 truncatedOf(const bj::value* value)
{
    return value ? json::truncatedNumber(*value).value_or(0) : 0;
}

// Looks up price[kind][coinKey]. A missing kind, a kind that is not an object and a missing coin
// all end as 0, so a caller cannot tell "no price" from a price of zero.
double priceOf(const bj::object& price, std::string_view kind, std::string_view coinKey)
{
    const bj::value* prices = price.if_contains(bj::string_view(kind.data(), kind.size()));
    if (!prices || !prices->is_object())
        return 0;
    const bj::value* value
        = prices->get_object().if_contains(bj::string_view(coinKey.data(), coinKey.size()));
    // Nonsense (not finite, absurdly large) counts as no price, like a value of the wrong type;
    // a price below zero is kept as sent.
    return money::figureOf(numberOf(value)).value_or(0);
}

// Adds up the entries of the list, so [300, 300] gives 600. Entries that yield no number are
// skipped, and anything but a list gives 0.
qint64 powerOf(const bj::value* limits)
{
    if (!limits || !limits->is_array())
        return 0;
    qint64 sum = 0;
    for (const bj::value& item : limits->get_array()) {
        const auto watts = json::truncatedNumber(item);
        // A sum can overflow only when both terms have the same sign, so the sign of the last term
        // tells which end of the range to stop at. The wrapped value left in `sum` is never used.
        if (watts && __builtin_add_overflow(sum, *watts, &sum))
            return *watts > 0 ? std::numeric_limits<qint64>::max()
                              : std::numeric_limits<qint64>::min();
    }
    return sum;
}

using Facts = MarketplaceServer::RowFacts;

// What the maps of a row read by Boost.JSON give, as the fast reader gathers it.
void gatherFacts(
    const MarketplaceServer::Fields& fields, Facts& facts, MarketplaceServer::ReadCache& cache)
{
    // Must run while `fields` still holds its maps, that is before Data is built from it. The
    // entries stored in `facts` belong to `cache`, which therefore has to outlive their use in
    // derive.
    const Members<SpecKeyCount> specs = membersOf(fields.specs, kSpecKeys);
    auto textEntry = [&cache](const bj::value* value) -> Entry* {
        return value && value->is_string() ? &cache.text(value->get_string()) : nullptr;
    };
    facts.gpu = textEntry(specs[Gpu]);
    facts.gpuRam = truncatedOf(specs[GpuRam]);
    facts.cpu = textEntry(specs[Cpu]);
    // Unlike the name fields, this one takes a value of any JSON type; the entry works out the
    // core count later.
    facts.cpus = specs[Cpus] ? &cache.entryOf(*specs[Cpus]) : nullptr;
    facts.ram = numberOf(specs[Ram]);
    facts.disk = textEntry(specs[Disk]);
    facts.diskSpeed = truncatedOf(specs[DiskSpeed]);
    // Without a "net" object, the network members of `facts` are left as they were, which is why a
    // reused `facts` must be cleared first.
    if (specs[Net] && specs[Net]->is_object()) {
        const bj::object& net = specs[Net]->get_object();
        facts.hasNet = true;
        facts.netUp = numberOf(net.if_contains("up"));
        facts.netDown = numberOf(net.if_contains("down"));
        facts.country = textEntry(net.if_contains("cc"));
    }
    facts.pcieVersion = truncatedOf(specs[PcieRev]);
    facts.pcieWidth = truncatedOf(specs[PcieWidth]);
    facts.powerWatts = powerOf(specs[PowerLimits]);
    facts.onDemandMexal = priceOf(fields.price, "on_demand", "MEXAL-Blockchain");
    facts.onDemandBtc = priceOf(fields.price, "on_demand", "bitcoin");
    facts.onDemandUsd = priceOf(fields.price, "on_demand", "USD-Blockchain");
    facts.spotMexal = priceOf(fields.price, "spot", "MEXAL-Blockchain");
    facts.spotUsd = priceOf(fields.price, "spot", "USD-Blockchain");
    if (fields.gpuArray) {
        facts.hasGpuArray = true;
        facts.gpus.reserve(fields.gpuArray->size());
        // The entries of one server nearly always repeat one name: look each run up once.
        const bj::value* previous = nullptr;
        Entry* entry = nullptr;
        for (const bj::value& item : *fields.gpuArray) {
            // The list A, A, B, A costs three lookups. Equal neighbours also share one entry
            // pointer, which derive uses to recognise a uniform list cheaply.
            if (!previous || item != *previous)
                entry = &cache.entryOf(item);
            facts.gpus.push_back({ entry, item.is_string() });
            previous = &item;
        }
    }
}

// With two or more entries, the prefixes are added up: "2x RTX 4090" and "RTX 3090" give 2 + 1 =
// 3. A list of none or one falls back to the GPU name, whose prefix of 0 is raised to 1.
int effectiveGpuCountOf(const Facts& facts, const QString& gpuName)
{
    if (!facts.hasGpuArray || facts.gpus.size() < 2) {
        const int count = parseGpuCount(gpuName);
        return count <= 0 ? 1 : count;
    }
    qint64 sum = 0;
    for (const MarketplaceGpuItem& item : facts.gpus) {
        // Entries that are not texts have no count prefix.
        const int count = item.isText ? item.entry->leadingGpuCount() : 1;
        sum += count > 1 ? count : 1;
    }
    // The sum is kept in 64 bits because several large prefixes together can exceed an int; it is
    // cut to INT_MAX here.
    return sum <= 0 ? 1 : static_cast<int>(std::min<qint64>(sum, INT_MAX));
}

// Expects a freshly made `d`: several branches write nothing and rely on the defaults of Derived.
// The maps in `fields` may already have been moved away, so what came from them is read from
// `facts` alone.
void derive(const MarketplaceServer::Fields& fields, Facts& facts, MarketplaceServer::Derived& d,
    MarketplaceServer::ReadCache& cache)
{
    // These fallbacks are static so that rows lacking a text share one string instead of
    // allocating their own.
    static const QString unknownGpu = QStringLiteral("Unknown GPU");
    static const QString unknownCpu = QStringLiteral("Unknown CPU");
    static const QString noDisk = QStringLiteral("N/A");
    static const QString noCountry = QStringLiteral("??");
    static const QString otherDisk = QStringLiteral("Other");

    static const QString unknownGpuLower = unknownGpu.toLower();
    static const QString unknownCpuLower = unknownCpu.toLower();
    if (Entry* gpu = facts.gpu) {
        d.gpuName = gpu->text();
        d.gpuNameLower = gpu->lower();
        d.gpuNameDisplay = gpu->gpuNameDisplay();
        d.gpuCountFromName = gpu->gpuCountFromName();
    } else {
        d.gpuName = unknownGpu;
        d.gpuNameLower = unknownGpuLower;
        d.gpuNameDisplay = unknownGpu;
        d.gpuCountFromName = 1;
    }

    const std::vector<MarketplaceGpuItem>& gpus = facts.gpus;
    d.effectiveGpuCount = effectiveGpuCountOf(facts, d.gpuName);
    // Counts list entries, not prefixes: a list holding just "4x RTX 4090" gives 1 here, while
    // effectiveGpuCount goes by the prefix in the GPU name. An empty list still counts as 1.
    d.gpuCount
        = facts.hasGpuArray ? static_cast<int>(std::clamp<std::size_t>(gpus.size(), 1, 999)) : 1;
    if (facts.hasGpuArray && !gpus.empty()) {
        // `only` stays set while the entries seen so far are one and the same cache entry. Once
        // one differs it drops to null, and from there models are compared without their count
        // prefix, so "2x RTX 4090" beside "RTX 4090" is not mixed. The entries skipped before that
        // equal the first one and need no comparison.
        Entry* only = gpus.front().entry;
        const QStringView firstModel = only->withoutCountPrefix();
        for (const MarketplaceGpuItem& item : gpus) {
            if (only && item.entry != only)
                only = nullptr;
            if (!only && !d.isMixedGpu)
                d.isMixedGpu = item.entry->withoutCountPrefix() != firstModel;
        }
        if (only) {
            d.gpuModels = cache.modelList(*only, gpus.size());
        } else {
            d.gpuModels.reserve(static_cast<qsizetype>(gpus.size()));
            for (const MarketplaceGpuItem& item : gpus) {
                const QString& model = item.entry->gpuNameDisplay();
                // Entries without a usable name are left out, so this list can be shorter than the
                // GPU list; do not use its length as a GPU count.
                if (!model.isEmpty() && model != u"N/A")
                    d.gpuModels.append(model);
            }
        }
    } else if (!d.gpuName.isEmpty()) {
        d.gpuModels.append(d.gpuNameDisplay);
    }
    if (facts.hasGpuArray && gpus.size() > 1) {
        // isMixedGpu was set above from the entries.
    } else if (Entry* gpu = facts.gpu) {
        // With at most one list entry there is nothing to compare, so the GPU name itself has to
        // show whether it names two groups.
        d.isMixedGpu = gpu->hasTwoCountPrefixes();
    }

    d.gpuRam = facts.gpuRam;
    d.cpuName = facts.cpu ? facts.cpu->text() : unknownCpu;
    d.cpuNameLower = facts.cpu ? facts.cpu->lower() : unknownCpuLower;
    d.cpuNameDisplay = facts.cpu ? facts.cpu->shown() : unknownCpu;
    d.cpuCores = facts.cpus ? facts.cpus->cpuCores() : 0;
    d.ramGb = facts.ram;
    // Size and type of the disk are taken from its text. With no text, the size keeps its default
    // of 0 and the type becomes "Other".
    if (Entry* disk = facts.disk) {
        d.disk = disk->text();
        d.diskDisplay = disk->shown();
        d.diskType = disk->diskType();
        d.diskSizeGb = disk->diskSizeGb();
    } else {
        d.disk = noDisk;
        d.diskDisplay = noDisk;
        d.diskType = otherDisk;
    }
    d.diskSpeed = facts.diskSpeed;
    d.country = noCountry;
    d.countryDisplay = noCountry;
    if (facts.hasNet) {
        d.netUp = facts.netUp;
        d.netDown = facts.netDown;
        if (facts.country) {
            d.country = facts.country->text();
            d.countryDisplay = facts.country->shown();
        }
    }
    d.pcieVersion = facts.pcieVersion;
    d.pcieWidth = facts.pcieWidth;
    d.powerWatts = facts.powerWatts;
    // A version that is absent and one that does not parse both become 0.0.
    d.cudaVersionValue
        = fields.cudaVersion ? json::parseDecimalNumber(*fields.cudaVersion).value_or(0.0) : 0.0;
    d.maxRentalFormatted = cache.rentalText(fields.mrl);

    d.onDemandMexal = facts.onDemandMexal;
    d.onDemandBtc = facts.onDemandBtc;
    d.onDemandUsd = facts.onDemandUsd;
    d.spotMexal = facts.spotMexal;
    d.spotUsd = facts.spotUsd;
    // Acceptance follows the coin list alone; a coin can have a price above and still not be
    // accepted, or the reverse.
    d.acceptsMexal = fields.allowedCoins.contains(CoinKey::mexal);
    d.acceptsBtc = fields.allowedCoins.contains(CoinKey::bitcoin);
    d.acceptsUsd = fields.allowedCoins.contains(CoinKey::usd);
    d.hasRealtimePrice = fields.autoprice == u"usd";
    d.isEfficient = fields.marketType == u"efficient";
}

// The texts of a row's maps cut as every service text is (json::textCap): a table column may
// show any of them.
void capMapTexts(MarketplaceServer::Fields& fields)
{
    json::capTexts(fields.specs);
    json::capTexts(fields.price);
    if (fields.gpuArray)
        json::capTexts(*fields.gpuArray);
}

// Reads one row by the field rules:
// - "id" and "owner" must be JSON integers (not 720.0 nor 7.2e2) that fit 64 bits;
// - "mrl" and "rating"."cnt" likewise when present; "rating" must then be an object and its
//   "avg" a number; "reliability" a number;
// - "rented" and "oc" booleans, "specs" and "price" objects, "allowed_coins" and "gpu_array"
//   lists; "cuda_version", "autoprice" and "market_type" are taken in their text form;
// - null counts as absent; and no number anywhere in the row may be infinite (1e400).
// With a non-const row, the maps and the GPU list are moved out of it once every check passed.
template <typename Object>
std::optional<MarketplaceServer::Fields> readRow(
    Object& row, MarketplaceServer::ReadCache& cache, bool checkNumbers = true)
{
    // The constness of the row passed in picks the mode: fromJson hands over a const row and gets
    // copies, while ListBuilder::add hands over a mutable one and has its maps taken.
    constexpr bool steal = !std::is_const_v<Object>;
    using ValuePointer = std::conditional_t<steal, bj::value*, const bj::value*>;

    ValuePointer members[RowKeyCount] = {};
    for (auto& member : row) {
        // Checked before the key is looked up, so an infinite number under an unknown key rejects
        // the row too.
        if (checkNumbers && !json::allNumbersFinite(member.value()))
            return std::nullopt;
        const std::size_t i
            = keyIndex(std::string_view(member.key().data(), member.key().size()), kRowKeys);
        if (i < RowKeyCount)
            members[i] = member.value().is_null() ? nullptr : &member.value();
    }

    const auto id = members[Id] ? json::strictInteger(*members[Id]) : std::nullopt;
    const auto owner = members[Owner] ? json::strictInteger(*members[Owner]) : std::nullopt;
    if (!id || !owner)
        return std::nullopt;

    bool rented = false;
    if (members[Rented]) {
        if (!members[Rented]->is_bool())
            return std::nullopt;
        rented = members[Rented]->get_bool();
    }
    if ((members[Specs] && !members[Specs]->is_object())
        || (members[Price] && !members[Price]->is_object()))
        return std::nullopt;

    qint64 mrl = 0;
    if (members[Mrl]) {
        const auto read = json::strictInteger(*members[Mrl]);
        if (!read)
            return std::nullopt;
        mrl = *read;
    }

    QStringList allowedCoins;
    if (members[AllowedCoins]) {
        if (!members[AllowedCoins]->is_array())
            return std::nullopt;
        allowedCoins = cache.coinList(members[AllowedCoins]->get_array());
    }

    std::optional<double> ratingAvg;
    std::optional<qint64> ratingCount;
    if (members[Rating]) {
        if (!members[Rating]->is_object())
            return std::nullopt;
        const bj::object& rating = members[Rating]->get_object();
        // An absent or null "avg" leaves the average unset, but one of the wrong type rejects the
        // whole row. "cnt" follows the same pattern.
        const bj::value* avg = rating.if_contains("avg");
        if (avg && !avg->is_null()) {
            ratingAvg = json::number(*avg);
            if (!ratingAvg)
                return std::nullopt;
        }
        const bj::value* count = rating.if_contains("cnt");
        if (count && !count->is_null()) {
            ratingCount = json::strictInteger(*count);
            if (!ratingCount)
                return std::nullopt;
        }
    }

    std::optional<double> reliability;
    if (members[Reliability]) {
        reliability = json::number(*members[Reliability]);
        if (!reliability)
            return std::nullopt;
    }
    if (members[GpuArray] && !members[GpuArray]->is_array())
        return std::nullopt;
    std::optional<bool> oc;
    if (members[Oc]) {
        if (!members[Oc]->is_bool())
            return std::nullopt;
        oc = members[Oc]->get_bool();
    }

    auto optionalText = [&cache](const bj::value* value) -> std::optional<QString> {
        return value ? std::optional<QString>(cache.textFormOf(*value)) : std::nullopt;
    };
    auto takeObject = [](ValuePointer value) -> bj::object {
        if (!value)
            return bj::object();
        // Moving the object takes its memory resource along, so nothing is copied. The copy below
        // names the default resource explicitly, so that it does not depend on the memory of the
        // source row.
        if constexpr (steal)
            return bj::object(std::move(value->get_object()));
        else
            return bj::object(value->get_object(), bj::storage_ptr());
    };
    std::optional<bj::array> gpuArray;
    if (members[GpuArray]) {
        if constexpr (steal)
            gpuArray.emplace(std::move(members[GpuArray]->get_array()));
        else
            gpuArray.emplace(members[GpuArray]->get_array(), bj::storage_ptr());
    }

    // No check may be added after this point: with a mutable row the maps are moved out here, and
    // a rejection would leave the row half emptied.
    return MarketplaceServer::Fields {
        .id = *id,
        .owner = *owner,
        .rented = rented,
        .specs = takeObject(members[Specs]),
        .price = takeObject(members[Price]),
        .mrl = mrl,
        .allowedCoins = std::move(allowedCoins),
        .ratingAvg = ratingAvg,
        .ratingCount = ratingCount,
        .reliability = reliability,
        .cudaVersion = optionalText(members[CudaVersion]),
        .gpuArray = std::move(gpuArray),
        .oc = oc,
        .autoprice = optionalText(members[Autoprice]),
        .marketType = optionalText(members[MarketType]),
    };
}

} // namespace

// `fields` is declared before `maps`, so it is filled first and then gives up its three maps.
// Afterwards specs and price in `fields` are empty; the maps must be read through maps().
MarketplaceServer::Data::Data(Fields&& read, MapTexts mapTexts)
    : fields(std::move(read))
    , texts(mapTexts)
    // Moved, not assigned: the maps keep the memory they were read into.
    , maps { std::move(fields.specs), std::move(fields.price), std::move(fields.gpuArray) }
{
}

namespace {

// A map's text was checked when its row was read; should it still not read, it stays empty.
// Its texts are cut as every service text is (json::textCap); its numbers are read exactly, as
// the list reader reads them.
std::optional<bj::value> parsedMap(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    bj::error_code error;
    bj::value value = json::parseExact(text, error);
    if (error)
        return std::nullopt;
    json::capTexts(value);
    return value;
}

} // namespace

const MarketplaceServer::Maps& MarketplaceServer::maps() const
{
    const Data& data = *_d;
    // A server built from maps in memory has no texts, and its maps were set at construction, so
    // it skips the one-time read.
    if (data.texts.any()) {
        data.mapsRead([&data] {
            // The type is tested before the object is taken. On a mismatch the map stays empty,
            // and the accessors report no error.
            if (auto specs = parsedMap(data.texts.specs); specs && specs->is_object())
                data.maps.specs = std::move(specs->get_object());
            if (auto price = parsedMap(data.texts.price); price && price->is_object())
                data.maps.price = std::move(price->get_object());
            if (auto gpus = parsedMap(data.texts.gpuArray); gpus && gpus->is_array())
                data.maps.gpuArray = std::move(gpus->get_array());
        });
    }
    return data.maps;
}

// The servers of one list, with the memory their maps and their data live in.
struct MarketplaceServer::ListBuilder::ListData {
    explicit ListData(std::shared_ptr<bj::memory_resource> memory)
        : memory(std::move(memory))
    {
    }
    // The data was placed by hand into `memory`, so it has to be destroyed by hand as well. This
    // body runs before the members are released, so the resource is still there for the maps to
    // give their memory back to.
    ~ListData()
    {
        for (Data* data : servers) {
            data->~Data();
            memory->deallocate(data, sizeof(Data), alignof(Data));
        }
    }
    ListData(const ListData&) = delete;
    ListData& operator=(const ListData&) = delete;

    std::shared_ptr<bj::memory_resource> memory; // first, so that it is released last
    std::vector<Data*> servers;
};

MarketplaceServer::MarketplaceServer(std::shared_ptr<const Data> data)
    : _d(std::move(data))
{
}

// The facts have to be gathered before Data takes the maps out of `fields`; the other way round
// they would be gathered from empty maps.
MarketplaceServer::MarketplaceServer(Fields fields)
{
    ReadCache cache;
    Facts facts;
    gatherFacts(fields, facts, cache);
    auto data = std::make_shared<Data>(std::move(fields));
    derive(data->fields, facts, data->derived, cache);
    _d = std::move(data);
}

// The fields are given by position, so a change in the order of Fields must be repeated here.
MarketplaceServer::MarketplaceServer(qint64 id, qint64 owner, bool rented, bj::object specs,
    bj::object price, qint64 mrl, QStringList allowedCoins)
    : MarketplaceServer(Fields { id, owner, rented, std::move(specs), std::move(price), mrl,
        std::move(allowedCoins), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt })
{
}

std::optional<MarketplaceServer> MarketplaceServer::fromJson(const bj::object& row)
{
    ReadCache cache;
    auto fields = readRow(row, cache);
    if (!fields)
        return std::nullopt;
    // Texts are cut before the facts are gathered, so derived names and displayed map texts come
    // from the same cut text.
    capMapTexts(*fields);
    Facts facts;
    gatherFacts(*fields, facts, cache);
    auto data = std::make_shared<Data>(std::move(*fields));
    derive(data->fields, facts, data->derived, cache);
    return MarketplaceServer(std::move(data));
}

// For a null `rowMemory`, the pointer made here refers to the default resource without owning it,
// so the rest of the builder can treat both cases alike.
MarketplaceServer::ListBuilder::ListBuilder(std::shared_ptr<bj::memory_resource> rowMemory)
    : _memory(rowMemory ? std::move(rowMemory)
                        : std::shared_ptr<bj::memory_resource>(
                            std::shared_ptr<void>(), bj::storage_ptr().get()))
    , _list(std::make_shared<ListData>(_memory))
    , _cache(std::make_unique<ReadCache>())
    , _facts(std::make_unique<RowFacts>())
{
}

MarketplaceServer::ListBuilder::~ListBuilder() = default;

void MarketplaceServer::ListBuilder::add(bj::object&& row, bool mayHoldInfinities)
{
    auto fields = readRow(row, *_cache, mayHoldInfinities);
    if (!fields) {
        ++_rejected;
        return;
    }
    capMapTexts(*fields);
    // One facts object serves row after row. gatherFacts appends GPUs and sets the network values
    // only when present, so without this a row would inherit them from the one before.
    _facts->clear();
    gatherFacts(*fields, *_facts, *_cache);
    place(std::move(*fields), *_facts, {}, RowText());
}

// Neither field rules nor text cutting are applied here. The entries in `facts` must still be
// alive, since derive reads through them.
void MarketplaceServer::ListBuilder::addRead(
    Fields&& fields, RowFacts& facts, MapTexts maps, RowText row)
{
    place(std::move(fields), facts, maps, row);
}

// Copies the scalar fields and the derived values instead of working them out again. `same` must
// itself have been read from a row text, as those found by Memo are, because its map texts are
// located relative to that text.
void MarketplaceServer::ListBuilder::addSame(const MarketplaceServer& same, RowText row)
{
    const Data& from = *same._d;
    // The maps are read again from their text, which sits at the same place in the new row.
    const auto moved = [&](std::string_view text) {
        // Carries the offset over: a map text starting 40 bytes into the old row starts 40 bytes
        // into the new one. An empty text means an absent map and must stay empty.
        return text.empty()
            ? text
            : std::string_view(row.text.data() + (text.data() - from.row.text.data()), text.size());
    };
    const Fields& f = from.fields;
    Data& data = emplace(
        Fields {
            .id = f.id,
            .owner = f.owner,
            .rented = f.rented,
            .specs = {},
            .price = {},
            .mrl = f.mrl,
            .allowedCoins = f.allowedCoins,
            .ratingAvg = f.ratingAvg,
            .ratingCount = f.ratingCount,
            .reliability = f.reliability,
            .cudaVersion = f.cudaVersion,
            .gpuArray = std::nullopt,
            .oc = f.oc,
            .autoprice = f.autoprice,
            .marketType = f.marketType,
        },
        { moved(from.texts.specs), moved(from.texts.price), moved(from.texts.gpuArray) }, row);
    data.derived = from.derived;
}

// Once the pointer is in the list, ListData owns the data and will destroy it; until then this
// method must clean up after a failure.
MarketplaceServer::Data& MarketplaceServer::ListBuilder::emplace(
    Fields&& fields, MapTexts maps, RowText row)
{
    void* place = _memory->allocate(sizeof(Data), alignof(Data));
    Data* data = nullptr;
    try {
        data = new (place) Data(std::move(fields), maps);
        data->row = row;
        _list->servers.push_back(data);
    } catch (...) {
        // Null when the constructor itself threw: then there is only raw memory to return. If
        // growing the list threw, the finished object has to be destroyed first.
        if (data)
            data->~Data();
        _memory->deallocate(place, sizeof(Data), alignof(Data));
        throw;
    }
    return *data;
}

void MarketplaceServer::ListBuilder::place(
    Fields&& fields, RowFacts& facts, MapTexts maps, RowText row)
{
    // `facts` must have been gathered by now, because this call moves the maps away from `fields`.
    Data& data = emplace(std::move(fields), maps, row);
    derive(data.fields, facts, data.derived, *_cache);
}

MarketplaceServer::RowText MarketplaceServer::rowText(std::string_view text)
{
    return { text, std::hash<std::string_view>()(text) };
}

// Builds a hash table with linear probing over the servers that have a row text. Entries are weak,
// so the table does not keep an old list in memory.
MarketplaceServer::Memo::Memo(const std::vector<MarketplaceServer>& servers)
{
    _entries.reserve(servers.size());
    for (const MarketplaceServer& server : servers) {
        if (!server._d->row.text.empty())
            _entries.push_back({ server._d->row.hash, server._d });
    }
    // Leaves the slots empty, which find tests first; a mask taken from zero slots would be
    // meaningless.
    if (_entries.empty())
        return;
    // At most half full, so that a search ends within a few slots.
    _slots.assign(std::bit_ceil(_entries.size() * 2), 0);
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        // The table size is a power of two, so the mask replaces a division. Three entries give 6,
        // rounded up to 8 slots and a mask of 7; a hash of 13 starts at slot 5 and moves on,
        // wrapping after 7, until a slot is free.
        std::size_t slot = _entries[i].hash & mask;
        while (_slots[slot] != 0)
            slot = (slot + 1) & mask;
        _slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

std::optional<MarketplaceServer> MarketplaceServer::Memo::find(RowText row) const
{
    if (_slots.empty())
        return std::nullopt;
    const std::size_t mask = _slots.size() - 1;
    // Follows the same path as the insertion, so reaching a free slot proves the row is not there.
    // At least half of the slots are free, so the loop ends.
    for (std::size_t slot = row.hash & mask; _slots[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = _entries[_slots[slot] - 1];
        if (entry.hash != row.hash)
            continue;
        // Held, its text is still there to compare.
        std::shared_ptr<const Data> server = entry.server.lock();
        // Equal hashes alone are not enough, so the texts are compared too. If the list is gone,
        // the lock gives null and the search goes on.
        if (server && server->row.text == row.text)
            return MarketplaceServer(std::move(server));
    }
    return std::nullopt;
}

// Servers already handed out keep the old list alive by themselves. The cache is not emptied, so
// texts met earlier remain available to the next list.
void MarketplaceServer::ListBuilder::clear()
{
    _list = std::make_shared<ListData>(_memory);
    _rejected = 0;
}

MarketplaceServerRows MarketplaceServer::ListBuilder::finish()
{
    MarketplaceServerRows result;
    result.rejectedCount = _rejected;
    result.servers.reserve(_list->servers.size());
    // Each server points at its own data but shares ownership of the whole list. Keeping a single
    // server therefore keeps the data of all of them, and their memory, alive.
    for (const Data* data : _list->servers)
        result.servers.push_back(MarketplaceServer(std::shared_ptr<const Data>(_list, data)));
    // Must come after the loop, which still needs the current list for shared ownership.
    clear();
    return result;
}

// Copies the name word by word, leaving out the two vendor words, so "NVIDIA GeForce RTX 4090"
// becomes "RTX 4090". Since an underscore belongs to a word, "NVIDIA_RTX" is kept whole.
QString MarketplaceServer::stripGpuVendorWords(const QString& name)
{
    QString kept;
    kept.reserve(name.size());
    const QStringView text(name);
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isAsciiWordChar(text[i])) {
            kept.append(text[i]);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isAsciiWordChar(text[end]))
            ++end;
        const QStringView word = text.mid(i, end - i);
        if (word.compare(u"nvidia", Qt::CaseInsensitive) != 0
            && word.compare(u"geforce", Qt::CaseInsensitive) != 0)
            kept.append(word);
        i = end;
    }
    // Dropped words leave their surrounding spaces behind; simplified() trims and folds them. For
    // "GeForce" alone nothing remains, and the original name is returned with its spacing
    // untouched.
    QString result = kept.simplified();
    return result.isEmpty() ? name : result;
}
