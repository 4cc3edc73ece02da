/*
 * Checks what the balance and price chip rows and the connection probe show, request and repaint
 * when a fake HTTP service answers late, wrongly or not at all. A test scripts the replies for a
 * path first, then builds the widgets from options that carry the repository, the clock and the
 * poll interval, and shows them, which sets off the first request. The redrawn signal marks the
 * end of a poll, so tests wait for it before they read the chip texts. Time is a value that the
 * test sets, while the polls run on real timers or are fired by hand. One environment serves rows
 * that poll on timers of their own, the other puts two rows and the probe on one shared period.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/service_registry.h"
#include "platform/ui/ui_timing.h"
#include "presentation/widgets/balance_text.h"
#include "presentation/widgets/connection_status_indicator.h"
#include "presentation/widgets/info_chip.h"
#include "presentation/widgets/price_text.h"
#include "presentation/widgets/top_bar_period.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/locked_keyring.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Set-up for rows with their own timer. Tests declare it before the widgets, so the widgets are
// destroyed first and do not outlive the service and stores they use.
struct ChipEnv {
    TempStores stores;
    FakeService fake;
    // Held through a shared pointer so that a test can write a new time into it after the options
    // were handed to a widget.
    std::shared_ptr<QDateTime> now
        = std::make_shared<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    ChipRefreshOptions options;

    // The default of one hour keeps the timer from firing during a test, so a test that needs more
    // polls starts the timer faster or fires it by hand.
    explicit ChipEnv(std::chrono::milliseconds interval = std::chrono::hours(1))
    {
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
        options.rent
            = std::make_shared<RentRepository>(std::make_shared<DioClient>(), stores.prefs);
        // The lambda keeps its own share of the pointer and reads the date at each call, so a
        // write to *now is seen through copies of the options too.
        options.clock = [clock = now] { return *clock; };
        options.interval = interval;
    }

    // A balances answer with one wallet per coin. The arguments follow the order of the chips:
    // bitcoin, MEXAL, USD.
    static json::Value balances(double btc, double mexal, double usd)
    {
        return json::Object { { "status", "ok" },
            { "wallets",
                json::Array { json::Object { { "name", "bitcoin" }, { "balance", btc } },
                    json::Object { { "name", "MEXAL-Blockchain" }, { "balance", mexal } },
                    json::Object { { "name", "USD-Blockchain" }, { "balance", usd } } } } };
    }
    // A prices answer. USD has no entry, since the prices are in USD themselves, so the price row
    // has two chips where the balance row has three.
    static json::Value prices(double btc, double mexal)
    {
        return json::Object { { "status", "ok" },
            { "coin_prices_in_usd",
                json::Object { { "bitcoin", btc }, { "MEXAL-Blockchain", mexal } } } };
    }
};

// The keyring in memory, counting the reads it is asked for.
class ReadCountingKeyring final : public KeychainBackend {
public:
    // Public so that a test can put values straight into the inner store without passing through
    // the counted calls.
    std::shared_ptr<LockedKeyringBackend> keyring = std::make_shared<LockedKeyringBackend>();
    int reads = 0;

    // A plain function, not a coroutine: the count rises at the call itself, before the returned
    // task has finished, so a read that fails or is still pending is counted as well.
    QCoro::Task<Answer> read(QString service, QString key) override
    {
        ++reads;
        return keyring->read(service, key);
    }
    QCoro::Task<Answer> write(QString service, QString key, QString value) override
    {
        return keyring->write(service, key, value);
    }
    QCoro::Task<Answer> remove(QString service, QString key) override
    {
        return keyring->remove(service, key);
    }
    // Passed on without counting: asking whether a key is there does not add to the reads.
    QCoro::Task<Presence> presence(QString service, QString key) override
    {
        return keyring->presence(service, key);
    }
};

// The top bar's three polls on one period, the token in the keyring store, the fake service
// behind every host.
struct TopBarPollEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<ReadCountingKeyring> keyring = std::make_shared<ReadCountingKeyring>();
    // Declared before the bar, so the bar and the widgets in it are destroyed while the period
    // they point to still exists.
    TopBarPeriod period { std::chrono::hours(1) };
    QWidget bar;
    // The three pointers do not own their widgets. Adding a widget to the row's layout makes it a
    // child of the bar, which deletes it.
    BalanceText* balance = nullptr;
    PriceText* price = nullptr;
    ConnectionStatusIndicator* probe = nullptr;

    TopBarPollEnv()
    {
        fake.pointServiceHostsHere();
        // Written directly into the inner map, so the set-up leaves the read count at 0.
        keyring->keyring->values.insert(u"auth_token"_qs, u"tok"_qs);
        // The shared store is replaced before the client and widgets are built, so whatever they
        // look up while being built already meets the counting keyring.
        SecureStore::setShared(std::make_shared<KeychainSecureStore>(u"TavrinoTest"_qs, keyring));
        // Entries that an earlier test left in the registry would otherwise mix with this one's
        // client.
        ServiceRegistry::instance().clear();
        auto client = std::make_shared<DioClient>();
        // The registry and the repository below get the same client object, so the test of the
        // shared token read does not deal with two clients.
        ServiceRegistry::instance().registerInstance<DioClient>(client);
        ChipRefreshOptions options;
        options.rent = std::make_shared<RentRepository>(client, stores.prefs);
        // This clock stands still, so the last good balance does not age and a single failed poll
        // cannot make it stale.
        options.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0)); };
        options.period = &period;
        ConnectionStatusIndicator::Timings timings;
        timings.period = &period;
        auto* row = new QHBoxLayout(&bar);
        balance = new BalanceText(options);
        price = new PriceText(options);
        probe = new ConnectionStatusIndicator(timings);
        row->addWidget(balance);
        row->addWidget(price);
        row->addWidget(probe);
    }
    // The registry outlives this object; emptying it keeps the next test from finding this one's
    // client.
    ~TopBarPollEnv() { ServiceRegistry::instance().clear(); }
};

// The warning in the drawn row (earlier drawings' widgets wait for deletion outside it).
// Ticks from now on, so that the first fetch has reached the service before any later one.
void startTicking(QWidget& chips, int intervalMs) { chips.findChild<QTimer*>()->start(intervalMs); }

// True when the marker that the layout still holds carries the expected tooltip. The first such
// marker decides, and a row without one gives false. A marker's parent must have a layout, since
// it is used unchecked.
bool hasStaleMarker(const QWidget& widget)
{
    for (QLabel* marker : widget.findChildren<QLabel*>(u"balanceStaleMarker"_qs)) {
        if (marker->parentWidget()->layout()->indexOf(marker) >= 0)
            return marker->toolTip() == u"Balance may be stale"_qs;
    }
    return false;
}
// The chips in the drawn row, in order.
QList<InfoChip*> shownChips(const QWidget& widget)
{
    QList<InfoChip*> chips;
    for (InfoChip* chip : widget.findChildren<InfoChip*>()) {
        // indexOf gives -1 for a chip that has left the layout, so one still waiting for deletion
        // is skipped. What remains can be compared by pointer before and after a poll.
        if (chip->parentWidget()->layout()->indexOf(chip) >= 0)
            chips.append(chip);
    }
    return chips;
}

// Paints and layout requests, by receiver.
class EventCounter : public QObject {
public:
    // The pointers serve as keys and are not followed. Asking for an object that has had no such
    // event gives 0, which is what the tests for "not touched" compare with.
    QHash<const QObject*, int> paints;
    QHash<const QObject*, int> layouts;

    void watch(QObject* object) { object->installEventFilter(this); }
    // Forgets the counts but keeps the filters installed, so counting goes on from zero.
    void clear()
    {
        paints.clear();
        layouts.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        else if (event->type() == QEvent::LayoutRequest)
            ++layouts[watched];
        // False lets the event travel on to its receiver; returning true would swallow the paints
        // and layout requests that are being measured.
        return false;
    }
};
} // namespace

class TestPriceBalanceChips : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so events left over from the
    // one before are handled first.
    void init() { settleEvents(); }

    void loadingUntilTheFirstFailure()
    {
        ChipEnv env;
        // The replies are held back to make the loading state observable. The two failures differ
        // on purpose: a bare HTTP 500 here, and below an HTTP 200 whose body says error.
        env.fake.on("POST", "/webapi/balances").reply(500).held();
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .reply(200, json::Object { { "status", "error" } })
            .held();
        BalanceText balance(env.options);
        PriceText price(env.options);
        balance.show();
        price.show();
        QVERIFY(env.fake.waitForRequests(u"/webapi/balances", 1));
        QVERIFY(env.fake.waitForRequests(u"/webapi/coins/usd/prices", 1));
        // While loading, the row is one chip and not one for each coin.
        QCOMPARE(balance.chipValues(), QStringList { u"Loading…"_qs });
        QCOMPARE(price.chipValues(), QStringList { u"Loading…"_qs });
        QCOMPARE(balance.rowOpacity(), 1.0);
        // The spies start after the loading state was drawn and before the replies go out, so the
        // first signal they count belongs to the failure.
        QSignalSpy balanceDrawn(&balance, &BalanceText::redrawn);
        QSignalSpy priceDrawn(&price, &PriceText::redrawn);
        env.fake.releaseHeld();
        // wait() reports only signals that come after it is called. Checking the count first
        // covers a redraw that has already happened, as the price's may have while the balance was
        // waited for.
        QVERIFY(balanceDrawn.size() == 1 || balanceDrawn.wait(TestWaits::longMs));
        QVERIFY(priceDrawn.size() == 1 || priceDrawn.wait(TestWaits::longMs));
        QCOMPARE(balance.chipValues(), (QStringList { u"?"_qs, u"?"_qs, u"?"_qs }));
        // With no earlier success there are no old figures to keep, so the first failure marks the
        // row at once, without the 120 seconds.
        QVERIFY(balance.isShownStale());
        QVERIFY(hasStaleMarker(balance));
        QCOMPARE(balance.rowOpacity(), 0.5);
        QCOMPARE(price.chipValues(), (QStringList { u"?"_qs, u"?"_qs }));
    }

    // Zero is a real figure and is written with the coin's full number of decimals: 8 for bitcoin,
    // 5 for MEXAL, 2 for USD. The price 0.0123456 is rounded at the fifth decimal to 0.01235.
    void valuesWithFixedDecimals()
    {
        ChipEnv env;
        env.fake.on("POST", "/webapi/balances").reply(200, ChipEnv::balances(0, 0, 0));
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .reply(200, ChipEnv::prices(65000, 0.0123456));
        BalanceText balance(env.options);
        PriceText price(env.options);
        QSignalSpy balanceDrawn(&balance, &BalanceText::redrawn);
        QSignalSpy priceDrawn(&price, &PriceText::redrawn);
        balance.show();
        price.show();
        QVERIFY(balanceDrawn.wait(TestWaits::longMs));
        QVERIFY(priceDrawn.size() == 1 || priceDrawn.wait(TestWaits::longMs));
        QCOMPARE(
            balance.chipValues(), (QStringList { u"0.00000000"_qs, u"0.00000"_qs, u"0.00"_qs }));
        QVERIFY(!balance.isShownStale());
        QVERIFY(!hasStaleMarker(balance));
        QCOMPARE(balance.rowOpacity(), 1.0);
        QCOMPARE(price.chipValues(), (QStringList { u"$65000.00"_qs, u"$0.01235"_qs }));
    }

    // A balance is cut toward zero, never rounded up, so the figure can be withdrawn; the
    // prices keep their rounding.
    void balancesNeverShownAboveWhatTheyAre()
    {
        ChipEnv env;
        // Rounding would give 0.01234568 for the first and 1520.50000 for the second, both more
        // than the wallet holds. Cutting gives 0.01234567 and 1520.49999.
        env.fake.on("POST", "/webapi/balances")
            .reply(200, ChipEnv::balances(0.0123456789, 1520.499996, 832.605));
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .reply(200, ChipEnv::prices(65000, 0.0123456));
        BalanceText balance(env.options);
        PriceText price(env.options);
        QSignalSpy balanceDrawn(&balance, &BalanceText::redrawn);
        QSignalSpy priceDrawn(&price, &PriceText::redrawn);
        balance.show();
        price.show();
        QVERIFY(balanceDrawn.wait(TestWaits::longMs));
        QVERIFY(priceDrawn.size() == 1 || priceDrawn.wait(TestWaits::longMs));
        QCOMPARE(balance.chipValues(),
            (QStringList { u"0.01234567"_qs, u"1520.49999"_qs, u"832.60"_qs }));
        QCOMPARE(price.chipValues(), (QStringList { u"$65000.00"_qs, u"$0.01235"_qs }));
    }

    // A balance the service sent as null is no figure: its chip shows the dash, not 0. A
    // missing one adds nothing.
    void unreadableBalanceShowsTheDash_data()
    {
        // The text of the wallets array as it goes into the reply, so a null and an absent member
        // reach the parser just as written.
        QTest::addColumn<QByteArray>("wallets");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("bitcoin null") << QByteArray(R"([{"name": "bitcoin", "balance": null},
                {"name": "MEXAL-Blockchain", "balance": 1}, {"name": "USD-Blockchain", "balance": 2}])")
                                      << QStringList { u"—"_qs, u"1.00000"_qs, u"2.00"_qs };
        // The null spoils the sum of the whole coin: 5 plus an unknown amount is shown as the
        // dash, not as 5.00.
        QTest::newRow("one of two USD wallets null")
            << QByteArray(R"([{"name": "USD-Blockchain", "balance": 5},
                {"name": "USD-Blockchain", "balance": null}])")
            << QStringList { u"0.00000000"_qs, u"0.00000"_qs, u"—"_qs };
        QTest::newRow("missing") << QByteArray(
            R"([{"name": "bitcoin"}, {"name": "USD-Blockchain", "balance": 2}])")
                                 << QStringList { u"0.00000000"_qs, u"0.00000"_qs, u"2.00"_qs };
    }
    void unreadableBalanceShowsTheDash()
    {
        QFETCH(QByteArray, wallets);
        ChipEnv env;
        env.fake.on("POST", "/webapi/balances")
            .replyRaw(200, R"({"status": "ok", "wallets": )" + wallets + '}', "application/json");
        BalanceText balance(env.options);
        QSignalSpy drawn(&balance, &BalanceText::redrawn);
        balance.show();
        QVERIFY(drawn.wait(TestWaits::longMs));
        QTEST(balance.chipValues(), "values");
        // A dash for one coin is not a failed poll: the answer still counts as fresh.
        QVERIFY(!balance.isShownStale());
    }

    // One good answer, then failures, while the test moves the clock. The limit itself is still
    // fresh: at 120 seconds the row is unmarked, at 121 it is stale.
    void staleAfterMoreThan120Seconds()
    {
        ChipEnv env;
        env.fake.on("POST", "/webapi/balances").reply(200, ChipEnv::balances(1.5, 2, 3)).reply(500);
        BalanceText balance(env.options);
        QSignalSpy drawn(&balance, &BalanceText::redrawn);
        const QDateTime start = *env.now;
        balance.show();
        QVERIFY(drawn.wait(TestWaits::longMs));
        QCOMPARE(
            balance.chipValues(), (QStringList { u"1.50000000"_qs, u"2.00000"_qs, u"3.00"_qs }));
        QVERIFY(!balance.isShownStale());
        startTicking(balance, 20);

        *env.now = start.addSecs(120);
        // Dropping the earlier signals makes the wait end on a poll that finished after the clock
        // was moved. The polls fail now, and a failure does not renew the time of the last good
        // answer.
        drawn.clear();
        QVERIFY(drawn.wait(TestWaits::longMs));
        QVERIFY(!balance.isShownStale());

        *env.now = start.addSecs(121);
        drawn.clear();
        QVERIFY(drawn.wait(TestWaits::longMs));
        QVERIFY(balance.isShownStale());
        QVERIFY(hasStaleMarker(balance));
        // The last values stay on show.
        QCOMPARE(
            balance.chipValues(), (QStringList { u"1.50000000"_qs, u"2.00000"_qs, u"3.00"_qs }));
    }

    // The first request is held while a later one is answered with 2. When the old answer of 1 is
    // let go, it must not replace the newer price.
    void laterRequestWins()
    {
        ChipEnv env;
        env.fake.on("POST", "/webapi/coins/usd/prices")
            .reply(200, ChipEnv::prices(1, 1))
            .held()
            .reply(200, ChipEnv::prices(2, 2));
        PriceText price(env.options);
        QStringList shown;
        // Notes the first chip at each redraw, so even a brief return to the old price would be
        // found at the end.
        connect(
            &price, &PriceText::redrawn, this, [&] { shown.append(price.chipValues().first()); });
        QSignalSpy drawn(&price, &PriceText::redrawn);
        price.show();
        QVERIFY(env.fake.waitForRequests(u"/webapi/coins/usd/prices", 1));
        startTicking(price, 30);
        QVERIFY(drawn.wait(TestWaits::longMs));
        QCOMPARE(price.chipValues(), (QStringList { u"$2.00"_qs, u"$2.00000"_qs }));
        // The first request's answer arrives last and is dropped.
        QCOMPARE(env.fake.releaseHeld(), 1);
        // Two more requests reaching the service give the released answer time to arrive and be
        // handled before the recorded texts are checked.
        const int before = env.fake.count(u"/webapi/coins/usd/prices");
        QVERIFY(env.fake.waitForRequests(u"/webapi/coins/usd/prices", before + 2));
        settleEvents();
        QVERIFY(!shown.contains(u"$1.00"_qs));
    }

    // A poll answers every 30 seconds, mostly with what is shown: that must cost no relayout and
    // no repaint of the top bar; a changed value reaches its own chip only.
    void pollTouchesOnlyWhatChanged_data()
    {
        QTest::addColumn<bool>("balance");
        QTest::addColumn<QList<double>>("first");
        QTest::addColumn<QList<double>>("second");
        // Index of the chip whose text the second answer changes, or -1 when the answer repeats
        // the first.
        QTest::addColumn<int>("changed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("balances unchanged")
            << true << QList<double> { 1.5, 2, 3 } << QList<double> { 1.5, 2, 3 } << -1
            << QStringList { u"1.50000000"_qs, u"2.00000"_qs, u"3.00"_qs };
        QTest::newRow("bitcoin balance changed")
            << true << QList<double> { 1.5, 2, 3 } << QList<double> { 2.5, 2, 3 } << 0
            << QStringList { u"2.50000000"_qs, u"2.00000"_qs, u"3.00"_qs };
        QTest::newRow("prices unchanged")
            << false << QList<double> { 65000, 0.0123456 } << QList<double> { 65000, 0.0123456 }
            << -1 << QStringList { u"$65000.00"_qs, u"$0.01235"_qs };
        QTest::newRow("coin price changed")
            << false << QList<double> { 65000, 0.0123456 } << QList<double> { 65000, 0.0223456 }
            << 1 << QStringList { u"$65000.00"_qs, u"$0.02235"_qs };
    }

    void pollTouchesOnlyWhatChanged()
    {
        QFETCH(bool, balance);
        QFETCH(QList<double>, first);
        QFETCH(QList<double>, second);
        QFETCH(int, changed);
        QFETCH(QStringList, shown);
        ChipEnv env;
        const char* path = balance ? "/webapi/balances" : "/webapi/coins/usd/prices";
        // Balance rows must give three numbers and price rows two, since the list is indexed
        // without a check.
        const auto answer = [balance](const QList<double>& v) {
            return balance ? ChipEnv::balances(v[0], v[1], v[2]) : ChipEnv::prices(v[0], v[1]);
        };
        env.fake.on("POST", path).reply(200, answer(first)).reply(200, answer(second));

        QWidget header;
        auto* headerRow = new QHBoxLayout(&header);
        // The casts give both branches one type; pointers to two different subclasses have none in
        // common for the conditional operator.
        RefreshingChipRow* chips = balance
            ? static_cast<RefreshingChipRow*>(new BalanceText(env.options))
            : static_cast<RefreshingChipRow*>(new PriceText(env.options));
        headerRow->addWidget(chips);
        headerRow->addWidget(new QLabel(u"Wallet"_qs));
        QSignalSpy drawn(chips, &RefreshingChipRow::redrawn);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QVERIFY(drawn.size() == 1 || drawn.wait(TestWaits::longMs));
        // Kept as pointers: the same list after the poll proves that the chips were reused, not
        // rebuilt with equal text.
        const QList<InfoChip*> before = shownChips(*chips);
        QCOMPARE(before.size(), shown.size());
        QWidget* row = before.first()->parentWidget();

        EventCounter counter;
        for (QObject* watched : { static_cast<QObject*>(&header), static_cast<QObject*>(chips),
                 static_cast<QObject*>(row) })
            counter.watch(watched);
        for (InfoChip* chip : before)
            counter.watch(chip);
        // The first drawing has reached the screen before the poll.
        row->update();
        QTRY_VERIFY(counter.paints.value(row) > 0);
        settleEvents();
        // What was counted so far belongs to the first drawing; from here on the counts are the
        // poll's alone.
        counter.clear();

        drawn.clear();
        // Runs exactly one poll although the interval is an hour. The signal is called by name
        // because QTimer's timeout is private and cannot be emitted from outside.
        QMetaObject::invokeMethod(chips->findChild<QTimer*>(), "timeout");
        QVERIFY(drawn.wait(TestWaits::longMs));
        // redrawn comes before the chip is painted, so the paint needs a wait of its own. Settling
        // afterwards lets unwanted paints and layout requests show up before they are counted.
        if (changed >= 0)
            QTRY_VERIFY(counter.paints.value(before[changed]) > 0);
        settleEvents();

        QCOMPARE(chips->chipValues(), shown);
        QVERIFY2(shownChips(*chips) == before, "the poll built new chips");
        for (int i = 0; i < before.size(); ++i) {
            if (i != changed)
                QCOMPARE(counter.paints.value(before[i]), 0);
        }
        // Checked just for an unchanged answer, as a chip that is repainted may have the widgets
        // behind it painted too.
        if (changed < 0) {
            QCOMPARE(counter.paints.value(row), 0);
            QCOMPARE(counter.paints.value(&header), 0);
            QCOMPARE(counter.layouts.value(row), 0);
            QCOMPARE(counter.layouts.value(chips), 0);
            QCOMPARE(counter.layouts.value(&header), 0);
        }
    }

    // One tick wakes all three polls; their requests share one read of the token, and each
    // takes its own answer or failure as its own timer's tick did.
    void onePeriodWakesEveryPollWithOneTokenRead_data()
    {
        // Path whose second reply is a failure; empty when all succeed. The other columns hold
        // what must be on show after that second round.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("balances");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<ConnectionState>("connection");
        const QStringList newBalances { u"2.00000000"_qs, u"20.00000"_qs, u"200.00"_qs };
        const QStringList oldBalances { u"1.00000000"_qs, u"10.00000"_qs, u"100.00"_qs };
        const QStringList newPrices { u"$70000.00"_qs, u"$0.20000"_qs };
        const QStringList oldPrices { u"$60000.00"_qs, u"$0.10000"_qs };
        QTest::newRow("all answer")
            << QString() << newBalances << newPrices << ConnectionState::connected;
        QTest::newRow("balances fail")
            << u"/webapi/balances"_qs << oldBalances << newPrices << ConnectionState::connected;
        QTest::newRow("prices fail") << u"/webapi/coins/usd/prices"_qs << newBalances << oldPrices
                                     << ConnectionState::connected;
        QTest::newRow("probe fails") << ConnectionStatusIndicator::probePath() << newBalances
                                     << newPrices << ConnectionState::disconnected;
    }
    void onePeriodWakesEveryPollWithOneTokenRead()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, balances);
        QFETCH(QStringList, prices);
        QFETCH(ConnectionState, connection);
        UiTiming::setScale(0);
        TopBarPollEnv env;
        const QString balancesPath = u"/webapi/balances"_qs;
        const QString pricesPath = u"/webapi/coins/usd/prices"_qs;
        const QString probePath = ConnectionStatusIndicator::probePath();
        // The failing reply carries the new numbers as well, so old numbers on show prove that the
        // status decided and not the body.
        env.fake.on("POST", balancesPath)
            .reply(200, ChipEnv::balances(1, 10, 100))
            .reply(failing == balancesPath ? 500 : 200, ChipEnv::balances(2, 20, 200));
        env.fake.on("POST", pricesPath)
            .reply(200, ChipEnv::prices(60000, 0.1))
            .reply(failing == pricesPath ? 500 : 200, ChipEnv::prices(70000, 0.2));
        env.fake.on("POST", probePath).reply(200).reply(failing == probePath ? 503 : 200);
        QSignalSpy balanceDrawn(env.balance, &BalanceText::redrawn);
        QSignalSpy priceDrawn(env.price, &PriceText::redrawn);
        // Compares for equality, so a poll that answers too often fails the wait as well. The
        // probe has no spy; its request count gives the round, and a state other than checking
        // says that it has a result.
        const auto settled = [&](int answers) {
            return balanceDrawn.size() == answers && priceDrawn.size() == answers
                && env.fake.count(probePath) == answers
                && env.probe->state() != ConnectionState::checking;
        };

        env.bar.show();
        QTRY_VERIFY_WITH_TIMEOUT(settled(1), TestWaits::longMs);
        QVERIFY(env.period.isActive());
        // The period is the only clock: no poll keeps a timer of its own running.
        for (const QTimer* timer : env.bar.findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->parent()->objectName()));
        QCOMPARE(env.keyring->reads, 1);
        QCOMPARE(env.probe->state(), ConnectionState::connected);

        // Counts the second round by itself: three requests again, one read again.
        env.keyring->reads = 0;
        // Emitted by hand, since the period lasts an hour.
        Q_EMIT env.period.tick();
        QTRY_VERIFY_WITH_TIMEOUT(settled(2), TestWaits::longMs);
        QCOMPARE(env.keyring->reads, 1);
        QCOMPARE(env.fake.count(balancesPath), 2);
        QCOMPARE(env.fake.count(pricesPath), 2);
        // Sharing one read must not cost a request its token, so the header is looked at on each
        // path.
        for (const QString& path : { balancesPath, pricesPath, probePath })
            QCOMPARE(
                env.fake.requests(path).last().header("auth"), std::optional<QByteArray>("tok"));
        QCOMPARE(env.balance->chipValues(), balances);
        QVERIFY(!env.balance->isShownStale());
        QCOMPARE(env.price->chipValues(), prices);
        QCOMPARE(env.probe->state(), connection);
    }

    // Deletes the row while its request is unanswered. The late answer must find nothing to write
    // to, and the timer must be gone with the row.
    void removalMidFetch()
    {
        ChipEnv env(std::chrono::milliseconds(20));
        env.fake.on("POST", "/webapi/balances").reply(200, ChipEnv::balances(1, 1, 1)).held();
        auto* balance = new BalanceText(env.options);
        balance->show();
        QVERIFY(env.fake.waitForRequests(u"/webapi/balances", 1));
        delete balance;
        env.fake.releaseHeld();
        QTest::qWait(50);
        // Counted after a pause, so that a request already under way at the deletion is included.
        // With a 20 ms interval, a surviving timer would send several more in the next 100 ms.
        const int sent = env.fake.count(u"/webapi/balances");
        QTest::qWait(100);
        settleEvents();
        QCOMPARE(env.fake.count(u"/webapi/balances"), sent);
    }
};

QTEST_MAIN(TestPriceBalanceChips)
#include "test_price_balance_chips.moc"
