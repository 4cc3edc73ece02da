/*
 * Drives the spending page in a window against a fake orders service and checks its totals, chart,
 * GPU list, CSV export, empty state and error state. Each test builds its own environment, which
 * registers the replies first and then creates the page over them with a fixed clock. The page
 * starts out loading and reaches its content or error only once the event loop runs, so tests wait
 * for the body state before they read labels or click. Exports land in a temporary folder set
 * through XDG_DATA_HOME; the failing exports use a separate one.
 */
#include "presentation/pages/spending_dashboard_screen.h"

#include "infrastructure/repositories/orders_repository_impl.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/spending_chart.h"
#include "support/file_limits.h"
#include "support/json_text.h"
#include "support/orders_env.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr qint64 day = 86400;
constexpr qint64 created = 1'700'000'000;

// The page in a window, over the fake service, thirty days after `created`.
struct SpendingDashboardScreenEnv : OrdersEnv {
    // Owns the page once the layout takes it in. As a member it is destroyed before the OrdersEnv
    // base, so the page goes while the fake service still exists.
    QWidget window;
    SpendingDashboardScreen* page = nullptr;

    explicit SpendingDashboardScreenEnv(const char* orders)
    {
        fake.on("POST", "/webapi/coins/usd/prices")
            .replyRaw(200,
                js("{'status':'ok','coin_prices_in_usd':{'bitcoin':40000,"
                   "'MEXAL-Blockchain':0.5}}"),
                "application/json");
        const QByteArray reply = QByteArray("{'status':'ok','orders':[") + orders + "]}";
        serve("orders", reply.constData());
        // Now is fixed at 1702592000, so the day ranges come out the same on every run.
        page = new SpendingDashboardScreen(SpendingDashboardController::Services { repository,
                                               std::make_shared<MarketplaceRepository>(dio) },
            [] { return QDateTime::fromSecsSinceEpoch(created + 30 * day); });
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page is as wide as the window, so the widths given to resize are the
        // page's own.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(1280, 900);
        window.show();
    }
};

// At $0.50 per MEXAL the spends are worth $3, 4 * 0.5 = $2 and $1, together $6. The third order
// has mon_container and no specs: its dollar is in the total and listed under Unknown, but the
// order count leaves it out.
const char* const sampleOrders
    = "{'id':1,'spend':3,'currency':'USD-Blockchain','ct':1700000000,'mrl':86400000,"
      "'specs':{'gpu':'RTX 4090'}},"
      "{'id':2,'spend':4,'currency':'MEXAL-Blockchain','ct':1702419200,'mrl':86400000,"
      "'specs':{'gpu':'A100, 80GB'}},"
      "{'id':3,'spend':1,'currency':'USD-Blockchain','ct':1702500000,'mrl':86400,"
      "'mon_container':1}";

} // namespace

class TestSpendingDashboardScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UiTiming::setScale(0.01);
        QVERIFY(_data.isValid());
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        // In test mode QStandardPaths uses a test folder of its own and ignores XDG_DATA_HOME.
        QStandardPaths::setTestModeEnabled(false);
    }

    void loadedPage()
    {
        SpendingDashboardScreenEnv env(sampleOrders);
        // No event loop has run since the page was built, so the reply cannot have been handled
        // yet. Any wait before this line could miss the loading state.
        QCOMPARE(env.page->bodyState(), u"loading"_qs);
        QTRY_COMPARE(env.page->bodyState(), u"content"_qs);
        QVERIFY(env.page->exportButton()->isEnabled());
        QCOMPARE(env.page->exportButton()->toolTip(), u"Export CSV"_qs);
        QCOMPARE(env.page->totalLabel()->text(), u"$6.00"_qs);
        QCOMPARE(env.page->countLabel()->text(), u"2 orders"_qs);
        QVERIFY(!env.page->chartIsEmpty());
        QCOMPARE(env.page->chart()->series().size(), 30);
        QTRY_COMPARE(env.page->chart()->progress(), 1.0);
        QVERIFY(env.page->gpuCard()->isVisible());
        QCOMPARE(env.page->gpuRows(),
            (QStringList { u"RTX 4090 $3.00"_qs, u"A100, 80GB $2.00"_qs, u"Unknown $1.00"_qs }));
        QVERIFY(env.page->sideBySide());
        QVERIFY(env.page->chartCard()->x() < env.page->gpuCard()->x());
        QCOMPARE(env.page->chartCard()->y(), env.page->gpuCard()->y());

        // Period and currency redraw without asking the service again.
        const int loads = env.fake.count(OrdersEnv::pathOf("orders"));
        QTest::mouseClick(env.page->periodChips().first(), Qt::LeftButton);
        QCOMPARE(env.page->chart()->series().size(), 7);
        // Read without a wait, unlike after the load: a change of period has to show the finished
        // chart at once.
        QCOMPARE(env.page->chart()->progress(), 1.0);
        QTest::mouseClick(env.page->currencyChips().at(1), Qt::LeftButton);
        // $6 / 0.5 = 12 MEXAL. All three orders are still in it with the 7-day chart chosen, so
        // the total does not follow the period.
        QCOMPARE(env.page->totalLabel()->text(), u"12.00000 MEXAL"_qs);
        QVERIFY(env.page->currencyChips().at(1)->isSelected());
        QVERIFY(!env.page->currencyChips().at(0)->isSelected());
        QCOMPARE(env.fake.count(OrdersEnv::pathOf("orders")), loads);

        // The cards that shared a row at 1280 have to stack at 719, the chart on top. The layout
        // follows the resize through the event loop, hence the waits.
        env.window.resize(719, 900);
        QTRY_VERIFY(!env.page->sideBySide());
        QTRY_VERIFY(env.page->gpuCard()->y() > env.page->chartCard()->y());
    }

    void exportThroughTheDialog()
    {
        SpendingDashboardScreenEnv env(sampleOrders);
        QTRY_COMPARE(env.page->bodyState(), u"content"_qs);
        QTest::mouseClick(env.page->exportButton(), Qt::LeftButton);
        QWidget* dialog = nullptr;
        // The assignment runs again on each try, so the pointer is set as soon as the dialog
        // exists.
        QTRY_VERIFY((dialog = env.window.findChild<QWidget*>(u"exportDataDialog"_qs)));
        QPushButton* spending = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == u"Spending")
                spending = button;
        QVERIFY(spending);
        QTest::mouseClick(spending, Qt::LeftButton);
        SnackBarHost* snacks = SnackBarHost::of(env.page);
        QTRY_VERIFY(snacks->current());
        const QString text = snacks->current()->text();
        QVERIFY2(text.startsWith(u"Exported to: tavrino_spending_"), qPrintable(text));
        const QString dir
            = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + u"/exports";
        // "Exported to: " is 13 characters long; what follows is the bare file name.
        QVERIFY(QFileInfo::exists(dir + u'/' + text.mid(13)));
    }

    // An export the disk has no room for, or a folder that cannot be written, says "Export
    // failed" and leaves no file, not even part of one.
    void exportThatCannotBeWrittenWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("orders, disk full") << u"Orders"_qs << false;
        QTest::newRow("spending, disk full") << u"Spending"_qs << false;
        QTest::newRow("spending, read-only folder") << u"Spending"_qs << true;
    }
    void exportThatCannotBeWrittenWhole()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readOnly);
        // Each row gets a fresh folder, because exportThroughTheDialog leaves a file in the shared
        // one and the check below expects none.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const QString app = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // The folder must exist before its permissions can be changed. The exports folder inside
        // it is left for the export to create.
        QVERIFY(QDir().mkpath(app));
        SpendingDashboardScreenEnv env(sampleOrders);
        QTRY_COMPARE(env.page->bodyState(), u"content"_qs);
        QTest::mouseClick(env.page->exportButton(), Qt::LeftButton);
        QWidget* dialog = nullptr;
        QTRY_VERIFY((dialog = env.window.findChild<QWidget*>(u"exportDataDialog"_qs)));
        QPushButton* choice = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == kind)
                choice = button;
        QVERIFY(choice);
        SnackBarHost* snacks = SnackBarHost::of(env.page);
        {
            // The header line fits; the rows do not.
            std::optional<ScopedFileSizeLimit> limit;
            std::optional<ScopedFileModesHonoured> modes;
            if (readOnly) {
                // The folder can be read and entered, but nothing can be created in it.
                QVERIFY(QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
                modes.emplace();
            } else {
                // At 100 bytes the write starts and then fails part way, which is the case that
                // could leave a partial file behind.
                limit.emplace(100);
            }
            QTest::mouseClick(choice, Qt::LeftButton);
            // The message marks the end of the attempt, so the restriction has to stay in force
            // until it shows.
            QTRY_VERIFY(snacks->current());
        }
        // Given back before the comparisons, since a failed one returns from the function at once.
        QVERIFY(QFile::setPermissions(
            app, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(snacks->current()->text(), u"Export failed"_qs);
        // Hidden files are listed too, so a leftover temporary file with a leading dot is caught.
        // A folder that was never created also lists as empty.
        QCOMPARE(QDir(app + u"/exports"_qs).entryList(QDir::Files | QDir::Hidden), QStringList());
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
    }

    // An empty list counts as content, not as an error: the figures read zero, the daily average
    // included, and there is nothing to export or to split by GPU.
    void withoutOrders()
    {
        SpendingDashboardScreenEnv env("");
        QTRY_COMPARE(env.page->bodyState(), u"content"_qs);
        QVERIFY(!env.page->exportButton()->isEnabled());
        QCOMPARE(env.page->totalLabel()->text(), u"$0.00"_qs);
        QCOMPARE(env.page->countLabel()->text(), u"0 orders"_qs);
        QCOMPARE(env.page->averageLabel()->text(), u"~$0.00/day"_qs);
        QVERIFY(env.page->chartIsEmpty());
        QVERIFY(!env.page->gpuCard()->isVisible());
    }

    void failedLoadShowsTheErrorAndRetries()
    {
        SpendingDashboardScreenEnv env(sampleOrders);
        // Takes the place of the good reply before the event loop has run, so the first load
        // already meets the failure.
        env.serve("orders", "{'status':'error'}");
        // Must come before the load fails. Qt Test also fails the function if the message never
        // arrives.
        QTest::ignoreMessage(QtDebugMsg, "Spending data load failed: OrdersException");
        QTRY_COMPARE(env.page->bodyState(), u"error"_qs);
        auto* error = qobject_cast<ErrorStateWidget*>(env.page->errorView());
        QVERIFY(error);
        QCOMPARE(error->titleText(), u"Failed to load spending data"_qs);
        // The retry gets a different reply from the first load, so reaching the content shows that
        // the service was asked again.
        env.serve("orders", "{'status':'ok','orders':[]}");
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(env.page->bodyState(), u"content"_qs);
    }

private:
    // Lives as long as the test object, so XDG_DATA_HOME points to an existing folder from one
    // test to the next.
    QTemporaryDir _data;
};

// Creates the application object that widgets need, then runs the slots in the order they are
// declared. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestSpendingDashboardScreen)
#include "test_spending_dashboard_screen.moc"
