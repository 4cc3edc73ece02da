#include "platform/kept_blocks.h"

#include <QTest>

#include <cstring>

namespace {

constexpr std::size_t mib = 1024 * 1024;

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
        const kept_blocks::Block first = kept_blocks::take(3 * mib);
        QVERIFY(first.size >= 3 * mib);
        std::memset(first.data, 7, 3 * mib);
        kept_blocks::give(first);
        QCOMPARE(kept_blocks::keptBytes(), first.size);

        const kept_blocks::Block again = kept_blocks::take(3 * mib - 100);
        QCOMPARE(again.data, first.data);
        QCOMPARE(static_cast<const char*>(again.data)[3 * mib - 1], char(7));
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        kept_blocks::give(again);
        hold.set(false);
        QVERIFY(!kept_blocks::held());
    }

    void unheldBlocksGoBack()
    {
        kept_blocks::give(kept_blocks::take(3 * mib));
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
    }

    // Which request a kept block of 8 MiB serves: not a small one (the long list needs it), not
    // a larger one, which also drops it as outgrown when it is at least half that size.
    void whichRequestAKeptBlockServes_data()
    {
        QTest::addColumn<int>("requestKib");
        QTest::addColumn<bool>("served");
        QTest::addColumn<bool>("stillKept");
        QTest::newRow("small") << 64 << false << true;
        QTest::newRow("half") << 4 * 1024 << true << false;
        QTest::newRow("same") << 8 * 1024 << true << false;
        QTest::newRow("larger: outgrown") << 12 * 1024 << false << false;
        QTest::newRow("far larger") << 20 * 1024 << false << true;
    }
    void whichRequestAKeptBlockServes()
    {
        QFETCH(int, requestKib);
        QFETCH(bool, served);
        QFETCH(bool, stillKept);
        // Taken before the hold, so without the room a held request gets.
        const kept_blocks::Block kept = kept_blocks::take(8 * mib);
        QCOMPARE(kept.size, 8 * mib);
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
        kept_blocks::give(kept_blocks::take(mib));
        QVERIFY(kept_blocks::keptBytes() > 0);
        kept_blocks::handBack();
        QCOMPARE(kept_blocks::keptBytes(), std::size_t(0));
        QVERIFY(kept_blocks::held());

        kept_blocks::give(kept_blocks::take(mib));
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
