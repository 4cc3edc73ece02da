/*
 * Checks that one running instance answers for later launches over a local socket. `start` listens
 * on the name, forwards its link to the receiver already listening there, or asks that receiver
 * for its window. The listening side turns what arrives into `linkReceived`, `activationRequested`
 * or `streamError`, which the tests watch through spies attached before the other end connects.
 * `readLinkFrame` and `launchLinkFromArguments` are tested on plain values without a socket, and
 * the default name is tested against the environment.
 */
#include "platform/link_receiver.h"
#include "support/task_runner.h"
#include "support/waits.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

class TestLinkReceiver : public QObject {
    Q_OBJECT

private:
    // Shared by the whole class, so each socket test picks its own name in it. The rows of one
    // data-driven test reuse a name, which works because the previous row's receivers are
    // destroyed by then.
    QTemporaryDir _dir;
    // On Unix an absolute path given as a local socket name is the socket file itself. The tests
    // on leftover files rely on that to put something in the receiver's way.
    QString serverName(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void secondLaunchForwardsItsLink()
    {
        LinkReceiver first(serverName("forward"));
        QCOMPARE(runTask(first.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QSignalSpy received(&first, &LinkReceiver::linkReceived);

        LinkReceiver second(serverName("forward"));
        QCOMPARE(
            runTask(second.start(u"mexal://server/42"_qs)), LinkReceiver::StartResult::Forwarded);
        // Forwarding leaves the second receiver idle: it must not also take the name.
        QVERIFY(!second.isListening());
        QVERIFY(received.wait(TestWaits::longMs));
        QCOMPARE(received.takeFirst().at(0).toString(), u"mexal://server/42"_qs);

        // One forwarded link does not end the listening; the first instance stays ready for the
        // next launch.
        QVERIFY(first.isListening());
    }

    // A launch with nothing to hand over must not become a second client: it asks the running
    // one for its window instead.
    void secondLaunchAsksForTheWindow_data()
    {
        QTest::addColumn<QString>("link");
        // A null string stands for "no link at all" and becomes `std::nullopt` in the test below.
        QTest::newRow("no link") << QString();
        // The prefix alone is 15 bytes, so with `maxLinkBytes` digits after it the link is 15
        // bytes over the limit.
        QTest::newRow("link too long")
            << (u"mexal://server/"_qs + QString(LinkReceiver::maxLinkBytes, u'1'));
        // A line end closes a frame, so this text would arrive as its first line alone. It must be
        // held back whole rather than opened as a link it is not.
        QTest::newRow("link across lines") << u"mexal://server/1\nmexal://orders"_qs;
    }
    void secondLaunchAsksForTheWindow()
    {
        QFETCH(QString, link);
        LinkReceiver first(serverName("raise"));
        QCOMPARE(runTask(first.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QSignalSpy received(&first, &LinkReceiver::linkReceived);
        QSignalSpy raised(&first, &LinkReceiver::activationRequested);
        QSignalSpy errors(&first, &LinkReceiver::streamError);

        LinkReceiver second(serverName("raise"));
        const auto given = link.isNull() ? std::nullopt : std::optional<QString>(link);
        QCOMPARE(runTask(second.start(given)), LinkReceiver::StartResult::OtherInstanceRunning);
        QVERIFY(!second.isListening());
        QVERIFY(raised.wait(TestWaits::longMs));
        QCOMPARE(raised.count(), 1);
        QCOMPARE(received.count(), 0);
        // The unusable links are stopped on the sending side: had one been sent as it is, the
        // listener would report a stream error or a link.
        QCOMPARE(errors.count(), 0);
        QVERIFY(first.isListening());
    }

    // A connection that closes without a line (a plain probe) asks for nothing.
    void silentConnectionAsksForNothing()
    {
        LinkReceiver receiver(serverName("silent"));
        QCOMPARE(runTask(receiver.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QSignalSpy raised(&receiver, &LinkReceiver::activationRequested);
        QSignalSpy received(&receiver, &LinkReceiver::linkReceived);
        QLocalSocket client;
        client.connectToServer(receiver.serverName());
        QVERIFY(client.waitForConnected(TestWaits::longMs));
        client.disconnectFromServer();
        // Absence can be shown only by waiting, so a passing run spends the full 200 ms here.
        QVERIFY(!raised.wait(200));
        QCOMPARE(received.count(), 0);
    }

    void distinctNamesDoNotMeet()
    {
        LinkReceiver first(serverName("one"));
        LinkReceiver second(serverName("two"));
        QCOMPARE(runTask(first.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        // Even with a link in hand, a start that finds nobody on its name listens itself instead
        // of reporting `Forwarded`.
        QCOMPARE(runTask(second.start(u"mexal://orders"_qs)), LinkReceiver::StartResult::Listening);
    }

    void leftoverSocketFileIsReplaced()
    {
        // An ordinary empty file, not a socket, takes the path the receiver wants to listen on.
        QFile stale(serverName("stale"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        LinkReceiver receiver(serverName("stale"));
        QCOMPARE(
            runTask(receiver.start(u"mexal://orders"_qs)), LinkReceiver::StartResult::Listening);
        QVERIFY(receiver.isListening());
    }

#ifdef Q_OS_UNIX
    // A crashed instance leaves a bound socket that nobody listens on; it must not block a start.
    void socketOfACrashedInstanceIsReplaced()
    {
        const QByteArray path = QFile::encodeName(serverName("crashed"));
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly less, so that at least one byte of `sun_path` stays zero after the copy and
        // ends the path.
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Binding creates the socket file, and closing the descriptor does not remove it. As
        // `listen` is not called, a client that tries the path is refused.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        // Makes sure the leftover is really there; without it the start below would prove nothing.
        QVERIFY(QFile::exists(serverName("crashed")));

        LinkReceiver receiver(serverName("crashed"));
        QCOMPARE(runTask(receiver.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QVERIFY(receiver.isListening());
    }
#endif

    void badInputIsAStreamError_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // No line end follows: the receiver has to give up on length alone instead of buffering
        // until one comes.
        QTest::newRow("too long") << QByteArray(LinkReceiver::maxLinkBytes + 10, 'a');
        QTest::newRow("invalid UTF-8") << QByteArray("mexal://server/\xff\xfe\n");
        // 0xC3 opens a two-byte sequence, but the line end comes where its second byte should be.
        QTest::newRow("UTF-8 cut by the line end") << QByteArray("mexal://server/4\xc3\n");
    }
    void badInputIsAStreamError()
    {
        QFETCH(QByteArray, payload);
        LinkReceiver receiver(serverName("bad"));
        QCOMPARE(runTask(receiver.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QSignalSpy received(&receiver, &LinkReceiver::linkReceived);
        QSignalSpy errors(&receiver, &LinkReceiver::streamError);
        QLocalSocket client;
        client.connectToServer(receiver.serverName());
        QVERIFY(client.waitForConnected(TestWaits::longMs));
        client.write(payload);
        QVERIFY(errors.wait(TestWaits::longMs));
        QCOMPARE(received.count(), 0);
    }

    // The framing alone, over the byte boundaries a socket may split a line at.
    void linkFrame_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("link");
        using K = LinkFrame::Kind;
        const qsizetype max = LinkReceiver::maxLinkBytes;
        // `Incomplete` means that more bytes may still finish the line, so it is no error.
        QTest::newRow("nothing yet") << QByteArray() << int(K::Incomplete) << QString();
        QTest::newRow("half a link")
            << QByteArray("mexal://ser") << int(K::Incomplete) << QString();
        QTest::newRow("link") << QByteArray("mexal://server/42\n") << int(K::Link)
                              << u"mexal://server/42"_qs;
        // The carriage return belongs to the line end and must not stay in the link.
        QTest::newRow("CRLF") << QByteArray("mexal://orders\r\n") << int(K::Link)
                              << u"mexal://orders"_qs;
        // One frame is read from the buffer; what follows the first line end has no effect on the
        // result.
        QTest::newRow("only the first line")
            << QByteArray("mexal://a\nmexal://b\n") << int(K::Link) << u"mexal://a"_qs;
        // An empty line is a request for the window, unlike an empty buffer, which is still
        // incomplete.
        QTest::newRow("empty line") << QByteArray("\n") << int(K::Activation) << QString();
        QTest::newRow("empty CRLF line") << QByteArray("\r\n") << int(K::Activation) << QString();
        // The limit counts the link without its line end. At exactly `max` bytes the next byte may
        // still be the line end, so this is not yet too long.
        QTest::newRow("longest without its end")
            << QByteArray(max, 'a') << int(K::Incomplete) << QString();
        QTest::newRow("longest") << QByteArray(max, 'a') + '\n'
                                 << int(K::Link) << QString(max, u'a');
        // With `max + 1` bytes and no line end among them, no further byte can bring the link back
        // within the limit, so the answer is already final.
        QTest::newRow("one byte over, no end")
            << QByteArray(max + 1, 'a') << int(K::TooLong) << QString();
        QTest::newRow("one byte over") << QByteArray(max + 1, 'a') + '\n'
                                       << int(K::TooLong) << QString();
        QTest::newRow("invalid UTF-8")
            << QByteArray("mexal://\xff\n") << int(K::NotUtf8) << QString();
        // The decoder would keep the unfinished sequence for a next call and report nothing.
        QTest::newRow("sequence cut by the line end")
            << QByteArray("mexal://server/\xc3\n") << int(K::NotUtf8) << QString();
        // 0xC3 0xA9 is one character in two bytes, so the link is decoded as UTF-8 and not byte by
        // byte.
        QTest::newRow("non-ASCII")
            << QByteArray("mexal://caf\xc3\xa9\n") << int(K::Link) << u"mexal://caf\u00e9"_qs;
    }
    void linkFrame()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, kind);
        QFETCH(QString, link);
        const LinkFrame frame = readLinkFrame(received);
        QCOMPARE(int(frame.kind), kind);
        // A null and an empty QString compare equal, so for the kinds without a link this checks
        // that no text is reported.
        QCOMPARE(frame.link, link);
    }

    void launchLink_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Null means that no link is expected; the test turns it into `std::nullopt`.
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList { u"tavrino"_qs } << QString();
        // Argument 0 is the program's own name and is passed over even when it looks like a link.
        QTest::newRow("program name is skipped")
            << QStringList { u"mexal://server/1"_qs } << QString();
        QTest::newRow("after an option") << QStringList { u"tavrino"_qs, u"--verbose"_qs,
            u"mexal://server/1"_qs } << u"mexal://server/1"_qs;
        // Order decides, not the scheme: the https link stands before the mexal one and is taken.
        QTest::newRow("first link wins") << QStringList { u"tavrino"_qs,
            u"https://mexal.example/order/7"_qs, u"mexal://orders"_qs }
                                         << u"https://mexal.example/order/7"_qs;
        // The scheme is matched without regard to case, but the link comes back exactly as typed.
        QTest::newRow("scheme in capitals")
            << QStringList { u"tavrino"_qs, u"MEXAL://Orders"_qs } << u"MEXAL://Orders"_qs;
        // Plain http is refused even for the host whose https link is taken above.
        QTest::newRow("other schemes ignored") << QStringList { u"tavrino"_qs,
            u"http://mexal.example/x"_qs, u"file:///tmp/x"_qs, u"notes.txt"_qs }
                                               << QString();
    }
    void launchLink()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const auto link = launchLinkFromArguments(arguments);
        QCOMPARE(link, expected.isNull() ? std::nullopt : std::optional<QString>(expected));
    }

    void defaultNameIsPerUser()
    {
        const QString name = LinkReceiver::defaultServerName();
        QVERIFY(name.contains(u"tavrino-"_qs));
    }

    // Clients on different preferences files do not meet; on the same one they do.
    void defaultNameFollowsTheConfigDirectory()
    {
        // The variable belongs to the whole process, so its value is kept to be put back for
        // whatever runs later.
        const QByteArray saved = qgetenv("TAVRINO_CONFIG_DIR");
        const auto nameFor = [](const QString& dir) {
            qputenv("TAVRINO_CONFIG_DIR", QFile::encodeName(dir));
            return LinkReceiver::defaultServerName();
        };
        const QString a = nameFor(_dir.filePath(u"a"_qs));
        const QString b = nameFor(_dir.filePath(u"b"_qs));
        // Asking for `a` again after `b` shows that the name depends on the directory alone, not
        // on the order or number of calls.
        const QString again = nameFor(_dir.filePath(u"a"_qs));
        // Restored before the checks, because a failed check returns from the function at once. A
        // variable that was unset is removed again rather than left set to an empty value.
        if (saved.isNull())
            qunsetenv("TAVRINO_CONFIG_DIR");
        else
            qputenv("TAVRINO_CONFIG_DIR", saved);
        QVERIFY(a != b);
        QCOMPARE(again, a);
    }
};

// Runs the tests under a QCoreApplication: the sockets and signal waits need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestLinkReceiver)
#include "test_link_receiver.moc"
