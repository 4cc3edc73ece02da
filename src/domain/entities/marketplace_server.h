#pragma once

#include "domain/entities/coin_vocabulary.h"
#include "platform/run_once.h"

#include <QString>
#include <QStringList>

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct MarketplaceServerRows;

// One server as the marketplace lists it. Immutable and cheap to copy (the data is shared).
// Every derived value is computed once, when the server is built: the marketplace filters and
// sorts the whole list on every keystroke.
class MarketplaceServer {
    struct Data;

public:
    // The stored fields; `id`, `owner`, `rented`, `specs`, `price`, `mrl` and `allowedCoins`
    // are what every server has, the rest is absent unless given.
    struct Fields {
        qint64 id = 0;
        qint64 owner = 0;
        bool rented = false;
        boost::json::object specs;
        boost::json::object price;
        qint64 mrl = 0;
        QStringList allowedCoins;
        std::optional<double> ratingAvg;
        std::optional<qint64> ratingCount;
        std::optional<double> reliability;
        std::optional<QString> cudaVersion;
        std::optional<boost::json::array> gpuArray;
        std::optional<bool> oc;
        std::optional<QString> autoprice;
        std::optional<QString> marketType;
    };

    explicit MarketplaceServer(Fields fields);
    // The fields every server has; the optional ones stay absent.
    MarketplaceServer(qint64 id, qint64 owner, bool rented, boost::json::object specs,
        boost::json::object price, qint64 mrl, QStringList allowedCoins);

    // One row of the server list; nullopt when the row is malformed (see the field rules in
    // the .cpp). The row's maps are copied into the default memory resource.
    static std::optional<MarketplaceServer> fromJson(const boost::json::object& row);

    // Texts shared by the rows of one read (marketplace_server_read_cache.h).
    class ReadCache;
    // What a row's maps give its derived values, however the row was read (same header).
    struct RowFacts;

    // The JSON texts of a row's specs, price and GPU list (empty: absent), read into maps on
    // first use. A list reads the maps of a few rows only, for the rows shown.
    struct MapTexts {
        std::string_view specs;
        std::string_view price;
        std::string_view gpuArray;
        bool any() const { return !specs.empty() || !price.empty() || !gpuArray.empty(); }
    };

    // What a list read a server from: the row's text in its reply and that text's hash; empty
    // for a server made any other way. The same text always reads into the same server.
    struct RowText {
        std::string_view text;
        std::uint64_t hash = 0;
    };
    static RowText rowText(std::string_view text);

    // The servers of a list, found again by the text of their rows for as long as that list is
    // held elsewhere: the next read of the list copies a row that comes again unchanged instead
    // of reading it. Holds no server alive.
    class Memo;

    // Builds the servers of one list row by row, as the parser completes each row (see
    // MarketplaceServerReply): the row is still in the cache then. Each row's maps are moved
    // out of it, so they stay in `rowMemory`, the resource the rows live in (null: the default
    // one), which the servers keep alive; their own data is allocated there too.
    class ListBuilder {
    public:
        explicit ListBuilder(std::shared_ptr<boost::json::memory_resource> rowMemory);
        ~ListBuilder();
        ListBuilder(const ListBuilder&) = delete;
        ListBuilder& operator=(const ListBuilder&) = delete;

        // Reads one row, or counts it as malformed. `mayHoldInfinities` false (the parser saw
        // no infinite number in the row) spares checking each of its numbers.
        void add(boost::json::object&& row, bool mayHoldInfinities = true);
        // A row the caller read itself and found well-formed: its scalar fields (the maps left
        // empty), what its maps give and their texts, which must live in `rowMemory`.
        // `row` is the text it was read from, in the reply `rowMemory` keeps.
        void addRead(Fields&& fields, RowFacts& facts, MapTexts maps, RowText row);
        // A row whose text is `same`'s to the byte: `same` again, its texts in this reply.
        void addSame(const MarketplaceServer& same, RowText row);
        ReadCache& cache() { return *_cache; }
        // Forgets the rows added so far.
        void clear();
        // The servers in the order added; the builder starts a new list.
        MarketplaceServerRows finish();

