/*
 * Checks the spending controller at two levels. The static calculations are called directly with
 * hand-made orders, and the daily series is also compared with a slower reference written here.
 * The stateful part runs in an environment whose fake service answers the order and price
 * requests: a load fills the controller, period and currency changes recompute from what was
 * loaded, and exports go through replaced handoffs that record what they are given. Held replies
 * let a test decide which of two loads finishes first. Tests built on calendar dates pin the time
 * zone before they make any time.
 */
#include "presentation/controllers/spending_dashboard_controller.h"

#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/data_export_service.h"
#include "support/json_text.h"
#include "support/orders_env.h"
#include "support/scoped_time_zone.h"
#include "support/task_runner.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// In seconds. A step of this length is 24 hours and not a calendar day, and the two differ where
// daylight saving changes.
constexpr qint64 day = 86400;
const char* const pricesPath = "/webapi/coins/usd/prices";
// The same rates as servePrices answers, so direct calls and a loaded controller agree. The keys
// are the display codes, not the coin names the service and the orders use.
const UsdPriceMap prices { { u"mexal"_qs, 0.5 }, { u"btc"_qs, 40000 } };

// Both times are in seconds: ct is when the order was created, mrl how long the rental runs. Ids
// come from one counter shared by the tests, so tests that compare ids serve their own orders
// instead. An empty gpu leaves the key out of the specs, which figures expects to see grouped as
// Unknown.
Order order(qint64 ct, qint64 mrl, double spend, const QString& currency = u"USD-Blockchain"_qs,
    const QString& gpu = u"RTX 4090"_qs, const QString& status = u"Deployed"_qs)
{
    static qint64 nextId = 1;
    Order o;
    o.id = nextId++;
    o.ct = ct;
    o.mrl = mrl;
    o.spend = spend;
    o.currency = currency;
    o.status = status;
    if (!gpu.isEmpty())
        o.specs["gpu"] = gpu.toStdString();
    return o;
}

// "date:amount" for each point, the amounts with two decimals.
QString seriesText(const QList<DailySpend>& series)
{
    QStringList out;
    for (const DailySpend& point : series)
        out << point.date + u':' + QString::number(point.amount, 'f', 2);
    return out.join(u' ');
}

// The rule read plainly: every active day of every order converted to its local date.
QList<DailySpend> everyDayReference(
    const QList<Order>& orders, const QString& display, const QDateTime& now, int days)
{
    QList<DailySpend> series;
    // Counting from 1 makes the window end at now itself: 7 days give the steps from now minus 6
    // days up to now.
    for (int i = 1; i <= days; ++i) {
        const QString date = QDateTime::fromSecsSinceEpoch(
            now.toSecsSinceEpoch() - qint64(days) * day + qint64(i) * day)
                                 .date()
                                 .toString(Qt::ISODate);
        // Two steps can fall on one local date when a day has 25 hours. Comparing with the last
        // entry is enough, since the steps move forward in time.
        if (series.isEmpty() || series.last().date != date)
            series.append(DailySpend { date, 0 });
    }
    for (const Order& o : orders) {
        const int active = orderActiveDays(o, now);
        // The spend must be set here. The reference shares the active-day count and the conversion
        // with the controller, so it checks how the days are spread and not those two. With 0
        // active days the loop below does not run and this value is not added.
        const double daily = SpendingDashboardController::_convertOrderAmount(
            *o.spend / active, o.currency, prices, display);
        for (int j = 0; j < active; ++j) {
            const QString date = QDateTime::fromSecsSinceEpoch(o.ct + qint64(j) * day)
                                     .date()
                                     .toString(Qt::ISODate);
            // A date outside the window, or one that was stepped over, finds no point, and its
            // share is dropped rather than moved to a neighbour.
            for (DailySpend& point : series) {
                if (point.date == date) {
                    point.amount += daily;
                    break;
                }
            }
        }
    }
    return series;
}

