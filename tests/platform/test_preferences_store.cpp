/*
 * Exercises a key-value store kept in a file, often writing through one PreferencesStore and
 * reading through another on the same path, so that what is compared has been to disk. Each test
 * makes its own temporary directory, so no state passes between tests. Tests paired with a _data
 * function run once per row and fetch their columns by name. Together they pin what survives a
 * reload, what a damaged file reads as, and when a write happens or fails.
 */
#include "platform/preferences_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPreferencesStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesKeepTheirTypeAcrossReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        {
            // The block destroys this store before the second one opens the path, so the reads
            // below can only be served from the file.
            PreferencesStore store(path);
            store.setBool(QStringLiteral("b"), true);
            store.setInt(QStringLiteral("i"), 720);
            // Numerically equal to the integer above on purpose: if both were saved in a form that
            // reads back alike, the typed reads below would fail.
            store.setDouble(QStringLiteral("d"), 720.0);
            store.setString(QStringLiteral("s"), QStringLiteral("héllo"));
            store.setStringList(QStringLiteral("l"), { QStringLiteral("a"), QStringLiteral("b") });
        }
        PreferencesStore store(path);
        QCOMPARE(store.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(store.getInt(QStringLiteral("i")), std::optional<qint64>(720));
        QCOMPARE(store.getDouble(QStringLiteral("d")), std::optional<double>(720.0));
        QCOMPARE(
            store.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("héllo")));
        QCOMPARE(store.getStringList(QStringLiteral("l")),
            std::optional<QStringList>(QStringList { QStringLiteral("a"), QStringLiteral("b") }));
        // A typed read of another type is absent, though the key is there.
        QVERIFY(!store.getInt(QStringLiteral("d")));
        // An integer is not widened either, though 720 would fit a double exactly.
        QVERIFY(!store.getDouble(QStringLiteral("i")));
        QVERIFY(!store.getString(QStringLiteral("b")));
        QVERIFY(!store.getBool(QStringLiteral("s")));
        QVERIFY(store.contains(QStringLiteral("d")));
    }

    void removeAndClear()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        PreferencesStore store(path);
        store.setString(QStringLiteral("a"), QStringLiteral("1"));
        store.setString(QStringLiteral("b"), QStringLiteral("2"));
        store.remove(QStringLiteral("a"));
        store.remove(QStringLiteral("missing"));
        QVERIFY(!store.contains(QStringLiteral("a")));
        // The first store is still alive here, so the removal must have reached the file by the
        // time remove() returned.
        QCOMPARE(PreferencesStore(path).keys(), QStringList { QStringLiteral("b") });
        store.clear();
        QVERIFY(PreferencesStore(path).keys().isEmpty());
    }

    void corruptFileIsEmptyAndReplacedOnWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("{not json");
        // Well-formed JSON, but not an object, so it holds no keys to read.
        QTest::newRow("list") << QByteArray("[1,2]");
        QTest::newRow("truncated") << QByteArray("{\"a\": \"b");
        QTest::newRow("bad utf8") << QByteArray("{\"a\": \"\xff\xfe\"}");
    }
    void corruptFileIsEmptyAndReplacedOnWrite()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes QFile's buffer; without it the store could find an empty file instead of
        // the row's content.
        file.close();
        PreferencesStore store(path);
        QVERIFY(store.keys().isEmpty());
        store.setInt(QStringLiteral("x"), 1);
        QCOMPARE(PreferencesStore(path).getInt(QStringLiteral("x")), std::optional<qint64>(1));
    }

    void failedWriteThrowsAndKeepsMemory()
    {
        QTemporaryDir dir;
        // A directory where the file should be makes every write fail.
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QVERIFY(QDir().mkpath(path));
        PreferencesStore store(path);
        QVERIFY_THROWS_EXCEPTION(PreferencesException, store.setInt(QStringLiteral("x"), 1));
        // The rejected value must not stay in memory, or the store would report a setting that a
        // restart loses.
        QVERIFY(!store.contains(QStringLiteral("x")));
    }

    // Setting the value a key holds writes nothing (the file is not made again); any other
    // value, of the same type or another, is written.
    void sameValueWritesNothing_data()
    {
        using Value = PreferencesStore::Value;
        QTest::addColumn<Value>("held");
        QTest::addColumn<Value>("next");
        QTest::addColumn<bool>("written");
        const QString text = QStringLiteral("user-1");
        QTest::newRow("same text") << Value(text) << Value(text) << false;
        QTest::newRow("other text") << Value(text) << Value(QStringLiteral("user-2")) << true;
        QTest::newRow("same flag") << Value(true) << Value(true) << false;
        QTest::newRow("same number") << Value(qint64(7)) << Value(qint64(7)) << false;
        // The type counts in the comparison: the text "7" and the number 7 are different values.
        QTest::newRow("number for text") << Value(QStringLiteral("7")) << Value(qint64(7)) << true;
        QTest::newRow("same list")
            << Value(QStringList { text }) << Value(QStringList { text }) << false;
        QTest::newRow("longer list")
            << Value(QStringList { text }) << Value(QStringList { text, text }) << true;
    }
    void sameValueWritesNothing()
    {
        QFETCH(PreferencesStore::Value, held);
        QFETCH(PreferencesStore::Value, next);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        PreferencesStore store(path);
        store.set(QStringLiteral("k"), held);
        // A successful removal proves that the first set() made the file. Its existence after the
        // second set() then shows whether that one wrote: 7 over 7 leaves it missing, "user-2"
        // over "user-1" brings it back.
        QVERIFY(QFile::remove(path));
        store.set(QStringLiteral("k"), next);
        QCOMPARE(QFile::exists(path), written);
        QVERIFY(store.value(QStringLiteral("k")) == next);
    }

    void writeIsAtomicNoTempLeftBehind()
    {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("p.json")));
        // The values 0 to 19 all differ, so no call is skipped as unchanged.
        for (int i = 0; i < 20; ++i)
            store.setInt(QStringLiteral("k"), i);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("p.json") });
    }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "test_preferences_store.moc"
