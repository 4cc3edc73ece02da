/*
 * Checks the basic services other code builds on: a registry keyed by type, coroutine tasks run to
 * their end or detached, log capture, service host settings, and JSON reading and writing. The
 * registry, the host settings and the Qt message handler are process-wide, so the tests that
 * change them clear or reset them themselves. The JSON tests go both ways: a value is written, its
 * text is compared, and reading the text must give back the same value and the same kind of
 * number.
 */
#include "platform/async.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QTest>

#include <cmath>
#include <limits>
#include <random>

namespace bj = boost::json;

namespace {
struct Counter {
    int value = 0;
};
// Has no factory when it is first asked for, which gives the registry a type it does not know.
struct Other { };

// Suspends until the timer fires, so the value exists only after the event loop has run. The timer
// lives in the coroutine's frame and so survives the suspension.
QCoro::Task<int> delayedValue(int value)
{
    QTimer timer;
    timer.start(5);
    co_await timer;
    co_return value;
}

// Throws after the first suspension, when the call itself has already returned. The error can
// therefore reach a caller only through the task.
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
        // The registry is shared by the process, so anything registered earlier is dropped before
        // the counting starts.
        registry.clear();
        int builds = 0;
        registry.registerLazy<Counter>([&builds] {
            ++builds;
            return std::make_shared<Counter>();
        });
        // Registering must not run the factory; the first `get` does.
        QCOMPARE(builds, 0);
        auto first = registry.get<Counter>();
        auto second = registry.get<Counter>();
        // The second `get` hands out the object the first one built, so the factory ran once.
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
        // The error turns up some milliseconds later, from the event loop. This macro keeps the
        // loop running and tries again until the record is there or its time is up.
        QTRY_COMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].loggerName, QStringLiteral("App"));
        QCOMPARE(records[0].message, QStringLiteral("Uncaught error"));
        QCOMPARE(records[0].level, LogLevel::Severe);
        // The record carries the exception's `what()` text apart from the fixed message.
        QCOMPARE(records[0].error, std::optional<QString>(QStringLiteral("boom")));
    }

    void qtMessagesReachTheHub()
    {
        LogHub::installQtMessageHandler();
        LogCapture capture;
        const std::vector<LogRecord>& records = capture.records;
        qWarning("something odd");
        // Null brings back Qt's default handler. It comes before the checks, because a failed
        // check returns at once and would leave the hub's handler installed.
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
        // The whole 127.x.x.x range counts as loopback, not just 127.0.0.1.
        QTest::newRow("loopback range") << QStringLiteral("http://127.1.2.3:80") << true;
        QTest::newRow("localhost") << QStringLiteral("http://localhost:9000") << true;
        QTest::newRow("ipv6 loopback") << QStringLiteral("http://[::1]:9000") << true;
        // The rule behind the rows: https may name any host, while plain http is accepted for
        // loopback hosts alone.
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
        // Needed at the start as well as at the end, since a failed check in an earlier row
        // returns before its final reset.
        ServiceHosts::resetToBuildDefaults();
        bool threw = false;
        try {
            ServiceHosts::setOrigin(origin);
        } catch (const ServiceHostsException&) {
            threw = true;
        }
        QCOMPARE(!threw, accepted);
        // A refused origin must leave the settings as they were, so the web domain is still the
        // build default after the exception.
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
        // The kind follows the spelling: 720.0 and 7.2e2 are whole in value but are read as
        // doubles, so `getInt` gives nothing for them. `getNumber` does read the double.
        QVERIFY(!json::getInt(object, "b"));
        QVERIFY(!json::getInt(object, "c"));
        QCOMPARE(json::getNumber(object, "c"), std::optional<double>(720.0));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::parse("{\"a\":1} trailing"));
        // The byte 0xFF never occurs in UTF-8. `tryParse` reports such input by an empty result,
        // where `parse` throws.
        QVERIFY(!json::tryParse("\"\xff\""));
    }

    void jsonWritesPlainDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, double value, const QByteArray& text) {
            QTest::newRow(name) << value << text;
        };
        row("fraction", 45.5, "45.5");
        // A whole double keeps ".0"; written as 50000 it would be read back as an integer.
        row("whole", 50000, "50000.0");
        row("zero", 0.0, "0.0");
        row("negative zero", -0.0, "-0.0");
        row("negative", -0.25, "-0.25");
        row("small", 1e-7, "0.0000001");
        row("large", 1e21, "1000000000000000000000.0");
        // The sum is not the double nearest to 0.3, so all 17 digits are needed to read the same
        // value back.
        row("sum with a tail", 0.1 + 0.2, "0.30000000000000004");
        row("long fraction", 949.3012028926441, "949.3012028926441");
        // Above 2^53 = 9007199254740992 neighbouring doubles are 2 apart, and this is the next
        // one. Its last digit must not be rounded away.
        row("beyond 2^53", 9007199254740994.0, "9007199254740994.0");
        // 17 digits and 292 zeros make the 309 digits before the point that an exponent of 308
        // calls for.
        row("largest", 1.7976931348623157e308, "17976931348623157" + QByteArray(292, '0') + ".0");
        // The smallest double above zero: 323 zeros after the point put the 5 in the 324th place.
        row("smallest", 5e-324, "0." + QByteArray(323, '0') + "5");
    }
    // Every double in plain decimal form that reads back as the same double.
    void jsonWritesPlainDecimals()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        const QByteArray written = json::serialize(json::Value(value));
        QCOMPARE(written, text);
        const json::Value back = json::parseExact(written);
        QVERIFY(back.is_double());
        QCOMPARE(back.get_double(), value);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        QCOMPARE(std::signbit(back.get_double()), std::signbit(value));
    }

    void jsonWritesTheRestAsBefore()
    {
        // Integers stay integers, keys keep their order, texts are escaped as Boost escapes them.
        const json::Value value = json::Object { { "z", 720 }, { "a", 720.0 },
            { "u", std::uint64_t(18446744073709551615u) }, { "n", nullptr },
            { "list", json::Array { true, false, -3, 2.5 } },
            { "text", "quote \" slash \\ tab \t bell \x07 del \x7f \xc3\xa9" },
            { "nested", json::Object { { "k\n", json::Object {} }, { "e", json::Array {} } } } };
        QCOMPARE(json::serialize(value),
            QByteArray("{\"z\":720,\"a\":720.0,\"u\":18446744073709551615,\"n\":null,\"list\":"
                       "[true,false,-3,2.5],\"text\":\"quote \\\" slash \\\\ tab \\t bell "
                       "\\u0007 del \x7f \xc3\xa9\",\"nested\":{\"k\\n\":{},\"e\":[]}}"));
        const std::string boostText = bj::serialize(value.at("text"));
        QCOMPARE(json::serialize(value.at("text")), QByteArray::fromStdString(boostText));
        // Boost compares objects without regard to the order of their keys, so the order is
        // checked by the text comparison above and not here.
        QCOMPARE(json::parse(json::serialize(value)), value);
        // JSON has no spelling for these.
        QCOMPARE(json::serialize(json::Array { std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN() }),
            QByteArray("[null,null]"));
    }

    // Shortest digits of prices read back exactly; the fast reader is off for about one in ten.
    void jsonExactReadTakesBackWhatWasWritten()
    {
        // A fixed seed gives the same prices in every run, so a failure can be repeated.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> prices(0.0, 1000.0);
        for (int i = 0; i < 10000; ++i) {
            const double price = prices(random);
            const QByteArray text = json::numberText(price);
            const json::Value back = json::parseExact("{\"p\":" + text + "}");
            // Inside `std::optional` the doubles are compared with ==, without the tolerance
            // QCOMPARE allows for plain doubles. A price off by its last bit fails.
            QCOMPARE(json::number(back.at("p")), std::optional(price));
            // The same price once more as a whole document, this time through `serialize` instead
            // of `numberText`.
            QCOMPARE(json::number(json::parseExact(json::serialize(json::Value(price)))),
                std::optional(price));
        }
        // Integers and the rest of the grammar as parse reads them.
        const QByteArray document = "{\"i\":720,\"d\":720.0,\"u\":18446744073709551615,"
                                    "\"s\":\"\\u00e9\",\"l\":[null,true,-1.5e3],\"big\":1e400}";
        const json::Value exact = json::parseExact(document);
        QCOMPARE(exact, json::parse(document));
        QVERIFY(exact.at("i").is_int64());
        QVERIFY(exact.at("d").is_double());
        // 1e400 is beyond the largest double, about 1.8e308, and is read as infinity instead of
        // being refused.
        QVERIFY(std::isinf(exact.at("big").get_double()));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::parseExact("{\"a\":1} trailing"));
        // Cut short, not UTF-8 or empty: each gives an empty result instead of an exception.
        QVERIFY(!json::tryParseExact("{\"a\":"));
        QVERIFY(!json::tryParseExact("\"\xff\""));
        QVERIFY(!json::tryParseExact(""));
    }
};

// A QCoreApplication is enough: the timers need its event loop, and nothing here opens a window.
QTEST_GUILESS_MAIN(TestPlatformBasics)
#include "test_platform_basics.moc"
