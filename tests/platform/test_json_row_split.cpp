#include "platform/json_row_split.h"

#include <QTest>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string rowText(int n) { return "{\"n\":" + std::to_string(n) + ",\"s\":\"}]\\\"{\"}"; }

// `count` rows under "rows", between members whose objects are not rows.
struct SplitReply {
    explicit SplitReply(int count)
    {
        text = "{\"before\":[{\"n\":-1}],\"rows\": [";
        skeleton = text;
        for (int n = 0; n < count; ++n) {
            if (n > 0) {
                text += ',';
                skeleton += ',';
            }
            rows.push_back(rowText(n));
            text += rows.back();
            skeleton += "{}";
        }
        const std::string tail = "],\"after\":{\"rows\":[{\"n\":-2}]}}";
        text += tail;
        skeleton += tail;
    }
    std::string text;
    std::string skeleton;
    std::vector<std::string> rows;
};

JsonRowSplit::Options options(std::size_t size, std::size_t readers)
{
    return { .listKey = "rows",
        .maxDepth = 32,
        .expected = size,
        .bytesPerReader = size / readers + 1,
        .maxReaders = readers };
}

// Each run read as its rows' texts, one after another.
JsonRowReads<std::vector<std::string>>::ReadRun copyRows(std::size_t)
{
    return [](std::span<const std::string_view> rows) {
        return std::vector<std::string>(rows.begin(), rows.end());
    };
}

// The bytes of `text` as they arrive, `piece` at a time, into a block that does not move and
// leaves room to read ahead.
class Arrival {
public:
    explicit Arrival(const std::string& text)
        : _text(text)
        , _block(text.size() + JsonRowSplit::readAhead, '\0')
    {
    }
    const char* data() const { return _block.data(); }
    void deliver(JsonRowSplit& split, std::size_t piece)
    {
        for (std::size_t at = 0; at < _text.size(); at += piece) {
            const std::size_t length = std::min(piece, _text.size() - at);
            std::memcpy(_block.data() + at, _text.data() + at, length);
            split.scanWritten(at + length);
        }
    }

private:
    const std::string& _text;
    std::vector<char> _block;
};

} // namespace

class TestJsonRowSplit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row of the list reaches one reader once, the runs' results come back in the rows'
    // order, and the skeleton holds "{}" where each row was, wherever the bytes break.
    void rowsComeBackInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("readers");
        QTest::newRow("no rows") << 0 << 1 << 1;
        QTest::newRow("a run and a row, a byte at a time") << 257 << 1 << 1;
        QTest::newRow("several readers, 63 bytes at a time") << 3000 << 63 << 3;
        QTest::newRow("several readers, whole") << 3000 << (1 << 30) << 3;
    }
    void rowsComeBackInOrder()
    {
        QFETCH(int, count);
        QFETCH(int, piece);
        QFETCH(int, readers);
        const SplitReply reply(count);
        Arrival arrival(reply.text);
        JsonRowReads<std::vector<std::string>> reads(
            arrival.data(), options(reply.text.size(), std::size_t(readers)), copyRows);
        arrival.deliver(reads.split(), std::size_t(piece));
        QVERIFY(reads.split().scanWhole(reply.text.size()));
        QCOMPARE(reads.split().skeleton(), reply.skeleton);
        QCOMPARE(reads.split().placeholders().size(), std::size_t(count));
        std::vector<std::string> rows;
        for (std::vector<std::string>& run : reads.readRest())
            rows.insert(rows.end(), run.begin(), run.end());
        QCOMPARE(rows, reply.rows);
    }

    // A reader's failure stops the read and reaches the caller, however far the scan got.
    void aReaderFailureReachesTheCaller()
    {
        const SplitReply reply(3000);
        Arrival arrival(reply.text);
        const std::string failing = rowText(1300);
        JsonRowReads<int> reads(
            arrival.data(), options(reply.text.size(), 3), [&failing](std::size_t) {
                return [&failing](std::span<const std::string_view> rows) {
                    for (std::string_view row : rows) {
                        if (row == failing)
                            throw std::runtime_error("unreadable");
                    }
                    return 0;
                };
            });
        arrival.deliver(reads.split(), 4096);
        reads.split().scanWhole(reply.text.size()); // may have given up once the reader failed
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, reads.readRest());
    }

    // A reply of another shape gives the scan up, and no run is read.
    void otherShapesGiveUp_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::newRow("root is a list") << std::string("[{\"rows\":[{}]}]");
        QTest::newRow("list twice") << std::string("{\"rows\":[{}],\"rows\":[{}]}");
        QTest::newRow("no list") << std::string("{\"rows\":{\"n\":[{}]}}");
        QTest::newRow("bracket closed by the other kind")
            << std::string("{\"rows\":[{\"n\":[1}]]}");
        QTest::newRow("cut short") << std::string("{\"rows\":[{\"n\":1},{\"s\":\"}]}");
    }
    void otherShapesGiveUp()
    {
        QFETCH(std::string, text);
        Arrival arrival(text);
        JsonRowReads<std::vector<std::string>> reads(
            arrival.data(), options(text.size(), 1), copyRows);
        arrival.deliver(reads.split(), 1);
        QVERIFY(!reads.split().scanWhole(text.size()));
        QVERIFY(reads.readRest().empty());
    }
};

QTEST_GUILESS_MAIN(TestJsonRowSplit)
#include "test_json_row_split.moc"
