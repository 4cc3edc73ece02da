/*
 * Checks a status chip that probes the service with a POST and shows whether it is reachable and
 * how fast it answered. An environment object redirects the service hosts to a fake and registers
 * the shared client, and a stepping clock makes the measured latency predictable. Showing a chip
 * leads to the first probe; a poll interval or a click starts further ones. Tests script the
 * replies for the probe path, attach a signal spy and compare the sequence of states. Held replies
 * separate the two time limits, the one on the request and the one on the chip's own wait.
 */
#include "infrastructure/core/dio_client.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/widgets/connection_status_indicator.h"
#include "support/fake_service.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString probe = QStringLiteral("/v1/marketplace");

// The fake service behind every host, fresh stores and a registered shared client.
struct ConnectionStatusIndicatorEnv {
    // Tests declare this before the chip, so the chip is destroyed first, while the client and the
    // fake service still exist.
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> client;

    ConnectionStatusIndicatorEnv()
    {
        // The hosts are redirected before the client is created, so the client never exists while
        // they point elsewhere. Clearing the registry first drops anything an earlier test
        // registered.
        fake.pointServiceHostsHere();
        ServiceRegistry::instance().clear();
        client = std::make_shared<DioClient>();
        ServiceRegistry::instance().registerInstance<DioClient>(client);
    }
    // Keeps the client from leaking into the next test, one of which depends on none being
    // registered.
    ~ConnectionStatusIndicatorEnv() { ServiceRegistry::instance().clear(); }
};

// A clock that moves `step` ms at every reading, so a probe measures exactly `step`.
std::function<qint64()> steppingClock(qint64 step)
{
    // The counter sits behind a shared pointer because a `std::function` is copied along with the
    // timings; all copies then advance the same clock. With step 142 two successive readings give
    // 1000 and 1142, a latency of 142; with step 0 both give 1000. Overlapping probes would take
    // each other's readings, so the test for those compares no latency.
    auto now = std::make_shared<qint64>(1000);
    return [now, step] {
        const qint64 value = *now;
        *now += step;
        return value;
    };
}

// Replaces the clock alone; limits and poll interval keep their defaults unless a test overrides
// them. The default step is the 142 that appears in the expected texts.
ConnectionStatusIndicator::Timings timings(qint64 clockStep = 142)
{
    ConnectionStatusIndicator::Timings value;
    value.clock = steppingClock(clockStep);
    return value;
}

// Unpacks the first argument of each recorded signal, so that the order of the changes can be
// compared and not just the last state.
QList<ConnectionState> states(const QSignalSpy& spy)
{
    QList<ConnectionState> values;
    for (const QList<QVariant>& call : spy)
        values.append(call.first().value<ConnectionState>());
    return values;
}
} // namespace

class TestConnectionStatusIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too. It also restores the scale when a failed check leaves the
    // pulsing test before its own reset, since a failing QCOMPARE returns at once.
    void init() { UiTiming::setScale(0); }

    void replyDecidesTheState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("clockStep");
        QTest::addColumn<ConnectionState>("expected");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("accessible");
        const auto connected = ConnectionState::connected;
        const auto offline = ConnectionState::disconnected;
        const QString online142 = QStringLiteral("API connected (142ms)");
        const QString described142
            = QStringLiteral("API connection: Connected, latency 142 milliseconds");
        const QString offlineText = QStringLiteral("Offline");
        const QString offlineDescribed = QStringLiteral("API connection: Offline");
        QTest::newRow("200") << 200 << false << qint64(142) << connected << online142
                             << described142;
        QTest::newRow("301 is an answer")
            << 301 << false << qint64(142) << connected << online142 << described142;
        QTest::newRow("401 counts as connected")
            << 401 << false << qint64(142) << connected << online142 << described142;
        QTest::newRow("404 counts as connected")
            << 404 << false << qint64(142) << connected << online142 << described142;
        // Together with the next row this pins the border: a status up to 499 means that the
        // service answered, redirects and refusals included, while 500 counts as offline.
        QTest::newRow("499") << 499 << false << qint64(142) << connected << online142
                             << described142;
        QTest::newRow("500") << 500 << false << qint64(142) << offline << offlineText
                             << offlineDescribed;
        QTest::newRow("503") << 503 << false << qint64(142) << offline << offlineText
                             << offlineDescribed;
        // The 200 is not used here; when `drop` is set the test scripts a broken connection
        // instead of a reply.
        QTest::newRow("connection dropped")
            << 200 << true << qint64(142) << offline << offlineText << offlineDescribed;
        // A measured zero still appears in the tooltip and the accessible name, but the chip
        // itself shows no latency number.
        QTest::newRow("0 ms shows a dot")
            << 200 << false << qint64(0) << connected << QStringLiteral("API connected (0ms)")
            << QStringLiteral("API connection: Connected, latency 0 milliseconds");
    }
    void replyDecidesTheState()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(qint64, clockStep);
        QFETCH(ConnectionState, expected);
        QFETCH(QString, tooltip);
        QFETCH(QString, accessible);
        ConnectionStatusIndicatorEnv env;
        if (drop)
            env.fake.on("POST", probe).drop();
        else
            env.fake.on("POST", probe).reply(status, json::Object { { "status", "x" } });

        ConnectionStatusIndicator chip(timings(clockStep));
        QCOMPARE(chip.state(), ConnectionState::checking);
        QCOMPARE(chip.statusLabel(), QStringLiteral("Checking..."));
        QCOMPARE(chip.toolTip(), QStringLiteral("Checking..."));
        // Attached before the event loop runs again, so the first change cannot be missed. The
        // initial `checking` is not signalled, so one wait already ends at the verdict.
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        chip.show();
        QVERIFY(changed.wait(TestWaits::longMs));
        QCOMPARE(chip.state(), expected);
        QCOMPARE(chip.toolTip(), tooltip);
        QCOMPARE(chip.accessibleName(), accessible);
        QVERIFY(!chip.isPulsing());
        QCOMPARE(chip.chipOpacity(), 1.0);
        if (expected == ConnectionState::connected) {
            QCOMPARE(chip.latencyMs(), int(clockStep));
            // The number is shown for a positive latency only: 142 gives true, 0 gives false.
            QCOMPARE(chip.showsLatency(), clockStep > 0);
        } else {
            // No probe has succeeded yet, so there is no earlier measurement to keep.
            QCOMPARE(chip.latencyMs(), 0);
            QVERIFY(!chip.showsLatency());
        }

        const RecordedRequest request = env.fake.requests(probe).first();
        QCOMPARE(request.method, QByteArray("POST"));
    }

    void tokenIsCarriedOnlyWhenStored_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("token stored") << true;
        QTest::newRow("no token") << false;
    }
    void tokenIsCarriedOnlyWhenStored()
    {
        QFETCH(bool, stored);
        ConnectionStatusIndicatorEnv env;
        // Written before the chip is shown, so the first probe already finds it.
        if (stored)
            runTask(env.stores.secure->write(u"auth_token"_qs, u"tok-9"_qs));
        // A 401 counts as connected, so both rows reach the same state and differ only in what the
        // request carried.
        env.fake.on("POST", probe).reply(401);
        ConnectionStatusIndicator chip(timings());
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        chip.show();
        QVERIFY(changed.wait(TestWaits::longMs));
        QCOMPARE(chip.state(), ConnectionState::connected);
        const RecordedRequest request = env.fake.requests(probe).first();
        if (stored) {
            QCOMPARE(request.header("auth"), std::optional<QByteArray>("tok-9"));
            // A stored token travels twice, in the `auth` header and in the JSON body.
            QVERIFY(request.jsonObject());
            QCOMPARE(json::getString(*request.jsonObject(), "token"),
                std::optional<QString>(u"tok-9"_qs));
        } else {
            QVERIFY(!request.header("auth"));
            // Without a token the body is empty, not a JSON object lacking the key.
            QVERIFY(request.body.isEmpty());
        }
    }

    void slowReplyHitsTheReceiveTimeout()
    {
        ConnectionStatusIndicatorEnv env;
        // Never released in this test, so the awaited change cannot come from an answer.
        env.fake.on("POST", probe).reply(200).held();
        auto values = timings();
        values.receiveTimeout = 100ms;
        // Only the receive timeout can end this probe, however slow the machine.
        values.bound = 10min;
        ConnectionStatusIndicator chip(values);
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        chip.show();
        QVERIFY(changed.wait(TestWaits::longMs));
        QCOMPARE(chip.state(), ConnectionState::disconnected);
    }

    void boundEndsTheWaitButNotTheRequest()
    {
        ConnectionStatusIndicatorEnv env;
        env.fake.on("POST", probe).reply(200).held();
        auto values = timings();
        values.bound = 200ms;
        ConnectionStatusIndicator chip(values);
        // The reply as the transport saw it, caught before the client releases it.
        std::optional<QNetworkReply::NetworkError> transport;
        connect(env.client->dio().manager(), &QNetworkAccessManager::finished, this,
            [&transport](QNetworkReply* reply) { transport = reply->error(); });
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        chip.show();
        QVERIFY(env.fake.waitForRequests(probe, 1));
        QTRY_COMPARE(chip.state(), ConnectionState::disconnected);
        QVERIFY(!transport);

        // The late reply arrives on a request that was never cancelled, and is ignored.
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(transport.has_value());
        // NoError tells a completed exchange from one that was cancelled, which would carry an
        // error.
        QCOMPARE(*transport, QNetworkReply::NoError);
        // Gives the chip a chance to react to the late reply before its state is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(chip.state(), ConnectionState::disconnected);
        QCOMPARE(states(changed), QList<ConnectionState>({ ConnectionState::disconnected }));
    }

    void everyTickProbesAgainAndTurnsAmber()
    {
        ConnectionStatusIndicatorEnv env;
        // The replies are used in order: the first probe connects, the next tick passes through
        // `checking`, and the 503 ends offline. That makes the three changes awaited below.
        env.fake.on("POST", probe).reply(200).reply(503);
        auto values = timings();
        // Room between ticks, so a slow run sees the second probe end before a third starts.
        values.pollInterval = 600ms;
        ConnectionStatusIndicator chip(values);
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        chip.show();
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(states(changed),
            QList<ConnectionState>({ ConnectionState::connected, ConnectionState::checking,
                ConnectionState::disconnected }));
        // The time of the last good probe stays.
        QCOMPARE(chip.latencyMs(), 142);
        // The old value is kept but hidden, since the chip is offline.
        QVERIFY(!chip.showsLatency());
        QCOMPARE(env.fake.count(probe), 2);
    }

    void overlappingProbesLastToFinishWins()
    {
        // The pulse is observed here, so animations must really run; the other tests keep them at
        // scale 0.
        UiTiming::setScale(1);
        ConnectionStatusIndicatorEnv env;
        // The first probe is held and the second answered at once, so they finish in reverse
        // order: offline first, then connected.
        env.fake.on("POST", probe).reply(200).held().reply(503);
        ConnectionStatusIndicator chip(timings());
        chip.show();
        QVERIFY(env.fake.waitForRequests(probe, 1));
        QVERIFY(chip.isPulsing());
        QTRY_VERIFY(chip.chipOpacity() > 0.5);
        QVERIFY(chip.chipOpacity() <= 1.0);

        // A click while the first probe runs starts a second one, which ends first.
        QSignalSpy changed(&chip, &ConnectionStatusIndicator::stateChanged);
        QTest::mouseClick(&chip, Qt::LeftButton);
        QVERIFY(env.fake.waitForRequests(probe, 2));
        QTRY_COMPARE(chip.state(), ConnectionState::disconnected);
        // The pulse ends with the first verdict, although the held probe is still out.
        QVERIFY(!chip.isPulsing());

        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_COMPARE(chip.state(), ConnectionState::connected);
        // There is no `checking` in between: the chip was still in that state when the click came,
        // so the second probe changed nothing at its start.
        QCOMPARE(states(changed),
            QList<ConnectionState>({ ConnectionState::disconnected, ConnectionState::connected }));
        UiTiming::setScale(0);
    }

    void probeUnderWayWhenTheChipGoes()
    {
        ConnectionStatusIndicatorEnv env;
        env.fake.on("POST", probe).reply(200).held();
        auto* chip = new ConnectionStatusIndicator(timings());
        chip->show();
        QVERIFY(env.fake.waitForRequests(probe, 1));
        // Leaves the request without its chip. The late reply must then find nothing of the
        // deleted widget to call into; getting through the event processing at the end is the
        // check.
        delete chip;
        std::optional<QNetworkReply::NetworkError> transport;
        // Connected after the deletion, so it records only a finish that comes later, once the
        // held reply has been released.
        connect(env.client->dio().manager(), &QNetworkAccessManager::finished, this,
            [&transport](QNetworkReply* reply) { transport = reply->error(); });
        env.fake.releaseHeld();
        QTRY_VERIFY(transport.has_value());
        QCoreApplication::processEvents();
    }

    void withoutASharedClientShowsOffline()
    {
        // Uses the bare stores instead of the environment above, which would register a client.
        // The chip has to reach its verdict with none to send the probe.
        TempStores stores;
        ServiceRegistry::instance().clear();
        ConnectionStatusIndicator chip(timings());
        chip.show();
        QTRY_COMPARE(chip.state(), ConnectionState::disconnected);
    }
};

// The chip is a widget and needs a GUI application object, which the guiless variant of this macro
// does not create.
QTEST_MAIN(TestConnectionStatusIndicator)
#include "test_connection_status_indicator.moc"
