// The scan that finds a JSON list's rows in arriving bytes, and the queue that hands them to
// reader threads.
#include "platform/json_row_split.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The rows the scan has found, handed to the readers in runs of consecutive rows as soon as a
// run is complete, so that reading starts while the scan goes on.
class RowQueue {
public:
    static constexpr std::size_t runLength = JsonRowSplit::runLength;

    struct Run {
        std::size_t index = 0;
        std::vector<std::string_view> rows;
    };

    void add(std::string_view row)
    {
        _pending.push_back(row);
        if (_pending.size() == runLength)
            publish();
    }

    // No more rows: the scan is done, or gave up (`complete` false).
    void finish(bool complete)
    {
        publish();
        const std::lock_guard lock(_mutex);
        _finished = true;
        if (!complete)
            _stopped = true;
        _changed.notify_all();
    }

    // A reader gave up: the others stop too.
    void stop()
    {
        const std::lock_guard lock(_mutex);
        _stopped = true;
        _changed.notify_all();
    }

    // Cheap enough to ask often.
    bool stopped() const { return _stopped.load(std::memory_order_relaxed); }

    // How many runs readers took.
    std::size_t taken() const
    {
        const std::lock_guard lock(_mutex);
        return _taken;
    }

    // The next run in order; nullopt once every run is taken, or the read stopped.
    std::optional<Run> take()
    {
        std::unique_lock lock(_mutex);
        _changed.wait(lock,
            [this] { return _stopped || _finished || _rows.size() >= (_taken + 1) * runLength; });
        const std::size_t begin = _taken * runLength;
        if (_stopped || begin >= _rows.size())
            return std::nullopt;
        const std::size_t end = std::min(begin + runLength, _rows.size());
        Run run { _taken++,
            std::vector<std::string_view>(
                std::next(_rows.begin(), static_cast<std::ptrdiff_t>(begin)),
                std::next(_rows.begin(), static_cast<std::ptrdiff_t>(end))) };
        return run;
    }

private:
    void publish()
    {
        if (_pending.empty())
            return;
        const std::lock_guard lock(_mutex);
        _rows.insert(_rows.end(), _pending.begin(), _pending.end());
        _pending.clear();
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string_view> _rows;
    std::vector<std::string_view> _pending; // the scan's own, until a run is complete
    std::size_t _taken = 0;
    bool _finished = false;
    std::atomic<bool> _stopped = false;
};

// 64 bytes of the reply as bit masks, bit i for byte i.
struct BlockMasks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t opens = 0; // { and [
    std::uint64_t closes = 0; // } and ]
};

#if defined(__SSE2__)
BlockMasks classify(const char* block)
{
    BlockMasks masks;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // { and [ differ from each other in bit 5 only, as do } and ].
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part)); // NOLINT
        const __m128i folded = _mm_or_si128(bytes, bit5);
        const auto bits = [](__m128i equal) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(equal)));
        };
        const int shift = 16 * part;
        masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote)) << shift;
        masks.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash)) << shift;
        masks.opens |= bits(_mm_cmpeq_epi8(folded, open)) << shift;
        masks.closes |= bits(_mm_cmpeq_epi8(folded, close)) << shift;
    }
    return masks;
}
#else
BlockMasks classify(const char* block)
{
    BlockMasks masks;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        switch (block[i]) {
        case '"':
            masks.quotes |= bit;
            break;
        case '\\':
            masks.backslashes |= bit;
            break;
        case '{':
        case '[':
            masks.opens |= bit;
            break;
        case '}':
        case ']':
            masks.closes |= bit;
            break;
        default:
            break;
        }
    }
    return masks;
}
#endif

