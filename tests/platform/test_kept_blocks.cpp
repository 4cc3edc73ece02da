#include "platform/kept_blocks.h"

#include <QTest>

#include <cstring>

namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;

} // namespace

class TestKeptBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QCOMPARE(kept_blocks::keptBytes(), std::size_t(0)); }

    // A block given back while held is the one the next request of its size gets, with what was
    // written in it (its pages stay resident); the last release hands it back.
    void aHeldBlockServesTheNextRequest()
    {
        kept_blocks::Hold hold;
        hold.set(true);
        const kept_blocks::Block first = kept_blocks::take(256 * kib);
        QCOMPARE(first.size, 256 * kib);
        std::memset(first.data, 7, 256 * kib);
        kept_blocks::give(first);
        QCOMPARE(kept_blocks::keptBytes(), first.size);

        const kept_blocks::Block again = kept_blocks::take(256 * kib - 100);
        QCOMPARE(again.data, first.data);
        QCOMPARE(static_cast<const char*>(again.data)[256 * kib - 1], char(7));
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        kept_blocks::give(again);
        hold.set(false);
        QVERIFY(!kept_blocks::held());
    }

    void unheldBlocksGoBack()
    {
        kept_blocks::give(kept_blocks::take(256 * kib));
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
    }

    // Held, a block is mapped at the size asked for (rounded up only where a long tail gets a
    // huge page of its own) and kept only when a good part of it lies in 4 KiB pages: a fresh
    // block on huge pages costs a fault per 2 MiB, so keeping it would only cost memory.
    void whichBlocksAreKept_data()
    {
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<qulonglong>("mapped");
        QTest::addColumn<bool>("keptIt");
        QTest::newRow("4 KiB pages") << qulonglong(256 * kib) << qulonglong(256 * kib) << true;
        QTest::newRow("too few 4 KiB pages")
            << qulonglong(32 * kib) << qulonglong(32 * kib) << false;
        QTest::newRow("a huge page and a short tail")
            << qulonglong(2 * mib + 300 * kib) << qulonglong(2 * mib + 300 * kib) << true;
        QTest::newRow("huge pages and a few bytes")
            << qulonglong(4 * mib + 32) << qulonglong(4 * mib + 32) << false;
        QTest::newRow("huge pages") << qulonglong(8 * mib) << qulonglong(8 * mib) << false;
        QTest::newRow("a long tail on a huge page")
            << qulonglong(3 * mib) << qulonglong(4 * mib) << false;
    }
    void whichBlocksAreKept()
    {
        QFETCH(qulonglong, size);
        QFETCH(qulonglong, mapped);
        QFETCH(bool, keptIt);
        kept_blocks::Hold hold;
        hold.set(true);
        const kept_blocks::Block block = kept_blocks::take(size);
        QCOMPARE(qulonglong(block.size), mapped);
        kept_blocks::give(block);
        QCOMPARE(kept_blocks::keptBytes(), keptIt ? block.size : std::size_t(0));
    }

    // Which request a kept block of 256 KiB serves: not a small one (the long list needs it), not
    // a larger one, which also drops it as outgrown when it is at least half that size.
    void whichRequestAKeptBlockServes_data()
    {
        QTest::addColumn<int>("requestKib");
        QTest::addColumn<bool>("served");
        QTest::addColumn<bool>("stillKept");
        QTest::newRow("small") << 16 << false << true;
        QTest::newRow("half") << 128 << true << false;
        QTest::newRow("same") << 256 << true << false;
        QTest::newRow("larger: outgrown") << 384 << false << false;
        QTest::newRow("far larger") << 1024 << false << true;
    }
    void whichRequestAKeptBlockServes()
    {
        QFETCH(int, requestKib);
        QFETCH(bool, served);
        QFETCH(bool, stillKept);
        const kept_blocks::Block kept = kept_blocks::take(256 * kib);
        kept_blocks::Hold hold;
        hold.set(true);
        kept_blocks::give(kept);
        const kept_blocks::Block got = kept_blocks::take(std::size_t(requestKib) * 1024);
        QCOMPARE(got.data == kept.data, served);
        QCOMPARE(kept_blocks::keptBytes() > 0, stillKept);
        kept_blocks::give(got);
    }

    // A reply's array comes back emptied with its block, only when nothing else shares it.
    void anArrayComesBackWhenUnshared()
    {
        kept_blocks::Hold hold;
        hold.set(true);
        {
            QByteArray reply = kept_blocks::takeBytes(2 * mib);
            QVERIFY(reply.capacity() >= qsizetype(2 * mib));
            reply.append(QByteArray(100, 'x'));
            const QByteArray shared = reply;
            kept_blocks::giveBytes(std::move(reply));
            QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        }

        QByteArray reply = kept_blocks::takeBytes(2 * mib);
        reply.append(QByteArray(100, 'x'));
        const char* block = reply.constData();
        kept_blocks::giveBytes(std::move(reply));
        QVERIFY(kept_blocks::keptBytes() >= 2 * mib);
        const QByteArray small = kept_blocks::takeBytes(100);
        QVERIFY(small.constData() != block);
        const QByteArray again = kept_blocks::takeBytes(2 * mib);
        QCOMPARE(again.constData(), block);
        QVERIFY(again.isEmpty());
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        kept_blocks::giveBytes(QByteArray(1000, 'z')); // too small to keep
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
    }

    // A quiet while hands back what is kept and holds on; holds are counted.
    void handBackAndCountedHolds()
    {
        kept_blocks::Hold first;
        kept_blocks::Hold second;
        first.set(true);
        second.set(true);
        kept_blocks::give(kept_blocks::take(256 * kib));
        QVERIFY(kept_blocks::keptBytes() > 0);
        kept_blocks::handBack();
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        QVERIFY(kept_blocks::held());

        kept_blocks::give(kept_blocks::take(256 * kib));
        first.set(false);
        QVERIFY(kept_blocks::held());
        QVERIFY(kept_blocks::keptBytes() > 0);
        second.set(false);
        QVERIFY(!kept_blocks::held());
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestKeptBlocks)
#include "test_kept_blocks.moc"
