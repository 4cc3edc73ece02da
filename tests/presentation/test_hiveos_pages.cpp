/*
 * Tests two pages against a fake HTTP service: a form that builds an onboarding token, and a
 * sign-in page that opens a link in the browser. The validators and the price hint are checked as
 * plain functions, without a window. The page tests build a HiveosPagesEnv, which scripts the
 * replies, holds the stores and shows a window with a navigator. A test that wants other replies
 * must script them before it pushes the page or presses retry, since that is when the page loads.
 * The sign-in tests swap the page's launcher for coroutines that record the link and, where timing
 * matters, wait at a gate.
 */
#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/hiveos_onboarding_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/pages/hive_login_screen.h"
#include "presentation/pages/hiveos_onboarding_screen.h"
#include "support/fake_service.h"
#include "support/gate.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

const QString authPath = QStringLiteral("/webapi/user_mass_onboarding_auth");
const QString configPath = QStringLiteral("/webapi/marketplace_config");
const QString pricesPath = QStringLiteral("/webapi/coins/usd/prices");

// Everything a page test needs, with a lifetime longer than the pages'. The window owns the
// navigator through setCentralWidget, so the raw pointer is only valid while the window lives.
struct HiveosPagesEnv {
    TempStores stores;
    FakeService fake;
    std::unique_ptr<QMainWindow> window;
    Navigator* navigator = nullptr;

    explicit HiveosPagesEnv(bool withToken = true)
    {
        // The scale is shared by the whole process, so the destructor has to put it back to 1.0
        // for the tests that follow.
        UiTiming::setScale(0.01);
        fake.pointServiceHostsHere();
        if (withToken)
            runTask(stores.secure->write(u"auth_token"_qs, u"tok-hive"_qs));
        // These are the replies of a healthy service. A test that scripts the same method and path
        // again replaces them, as the load failure test does for the auth path.
        fake.on("POST", authPath)
            .reply(200, jsValue("{'status':'ok','mass_onboarding_auth':'A1'}"));
        fake.on("GET", configPath).reply(200, jsValue("{}"));
        // The price of 0.02 is what the form's hint is worked out from: 5 / 0.02 gives 250 MEXAL.
        fake.on("POST", pricesPath)
            .reply(200, jsValue("{'coin_prices_in_usd':{'MEXAL-Blockchain':0.02}}"));
        window = std::make_unique<QMainWindow>();
        navigator = new Navigator;
        window->setCentralWidget(navigator);
        window->resize(900, 800);
        // A plain page at the bottom of the stack, so that popping the page under test still
        // leaves one to show.
        navigator->push(new QWidget);
        window->show();
    }
    ~HiveosPagesEnv()
    {
        // The pages go first, while the stores and the fake service they use still exist. The
        // deferred deletes are then delivered by hand, because no event loop may run between two
        // tests to do it.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiTiming::setScale(1.0);
    }

    HiveosOnboardingScreen* openOnboarding()
    {
        auto* page = new HiveosOnboardingScreen(
            std::make_shared<HiveosOnboardingRepositoryImpl>(std::make_shared<WebApiDioClient>(),
                std::make_shared<TokenStorageRepositoryImpl>(stores.prefs, stores.secure)));
        navigator->push(page);
        return page;
    }

    // Returns the text of the snack bar on show, or an empty string when there is none, so it can
    // be polled with QTRY_COMPARE.
    QString snack() const
    {
        SnackBarView* view = SnackBarHost::of(navigator)->current();
        return view ? view->text() : QString();
    }
};

QByteArray decoded(const QString& token)
{
    // Tops the text up to a multiple of four characters before decoding: a token of 4n + 2
    // characters gets two signs, one of 4n + 3 gets one, and a full one stays as it is.
    QByteArray padded = token.toLatin1();
    while (padded.size() % 4 != 0)
        padded += '=';
    return QByteArray::fromBase64(padded);
}

// Records the link before it waits, so a test can see that the launch was asked for while its
// result is still open. The parameters are taken by value because they must live in the
// coroutine's frame after the caller has returned; the copied gate still answers to the one the
// test opens.
QCoro::Task<bool> gatedLaunch(
    Gate gate, bool result, std::shared_ptr<QStringList> opened, QString link)
{
    opened->append(link);
    co_await gate.wait();
    co_return result;
}