// Waiting on a zero timer delivers the value from the event loop and not within the call, so the
// awaiting code really is suspended and resumed. The parameter is taken by value and lives in the
// coroutine's frame until then.
template <typename T> QCoro::Task<T> later(T value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    co_return value;
}

QCoro::Task<QString> exportFailsLater()
{
    // The wait comes first so that the exception is thrown after a suspension and reaches the
    // caller through the awaited task.
    co_await later(0);
    throw DataExportException(u"disk full"_qs);
}

// The controller over the fake service with a fixed clock.
struct SpendingDashboardControllerEnv : OrdersEnv {
    std::unique_ptr<SpendingDashboardController> controller;
    QList<SpendingSnack> snacks;
    std::optional<SpendingDashboardController::ExportKind> choice
        = SpendingDashboardController::ExportKind::spending;
    int chooserCalls = 0;
    QList<QList<qint64>> exported;
    bool exportFails = false;

    // The default time is exactly 30 days after 1700000000, the creation time that
    // periodAndCurrencyRedrawWithoutLoading serves; its averages depend on that distance.
    explicit SpendingDashboardControllerEnv(
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000 + 30 * day))
    {
        // The price route is set up before the controller exists, so a test only has to serve
        // orders.
        servePrices();
        controller = std::make_unique<SpendingDashboardController>(
            SpendingDashboardController::Services {
                repository, std::make_shared<MarketplaceRepository>(dio) },
            [now] { return now; });
        QObject::connect(controller.get(), &SpendingDashboardController::snack, controller.get(),
            [this](const SpendingSnack& s) { snacks.append(s); });
        SpendingDashboardController::Handoffs h;
        h.chooseExport = [this] {
            ++chooserCalls;
            // The field is read when the chooser is called, so a test can change it between
            // exports. The lambda calls a coroutine but is not one itself, so its captures are not
            // needed once it has returned.
            return later(choice);
        };
        const auto exporter = [this](const char* name) {
            return [this, name](QList<Order> orders, UsdPriceMap) {
                QList<qint64> ids;
                for (const Order& o : orders)
                    ids << o.id;
                // The ids are recorded before the failure check, so a failing export is listed
                // too.
                exported << ids;
                if (exportFails)
                    return exportFailsLater();
                // The explicit QString fixes the type that later deduces. Both returns of the
                // lambda must give the same task type, QCoro::Task<QString>.
                return later(
                    QString(u"/home/u/exports/"_qs + QString::fromLatin1(name) + u"_1.csv"_qs));
            };
        };
        h.exportOrders = exporter("tavrino_orders");
        h.exportSpending = exporter("tavrino_spending");
        controller->setHandoffs(h);
    }

    void servePrices(int status = 200)
    {
        fake.on("POST", pricesPath)
            .replyRaw(status,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':40000,"
                   "'MEXAL-Blockchain':0.5}}"),
                "application/json");
    }
    void serveOrders(const char* orders, bool held = false)
    {
        // Serving again changes the answer for later loads, while a request already held keeps its
        // old one; newestLoadWins relies on this. Rows may name just the fields a test cares
        // about.
        FakeRoute& route = fake.on("POST", pathOf("orders"))
                               .replyRaw(200, js("{'status':'ok','orders':[") + js(orders) + "]}",
                                   "application/json");
        if (held)
            route.held();
    }
    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const Order& o : controller->orders())
            out << o.id;
        return out;
    }
    // Returns when the load has finished, so a test can read the controller's state on the next
    // line.
    void load() { runTask(controller->_loadData()); }
};

} // namespace