    private:
        struct ListData;
        Data& emplace(Fields&& fields, MapTexts maps, RowText row);
        void place(Fields&& fields, RowFacts& facts, MapTexts maps, RowText row);

        std::shared_ptr<boost::json::memory_resource> _memory;
        std::shared_ptr<ListData> _list;
        std::unique_ptr<ReadCache> _cache;
        std::unique_ptr<RowFacts> _facts;
        int _rejected = 0;
    };

    // Removes the whole words NVIDIA and GeForce in any letter case and folds white space;
    // answers the name unchanged when nothing would be left.
    static QString stripGpuVendorWords(const QString& name);

    // The maps and the GPU list are read from their text on first use (from any thread), or
    // live in the arena of the reply they came from, which only the servers keep alive. Read
    // them in place; to keep a copy, copy with an explicit resource, as in
    // boost::json::object(server.specs(), {}): a plain copy shares the arena.
    qint64 id() const { return _d->fields.id; }
    qint64 owner() const { return _d->fields.owner; }
    bool rented() const { return _d->fields.rented; }
    const boost::json::object& specs() const { return maps().specs; }
    const boost::json::object& price() const { return maps().price; }
    qint64 mrl() const { return _d->fields.mrl; }
    const QStringList& allowedCoins() const { return _d->fields.allowedCoins; }
    const std::optional<double>& ratingAvg() const { return _d->fields.ratingAvg; }
    const std::optional<qint64>& ratingCount() const { return _d->fields.ratingCount; }
    const std::optional<double>& reliability() const { return _d->fields.reliability; }
    const std::optional<QString>& cudaVersion() const { return _d->fields.cudaVersion; }
    const std::optional<boost::json::array>& gpuArray() const { return maps().gpuArray; }
    const std::optional<bool>& oc() const { return _d->fields.oc; }
    const std::optional<QString>& autoprice() const { return _d->fields.autoprice; }
    const std::optional<QString>& marketType() const { return _d->fields.marketType; }

    const QString& gpuName() const { return _d->derived.gpuName; }
    const QString& gpuNameLower() const { return _d->derived.gpuNameLower; }
    // The GPU name without vendor words, bidi controls or control characters: what a view
    // shows. The other display forms below are the texts without those characters.
    const QString& gpuNameDisplay() const { return _d->derived.gpuNameDisplay; }
    const QStringList& gpuModels() const { return _d->derived.gpuModels; }
    int gpuCount() const { return _d->derived.gpuCount; }
    // The GPUs a per-GPU price divides by: the count prefixes of a list of two or more entries
    // ("2x RTX 4090" counts 2), else the GPU name's prefix; at least 1.
    int effectiveGpuCount() const { return _d->derived.effectiveGpuCount; }
    qint64 gpuCountFromName() const { return _d->derived.gpuCountFromName; }
    bool isMixedGpu() const { return _d->derived.isMixedGpu; }
    qint64 gpuRam() const { return _d->derived.gpuRam; }
    const QString& cpuName() const { return _d->derived.cpuName; }
    const QString& cpuNameLower() const { return _d->derived.cpuNameLower; }
    const QString& cpuNameDisplay() const { return _d->derived.cpuNameDisplay; }
    qint64 cpuCores() const { return _d->derived.cpuCores; }
    double ramGb() const { return _d->derived.ramGb; }
    const QString& disk() const { return _d->derived.disk; }
    const QString& diskDisplay() const { return _d->derived.diskDisplay; }
    double diskSizeGb() const { return _d->derived.diskSizeGb; }
    const QString& diskType() const { return _d->derived.diskType; }
    qint64 diskSpeed() const { return _d->derived.diskSpeed; }
    double netUp() const { return _d->derived.netUp; }
    double netDown() const { return _d->derived.netDown; }
    const QString& country() const { return _d->derived.country; }
    const QString& countryDisplay() const { return _d->derived.countryDisplay; }
    qint64 pcieVersion() const { return _d->derived.pcieVersion; }
    qint64 pcieWidth() const { return _d->derived.pcieWidth; }
    qint64 powerWatts() const { return _d->derived.powerWatts; }
    double cudaVersionValue() const { return _d->derived.cudaVersionValue; }
    const QString& maxRentalFormatted() const { return _d->derived.maxRentalFormatted; }
    double onDemandMexal() const { return _d->derived.onDemandMexal; }
    double onDemandBtc() const { return _d->derived.onDemandBtc; }
    double onDemandUsd() const { return _d->derived.onDemandUsd; }
    double spotMexal() const { return _d->derived.spotMexal; }
    double spotUsd() const { return _d->derived.spotUsd; }
    bool acceptsMexal() const { return _d->derived.acceptsMexal; }
    bool acceptsBtc() const { return _d->derived.acceptsBtc; }
    bool acceptsUsd() const { return _d->derived.acceptsUsd; }
    bool hasRealtimePrice() const { return _d->derived.hasRealtimePrice; }
    bool isEfficient() const { return _d->derived.isEfficient; }

