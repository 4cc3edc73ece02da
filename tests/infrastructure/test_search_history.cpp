/*
 * Runs a search history service over temporary preference stores and checks what it keeps and what
 * it suggests. Each test builds its own stores and service, so nothing carries over from one test
 * to the next. Calls that change the history are tasks, and runTask brings each one to its end
 * before the next step. The list lives under one preference key, newest first; the suggestion
 * tests write that key directly, the others fill it through addQuery. Suggestions are split into
 * texts and types so that each half can be compared with a plain Qt list.
 */
#include "infrastructure/services/search_history_service.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {

QStringList texts(const std::vector<SearchSuggestion>& suggestions)
{
    QStringList list;
    for (const auto& s : suggestions)
        list.append(s.text);
    return list;
}

QList<int> types(const std::vector<SearchSuggestion>& suggestions)
{
    QList<int> list;
    for (const auto& s : suggestions)
        list.append(static_cast<int>(s.type));
    return list;
}

// The enum values as ints, to match what types() returns and the QList<int> column of the data
// table.
constexpr int history = static_cast<int>(SuggestionType::history);
constexpr int gpu = static_cast<int>(SuggestionType::gpu);
constexpr int country = static_cast<int>(SuggestionType::country);

} // namespace

class TestSearchHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addQueryTrimsMovesToFrontAndKeepsCase()
    {
        TempStores stores;
        SearchHistoryService service(stores.prefs);
        // Five calls leave three entries: the padded text is stored trimmed, its repeat moves
        // ahead of A100 instead of being listed twice, the capital spelling counts as another
        // entry, and the blank one is dropped.
        runTask(service.addQuery(u"  rtx 4090  "_qs));
        runTask(service.addQuery(u"A100"_qs));
        runTask(service.addQuery(u"rtx 4090"_qs));
        runTask(service.addQuery(u"RTX 4090"_qs));
        runTask(service.addQuery(u"   "_qs));
        // The parentheses keep the commas of the braced list from being read as further macro
        // arguments.
        QCOMPARE(
            service.getHistory(), (QStringList { u"RTX 4090"_qs, u"rtx 4090"_qs, u"A100"_qs }));
        QCOMPARE(stores.prefs->getStringList(u"search_history"_qs), service.getHistory());
    }

    void keepsTwentyNewest()
    {
        TempStores stores;
        SearchHistoryService service(stores.prefs);
        // One more than the limit: adding "21" pushes out "1", the oldest, and leaves "2" at the
        // end.
        for (int i = 1; i <= 21; ++i)
            runTask(service.addQuery(QString::number(i)));
        const QStringList stored = service.getHistory();
        QCOMPARE(stored.size(), 20);
        QCOMPARE(stored.first(), u"21"_qs);
        QCOMPARE(stored.last(), u"2"_qs);
    }

    void removeAndClear()
    {
        TempStores stores;
        SearchHistoryService service(stores.prefs);
        runTask(service.addQuery(u"a"_qs));
        runTask(service.addQuery(u"b"_qs));
        runTask(service.removeQuery(u" a"_qs)); // not trimmed: removes nothing
        QCOMPARE(service.getHistory().size(), 2);
        runTask(service.removeQuery(u"a"_qs));
        QCOMPARE(service.getHistory(), QStringList { u"b"_qs });
        runTask(service.clearHistory());
        // Clearing removes the key itself instead of storing an empty list.
        QVERIFY(!stores.prefs->contains(u"search_history"_qs));
        QVERIFY(service.getHistory().isEmpty());
    }

    void suggestions_data()
    {
        QTest::addColumn<QStringList>("stored"); // newest first
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<int>>("expectedTypes");
        QTest::newRow("empty query")
            << QStringList { u"rtx"_qs } << QString() << QStringList() << QList<int>();
        // History and gpu names share eight places: 2 + 6 fill them, so RTX A6000, the seventh
        // match in the next row, is left out here.
        QTest::newRow("two history entries leave room for six gpus")
            << QStringList { u"my rtx"_qs, u"rtx box"_qs } << u"rtx"_qs
            << QStringList { u"my rtx"_qs, u"rtx box"_qs, u"RTX 4090"_qs, u"RTX 4080"_qs,
                   u"RTX 4070"_qs, u"RTX 3090"_qs, u"RTX 3080"_qs, u"RTX 3070"_qs }
            << QList<int> { history, history, gpu, gpu, gpu, gpu, gpu, gpu };
        QTest::newRow("one history entry: all seven rtx")
            << QStringList { u"my rtx"_qs } << u"RTX"_qs
            << QStringList { u"my rtx"_qs, u"RTX 4090"_qs, u"RTX 4080"_qs, u"RTX 4070"_qs,
                   u"RTX 3090"_qs, u"RTX 3080"_qs, u"RTX 3070"_qs, u"RTX A6000"_qs }
            << QList<int> { history, gpu, gpu, gpu, gpu, gpu, gpu, gpu };
        QTest::newRow("at most four history entries")
            << QStringList { u"a1"_qs, u"a2"_qs, u"a3"_qs, u"a4"_qs, u"a5"_qs } << u"zz"_qs
            << QStringList() << QList<int>();
        // The exact name comes second: an exact match is not moved ahead of a longer one.
        QTest::newRow("l4") << QStringList() << u"l4"_qs << QStringList { u"L40"_qs, u"L4"_qs }
                            << QList<int> { gpu, gpu };
        QTest::newRow("countries by prefix")
            << QStringList() << u"n"_qs << QStringList { u"NL"_qs, u"NO"_qs }
            << QList<int> { country, country };
        // The space is searched for as it stands: "a b" and gpu names with a space match, "ab"
        // does not.
        QTest::newRow("blank is not empty")
            << QStringList { u"a b"_qs, u"ab"_qs } << u" "_qs
            << QStringList { u"a b"_qs, u"RTX 4090"_qs, u"RTX 4080"_qs, u"RTX 4070"_qs,
                   u"RTX 3090"_qs, u"RTX 3080"_qs, u"RTX 3070"_qs, u"RTX A6000"_qs }
            << QList<int> { history, gpu, gpu, gpu, gpu, gpu, gpu, gpu };
        // RTX 4090 matches the query too, but history already shows it; the two are compared
        // without regard to case.
        QTest::newRow("gpu already listed from history")
            << QStringList { u"rtx 4090"_qs } << u"4090"_qs << QStringList { u"rtx 4090"_qs }
            << QList<int> { history };
    }
    void suggestions()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, expectedTypes);
        TempStores stores;
        stores.prefs->setStringList(u"search_history"_qs, stored);
        SearchHistoryService service(stores.prefs);
        const auto result = service.getSuggestions(query);
        QCOMPARE(texts(result), expected);
        QCOMPARE(types(result), expectedTypes);
    }

    void historyAndCountriesFillToTen()
    {
        TempStores stores;
        // All five entries match "u"; u5, the oldest, falls to the limit of four.
        stores.prefs->setStringList(
            u"search_history"_qs, { u"u1"_qs, u"u2"_qs, u"u3"_qs, u"u4"_qs, u"u5"_qs });
        SearchHistoryService service(stores.prefs);
        // "u": 4 history entries, no gpu name, then "US".
        QCOMPARE(texts(service.getSuggestions(u"u"_qs)),
            (QStringList { u"u1"_qs, u"u2"_qs, u"u3"_qs, u"u4"_qs, u"US"_qs }));
    }
};

QTEST_GUILESS_MAIN(TestSearchHistory)
#include "test_search_history.moc"
