// The fast reader of the server list, reading the reply as it arrives: the platform's scan hands
// the rows to reader threads, and the fast reader reads them and the reply around them.
#include "domain/entities/marketplace_server_list.h"
#include "domain/entities/marketplace_server_list_fast.h"
#include "platform/json_row_split.h"
#include "platform/kept_blocks.h"
#include "platform/system_blocks.h"

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

static_assert(JsonRowSplit::readAhead >= marketplace_fast::readAhead);

// Reads the reply without a first pass of simdjson over all of it: a scan finds the rows, which
// are read on several threads while it goes on, and the reply around them is read on its own.
// The scan can start while the reply is still arriving.
class MarketplaceServerStream::Read {
public:
    struct Scanned {
        boost::json::value rest;
        MarketplaceServerRows servers;
    };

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
    std::optional<Scanned> finish(std::size_t size, const std::shared_ptr<const void>& reply,
        boost::json::monotonic_resource& arena)
    {
        JsonRowSplit& split = _reads.split();
        std::optional<boost::json::value> rest;
        if (split.scanWhole(size)) {
            rest = marketplace_fast::readSkeleton(split.skeleton(), split.placeholders(), arena);
            if (!rest)
                split.stop();
        }
        std::vector<MarketplaceServerRows> runs;
        try {
            runs = _reads.readRest();
        } catch (const marketplace_fast::NeedsFullRead&) {
            return std::nullopt;
        } catch (...) {
            if (!rest)
                return std::nullopt;
            throw;
        }
        if (!rest)
            return std::nullopt;
        for (const std::shared_ptr<RunMemory>& memory : _memories) {
            if (memory)
                memory->reply = reply;
        }
        std::optional<Scanned> result = Scanned { std::move(*rest), {} };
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
    // A long list's rows are read on up to this many threads, one more for each bytesPerReader
    // of reply (about 1,000 rows of the service's usual form). A fourth thread took as long and
    // cost a refresh ~10 ms more CPU.
    static constexpr std::size_t maxReaders = 3;
    static constexpr std::size_t bytesPerReader = 800 * 1000;

    // The memory of a reader's servers: their arena, and the reply their texts point into (set
    // once the reply is whole).
    struct RunMemory {
        explicit RunMemory(std::size_t firstBlock)
            : arena(firstBlock, boost::json::storage_ptr(&kept_blocks::SystemBlocks::instance()))
        {
        }
        std::shared_ptr<const void> reply;
        boost::json::monotonic_resource arena;
    };

    // What one reader keeps from its first run on.
    struct RunReading {
        RunReading(std::size_t firstBlock, const MarketplaceServer::Memo* memo)
            : memory(std::make_shared<RunMemory>(firstBlock))
            , arena(memory, &memory->arena)
            , builder(arena)
            , reader(builder, *arena, memo)
        {
        }

        std::shared_ptr<RunMemory> memory;
        std::shared_ptr<boost::json::monotonic_resource> arena;
        MarketplaceServer::ListBuilder builder;
        marketplace_fast::RowReader reader;
    };

    static JsonRowSplit::Options splitOptions(std::size_t expected)
    {
        return { .listKey = marketplace_fast::listKey,
            .maxDepth = marketplace_fast::maxDepth,
            .expected = expected,
            .bytesPerReader = bytesPerReader,
            .maxReaders = maxReaders };
    }

    // Reader `reader`'s reading of its runs, on its own thread. Each row is read in place, with
    // the bytes after its end that simdjson reads ahead into.
    JsonRowReads<MarketplaceServerRows>::ReadRun readerOfRuns(std::size_t reader)
    {
        auto reading = std::make_shared<RunReading>(_firstBlock, _memo.get());
        _memories[reader] = reading->memory;
        return [reading](std::span<const std::string_view> rows) {
            for (std::string_view row : rows)
                reading->reader.read(row, row.data() + row.size() + marketplace_fast::readAhead);
            return reading->builder.finish();
        };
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
    const std::size_t padded = size + marketplace_fast::readAhead;
    std::shared_ptr<const void> reply;
    const char* text = bytes.constData();
    if (bytes.capacity() - bytes.size() < static_cast<qsizetype>(marketplace_fast::readAhead)) {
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
    auto arena = std::make_shared<boost::json::monotonic_resource>(
        64 * 1024, boost::json::storage_ptr(&kept_blocks::SystemBlocks::instance()));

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
    std::optional<MarketplaceServerStream::Read::Scanned> scanned
        = read->finish(size, reply, *arena);
    if (!scanned)
        return std::nullopt;
    return MarketplaceServerReply(
        std::move(arena), std::move(scanned->rest), std::move(scanned->servers));
}
