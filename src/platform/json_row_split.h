#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Finds the rows of one JSON list in a reply without reading them, while the reply may still be
// arriving, and hands them to reader threads in runs of consecutive rows, so that reading starts
// while the scan goes on. The list is the member `listKey` of the root object; its rows are the
// objects directly in it. The reply around the rows comes out as a skeleton, each row written as
// "{}". Only the brackets are checked here: the caller reads the rows and the skeleton, and uses
// the scan's answer only when both succeed and agree.
class JsonRowSplit {
public:
    // The readable bytes after the end of each row handed out and of the skeleton.
    static constexpr std::size_t readAhead = 64;
    // The rows of a run, which a reader takes at once.
    static constexpr std::size_t runLength = 256;

    struct Options {
        std::string_view listKey; // not copied: lives as long as the split
        int maxDepth = 32; // nesting deeper than this (32 at most) gives the scan up
        std::size_t expected = 0; // about the reply's size
        // One reader for each `bytesPerReader` of reply, at least one and at most `maxReaders`
        // (and the cores).
        std::size_t bytesPerReader = 1;
        std::size_t maxReaders = 1;
    };

    // Reads the runs one reader takes, in the order it takes them; `run` counts the runs from 0
    // in the rows' order. What it throws stops every reader.
    using ReadRun = std::function<void(std::size_t run, std::span<const std::string_view> rows)>;
    // Makes reader `reader`'s ReadRun on its own thread as it takes its first run: a reader that
    // takes none makes nothing.
    using MakeReader = std::function<ReadRun(std::size_t reader)>;

    // `text` is where the reply is, or is being written. Readers 1 and up start on threads of
    // their own; reader 0 is the caller, in readRest.
    JsonRowSplit(const char* text, const Options& options, MakeReader makeReader);
    // The readers stop and are joined before the text may go.
    ~JsonRowSplit();
    JsonRowSplit(const JsonRowSplit&) = delete;
    JsonRowSplit& operator=(const JsonRowSplit&) = delete;

    static std::size_t readerCount(const Options& options);

    const char* text() const { return _text; }

    // The first `written` bytes of the reply are in; they do not move.
    void scanWritten(std::size_t written);

    // The reply is whole: `size` bytes, with readAhead readable bytes after them. No more runs
    // come. False when the scan gave up or the reply does not have the expected shape.
    bool scanWhole(std::size_t size);

    // After scanWhole: the reply with each row written as "{}", and where each "{}" starts.
    const std::string& skeleton() const;
    const std::vector<std::size_t>& placeholders() const;

    // The caller gives up: readers take no further run.
    void stop();

    // After scanWhole: reads the runs left on this thread, as reader 0, and waits for the other
    // readers. The failure of the lowest reader that failed, if any.
    std::exception_ptr readRest();

    // After readRest: how many runs were read.
    std::size_t runCount() const;

private:
    struct State;
    void readRuns(std::size_t reader);

    const char* _text;
    MakeReader _makeReader;
    std::unique_ptr<State> _state;
};

// A split whose readers make one `Result` of each run; the results come back in the rows' order.
template <typename Result> class JsonRowReads {
public:
    using ReadRun = std::function<Result(std::span<const std::string_view> rows)>;
    using MakeReader = std::function<ReadRun(std::size_t reader)>;

    JsonRowReads(const char* text, const JsonRowSplit::Options& options, MakeReader makeReader)
        : _shares(JsonRowSplit::readerCount(options))
        , _split(text, options,
              [this, makeReader = std::move(makeReader)](
                  std::size_t reader) -> JsonRowSplit::ReadRun {
                  return [read = makeReader(reader), &share = _shares[reader]](
                             std::size_t run, std::span<const std::string_view> rows) {
                      share.emplace_back(run, read(rows));
                  };
              })
    {
    }

    JsonRowSplit& split() { return _split; }
    const JsonRowSplit& split() const { return _split; }

    // JsonRowSplit::readRest, then each run's result in order; rethrows the lowest reader's
    // failure.
    std::vector<Result> readRest()
    {
        if (const std::exception_ptr failure = _split.readRest())
            std::rethrow_exception(failure);
        std::vector<Result*> inOrder(_split.runCount(), nullptr);
        for (auto& share : _shares) {
            for (auto& [run, result] : share)
                inOrder[run] = &result;
        }
        std::vector<Result> results;
        results.reserve(inOrder.size());
        for (Result* result : inOrder)
            results.push_back(std::move(*result));
        return results;
    }

private:
    std::vector<std::vector<std::pair<std::size_t, Result>>> _shares; // one for each reader
    JsonRowSplit _split; // after the shares, which its readers fill
};