// Bit i set when an odd number of bits up to and including i are set.
std::uint64_t prefixXor(std::uint64_t bits)
{
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// Finds each object directly in the root's list under `listKey` without reading it: the quotes
// that are not escaped tell the strings, the brackets outside them the depth. Hands each object's
// text to `queue` and writes the reply with each object replaced by "{}" to `skeleton`, noting
// where each "{}" is.
class RowScanner {
public:
    RowScanner(const char* text, std::string_view listKey, int maxDepth, RowQueue& queue)
        : _text(text)
        , _listKey(listKey)
        , _maxDepth(std::clamp(maxDepth, 1, 32))
        , _queue(queue)
    {
        _skeleton.reserve(64 * 1024);
    }

    // Scans the whole 64-byte blocks that end at `written` - 64 or before: a row found there has
    // the 64 bytes after its end written, which its reader may read ahead into. False once the
    // scan has given up.
    bool scanWritten(std::size_t written)
    {
        while (!_failed && _offset + 128 <= written)
            scanBlock(64);
        return !_failed;
    }

    // The reply is whole, `size` bytes with readable room after them: scans the rest.
    bool finish(std::size_t size)
    {
        while (!_failed && _offset < size)
            scanBlock(std::min<std::size_t>(64, size - _offset));
        if (_failed || _offset != (size + 63) / 64 * 64 || _stringCarry != 0 || _depth != 0
            || !_listFound)
            return false;
        _skeleton.append(_text + _copied, size - _copied);
        _skeleton.reserve(_skeleton.size() + JsonRowSplit::readAhead); // read ahead in place
        return true;
    }

    const std::string& skeleton() const { return _skeleton; }
    const std::vector<std::size_t>& placeholders() const { return _placeholders; }

private:
    // The block at `_offset`, of which the first `length` bytes are the reply's.
    void scanBlock(std::size_t length)
    {
        BlockMasks masks = classify(_text + _offset);
        if (length < 64) {
            const std::uint64_t inside = (std::uint64_t(1) << length) - 1;
            masks.quotes &= inside;
            masks.backslashes &= inside;
            masks.opens &= inside;
            masks.closes &= inside;
        }
        const std::uint64_t quotes = masks.quotes & ~escaped(masks.backslashes);
        const std::uint64_t inString = prefixXor(quotes) ^ _stringCarry;
        _stringCarry = (inString >> 63) != 0 ? ~std::uint64_t(0) : 0;
        std::uint64_t brackets = (masks.opens | masks.closes) & ~inString;
        for (; brackets != 0; brackets &= brackets - 1) {
            const std::size_t at = _offset + static_cast<std::size_t>(std::countr_zero(brackets));
            if (!step(at)) {
                _failed = true;
                return;
            }
        }
        _offset += 64;
        _failed = _queue.stopped();
    }

    // The bytes an escape makes plain: each that follows an odd run of backslashes.
    std::uint64_t escaped(std::uint64_t backslashes)
    {
        if (backslashes == 0 && !_escapeCarry)
            return 0;
        std::uint64_t result = 0;
        bool escapeNext = _escapeCarry;
        for (int i = 0; i < 64; ++i) {
            if (escapeNext) {
                result |= std::uint64_t(1) << i;
                escapeNext = false;
            } else if ((backslashes >> i) & 1) {
                escapeNext = true;
            }
        }
        _escapeCarry = escapeNext;
        return result;
    }

    bool step(std::size_t at)
    {
        const char c = _text[at];
        if (c == '{' || c == '[') {
            if (_depth == _maxDepth)
                return false;
            const std::uint32_t bit = std::uint32_t(1) << _depth;
            _objects = c == '{' ? _objects | bit : _objects & ~bit;
            ++_depth;
            if (_depth == 1 && c != '{')
                return false;
            if (_depth == 2 && c == '[' && afterListKey(at)) {
                if (_listFound) // a repeated key: left to the full read
                    return false;
                _listFound = true;
                _inList = true;
            } else if (_depth == 3 && _inList && c == '{') {
                _rowStart = at;
                _inRow = true;
            }
            return true;
        }
        // A reader of the rows may match brackets by depth alone (simdjson does), and let a
        // mismatch pass.
        if (_depth == 0 || (c == '}') != (((_objects >> (_depth - 1)) & 1) != 0))
            return false;
        if (_depth == 3 && _inRow) {
            _inRow = false;
            row(_rowStart, at + 1);
        }
        --_depth;
        if (_depth == 1)
            _inList = false;
        return true;
    }

    // Whether the list's key, quoted and followed by a colon, stands right before `at`, blanks
    // aside.
    bool afterListKey(std::size_t at) const
    {
        std::size_t i = at;
        while (i > 0 && isJsonBlank(_text[i - 1]))
            --i;
        if (i == 0 || _text[i - 1] != ':')
            return false;
        --i;
        while (i > 0 && isJsonBlank(_text[i - 1]))
            --i;
        const std::size_t quoted = _listKey.size() + 2;
        return i >= quoted && _text[i - 1] == '"' && _text[i - quoted] == '"'
            && std::string_view(_text + i - quoted + 1, _listKey.size()) == _listKey;
    }

    void row(std::size_t begin, std::size_t end)
    {
        _queue.add(std::string_view(_text + begin, end - begin));
        _skeleton.append(_text + _copied, begin - _copied);
        _placeholders.push_back(_skeleton.size());
        _skeleton += "{}";
        _copied = end;
    }

    const char* _text;
    std::string_view _listKey;
    int _maxDepth;
    RowQueue& _queue;
    std::size_t _offset = 0; // where the next block starts
    bool _failed = false;
    std::string _skeleton;
    std::vector<std::size_t> _placeholders;
    std::size_t _copied = 0; // the reply up to here is in the skeleton
    std::uint64_t _stringCarry = 0;
    bool _escapeCarry = false;
    int _depth = 0;
    std::uint32_t _objects = 0; // bit d: the container at depth d + 1 is an object
    bool _listFound = false;
    bool _inList = false;
    bool _inRow = false;
    std::size_t _rowStart = 0;
};

} // namespace