// Answers without suspending, as the desktop opener does.
QCoro::Task<bool> instantLaunch(std::shared_ptr<QStringList> opened, QString link)
{
    opened->append(link);
    co_return true;
}

} // namespace

class TestHiveosPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty string in either error column means that the field is accepted. Both fields are
    // checked in every row, so a row can fail on one and pass on the other.
    void validators_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("mrl");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<QString>("priceError");
        QTest::addColumn<QString>("mrlError");
        const QString range = u"Price must be between 0.1 and 200 $."_qs;
        const QString hours = u"Max rental length must be between 6 and 3000 hours."_qs;
        const QString amount = u"Enter a valid amount in USD."_qs;
        const QString whole = u"Enter a whole number of hours."_qs;
        QTest::newRow("defaults valid") << u"5"_qs << u"300"_qs << false << QString() << QString();
        QTest::newRow("bounds inclusive")
            << u"200"_qs << u"6"_qs << false << QString() << QString();
        QTest::newRow("low bound") << u"0.1"_qs << u"3000"_qs << false << QString() << QString();
        QTest::newRow("spaces") << u" 10 "_qs << u" 12 "_qs << false << QString() << QString();
        // A leading plus and an exponent are accepted: "+1.5e1" reads as 15, inside 0.1 to 200,
        // and "+24" as 24 hours.
        QTest::newRow("exponent and sign")
            << u"+1.5e1"_qs << u"+24"_qs << false << QString() << QString();
        QTest::newRow("too low") << u"0.05"_qs << u"5"_qs << false << range << hours;
        QTest::newRow("just over") << u"200.01"_qs << u"3001"_qs << false << range << hours;
        QTest::newRow("negative") << u"-5"_qs << u"-6"_qs << false << range << hours;
        QTest::newRow("words") << u"abc"_qs << u"twelve"_qs << false << amount << whole;
        QTest::newRow("decimal hours") << u"5"_qs << u"12.5"_qs << false << QString() << whole;
        // Number parsers often accept these words, and comparisons with NaN are false, so a range
        // check alone could let them through. They must get the "enter a valid amount" message,
        // not the range one.
        QTest::newRow("inf and nan") << u"inf"_qs << u"nan"_qs << false << amount << whole;
        QTest::newRow("nan price") << u"NaN"_qs << u""_qs << false << amount << whole;
        QTest::newRow("empty") << u""_qs << u" "_qs << false << amount << whole;
        // 0.5 would pass the default minimum of 0.1 but fails the narrowed one of 1, and the
        // message must quote the limits in force. The hour limits are left alone, so 12 still
        // passes.
        QTest::newRow("narrow limits") << u"0.5"_qs << u"12"_qs << true
                                       << u"Price must be between 1 and 50 $."_qs << QString();
    }
    void validators()
    {
        QFETCH(QString, price);
        QFETCH(QString, mrl);
        QFETCH(bool, narrow);
        QFETCH(QString, priceError);
        QFETCH(QString, mrlError);
        HiveosOnboardingLimits limits;
        if (narrow) {
            limits.minPriceUsd = 1;
            limits.maxPriceUsd = 50;
        }
        // A validator returns no value for good input; value_or turns that into the empty string
        // the table uses.
        QCOMPARE(hiveos_form::_validatePrice(price, limits).value_or(QString()), priceError);
        QCOMPARE(hiveos_form::_validateMrl(mrl, limits).value_or(QString()), mrlError);
    }

    void hint_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("mexal");
        QTest::addColumn<QString>("hint");
        // The hint is the price divided by the MEXAL price, to five decimals: 5 / 0.02 = 250.00000
        // and 1 / 0.03 = 33.33333. A price of zero still gets a hint, while a negative one,
        // unreadable text or a MEXAL price of zero, which can't be divided by, gets none.
        QTest::newRow("five dollars") << u"5"_qs << 0.02 << u"≈ 250.00000 MEXAL"_qs;
        QTest::newRow("trimmed") << u" 1 "_qs << 0.03 << u"≈ 33.33333 MEXAL"_qs;
        QTest::newRow("zero price") << u"0"_qs << 0.02 << u"≈ 0.00000 MEXAL"_qs;
        QTest::newRow("no MEXAL price") << u"5"_qs << 0.0 << QString();
        QTest::newRow("negative") << u"-1"_qs << 0.02 << QString();
        QTest::newRow("not a number") << u"abc"_qs << 0.02 << QString();
    }
    void hint()
    {
        QFETCH(QString, price);
        QFETCH(double, mexal);
        QFETCH(QString, hint);
        QCOMPARE(hiveos_form::mexalEquivalentHint(price, mexal).value_or(QString()), hint);
    }

    void onboardingFormMakesTheToken()
    {
        HiveosPagesEnv env;
        HiveosOnboardingScreen* page = env.openOnboarding();
        QTRY_COMPARE(page->shownState(), u"form"_qs);
        // The form opens with a price already filled in, so the hint is there before anything is
        // typed.
        QCOMPARE(page->mexalHint(), std::optional<QString>(u"≈ 250.00000 MEXAL"_qs));
        QCOMPARE(env.fake.requests(authPath).last().body, QByteArray("{\"token\":\"tok-hive\"}"));

        page->priceField()->setText(u"abc"_qs);
        QVERIFY(!page->mexalHint());
        page->mrlField()->setText(u"12.5"_qs);
        // One press reports both bad fields together and makes no token.
        page->generateButton()->click();
        QCOMPARE(page->priceError(), std::optional<QString>(u"Enter a valid amount in USD."_qs));
        QCOMPARE(page->mrlError(), std::optional<QString>(u"Enter a whole number of hours."_qs));
        QVERIFY(!page->shownToken());

        page->priceField()->setText(u"7.5"_qs);
        page->mrlField()->setText(u"48"_qs);
        page->switches()[1]->click();
        page->generateButton()->click();
        QVERIFY(!page->priceError());
        QVERIFY(!page->mrlError());
        const std::optional<QString> token = page->shownToken();
        QVERIFY(token);
        // The comparison is byte for byte, so the order of the keys and the way numbers are
        // written count too. The one price of 7.5 goes into both on_demand and spot, and "A1" is
        // the auth value the service replied with.
        QCOMPARE(decoded(*token),
            QByteArray("{\"keep_params\":false,\"save_config\":true,\"set_stock_oc\":true,"
                       "\"mrl\":48,\"autoprice\":{\"usd\":true,\"on_demand\":7.5,\"spot\":7.5},"
                       "\"auth\":\"A1\"}"));

        // Editing afterwards keeps the token until the next press.
        page->priceField()->setText(u"9"_qs);
        QCOMPARE(page->shownToken(), token);

        page->copyButton()->click();
        QTRY_COMPARE(env.snack(), u"Onboarding token copied."_qs);
        QCOMPARE(QApplication::clipboard()->text(), *token);
        // The token leaves the clipboard when the guard's delay ends.
        const auto guard = ClipboardSecretGuard::application();
        QCOMPARE(guard->pendingSecret(), token);
        QVERIFY(guard->isTimerActive());
        // Called directly in place of waiting for the timer, which the line above has shown to be
        // running.
        guard->clearIfPending();
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    void onboardingLoadFailures_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("database error") << true << QByteArray("{'error':'database_error'}")
                                        << u"Server error, please try again later."_qs;
        QTest::newRow("no session")
            << false << QByteArray("{}") << u"Your session has expired, please sign in."_qs;
    }
    void onboardingLoadFailures()
    {
        QFETCH(bool, withToken);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        HiveosPagesEnv env(withToken);
        env.fake.on("POST", authPath).reply(200, jsValue(reply.constData()));
        HiveosOnboardingScreen* page = env.openOnboarding();
        QTRY_COMPARE(page->shownState(), u"error"_qs);
        QCOMPARE(page->errorText(), message);
        // Without a stored token the page must fail before it sends anything, so not even the
        // config request may reach the service.
        if (!withToken)
            QCOMPARE(env.fake.requests().size(), 0);

        // Puts right whatever made the first load fail, for both rows at once. The reply carries
        // "A2" and not the usual "A1", so the last check proves that the value came from the
        // retry.
        runTask(env.stores.secure->write(u"auth_token"_qs, u"tok-hive"_qs));
        env.fake.on("POST", authPath).reply(200, jsValue("{'mass_onboarding_auth':'A2'}"));
        page->retryButton()->click();
        QTRY_COMPARE(page->shownState(), u"form"_qs);
        QCOMPARE(page->controller()->auth(), std::optional<QString>(u"A2"_qs));
    }

    void textLimitDropsToDefaults()
    {
        HiveosPagesEnv env;
        // The price limits here are well formed, but the hour minimum is the text '6' instead of a
        // number. That one value makes the page drop the whole config, the good price limits
        // included, and it doesn't ask for prices either.
        env.fake.on("GET", configPath)
            .reply(200,
                jsValue("{'pricing_limits':{'USD-Blockchain':{'min':1,'max':50}},"
                        "'mrl':{'min':'6'}}"));
        HiveosOnboardingScreen* page = env.openOnboarding();
        QTRY_COMPARE(page->shownState(), u"form"_qs);
        QVERIFY(!page->mexalHint());
        QCOMPARE(env.fake.count(pricesPath), 0);
        // 0.05 is too low for both ranges, so the message is what tells them apart: it quotes 0.1
        // and 200, not the 1 and 50 of the config.
        page->priceField()->setText(u"0.05"_qs);
        page->generateButton()->click();
        QCOMPARE(
            page->priceError(), std::optional<QString>(u"Price must be between 0.1 and 200 $."_qs));
    }

    void signInButtonWaitsForTheBrowser()
    {
        HiveosPagesEnv env;
        auto* page = new HiveLoginScreen;
        Gate gate;
        auto opened = std::make_shared<QStringList>();
        page->setLauncher([gate, opened](QString link) {
            return gatedLaunch(gate, false, opened, std::move(link));
        });
        env.navigator->push(page);
        QTRY_VERIFY(page->continueButton()->isVisible());
        page->continueButton()->click();
        QVERIFY(!page->continueButton()->isEnabled());
        // Two ways to press again while the launch is pending: directly, and from the event loop
        // as a real click would come. Neither may add a second link to the list.
        page->continueButton()->click();
        QMetaObject::invokeMethod(
            page, [page] { page->continueButton()->click(); }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QCOMPARE(*opened, QStringList { env.fake.url("/hive-login") });
        // Recorded as shown: at test speed the snack bar leaves again within milliseconds.
        auto snacks = std::make_shared<QStringList>();
        QObject::connect(SnackBarHost::of(env.navigator), &SnackBarHost::currentChanged, page,
            [snacks](SnackBarView* view) {
                if (view)
                    snacks->append(view->text());
            });
        // The launch now ends with false. The recorder above has to be connected before this, or
        // the message could come and go unseen.
        gate.open();
        QTRY_COMPARE(*snacks, QStringList { u"Could not open the browser, please try again."_qs });
        QTRY_VERIFY(page->continueButton()->isEnabled());
        QCOMPARE(opened->size(), 1);
    }

    void quickSecondPressOpensTheBrowserOnce()
    {
        HiveosPagesEnv env;
        auto* page = new HiveLoginScreen;
        auto opened = std::make_shared<QStringList>();
        page->setLauncher(
            [opened](QString link) { return instantLaunch(opened, std::move(link)); });
        env.navigator->push(page);
        QTRY_VERIFY(page->continueButton()->isVisible());
        // Stretched so that no pause of a busy machine can outlast the hold.
        UiTiming::setScale(1000);
        // This launcher finishes at once, so a pending launch can't be what blocks the second
        // press; the button must stay disabled for a while after a launch that is already over.
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(opened->size(), 1);
        QVERIFY(!page->continueButton()->isEnabled());
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(opened->size(), 1);
        QVERIFY(!SnackBarHost::of(env.navigator)->current());
    }

    void closedSignInPageShowsNothing()
    {
        HiveosPagesEnv env;
        auto* page = new HiveLoginScreen;
        Gate gate;
        auto opened = std::make_shared<QStringList>();
        page->setLauncher([gate, opened](QString link) {
            return gatedLaunch(gate, false, opened, std::move(link));
        });
        env.navigator->push(page);
        page->continueButton()->click();
        QCOMPARE(opened->size(), 1);
        env.navigator->pop();
        // Delivers the page's deferred delete while the launch still waits at the gate, so the
        // coroutine resumes after its page has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The same false result shows a message when the page is open. Events are processed twice
        // so that work posted during the first round also runs before the checks.
        gate.open();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!SnackBarHost::of(env.navigator)->current());
        QCOMPARE(SnackBarHost::of(env.navigator)->queuedCount(), 0);
    }
};

QTEST_MAIN(TestHiveosPages)
#include "test_hiveos_pages.moc"
