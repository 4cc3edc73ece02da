/*
 * Checks the order log stream at two levels. The first tests drive OrderLogsMachine directly, with
 * ticks and text frames and no network, and fix when it asks for the log, when it sends a
 * keep-alive and which text it hands on. The later ones run OrderLogsSession against local servers
 * and follow the whole path: token, WebSocket opening, "ready" frame, order request on a later
 * tick, snapshots into the callback, then reconnection or close. Most session tests tick by hand,
 * so the frames sent depend on counted ticks and not on elapsed time.
 */
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/order_logs_session.h"
#include "platform/service_hosts.h"
#include "support/fake_log_server.h"
#include "support/fake_service.h"
#include "support/gate.h"
#include "support/http_expect.h"
#include "support/orders_env.h"
#include "support/waits.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A snapshot frame as the service sends it; `logs` is the inner object, single-quoted.
QString snapshot(const QByteArray& logs)
{
    // Every single quote turns into a double quote, so a payload cannot hold an apostrophe of its
    // own. {'by_order':'B'} comes out as {"logs":{"logs":{"by_order":"B"}}}.
    return QString::fromUtf8(QByteArray("{'logs':{'logs':" + logs + "}}").replace('\'', '"'));
}

QString containerSnapshot(const QString& text)
{
    // The text goes into the JSON unescaped. A line break must therefore be passed as a backslash
    // and an n, and a bare quote or backslash would make the frame invalid.
    return QStringLiteral("{\"logs\":{\"logs\":{\"container\":{\"log\":\"%1\"}}}}").arg(text);
}

// Answers on a later turn of the event loop, like the real store.
QCoro::Task<std::optional<QString>> laterToken(std::optional<QString> token)
{
    // The suspension means a session cannot have its token, and so cannot connect, before its
    // constructor has returned and the event loop has run. Tests rely on this to attach a signal
    // spy in time.
    co_await QCoro::sleepFor(1ms);
    co_return token;
}

// Holds the token back until the test opens the gate. Both parameters are taken by value so that
// they live in the coroutine frame, even after the caller's lambda is gone. The test opens its own
// copy of the gate, so copies have to share one state for that to release this coroutine.
QCoro::Task<std::optional<QString>> gatedToken(Gate gate, QString token)
{
    co_await gate.wait();
    co_return token;
}

OrderLogsSession::TokenSource tokenOf(std::optional<QString> token)
{
    // The lambda is not a coroutine itself: it passes a copy of the token on to laterToken. If it
    // awaited directly, its capture would dangle once the lambda was destroyed during the
    // suspension.
    return [token] { return laterToken(token); };
}

OrderLogsSession::Options fastOptions()
{
    OrderLogsSession::Options options;
    options.scheme = QStringLiteral("ws");
    // With manual ticks the test has to call session.tick() itself; no request or keep-alive goes
    // out otherwise.
    options.manualTicks = true;
    // A handshake without an answer is given up after 300 ms and tried again 20 ms later, so one
    // failed round takes about 320 ms. The waits in the tests below are chosen against these
    // numbers.
    options.openTimeout = 300ms;
    options.reconnectDelay = 20ms;
    return options;
}

// Everything a session delivered.
struct Deliveries {
    QStringList texts;
    // The callback keeps a pointer to this object, so it must outlive the session and must not be
    // moved. The tests declare it before the session, which makes it the later one to be
    // destroyed.
    OrderLogsSession::LogsCallback callback()
    {
        return [this](const QString& text) { texts.append(text); };
    }
};

// Accepts TCP connections and never answers: a handshake that never finishes.
class HangingListener {
public:
    HangingListener()
    {
        // Port 0 lets the system pick a free port; host() reads the chosen one back.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One signal may stand for several pending connections, hence the loop. The sockets
            // stay children of the server and remain open, so the client sees a TCP connection but
            // gets no reply to its upgrade request.
            while (QTcpSocket* socket = _server.nextPendingConnection())
                ++_accepted, (void)socket;
        });
    }
    QString host() const { return u"127.0.0.1:"_qs + QString::number(_server.serverPort()); }
    int accepted() const { return _accepted; }

