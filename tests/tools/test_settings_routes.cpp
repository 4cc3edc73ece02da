/*
 * Tests the two-factor, user id and unread-message routes, first by direct posts and then through
 * a real SettingsPage. SettingsRoutesEnv serves them from a loopback QHttpServer that accepts only
 * demoToken, and its enable, disable and active helpers wrap the three two-factor calls. The totp
 * functions are checked against known vectors first, because the later tests use them to play the
 * authenticator app: they take the secret from the setup reply or the dialog and compute codes
 * from it. Two-factor state lives on the server, so the steps inside a test depend on their order.
 */
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/service_hosts.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/settings_page_parts.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {
const QString demoToken = QStringLiteral("demo-token");

// The routes on a loopback server, the hosts pointed at it and the demo token stored.
struct SettingsRoutesEnv {
    TempStores stores;
    QHttpServer server;
    std::shared_ptr<DioClient> dio;

    SettingsRoutesEnv()
    {
        registerSettingsRoutes(server, [](const QString& token) { return token == demoToken; });
        // The balances belong to the wallet routes; the page reads only the user id from them.
        server.route(QStringLiteral("/webapi/balances"), [] {
            return QHttpServerResponse(QByteArrayLiteral("application/json"),
                QByteArrayLiteral(R"({"status":"ok","user_id":10427,"wallets":[]})"));
        });
        registerMessagesRoutes(server, [](const QString& token) { return token == demoToken; });
        // Port 0 asks the system for a free port. The real number goes into the origin, so
        // listening has to come before setOrigin.
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(port));
        runTask(stores.secure->write(u"auth_token"_qs, demoToken));
        dio = std::make_shared<DioClient>();
    }
    ~SettingsRoutesEnv() { ServiceHosts::resetToBuildDefaults(); }

    json::Object post(const char* path, json::Object body = {})
    {
        const HttpResponse response
            = runTask(dio->dio().post(ServiceHosts::webUrl(QString::fromLatin1(path)).toString(),
                json::Value(std::move(body))));
        return response.jsonObject();
    }
    // An empty code is the first step, which asks for a secret, and a filled one is the second
    // step, which confirms it.
    json::Object enable(const QString& code)
    {
        return post("/webapi/enable_2fa", { { "activation_code", json::fromQString(code) } });
    }
    json::Object disable(const QString& code)
    {
        return post("/webapi/disable_2fa", { { "activation_code", json::fromQString(code) } });
    }
    // The reply must carry mfa_active as a bool, since the optional is dereferenced without a
    // check.
    bool active() { return *json::getBool(post("/webapi/2fa/status"), "mfa_active"); }
};

// A missing field becomes an empty string, so a comparison fails with a readable difference.
QString field(const json::Object& reply, const char* key)
{
    return json::getString(reply, json::key(key)).value_or(QString());
}

// The offset shifts the clock used for the code. With 30-second steps, 300 gives the code of ten
// steps ahead, which is a well-formed but wrong one.
QString currentCode(const QString& secret, qint64 offsetSeconds = 0)
{
    return totp::code(
        totp::base32Decode(secret), QDateTime::currentSecsSinceEpoch() + offsetSeconds);
}

// The open dialog body, once it is there and not on its way out.
settings_detail::FormDialog* openForm(QWidget* window)
{
    for (auto* form : window->findChildren<settings_detail::FormDialog*>()) {
        // A closing dialog can still be a child of the window, so it is skipped. The nullptr that
        // follows is what the tests wait for to know that the form has gone.
        if (OverlayDialog* dialog = OverlayDialog::of(form); dialog && !dialog->isClosing())
            return form;
    }
    return nullptr;
}
} // namespace

class TestSettingsRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // RFC 6238 appendix B, SHA-1, reduced to the six low digits.
    void totpVectors_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("code");
        // This time and the next are two seconds apart but fall on either side of 1111111110, a
        // multiple of 30, so their codes differ. The code is kept as text because its leading zero
        // counts.
        QTest::newRow("59") << qint64(59) << u"287082"_qs;
        QTest::newRow("1111111109") << qint64(1111111109) << u"081804"_qs;
        QTest::newRow("1111111111") << qint64(1111111111) << u"050471"_qs;
        QTest::newRow("1234567890") << qint64(1234567890) << u"005924"_qs;
        QTest::newRow("2000000000") << qint64(2000000000) << u"279037"_qs;
        // This time does not fit in 32 bits, so it fails if the step counter is cut short.
        QTest::newRow("20000000000") << qint64(20000000000) << u"353130"_qs;
    }
    void totpVectors()
    {
        QFETCH(qint64, time);
        QFETCH(QString, code);
        // Twenty bytes are 160 bits, which makes exactly 32 base32 characters of 5 bits and needs
        // no padding.
        const QString secret = totp::base32Encode(QByteArray("12345678901234567890"));
        QCOMPARE(secret, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_qs);
        QCOMPARE(totp::base32Decode(secret.toLower()), QByteArray("12345678901234567890"));
        QCOMPARE(totp::code(totp::base32Decode(secret), time), code);
        QVERIFY(totp::verify(secret, code, time));
    }

    void totpAcceptsOneStepOfDrift()
    {
        const QString secret = totp::base32Encode(QByteArray("12345678901234567890"));
        const QByteArray key = totp::base32Decode(secret);
        // This is one second into its 30-second step, so t - 30 and t + 30 land in the
        // neighbouring steps, while t - 90 lies three steps back and is refused.
        const qint64 t = 1111111111;
        QVERIFY(totp::verify(secret, totp::code(key, t - 30), t));
        QVERIFY(totp::verify(secret, totp::code(key, t + 30), t));
        QVERIFY(!totp::verify(secret, totp::code(key, t - 90), t));
        QVERIFY(!totp::verify(secret, u"12345"_qs, t));
        // A secret that cannot be decoded makes verify return false, even though the code itself
        // is right for the real key.
        QVERIFY(!totp::verify(u"not base32!"_qs, totp::code(key, t), t));
    }

    void enableThenDisableWithRealCodes()
    {
        SettingsRoutesEnv env;
        QVERIFY(!env.active());
        const json::Object setup = env.enable(QString());
        QCOMPARE(field(setup, "status"), u"setup-ready"_qs);
        const QRegularExpression pattern(
            u"secret=([A-Z2-7]+)"_qs, QRegularExpression::CaseInsensitiveOption);
        // The secret is cut out of the setup text by its "secret=" parameter, as an authenticator
        // app would read it.
        const QString secret = pattern.match(field(setup, "new_2fa")).captured(1);
        QCOMPARE(secret.size(), 32);

        QCOMPARE(field(env.enable(u"12345"_qs), "error"), u"invalid_code_format"_qs);
        // The format is judged before the value: five digits give a format error, while six digits
        // from ten steps ahead are merely not valid. Neither attempt switches two-factor on.
        QCOMPARE(field(env.enable(currentCode(secret, 300)), "error"), u"not_valid"_qs);
        QVERIFY(!env.active());
        QCOMPARE(field(env.enable(currentCode(secret)), "status"), u"ok"_qs);
        QVERIFY(env.active());
        // Once active, the first step answers "ok" and a code is refused.
        QCOMPARE(field(env.enable(QString()), "status"), u"ok"_qs);
        QCOMPARE(field(env.enable(currentCode(secret)), "error"), u"already_enabled"_qs);

        QCOMPARE(field(env.disable(currentCode(secret, 300)), "error"), u"invalid_2fa"_qs);
        // This post has no activation_code at all, which is answered differently from a wrong
        // code.
        QCOMPARE(field(env.post("/webapi/disable_2fa"), "error"), u"incomplete_data"_qs);
        QCOMPARE(field(env.disable(currentCode(secret)), "status"), u"ok"_qs);
        QVERIFY(!env.active());
        QCOMPARE(field(env.disable(currentCode(secret)), "error"), u"2fa_is_not_active"_qs);
    }

    void aCodeWithoutSetupIsRefused()
    {
        SettingsRoutesEnv env;
        // No setup call came first, so there is no secret to check the code against.
        QCOMPARE(field(env.enable(u"123456"_qs), "error"), u"no_secret_key"_qs);
    }

    void messagesReadByTheClient()
    {
        SettingsRoutesEnv env;
        QCOMPARE(runTask(MessagesRepository(env.dio).fetchUnreadCount()), qint64(3));
    }

    // The page, as a person would use it against the dev service with an authenticator app.
    void thePageTurnsTwoFactorOnAndOff()
    {
        UiTiming::setScale(0.01);
        SettingsRoutesEnv env;
        SettingsPage::Services services;
        // These services share the env's stores, and the page's requests go through the env's
        // client, so they carry the demo token.
        services.settings = std::make_shared<SettingsService>(env.stores.prefs, env.stores.secure);
        services.workers = std::make_shared<WorkersRepository>(env.stores.prefs, env.stores.secure);
        services.rent = std::make_shared<RentRepository>(env.dio, env.stores.prefs);
        services.appLock = std::make_shared<AppLockService>(env.stores.prefs, env.stores.secure);
        services.notificationPrefs
            = std::make_shared<NotificationPreferencesService>(env.stores.prefs);
        services.dio = env.dio;
        QMainWindow window;
        auto* navigator = new Navigator;
        // The window takes ownership of the navigator here, so nothing deletes it by hand.
        window.setCentralWidget(navigator);
        auto* page = new SettingsPage(services);
        navigator->push(page);
        window.resize(1000, 800);
        window.show();
        // The page loads these values asynchronously, so they are waited for. The user id is the
        // number 10427 in the balances reply but text on the page.
        QTRY_COMPARE(page->mfaActive(), std::optional<bool>(false));
        QTRY_COMPARE(page->userId(), std::optional<QString>(u"10427"_qs));
        QTRY_COMPARE(page->unreadMessages(), qint64(3));
        auto* row = page->findChild<QAbstractButton*>(u"twoFactorRow"_qs);

        row->click();
        QTRY_VERIFY(openForm(&window));
        settings_detail::FormDialog* form = openForm(&window);
        const QString secret = form->secretText();
        QCOMPARE(secret.size(), 32);
        // The code is twenty steps ahead, so the server refuses it. The form stays open with the
        // error, and the same pointer is used for the second try.
        form->field(0)->setText(currentCode(secret, 600));
        form->actionButton()->click();
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Invalid code. Please try again."_qs));
        form->field(0)->setText(currentCode(secret));
        form->actionButton()->click();
        QTRY_COMPARE(page->mfaActive(), std::optional<bool>(true));
        // The first form has to be gone before the row is clicked again, or the next wait could be
        // met by the old form.
        QTRY_VERIFY(!openForm(&window));

        row->click();
        QTRY_VERIFY(openForm(&window));
        // The pointer is fetched anew because the earlier form belonged to the dialog that closed.
        form = openForm(&window);
        QCOMPARE(form->findChild<QLabel*>(u"dialogTitle"_qs)->text(),
            u"Disable Two-Factor Authentication"_qs);
        form->field(0)->setText(currentCode(secret));
        form->actionButton()->click();
        QTRY_COMPARE(page->mfaActive(), std::optional<bool>(false));
        QTRY_VERIFY(!openForm(&window));
        // The page goes first, while the services and the server are still alive. Deferred
        // deletions normally wait for an event loop, so they are carried out here by hand.
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void anInvalidTokenEndsTheSession()
    {
        SettingsRoutesEnv env;
        // The token is replaced after the client was built, and the 401 shows that the request did
        // not go out with the old one.
        runTask(env.stores.secure->write(u"auth_token"_qs, u"stale"_qs));
        const HttpError failure = expectHttpError(
            env.dio->dio().post(ServiceHosts::webUrl(u"/webapi/2fa/status"_qs).toString()));
        QCOMPARE(failure.response()->statusCode, 401);
        QCOMPARE(json::getString(failure.response()->jsonObject(), "error"),
            std::optional<QString>(u"invalid_token"_qs));
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestSettingsRoutes)
#include "test_settings_routes.moc"