    // Computed once per server; public only so that the builder in the .cpp can fill it.
    struct Derived {
        QString gpuName;
        QString gpuNameLower;
        QString gpuNameDisplay;
        QStringList gpuModels;
        int gpuCount = 1;
        int effectiveGpuCount = 1;
        qint64 gpuCountFromName = 1;
        bool isMixedGpu = false;
        qint64 gpuRam = 0;
        QString cpuName;
        QString cpuNameLower;
        QString cpuNameDisplay;
        qint64 cpuCores = 0;
        double ramGb = 0;
        QString disk;
        QString diskDisplay;
        double diskSizeGb = 0;
        QString diskType;
        qint64 diskSpeed = 0;
        double netUp = 0;
        double netDown = 0;
        QString country;
        QString countryDisplay;
        qint64 pcieVersion = 0;
        qint64 pcieWidth = 0;
        qint64 powerWatts = 0;
        double cudaVersionValue = 0;
        QString maxRentalFormatted;
        double onDemandMexal = 0;
        double onDemandBtc = 0;
        double onDemandUsd = 0;
        double spotMexal = 0;
        double spotUsd = 0;
        bool acceptsMexal = false;
        bool acceptsBtc = false;
        bool acceptsUsd = false;
        bool hasRealtimePrice = false;
        bool isEfficient = false;
    };

private:
    struct Maps {
        boost::json::object specs;
        boost::json::object price;
        std::optional<boost::json::array> gpuArray;
    };
    struct Data {
        explicit Data(Fields&& fields, MapTexts texts = {});
        Fields fields;
        Derived derived;
        MapTexts texts;
        RowText row;
        RunOnce mapsRead;
        mutable Maps maps;
    };
    explicit MarketplaceServer(std::shared_ptr<const Data> data);
    const Maps& maps() const;

    std::shared_ptr<const Data> _d;
};

class MarketplaceServer::Memo {
public:
    explicit Memo(const std::vector<MarketplaceServer>& servers);
    // The server read from exactly this text, while its list is still held.
    std::optional<MarketplaceServer> find(RowText row) const;
    bool empty() const { return _entries.empty(); }

private:
    struct Entry {
        std::uint64_t hash = 0;
        std::weak_ptr<const Data> server;
    };
    std::vector<Entry> _entries;
    std::vector<std::uint32_t> _slots; // one past an entry's index; 0 is a free slot
};

// "NxS..." at the start of a GPU text (digits, the letter x, white space) gives N; else 1.
int parseGpuCount(QStringView text);

struct MarketplaceServerRows {
    std::vector<MarketplaceServer> servers;
    // Object rows that failed to read; entries that are not objects are not counted.
    int rejectedCount = 0;
};