private:
    QTcpServer _server;
    int _accepted = 0;
};

// Runs `count` ticks of the machine; the frames sent, as "tick:frame".
QStringList runTicks(OrderLogsMachine& machine, int count, int firstTick = 1)
{
    // firstTick only sets the labels; the machine keeps its own count. A test that runs ticks in
    // several batches passes the next number, so that the labels stay continuous over the whole
    // run.
    QStringList sent;
    for (int tick = firstTick; tick < firstTick + count; ++tick) {
        if (const auto frame = machine.tick())
            sent.append(QString::number(tick) + u":"_qs + *frame);
    }
    return sent;
}

} // namespace

class TestOrderLogsSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one.
    void init() { settleEvents(); }

    // ---- the tick machine, tick by tick ----

    void requestWaitsForReadyAndThreeTicks_data()
    {
        // The request needs two things: a "ready" frame and at least three ticks already counted.
        // Ready after tick 2 still waits for tick 4, the first to begin with a count of 3. Ready
        // after tick 10 has the count long behind it, so the very next tick, 11, sends.
        QTest::addColumn<int>("readyAfterTick");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("ready at once") << 0 << QStringList { u"4:order42"_qs };
        QTest::newRow("ready after tick 2") << 2 << QStringList { u"4:order42"_qs };
        QTest::newRow("ready after tick 3") << 3 << QStringList { u"4:order42"_qs };
        QTest::newRow("ready after tick 4") << 4 << QStringList { u"5:order42"_qs };
        QTest::newRow("ready after tick 10") << 10 << QStringList { u"11:order42"_qs };
    }
    void requestWaitsForReadyAndThreeTicks()
    {
        QFETCH(int, readyAfterTick);
        QFETCH(QStringList, sent);
        OrderLogsMachine machine(42, true);
        machine.connectionOpened();
        QStringList got = runTicks(machine, readyAfterTick);
        machine.onFrame(u"ready"_qs);
        got += runTicks(machine, 20, readyAfterTick + 1);
        // A second "ready" on the same connection asks for nothing more.
        machine.onFrame(u"ready"_qs);
        got += runTicks(machine, 20, readyAfterTick + 21);
        QCOMPARE(got, sent);
        // The tick that sends restarts the count and leaves it at 1. Ready after tick 10: the
        // request goes out on tick 11 of 50, 39 ticks follow, and the count is 1 + 39 = 40, which
        // is 41 - (11 - 10).
        QCOMPARE(machine.ticks(), 41 - (sent.first().section(u':', 0, 0).toInt() - readyAfterTick));
    }

    void keepAliveCadence()
    {
        // Without "ready" the machine still keeps the connection alive. Tick 202 is the first to
        // begin with a count of 201; it sends and leaves the count at 1, so the next one comes 201
        // ticks later, on 403.
        OrderLogsMachine silent(42, true);
        silent.connectionOpened();
        QCOMPARE(runTicks(silent, 700),
            (QStringList { u"202:KEEPALIVE"_qs, u"403:KEEPALIVE"_qs, u"604:KEEPALIVE"_qs }));

        // The request restarts the same count as a keep-alive does: sent on tick 4, it moves the
        // first keep-alive to 4 + 201 = 205.
        OrderLogsMachine requested(42, false);
        requested.connectionOpened();
        requested.onFrame(u"ready"_qs);
        QCOMPARE(runTicks(requested, 500),
            (QStringList { u"4:order42"_qs, u"205:KEEPALIVE"_qs, u"406:KEEPALIVE"_qs }));

        // Ready arriving two ticks after a keep-alive: the request waits for ticks >= 3 again.
        OrderLogsMachine late(7, true);
        late.connectionOpened();
        // Tick 202 sends a keep-alive and leaves the count at 1. Ticks 203 and 204 then begin at 1
        // and 2, and 205 is the first to begin at 3, so the request goes out there.
        runTicks(late, 202);
        late.onFrame(u"ready"_qs);
        QCOMPARE(runTicks(late, 3, 203), QStringList { u"205:order7"_qs });
    }

    void newConnectionStartsOverButKeepsTheText()
    {
        OrderLogsMachine machine(42, true);
        machine.connectionOpened();
        machine.onFrame(u"ready"_qs);
        runTicks(machine, 4);
        QCOMPARE(machine.onFrame(containerSnapshot(u"A"_qs)), u"A"_qs);
        // Opening again clears the ready flag, the request flag and the tick count, but not the
        // last text. The request must be made afresh on each connection, while the text is what
        // later snapshots are compared with.
        machine.connectionOpened();
        QVERIFY(!machine.isReady() && !machine.orderRequested());
        QCOMPARE(machine.ticks(), 0);
        QCOMPARE(machine.lastText(), u"A"_qs);
        // These five ticks send nothing for lack of "ready", yet they count. That is why the
        // request follows on tick 6, directly after the frame arrives.
        QCOMPARE(runTicks(machine, 5), QStringList {});
        machine.onFrame(u"ready"_qs);
        QCOMPARE(runTicks(machine, 1, 6), QStringList { u"6:order42"_qs });
        // The same snapshot on the new connection is no news.
        QCOMPARE(machine.onFrame(containerSnapshot(u"A"_qs)), std::nullopt);
    }

    void pickLog_data()
    {
        // Each row gives one frame and the text expected from it in both modes: the container log,
        // with by_order as its fallback, and the deployment text. A missing part or one of the
        // wrong type gives an empty text, not an error.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("deployment");
        QTest::newRow("container object wins over by_order")
            << snapshot("{'container':{'log':'A'},'by_order':'B','deployment':'D'}") << u"A"_qs
            << u"D"_qs;
        QTest::newRow("by_order without container object")
            << snapshot("{'by_order':'B'}") << u"B"_qs << QString();
        QTest::newRow("container log not a text falls to by_order")
            << snapshot("{'container':{'log':5},'by_order':'B'}") << u"B"_qs << QString();
        QTest::newRow("container a text")
            << snapshot("{'container':'A'}") << QString() << QString();
        QTest::newRow("neither") << snapshot("{'other':'x'}") << QString() << QString();
        QTest::newRow("deployment not a text")
            << snapshot("{'deployment':['D']}") << QString() << QString();
        QTest::newRow("inner logs not an object")
            << u"{\"logs\":{\"logs\":\"A\"}}"_qs << QString() << QString();
        QTest::newRow("one level only")
            << u"{\"logs\":{\"by_order\":\"B\"}}"_qs << QString() << QString();
        QTest::newRow("not JSON") << u"{\"logs\":"_qs << QString() << QString();
        QTest::newRow("a list") << u"[1]"_qs << QString() << QString();
        // What a log holds is shown as printed: no override turns "abc.exe" around, no control
        // character shows as a box; its lines stay lines.
        QTest::newRow("bidi and control characters")
            << snapshot("{'container':{'log':'\\u001b[31mrun abc\\u202e.exe\\u0007\\r\\nok'},"
                        "'deployment':'\\u2067pull\\u2069\\u0000 done\\n'}")
            << u"[31mrun abc.exe\nok"_qs << u"pull done\n"_qs;
    }
    void pickLog()
    {
        QFETCH(QString, frame);
        QFETCH(QString, container);
        QFETCH(QString, deployment);
        // The flag picks the mode: true reads the container log, false the deployment text. The
        // same frame goes through both, so a row also shows that one mode does not pick up the
        // other's text.
        QCOMPARE(OrderLogsMachine::pickLog(frame, true), container);
        QCOMPARE(OrderLogsMachine::pickLog(frame, false), deployment);
    }

    void deliveriesDedupeAndCut()
    {
        OrderLogsMachine machine(1, true);
        // Frames that are neither "ready" nor a readable snapshot deliver nothing and leave the
        // machine usable.
        QCOMPARE(machine.onFrame(u"wait"_qs), std::nullopt);
        QCOMPARE(machine.onFrame(u"garbage"_qs), std::nullopt);
        // As the first text it is still below the first limit and arrives whole, although it is
        // longer than the 12288 characters kept of later texts.
        const QString first = QString(20000, u'a');
        QCOMPARE(machine.onFrame(containerSnapshot(first)), first);
        QCOMPARE(machine.onFrame(containerSnapshot(first)), std::nullopt);
        // An empty log does not clear the text.
        QCOMPARE(machine.onFrame(containerSnapshot(QString())), std::nullopt);
        QCOMPARE(machine.lastText(), first);
        // 7712 + 12288 = 20000 characters, as long as the first text. Being a later one, it loses
        // its 7712 leading b's and just the c's are delivered.
        const QString second = QString(7712, u'b') + QString(12288, u'c');
        QCOMPARE(machine.onFrame(containerSnapshot(second)), QString(12288, u'c'));
        QCOMPARE(machine.lastText().size(), 12288);
        // The same long log again, cut to the same tail: no delivery.
        QCOMPARE(machine.onFrame(containerSnapshot(second)), std::nullopt);
        QCOMPARE(machine.onFrame(containerSnapshot(u"short"_qs)), u"short"_qs);

        // In deployment mode a container log is no text at all, so the first delivery is the
        // deployment's own.
        OrderLogsMachine deployment(1, false);
        QCOMPARE(deployment.onFrame(containerSnapshot(u"A"_qs)), std::nullopt);
        QCOMPARE(deployment.onFrame(snapshot("{'deployment':'pulling'}")), u"pulling"_qs);
    }

    // Even the first text is cut, to its last firstLength characters (never starting on the
    // second half of a pair): a log of megabytes would keep the view busy for minutes. The same
    // long snapshot again is no news.
    void firstTextIsCutToItsTail_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("delivered");
        const qsizetype first = OrderLogsMachine::firstLength;
        QTest::newRow("shorter than the limit") << QString(20000, u'a') << QString(20000, u'a');
        QTest::newRow("at the limit") << QString(first, u'a') << QString(first, u'a');
        QTest::newRow("one over") << (u'b' + QString(first, u'a')) << QString(first, u'a');
        QTest::newRow("ten megabytes on one line")
            << (QString(10 << 20, u'b') + QString(first, u'a')) << QString(first, u'a');
        // The emoji takes two UTF-16 units. The last firstLength units would begin with its second
        // half, so that unit is dropped too and the result is one shorter than the limit.
        QTest::newRow("a pair across the cut")
            << (QString(10, u'b') + QString::fromUcs4(U"\U0001F600") + QString(first - 1, u'a'))
            << QString(first - 1, u'a');
        // Both characters take two bytes in UTF-8. The limit counts QChar units, so a full
        // firstLength of them is kept; a cut by bytes would deliver half as many.
        QTest::newRow("two-byte characters")
            << (QString(first, QChar(0x00E9)) + QString(first, QChar(0x0436)))
            << QString(first, QChar(0x0436));
    }
    void firstTextIsCutToItsTail()
    {
        QFETCH(QString, log);
        QFETCH(QString, delivered);
        OrderLogsMachine machine(1, true);
        const QString frame = containerSnapshot(log);
        QCOMPARE(machine.onFrame(frame), std::optional<QString>(delivered));
        // The machine now holds a text, so the shorter limit for later texts applies to this log.
        // Comparing that shorter tail with the longer one held would find a difference; the repeat
        // must be recognised all the same.
        QCOMPARE(machine.onFrame(frame), std::nullopt);
        // Later texts keep their shorter tail.
        const QString next = log + u"next"_qs;
        QCOMPARE(machine.onFrame(containerSnapshot(next)),
            std::optional<QString>(next.right(OrderLogsMachine::keptLength)));
    }

    // ---- the session over a real socket ----

    void requestAndSnapshotsOverTheSocket()
    {
        FakeLogServer server;
        Deliveries got;
        // The token becomes one path segment, so its slash, space, plus sign and accented letter
        // must be percent-encoded. An unencoded slash would split the segment in two.
        const QString token = u"tok/with space+é"_qs;
        OrderLogsSession session(
            42, true, got.callback(), tokenOf(token), server.host(), fastOptions());
        QVERIFY(server.waitForConnections(1));
        QCOMPARE(server.token(0), token);
        QCOMPARE(server.path(0), u"/ws/logs/tok%2Fwith%20space%2B%C3%A9"_qs);
        QSignalSpy opened(&session, &OrderLogsSession::opened);
        // The wait for the server's side runs the event loop, so the client may have opened before
        // the spy existed. Its state is checked first, because waiting for a signal already sent
        // would time out.
        QVERIFY(session.isOpen() || opened.wait(TestWaits::longMs));
        server.send(0, u"ready"_qs);
        QTRY_VERIFY(session.machine().isReady());
        // Ready has arrived, but these three ticks begin with counts 0, 1 and 2. The fourth one,
        // below, sends the request.
        for (int tick = 1; tick <= 3; ++tick)
            session.tick();
        QVERIFY(!session.machine().orderRequested());
        session.tick();
        QVERIFY(server.waitForFrames(1));
        QCOMPARE(server.texts(0), QStringList { u"order42"_qs });
        server.send(0, containerSnapshot(u"line 1"_qs));
        server.send(0, containerSnapshot(u"line 1"_qs));
        server.send(0, u"not json"_qs);
        // The doubled backslash leaves a JSON escape in the frame, which is delivered as a real
        // line break. As the last of the four frames it also shows that the duplicate and the
        // unreadable one before it were passed over.
        server.send(0, containerSnapshot(u"line 1\\nline 2"_qs));
        QTRY_COMPARE(got.texts, (QStringList { u"line 1"_qs, u"line 1\nline 2"_qs }));
        // The request left the count at 1, so the 201st of these ticks is the first to begin at
        // 201 and sends the keep-alive.
        for (int tick = 0; tick < 201; ++tick)
            session.tick();
        QVERIFY(server.waitForFrames(2));
        QCOMPARE(server.texts(0), (QStringList { u"order42"_qs, u"KEEPALIVE"_qs }));
    }

    // A snapshot of megabytes has its log read aside; snapshots still come out in the order they
    // came, each cut as the text before it allows.
    void longSnapshotsKeepTheirOrder_data()
    {
        QTest::addColumn<QStringList>("logs");
        // About three million b's and then exactly firstLength a's: as the first text it is cut to
        // the a's alone, as a later one to a shorter run of them. The added "c" in the last row
        // makes its tail differ from the first.
        const QString big = QString(3 << 20, u'b') + QString(OrderLogsMachine::firstLength, u'a');
        QTest::newRow("long, then short") << QStringList { big, u"short"_qs };
        QTest::newRow("short, then long") << QStringList { u"short"_qs, big };
        QTest::newRow("long, then short, then long")
            << QStringList { big, u"short"_qs, big + u"c"_qs };
    }
    void longSnapshotsKeepTheirOrder()
    {
        QFETCH(QStringList, logs);
        FakeLogServer server;
        server.setAutoReady(true);
        Deliveries got;
        OrderLogsSession session(
            7, true, got.callback(), tokenOf(u"tok"_qs), server.host(), fastOptions());
        QSignalSpy opened(&session, &OrderLogsSession::opened);
        QVERIFY(opened.wait(TestWaits::longMs));
        // A plain machine fed the same frames one after another gives the expected texts. The
        // session must match it however long a single log takes to read, as each cut and each
        // comparison depends on the text before.
        OrderLogsMachine expected(7, true);
        QStringList wanted;
        for (const QString& log : logs) {
            server.send(0, containerSnapshot(log));
            if (const std::optional<QString> text = expected.onFrame(containerSnapshot(log)))
                wanted.append(*text);
        }
        QTRY_COMPARE_WITH_TIMEOUT(got.texts.size(), wanted.size(), TestWaits::longMs);
        QCOMPARE(got.texts, wanted);
        QCOMPARE(session.machine().lastText(), wanted.last());
    }

    void realTimerSendsTheRequestOnTheFourthTick()
    {
        FakeLogServer server;
        server.setAutoReady(true);
        Deliveries got;
        OrderLogsSession::Options options = fastOptions();
        // The session's own timer drives the ticks here; the test does not call tick().
        options.manualTicks = false;
        OrderLogsSession session(
            5, false, got.callback(), tokenOf(u"t"_qs), server.host(), options);
        QVERIFY(server.waitForFrames(1));
        QCOMPARE(server.texts(0), QStringList { u"order5"_qs });
        // Four 80 ms ticks after the client saw the connection open; the server saw it first.
        QVERIFY2(server.frames()[0].atMs - server.openedAtMs(0) >= 3 * 80,
            qPrintable(QString::number(server.frames()[0].atMs - server.openedAtMs(0))));
    }

    void reconnectsAfterTheServerCloses()
    {
        FakeLogServer server;
        server.setAutoReady(true);
        Deliveries got;
        OrderLogsSession session(
            9, true, got.callback(), tokenOf(u"tok"_qs), server.host(), fastOptions());
        // No event loop runs between the constructor and this line, and the token needs one, so
        // the spy cannot miss the first opening.
        QSignalSpy opened(&session, &OrderLogsSession::opened);
        QVERIFY(opened.wait(TestWaits::longMs));
        QTRY_VERIFY(session.machine().isReady());
        for (int tick = 0; tick < 4; ++tick)
            session.tick();
        QVERIFY(server.waitForFrames(1));
        server.send(0, containerSnapshot(u"A"_qs));
        QTRY_COMPARE(got.texts, QStringList { u"A"_qs });

        server.closeFromServer(0);
        QVERIFY(server.waitForConnections(2));
        QCOMPARE(server.token(1), u"tok"_qs);
        // The second opening may already have been recorded while waiting for the server. It has
        // to come before the ready check: the machine clears that flag on opening, so an earlier
        // look could still see the first connection's value.
        QVERIFY(opened.count() == 2 || opened.wait(TestWaits::longMs));
        QTRY_VERIFY(session.machine().isReady());
        QVERIFY(!session.machine().orderRequested());
        for (int tick = 0; tick < 4; ++tick)
            session.tick();
        QVERIFY(server.waitForFrames(2));
        QCOMPARE(server.texts(1), QStringList { u"order9"_qs });
        // The text survives the reconnection: the same snapshot is not delivered again.
        server.send(1, containerSnapshot(u"A"_qs));
        // B marks the end: frames arrive in order, so once it is delivered the repeated A has been
        // handled and its absence from the list is certain.
        server.send(1, containerSnapshot(u"B"_qs));
        QTRY_COMPARE(got.texts, (QStringList { u"A"_qs, u"B"_qs }));
    }

    void refusedUpgradesAreRetried()
    {
        FakeService http;
        http.on("GET", "/ws/logs/tok").reply(403);
        Deliveries got;
        OrderLogsSession session(
            1, true, got.callback(), tokenOf(u"tok"_qs), http.origin().mid(7), fastOptions());
        // Three requests mean that at least two retries followed a refusal.
        QVERIFY(http.waitForRequests("/ws/logs/tok", 3));
        QVERIFY(got.texts.isEmpty());
        QVERIFY(!session.isOpen());
    }

    void hangingHandshakesTimeOutAndAreRetried()
    {
        HangingListener listener;
        Deliveries got;
        OrderLogsSession session(
            1, true, got.callback(), tokenOf(u"tok"_qs), listener.host(), fastOptions());
        // The second connection shows that the first was given up after the 300 ms timeout and
        // tried again.
        QTRY_VERIFY_WITH_TIMEOUT(listener.accepted() >= 2, TestWaits::longMs);
        QVERIFY(got.texts.isEmpty());
        session.close();
        const int attempts = listener.accepted();
        // Longer than two full rounds of 320 ms, so a retry still scheduled after close() would
        // show up in the count.
        QTest::qWait(700);
        QCOMPARE(listener.accepted(), attempts);
    }

    void withoutTokenDeliversTheEmptyTextOnce()
    {
        FakeLogServer server;
        Deliveries got;
        OrderLogsSession session(
            1, true, got.callback(), tokenOf(QString()), server.host(), fastOptions());
        // The optional holds an empty string here, not nullopt. The session reports it as one
        // empty text and does not connect, whereas an empty log in a snapshot is not delivered at
        // all.
        QTRY_COMPARE(got.texts, QStringList { QString() });
        QTest::qWait(200);
        QCOMPARE(got.texts.size(), 1);
        QCOMPARE(server.connectionCount(), 0);
    }

    void closeWhileAwaitingTheToken()
    {
        FakeLogServer server;
        Deliveries got;
        Gate gate;
        auto session = std::make_unique<OrderLogsSession>(
            1, true, got.callback(), [gate] { return gatedToken(gate, u"tok"_qs); }, server.host(),
            fastOptions());
        // The token request is still pending when the session closes. Opening the gate afterwards
        // resumes it, and the late token must not start a connection.
        session->close();
        gate.open();
        QTest::qWait(200);
        QCOMPARE(server.connectionCount(), 0);
        QVERIFY(got.texts.isEmpty());

        // Gone altogether before the token arrives: nothing runs afterwards either.
        Gate second;
        auto dropped = std::make_unique<OrderLogsSession>(
            1, true, got.callback(), [second] { return gatedToken(second, u"tok"_qs); },
            server.host(), fastOptions());
        // Destroying the session is the harder case: whatever waits for the token must not touch
        // the session once it is gone.
        dropped.reset();
        second.open();
        QTest::qWait(200);
        QCOMPARE(server.connectionCount(), 0);
    }

    void closeAfterOpenStopsEverything()
    {
        FakeLogServer server;
        server.setAutoReady(true);
        Deliveries got;
        OrderLogsSession session(
            1, true, got.callback(), tokenOf(u"tok"_qs), server.host(), fastOptions());
        QSignalSpy opened(&session, &OrderLogsSession::opened);
        QVERIFY(opened.wait(TestWaits::longMs));
        // Attached before close(), so that the disconnection cannot slip by unseen.
        QSignalSpy gone(&server, &FakeLogServer::disconnected);
        session.close();
        // Closing twice must be harmless. The frame sent next may reach a client that is already
        // closing, and it must not get to the callback.
        session.close();
        server.send(0, containerSnapshot(u"late"_qs));
        QVERIFY(gone.wait(TestWaits::longMs));
        session.tick();
        // Ten times the 20 ms reconnect delay: a reconnection still planned would have raised the
        // connection count by now. The tick before it must not have sent a frame either.
        QTest::qWait(200);
        QVERIFY(got.texts.isEmpty());
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(server.frames().isEmpty());
    }

    void repositoryStreamsFromTheWebHost()
    {
        OrdersEnv env;
        FakeLogServer server;
        server.setAutoReady(true);
        // The origin has to point at the fake server before the stream is started. Its scheme
        // decides that of the socket: http gives ws, and https, at the end of the test, gives wss.
        ServiceHosts::setOrigin(u"http://"_qs + server.host());
        QCOMPARE(HttpOrdersRepository::logsOptionsForWebHost().scheme, u"ws"_qs);
        Deliveries got;
        std::unique_ptr<OrderLogsSession> session
            = env.repository->streamOrderLogs(true, got.callback(), 77);
        // Nobody calls tick() here, so the arriving request also shows that a session made by the
        // repository runs on its own timer.
        QVERIFY(server.waitForFrames(1));
        QCOMPARE(server.token(0), OrdersEnv::sessionToken);
        QCOMPARE(server.texts(0), QStringList { u"order77"_qs });
        session->close();
        ServiceHosts::setOrigin(u"https://web.example"_qs);
        QCOMPARE(HttpOrdersRepository::logsOptionsForWebHost().scheme, u"wss"_qs);
    }
};

// The macro supplies a main() with a QCoreApplication, enough for sockets and timers without a
// display. The moc include after it is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestOrderLogsSession)
#include "test_order_logs_session.moc"
