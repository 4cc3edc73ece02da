#include "platform/async.h"
#include "platform/json.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QTest>

namespace {
struct Counter {
    int value = 0;
};
struct Other { };

QCoro::Task<int> delayedValue(int value)
{
    QTimer timer;
    timer.start(5);
    co_await timer;
    co_return value;
}

QCoro::Task<void> delayedThrow()
{
    QTimer timer;
    timer.start(5);
    co_await timer;
    throw std::runtime_error("boom");
}
} // namespace

class TestPlatformBasics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registryInstancesAndLazyFactories()
    {
        ServiceRegistry& registry = ServiceRegistry::instance();
        registry.clear();
        int builds = 0;
        registry.registerLazy<Counter>([&builds] {
            ++builds;
            return std::make_shared<Counter>();
        });
        QCOMPARE(builds, 0);
        auto first = registry.get<Counter>();
        auto second = registry.get<Counter>();
        QCOMPARE(builds, 1);
        QCOMPARE(first.get(), second.get());
        QVERIFY_THROWS_EXCEPTION(ServiceNotRegistered, registry.get<Other>());
        auto instance = std::make_shared<Other>();
        registry.registerInstance(instance);
        QCOMPARE(registry.get<Other>().get(), instance.get());
    }

    void runTaskReturnsValueAndRethrows()
    {
        QCOMPARE(runTask(delayedValue(7)), 7);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(delayedThrow()));
    }

    void detachedTaskErrorIsLoggedAsUncaught()
    {
        LogCapture capture;
        const std::vector<LogRecord>& records = capture.records;
        runDetached(delayedThrow());
        QTRY_COMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].loggerName, QStringLiteral("App"));
        QCOMPARE(records[0].message, QStringLiteral("Uncaught error"));
        QCOMPARE(records[0].level, LogLevel::Severe);
        QCOMPARE(records[0].error, std::optional<QString>(QStringLiteral("boom")));
    }

    void qtMessagesReachTheHub()
    {
        LogHub::installQtMessageHandler();
        LogCapture capture;
        const std::vector<LogRecord>& records = capture.records;
        qWarning("something odd");
        qInstallMessageHandler(nullptr);
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].loggerName, QStringLiteral("Qt"));
        QCOMPARE(records[0].level, LogLevel::Warning);
    }

    void serviceHostOrigins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8765") << true;
        QTest::newRow("loopback range") << QStringLiteral("http://127.1.2.3:80") << true;
        QTest::newRow("localhost") << QStringLiteral("http://localhost:9000") << true;
        QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]:9000") << true;
        QTest::newRow("https anywhere") << QStringLiteral("https://staging.example.org") << true;
        QTest::newRow("plain http remote") << QStringLiteral("http://10.0.0.5:8765") << false;
        QTest::newRow("plain http name") << QStringLiteral("http://mexal.example") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1") << false;
        QTest::newRow("no host") << QStringLiteral("http://") << false;
    }
    void serviceHostOrigins()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        ServiceHosts::resetToBuildDefaults();
        bool threw = false;
        try {
            ServiceHosts::setOrigin(origin);
        } catch (const ServiceHostsException&) {
            threw = true;
        }
        QCOMPARE(!threw, accepted);
        if (accepted)
            QCOMPARE(ServiceHosts::webHost().host(), QUrl(origin).host());
        else
            QCOMPARE(ServiceHosts::webDomain(), QStringLiteral("mexal.example"));
        ServiceHosts::resetToBuildDefaults();
    }

    void buildDefaultHosts()
    {
        ServiceHosts::resetToBuildDefaults();
        QCOMPARE(ServiceHosts::webDomain(), QStringLiteral("mexal.example"));
        QCOMPARE(ServiceHosts::publicApiHost().host(), QStringLiteral("api.mexal.example"));
        QCOMPARE(ServiceHosts::webUrl(QStringLiteral("/webapi/login")).toString(),
            QStringLiteral("https://mexal.example/webapi/login"));
    }

    void jsonKeepsIntegerAndDoubleApart()
    {
        const auto value = json::parse("{\"a\":720,\"b\":720.0,\"c\":7.2e2}");
        const auto& object = value.as_object();
        QCOMPARE(json::getInt(object, "a"), std::optional<qint64>(720));
        QVERIFY(!json::getInt(object, "b"));
        QVERIFY(!json::getInt(object, "c"));
        QCOMPARE(json::getNumber(object, "c"), std::optional<double>(720.0));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::parse("{\"a\":1} trailing"));
        QVERIFY(!json::tryParse("\"\xff\""));
    }
};

QTEST_GUILESS_MAIN(TestPlatformBasics)
#include "test_platform_basics.moc"
