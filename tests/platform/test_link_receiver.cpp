#include "platform/link_receiver.h"
#include "support/task_runner.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestLinkReceiver : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _dir;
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
        QVERIFY(!second.isListening());
        QVERIFY(received.wait(5000));
        QCOMPARE(received.takeFirst().at(0).toString(), u"mexal://server/42"_qs);

        // A launch without a link finds the running instance and hands it nothing.
        LinkReceiver third(serverName("forward"));
        QCOMPARE(
            runTask(third.start(std::nullopt)), LinkReceiver::StartResult::OtherInstanceRunning);
        QVERIFY(!third.isListening());
        QVERIFY(!received.wait(200));
        QVERIFY(first.isListening());
    }

    void distinctNamesDoNotMeet()
    {
        LinkReceiver first(serverName("one"));
        LinkReceiver second(serverName("two"));
        QCOMPARE(runTask(first.start(std::nullopt)), LinkReceiver::StartResult::Listening);
        QCOMPARE(runTask(second.start(u"mexal://orders"_qs)), LinkReceiver::StartResult::Listening);
    }

    void leftoverSocketFileIsReplaced()
    {
        QFile stale(serverName("stale"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        LinkReceiver receiver(serverName("stale"));
        QCOMPARE(
            runTask(receiver.start(u"mexal://orders"_qs)), LinkReceiver::StartResult::Listening);
        QVERIFY(receiver.isListening());
    }

    void badInputIsAStreamError_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("too long") << QByteArray(LinkReceiver::maxLinkBytes + 10, 'a');
        QTest::newRow("invalid UTF-8") << QByteArray("mexal://server/\xff\xfe\n");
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
        QVERIFY(client.waitForConnected(2000));
        client.write(payload);
        QVERIFY(errors.wait(5000));
        QCOMPARE(received.count(), 0);
    }

    void launchLink_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList { u"tavrino"_qs } << QString();
        QTest::newRow("program name is skipped")
            << QStringList { u"mexal://server/1"_qs } << QString();
        QTest::newRow("after an option") << QStringList { u"tavrino"_qs, u"--verbose"_qs,
            u"mexal://server/1"_qs } << u"mexal://server/1"_qs;
        QTest::newRow("first link wins") << QStringList { u"tavrino"_qs,
            u"https://mexal.example/order/7"_qs, u"mexal://orders"_qs }
                                         << u"https://mexal.example/order/7"_qs;
        QTest::newRow("scheme in capitals")
            << QStringList { u"tavrino"_qs, u"MEXAL://Orders"_qs } << u"MEXAL://Orders"_qs;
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
};

QTEST_GUILESS_MAIN(TestLinkReceiver)
#include "test_link_receiver.moc"