// Each slot builds its own environment or order list, so the tests share no state but the id
// counter in order.
class TestSpendingDashboardController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conversion_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("coin");
        QTest::addColumn<bool>("mexalPriced");
        QTest::addColumn<QString>("display");
        QTest::addColumn<double>("expected");
        QTest::newRow("mexal in usd") << 10.0 << "MEXAL-Blockchain" << true << "usd" << 5.0;
        QTest::newRow("mexal in mexal") << 10.0 << "MEXAL-Blockchain" << true << "mexal" << 10.0;
        // Amounts are converted through dollars: 0.001 * 40000 = 40 dollars, and 40 / 0.5 = 80
        // MEXAL.
        QTest::newRow("btc in mexal") << 0.001 << "bitcoin" << true << "mexal" << 80.0;
        QTest::newRow("usd in btc") << 4.0 << "USD-Blockchain" << true << "btc" << 0.0001;
        QTest::newRow("other coin") << 4.0 << "dogecoin" << true << "usd" << 0.0;
        // A missing price gives 0 on either side, as the order's coin or as the display currency,
        // and not an infinite result from dividing by nothing.
        QTest::newRow("unpriced mexal in usd")
            << 10.0 << "MEXAL-Blockchain" << false << "usd" << 0.0;
        QTest::newRow("anything in unpriced mexal")
            << 4.0 << "USD-Blockchain" << false << "mexal" << 0.0;
    }
    void conversion()
    {
        QFETCH(double, amount);
        QFETCH(QString, coin);
        QFETCH(bool, mexalPriced);
        QFETCH(QString, display);
        QFETCH(double, expected);
        UsdPriceMap map { { u"btc"_qs, 40000 } };
        if (mexalPriced)
            map.insert(u"mexal"_qs, 0.5);
        QCOMPARE(
            SpendingDashboardController::_convertOrderAmount(amount, coin, map, display), expected);
    }

    void amountTexts()
    {
        // The number of decimals depends on the currency: two for dollars, five for MEXAL and
        // eight for BTC. Only dollars put their sign in front.
        QCOMPARE(SpendingDashboardController::formatAmount(1234.565, u"usd"_qs), u"$1234.57"_qs);
        QCOMPARE(SpendingDashboardController::formatAmount(0.5, u"mexal"_qs), u"0.50000 MEXAL"_qs);
        QCOMPARE(
            SpendingDashboardController::formatAmount(0.00012, u"btc"_qs), u"0.00012000 BTC"_qs);
    }

    // A sum past any real spending is never printed as money, in any display currency.
    void absurdSumsAreADash_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("text");
        QTest::newRow("usd") << 1e30 << u"usd"_qs << u"—"_qs;
        // This sum is still finite, so a test for infinity alone would let it through. The dash
        // keeps the unit for coins, while dollars show the dash without their sign.
        QTest::newRow("mexal") << 1e300 << u"mexal"_qs << u"— MEXAL"_qs;
        QTest::newRow("btc infinite")
            << std::numeric_limits<double>::infinity() << u"btc"_qs << u"— BTC"_qs;
        QTest::newRow("large but real") << 123456789.5 << u"usd"_qs << u"$123456789.50"_qs;
    }
    void absurdSumsAreADash()
    {
        QFETCH(double, amount);
        QFETCH(QString, display);
        QTEST(SpendingDashboardController::formatAmount(amount, display), "text");
    }

    // An order whose spend was no amount counts nowhere; every other figure is as without it.
    void unreadableSpendsCountNowhere()
    {
        const ScopedTimeZone pinned("UTC");
        const QDateTime now = local(u"2026-01-20 12:00"_qs);
        const qint64 t = now.toSecsSinceEpoch();
        const QList<Order> readable {
            order(t - 2 * day, 30 * day, 8, u"MEXAL-Blockchain"_qs, u"RTX 4090"_qs),
            order(t - day, 30 * day, 2, u"USD-Blockchain"_qs, u"RTX 3090"_qs),
        };
        Order nonsense = order(t - day, 30 * day, 0, u"USD-Blockchain"_qs, u"H100"_qs);
        nonsense.spend.reset();
        QList<Order> all = readable;
        // The order goes between the two readable ones, so skipping it must not end the walk
        // early. Its GPU appears nowhere else, so even a group with amount 0 would make the
        // breakdowns differ.
        all.insert(1, nonsense);
        using C = SpendingDashboardController;
        for (const QString& display : { u"usd"_qs, u"mexal"_qs }) {
            QCOMPARE(C::totalSpend(all, prices, display), C::totalSpend(readable, prices, display));
            QCOMPARE(C::dailySpending(all, prices, display, now, 7),
                C::dailySpending(readable, prices, display, now, 7));
            QCOMPARE(C::orderBreakdown(all, prices, display),
                C::orderBreakdown(readable, prices, display));
        }
        // It is still an order: the count has it.
        QCOMPARE(C::orderCount(all), 3);
    }

    void partialWhenRowsOrSpendsCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QList<qint64>>("ids");
        // A spend of 0 is a readable amount and does not make the load partial.
        QTest::newRow("all readable") << QByteArray("{'id':1,'spend':2},{'id':2,'spend':0}")
                                      << false << QList<qint64> { 1, 2 };
        QTest::newRow("a row without an id")
            << QByteArray("{'id':1,'spend':2},{'spend':9}") << true << QList<qint64> { 1 };
        // The row stays in the list and only its spend is rejected; a row without an id is dropped
        // altogether.
        QTest::newRow("a negative spend")
            << QByteArray("{'id':1,'spend':-329069}") << true << QList<qint64> { 1 };
        // 1e400 is beyond the largest double, about 1.8e308, so it cannot be read as a finite
        // number.
        QTest::newRow("an infinite spend")
            << QByteArray("{'id':1,'spend':1e400},{'id':2,'spend':1}") << true
            << QList<qint64> { 1, 2 };
    }
    void partialWhenRowsOrSpendsCannotBeRead()
    {
        QFETCH(QByteArray, orders);
        SpendingDashboardControllerEnv env;
        env.serveOrders(orders.constData());
        env.load();
        // The load still succeeds with the rows it could read, and partial tells the caller that
        // the figures are incomplete.
        QTEST(env.controller->partial(), "partial");
        QTEST(env.ids(), "ids");
        // Only spends that are amounts are in the total.
        QVERIFY(std::isfinite(env.controller->_totalSpend()));
        QVERIFY(env.controller->_totalSpend() >= 0);
    }

    void series_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("orders"); // "created|rental days|spend"
        QTest::addColumn<QString>("series");
        // The spend of 6 over 3 rental days gives 2 on each of 15, 16 and 17 January.
        QTest::newRow("10 days old, 3 days long")
            << QByteArray("UTC") << "2026-01-20 12:00" << QStringList { u"2026-01-15 08:00|3|6"_qs }
            << "2026-01-14:0.00 2026-01-15:2.00 2026-01-16:2.00 2026-01-17:2.00 "
               "2026-01-18:0.00 2026-01-19:0.00 2026-01-20:0.00";
        // From 14:24 on the 17th to noon on the 20th is 2 days and 21.6 hours. Only the 2 full
        // days count, so 4 / 2 = 2 goes to the 17th and 18th and nothing to the 19th.
        QTest::newRow("2.9 days, today not counted")
            << QByteArray("UTC") << "2026-01-20 12:00"
            << QStringList { u"2026-01-17 14:24|30|4"_qs }
            << "2026-01-14:0.00 2026-01-15:0.00 2026-01-16:0.00 2026-01-17:2.00 "
               "2026-01-18:2.00 2026-01-19:0.00 2026-01-20:0.00";
        // The first order ends in early December and the second has not begun, yet the window
        // still has its seven points, each at 0.
        QTest::newRow("before the period and in the future")
            << QByteArray("UTC") << "2026-01-20 12:00"
            << QStringList { u"2025-12-01 00:00|5|9"_qs, u"2026-01-22 00:00|5|9"_qs }
            << "2026-01-14:0.00 2026-01-15:0.00 2026-01-16:0.00 2026-01-17:0.00 "
               "2026-01-18:0.00 2026-01-19:0.00 2026-01-20:0.00";
        // Ten full days have passed, so the 10 spent so far is spread as 1 a day from the 10th to
        // the 19th. The unused part of the 400 days does not thin it out.
        QTest::newRow("running order spread to yesterday")
            << QByteArray("UTC") << "2026-01-20 12:00"
            << QStringList { u"2026-01-10 12:00|400|10"_qs }
            << "2026-01-14:1.00 2026-01-15:1.00 2026-01-16:1.00 2026-01-17:1.00 "
               "2026-01-18:1.00 2026-01-19:1.00 2026-01-20:0.00";
        // 24-hour steps back from 00:30 on the Monday pass the spring change at night: Sunday is
        // stepped over, and an order's day on it is left out.
        QTest::newRow("spring forward steps over a date")
            << QByteArray("America/New_York") << "2026-03-09 00:30"
            << QStringList { u"2026-03-08 12:00|1|5"_qs, u"2026-03-06 12:00|1|3"_qs }
            << "2026-03-02:0.00 2026-03-03:0.00 2026-03-04:0.00 2026-03-05:0.00 "
               "2026-03-06:3.00 2026-03-07:0.00 2026-03-09:0.00";
        // From 23:30 on the 25-hour Sunday, a step back lands on that same Sunday: one point.
        QTest::newRow("fall back meets a date twice")
            << QByteArray("America/New_York") << "2026-11-01 23:30"
            << QStringList { u"2026-10-31 00:30|30|3"_qs }
            << "2026-10-27:0.00 2026-10-28:0.00 2026-10-29:0.00 2026-10-30:0.00 "
               "2026-10-31:1.50 2026-11-01:1.50";
    }
    void series()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QStringList, orders);
        QFETCH(QString, series);
        // The zone has to be set before the first call of local, as both the parsed times and the
        // resulting dates depend on it.
        const ScopedTimeZone pinned(zone.constData());
        QList<Order> list;
        for (const QString& text : orders) {
            const QStringList parts = text.split(u'|');
            list << order(local(parts[0]).toSecsSinceEpoch(), parts[1].toLongLong() * day,
                parts[2].toDouble());
        }
        const QList<DailySpend> points
            = SpendingDashboardController::dailySpending(list, prices, u"usd"_qs, local(now), 7);
        // The text pins the expected values by hand; the comparison after it makes sure the
        // reference agrees with them before windowedSeriesMatchesEveryDay relies on it.
        QCOMPARE(seriesText(points), series);
        QCOMPARE(points, everyDayReference(list, u"usd"_qs, local(now), 7));
    }

    // The series looks only at the days inside its window; the result is the same as walking
    // every active day, across daylight-saving changes and at the 9,999-day limit.
    void windowedSeriesMatchesEveryDay()
    {
        const ScopedTimeZone pinned("America/New_York");
        // A fixed seed gives the same orders on each run, so a failure can be repeated.
        QRandomGenerator random(26);
        for (const QString& nowText :
            { u"2026-03-09 00:30"_qs, u"2026-11-01 23:30"_qs, u"2026-07-04 13:00"_qs }) {
            const QDateTime now = local(nowText);
            QList<Order> orders;
            for (int i = 0; i < 300; ++i) {
                const qint64 age = qint64(random.bounded(200 * int(day)));
                // Every fiftieth order runs for 3e9 seconds, about 34,700 days, which is past the
                // limit. The others last under 130 days, so some end before the window and some
                // reach into it.
                const qint64 length
                    = i % 50 == 0 ? qint64(3e9) : qint64(random.bounded(130 * int(day)));
                // Every fortieth order is moved 5 days later, which puts it in the future when its
                // age is under 5 days.
                orders << order(now.toSecsSinceEpoch() - age + (i % 40 == 0 ? 5 * day : 0), length,
                    random.bounded(100.0), i % 3 ? u"MEXAL-Blockchain"_qs : u"bitcoin"_qs);
            }
            for (int days : { 7, 30, 90 }) {
                const auto fast = SpendingDashboardController::dailySpending(
                    orders, prices, u"mexal"_qs, now, days);
                QCOMPARE(fast, everyDayReference(orders, u"mexal"_qs, now, days));
            }
        }
    }

    void figures()
    {
        const ScopedTimeZone pinned("UTC");
        const QDateTime now = local(u"2026-01-20 12:00"_qs);
        const qint64 t = now.toSecsSinceEpoch();
        // The ages are chosen around the periods: 10 days lies outside the week but inside the
        // month, 100 days outside both. The GPU name with a comma must stay one name.
        const QList<Order> orders {
            order(t - 10 * day, 3 * day, 6, u"USD-Blockchain"_qs, u"RTX 4090"_qs),
            order(t - 2 * day, 30 * day, 8, u"MEXAL-Blockchain"_qs, u"RTX 4090"_qs),
            order(t - 100 * day, day, 50, u"USD-Blockchain"_qs, u"A100, 80GB"_qs),
            order(t - day, 30 * day, 2, u"USD-Blockchain"_qs, u"RTX 3090"_qs, u"Failed"_qs),
            order(t - day, 30 * day, 1, u"USD-Blockchain"_qs, {}),
            order(t - day, 30 * day, 0.5, u"dogecoin"_qs, u"GTX 1080"_qs),
            order(t - day, 30 * day, 0.25, u"USD-Blockchain"_qs, u"RTX 2080"_qs),
            order(t - day, 30 * day, 0.125, u"USD-Blockchain"_qs, u"T4"_qs),
        };
        using C = SpendingDashboardController;
        // Every order whatever its age or status; the other coin counts 0.
        QCOMPARE(C::totalSpend(orders, prices, u"usd"_qs), 6 + 4 + 50 + 2 + 1 + 0.25 + 0.125);
        // The dollar total of 63.375 is divided by the MEXAL price, which gives 126.75.
        QCOMPARE(C::totalSpend(orders, prices, u"mexal"_qs), (6 + 4 + 50 + 2 + 1 + 0.375) / 0.5);
        // The list holds eight orders and seven are counted, although the total above includes the
        // 2 dollars of the Failed one. Count and total therefore do not cover the same orders.
        QCOMPARE(C::orderCount(orders), 7);
        const auto week = C::dailySpending(orders, prices, u"usd"_qs, now, 7);
        const auto month = C::dailySpending(orders, prices, u"usd"_qs, now, 30);
        // The 2-day order gives 2 a day for two days, the three 1-day orders their spend once.
        QCOMPARE(C::averagePerDay(week, 7), (4.0 + 2 + 1 + 0.25 + 0.125) / 7);
        // The month adds the 6 dollars of the 10-day-old order. The divisor is the length of the
        // period, so days without spending lower the average.
        QCOMPARE(C::averagePerDay(month, 30), (6.0 + 4 + 2 + 1 + 0.25 + 0.125) / 30);

        const QList<GpuSpend> groups = C::orderBreakdown(orders, prices, u"usd"_qs);
        // The orders name seven groups, counting Unknown, and the smallest, GTX 1080 at 0, is not
        // among the six. A group at 0 does appear when it stands alone, as the dogecoin list below
        // shows.
        QCOMPARE(groups.size(), 6);
        QCOMPARE(groups[0], (GpuSpend { u"A100, 80GB"_qs, 50, 1 }));
        // Orders with the same GPU are added up: 6 + 4 = 10. The fraction is relative to the
        // largest group and not to the total, so it is 10 / 50 = 0.2.
        QCOMPARE(groups[1], (GpuSpend { u"RTX 4090"_qs, 10, 0.2 }));
        QCOMPARE(groups[2], (GpuSpend { u"RTX 3090"_qs, 2, 0.04 }));
        QCOMPARE(groups[3], (GpuSpend { u"Unknown"_qs, 1, 0.02 }));
        QCOMPARE(groups[5].gpu, u"T4"_qs);
        // Nothing above 0: empty bars.
        const QList<Order> unpriced { order(t, day, 3, u"dogecoin"_qs) };
        QCOMPARE(C::orderBreakdown(unpriced, prices, u"usd"_qs).first().fraction, 0.0);
        QCOMPARE(C::orderBreakdown({}, prices, u"usd"_qs).size(), 0);
        // Without orders there are no points at all, rather than thirty at 0; the chart draws
        // nothing for an empty series.
        QCOMPARE(C::dailySpending({}, prices, u"usd"_qs, now, 30).size(), 0);
        QCOMPARE(C::averagePerDay({}, 30), 0.0);
    }

    void periodAndCurrencyRedrawWithoutLoading()
    {
        SpendingDashboardControllerEnv env;
        // The rental of 1000 days is still running at the fixed time, 30 full days in, so the
        // spend of 3 comes to 0.1 a day.
        env.serveOrders("{'id':1,'spend':3,'currency':'USD-Blockchain','ct':1700000000,"
                        "'mrl':86400000}");
        env.load();
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), 1);
        // The whole history was asked for.
        QCOMPARE(json::getBool(env.sent("orders"), "rc"), std::optional<bool>(true));
        // Both figures are taken before any setter is called, so they show the defaults: dollars
        // and 30 days.
        const double total = env.controller->_totalSpend();
        const double monthly = env.controller->averagePerDay();
        // The spies are created after the load, so they count only what the two setters cause.
        QSignalSpy changed(env.controller.get(), &SpendingDashboardController::changed);
        QSignalSpy loaded(env.controller.get(), &SpendingDashboardController::loaded);
        env.controller->setPeriod(u"7d"_qs);
        QCOMPARE(env.controller->_periodDays(), 7);
        QCOMPARE(env.controller->_totalSpend(), total);
        QCOMPARE(env.controller->_computeDailySpending().size(), 7);
        // Six active days in the week; today is past the thirtieth.
        QCOMPARE(env.controller->averagePerDay(), 0.6 / 7);
        // The order's first day lies just before the 30 days.
        QCOMPARE(monthly, 2.9 / 30);
        env.controller->setDisplayCurrency(u"btc"_qs);
        // 3 dollars / 40000 = 0.000075 BTC.
        QCOMPARE(
            env.controller->_formatAmount(env.controller->_totalSpend()), u"0.00007500 BTC"_qs);
        // One signal for each setter. The absence of loaded and the unchanged request count show
        // that the figures were recomputed from the orders already held.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), 1);
    }

    void failedLoadKeepsOldDataUnshown()
    {
        SpendingDashboardControllerEnv env;
        env.serveOrders("{'id':4,'spend':1}");
        QSignalSpy loaded(env.controller.get(), &SpendingDashboardController::loaded);
        env.load();
        QCOMPARE(loaded.count(), 1);
        env.serve("orders", "{'status':'error'}");
        // This must come before the load. It also works as a check, since Qt Test fails the slot
        // if the message does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Spending data load failed: OrdersException");
        env.load();
        // The user gets a fixed sentence, while the exception's type goes to the debug log only.
        QCOMPARE(
            env.controller->error(), std::optional<QString>(u"Failed to load spending data"_qs));
        QVERIFY(!env.controller->isLoading());
        // The orders of the first load survive the failure, and loaded is not sent a second time.
        QCOMPARE(env.ids(), (QList<qint64> { 4 }));
        QCOMPARE(loaded.count(), 1);
        // A retry clears the error.
        env.serveOrders("{'id':5,'spend':1}");
        env.load();
        QVERIFY(!env.controller->error());
        QCOMPARE(env.ids(), (QList<qint64> { 5 }));
    }

    // Loads are numbered: an older load that finishes last neither writes its orders nor its
    // failure.
    void newestLoadWins()
    {
        SpendingDashboardControllerEnv env;
        env.serveOrders("{'id':1}", true);
        auto first = env.controller->_loadData();
        // The first request has to reach the service before its route is changed, or it would get
        // the second answer.
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), 1));
        env.serveOrders("{'id':2}");
        env.load();
        QCOMPARE(env.ids(), (QList<qint64> { 2 }));
        // The spy starts after the second load, so any signal it sees would come from the outdated
        // one.
        QSignalSpy loaded(env.controller.get(), &SpendingDashboardController::loaded);
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(first));
        QCOMPARE(env.ids(), (QList<qint64> { 2 }));
        QCOMPARE(loaded.count(), 0);

        env.fake.on("POST", OrdersEnv::pathOf("orders"))
            .replyRaw(500, "{}", "application/json")
            .held();
        auto failing = env.controller->_loadData();
        // The fake counts requests over the whole test: two from the part above and this one.
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), 3));
        env.serveOrders("{'id':3}");
        env.load();
        // The outdated failure is still logged, although it must not set the error.
        QTest::ignoreMessage(QtDebugMsg, "Spending data load failed: OrdersException");
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(failing));
        QVERIFY(!env.controller->error());
        QCOMPARE(env.ids(), (QList<qint64> { 3 }));
        // The outdated load must not leave the loading flag set when it ends after the newer one.
        QVERIFY(!env.controller->isLoading());
    }

    void answerAfterTheControllerIsGoneIsDropped()
    {
        SpendingDashboardControllerEnv env;
        env.serveOrders("{'id':1}", true);
        auto load = env.controller->_loadData();
        QVERIFY(env.fake.waitForRequests(OrdersEnv::pathOf("orders"), 1));
        // The controller goes away while its request is still open. When the reply arrives the
        // suspended load resumes, and it has to finish without touching the destroyed object.
        env.controller.reset();
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(load));
    }

    void exportFlow()
    {
        SpendingDashboardControllerEnv env;
        // Nothing loaded: no dialog.
        runTask(env.controller->_exportData());
        QCOMPARE(env.chooserCalls, 0);

        env.serveOrders("{'id':1},{'id':2}");
        env.load();
        runTask(env.controller->_exportData());
        QCOMPARE(env.exported, (QList<QList<qint64>> { { 1, 2 } }));
        // The exporter returns a full path and the message shows only the file name.
        QCOMPARE(env.snacks,
            (QList<SpendingSnack> { { u"Exported to: tavrino_spending_1.csv"_qs, true, 3000 } }));

        env.choice = SpendingDashboardController::ExportKind::orders;
        runTask(env.controller->_exportData());
        QCOMPARE(env.snacks.last().text, u"Exported to: tavrino_orders_1.csv"_qs);

        // An empty choice stands for a cancelled dialog: no exporter runs and no message is sent,
        // so both counts stay at two.
        env.choice.reset();
        runTask(env.controller->_exportData());
        QCOMPARE(env.exported.size(), 2);
        QCOMPARE(env.snacks.size(), 2);

        env.choice = SpendingDashboardController::ExportKind::spending;
        env.exportFails = true;
        // The exporter's exception does not leave the task. It ends in the log and in a general
        // message without the exception's own text.
        QTest::ignoreMessage(QtDebugMsg, "Spending export failed: DataExportException");
        runTask(env.controller->_exportData());
        QCOMPARE(env.snacks.last(), (SpendingSnack { u"Export failed"_qs, false, 4000 }));
    }
};

// Nothing here draws, so an application object without a GUI is enough, and it supplies the event
// loop that the timers and replies need.
QTEST_GUILESS_MAIN(TestSpendingDashboardController)
#include "test_spending_dashboard_controller.moc"