struct JsonRowSplit::State {
    State(const char* text, const Options& options)
        : scanner(text, options.listKey, options.maxDepth, queue)
    {
    }

    // The readers stop and are joined before the rest goes, also when not all of them started.
    ~State()
    {
        queue.stop();
        threads.clear();
    }

    RowQueue queue;
    RowScanner scanner;
    std::vector<std::exception_ptr> failures; // one for each reader
    std::vector<std::jthread> threads; // last, so that they are joined first
};

JsonRowSplit::JsonRowSplit(const char* text, const Options& options, MakeReader makeReader)
    : _text(text)
    , _makeReader(std::move(makeReader))
    , _state(std::make_unique<State>(text, options))
{
    const std::size_t readers = readerCount(options);
    _state->failures.resize(readers);
    _state->threads.reserve(readers - 1);
    for (std::size_t r = 1; r < readers; ++r)
        _state->threads.emplace_back([this, r] { readRuns(r); });
}

JsonRowSplit::~JsonRowSplit() = default;

std::size_t JsonRowSplit::readerCount(const Options& options)
{
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(
        options.expected / std::max<std::size_t>(options.bytesPerReader, 1), 1,
        std::max<std::size_t>(std::min(options.maxReaders, cores), 1));
}

void JsonRowSplit::scanWritten(std::size_t written) { _state->scanner.scanWritten(written); }

bool JsonRowSplit::scanWhole(std::size_t size)
{
    const bool scanned = _state->scanner.finish(size);
    _state->queue.finish(scanned);
    return scanned;
}

const std::string& JsonRowSplit::skeleton() const { return _state->scanner.skeleton(); }

const std::vector<std::size_t>& JsonRowSplit::placeholders() const
{
    return _state->scanner.placeholders();
}

void JsonRowSplit::stop() { _state->queue.stop(); }

std::exception_ptr JsonRowSplit::readRest()
{
    readRuns(0);
    _state->threads.clear();
    for (const std::exception_ptr& failure : _state->failures) {
        if (failure)
            return failure;
    }
    return nullptr;
}

std::size_t JsonRowSplit::runCount() const { return _state->queue.taken(); }

// Reads runs until there are none left; a failure stops the other readers too.
void JsonRowSplit::readRuns(std::size_t reader)
{
    try {
        ReadRun read;
        while (std::optional<RowQueue::Run> run = _state->queue.take()) {
            if (!read)
                read = _makeReader(reader);
            read(run->index, run->rows);
        }
    } catch (...) {
        _state->failures[reader] = std::current_exception();
        _state->queue.stop();
    }
}
