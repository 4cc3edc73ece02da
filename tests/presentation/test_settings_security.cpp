/*
 * Drives the two-factor row and the app-lock switch of the settings page through their widgets,
 * with a scripted HTTP service behind them, and checks the resulting dialogs, snack bars, badge,
 * clipboard and lock store. A page case builds its own SettingsPageEnv, scripts replies, opens the
 * page, clicks, and then waits with the QTRY macros, because replies and closing dialogs need the
 * event loop. A reply has to be scripted before the click that sends its request, and scripting a
 * route again changes its answer from then on. Two table tests call static SettingsPage helpers
 * without a page. The clipboard and the URL handlers belong to the whole process, so init() resets
 * what they hold before each data row.
 */
#include "presentation/styles/tavrino_theme.h"
#include "support/layout_checks.h"
#include "support/settings_page_env.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace settings_detail;
using namespace std::chrono_literals;

// Takes the place of the browser: once registered with QDesktopServices, it receives http and
// https URLs in open() and stores them in order. Qt invokes the handler by slot name, which is why
// the class needs Q_OBJECT and a slot.
class SecurityUrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {
// Shared by the link in setupReady() and by the checks on the dialog text and the clipboard, so
// that both sides compare against one value.
const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");

// Answer to the first enable request. The page has to cut the secret out of the otpauth link,
// since the reply has no separate field for it.
json::Value setupReady()
{
    return json::Object { { "status", "setup-ready" },
        { "new_2fa",
            json::fromQString(
                u"otpauth://totp/Mexal:demo?secret="_qs + secret + u"&issuer=Mexal"_qs) } };
}

// Builds the body only; the caller picks the HTTP status. The dialog tests send it with 200, so a
// refusal there is told apart by its body and not by the status.
json::Value errorReply(const char* code) { return json::Object { { "error", code } }; }

QAbstractButton* twoFactorRow(const SettingsPageEnv& env)
{
    return env.find<QAbstractButton>(u"twoFactorRow"_qs);
}
} // namespace

// Lets json::Value pass through the QVariant storage behind addColumn() and QFETCH, as the "body"
// column of statusReplies needs.
Q_DECLARE_METATYPE(json::Value)

class TestSettingsSecurity : public QObject {
    Q_OBJECT

    SecurityUrlRecorder _urls;

    // Opens the page and the enable dialog over a "setup-ready" reply.
    void openEnableDialog(SettingsPageEnv& env)
    {
        // This first step already counts as one request to enable_2fa. Cases that use this helper
        // therefore expect a count of 1 before any code is sent.
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, setupReady());
        env.open();
        twoFactorRow(env)->click();
        QTRY_VERIFY(env.dialog<FormDialog>());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QCoreApplication::instance() returns the base type, and the theme needs the
        // QApplication, hence the cast.
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        // With these handlers in place, a URL opened by the page lands in _urls and no browser
        // starts during the run.
        for (const char* scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_urls, "open");
    }
    void cleanupTestCase()
    {
        // The handlers point at _urls, a member of this object, so they have to be removed before
        // the object is destroyed.
        for (const char* scheme : { "http", "https" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    void init()
    {
        // Pending events run first, so that a late URL or clipboard write from the previous row
        // happens before the two resets and does not leak into the next row.
        settleEvents();
        _urls.opened.clear();
        QGuiApplication::clipboard()->setText(QString());
    }

    void map2faError_data()
    {
        // The column is optional so that the table can tell an empty code from an absent one. Both
        // are expected to give the same general sentence.
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("sentence");
        // The code doubles as the row name. The empty and the absent code have no usable name of
        // that kind, so they are added by hand below.
        const auto row = [](const char* code, const char* sentence) {
            QTest::newRow(code) << std::optional<QString>(QString::fromLatin1(code))
                                << QString::fromLatin1(sentence);
        };
        row("email_not_verified", "Verify your email on the website before enabling 2FA.");
        row("no_secret_key", "No secret key generated. Try again.");
        row("not_valid", "Invalid code. Please try again.");
        row("invalid_2fa", "Invalid code. Please try again.");
        row("already_enabled", "2FA is already enabled.");
        row("2fa_is_not_active", "2FA is not active on this account.");
        row("invalid_code_format", "Code must be 6 digits.");
        row("incomplete_data", "Missing required fields.");
        // Matching is case-sensitive: "not_valid" has a sentence, while "Not_Valid" counts as
        // unknown and comes back unchanged, just as "rate_limited" does.
        row("Not_Valid", "Not_Valid");
        row("rate_limited", "rate_limited");
        QTest::newRow("empty") << std::optional<QString>(QString()) << u"Request failed."_qs;
        QTest::newRow("none") << std::optional<QString>() << u"Request failed."_qs;
    }
    void map2faError()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, sentence);
        QCOMPARE(SettingsPage::_map2faError(code), sentence);
    }

    void extractSecret_data()
    {
        QTest::addColumn<QString>("otpauth");
        QTest::addColumn<QString>("secret");
        QTest::newRow("plain") << u"otpauth://totp/M:u?secret=ABCDEF234567&issuer=M"_qs
                               << u"ABCDEF234567"_qs;
        // The parameter name is matched in any case, but the value keeps its own: SECRET=abcdef
        // gives "abcdef", not "ABCDEF".
        QTest::newRow("capital name, lower-case secret")
            << u"otpauth://totp/M:u?SECRET=abcdef&issuer=M"_qs << u"abcdef"_qs;
        // Base32 uses A to Z and 2 to 7, so reading "AB18CD" stops at the 1 and yields "AB".
        QTest::newRow("ends at a non-base32 symbol") << u"otpauth://x?secret=AB18CD"_qs << u"AB"_qs;
        QTest::newRow("first match") << u"otpauth://x?secret=AAA&secret=BBB"_qs << u"AAA"_qs;
        QTest::newRow("no secret") << u"otpauth://totp/M:u?issuer=M"_qs << QString();
        // Nothing stands between "=" and "&", so the result is empty, the same as for a link
        // without the parameter.
        QTest::newRow("empty secret") << u"otpauth://x?secret=&a=b"_qs << QString();
    }
    void extractSecret()
    {
        QFETCH(QString, otpauth);
        // This local hides the file-level constant of the same name; the comparison uses the value
        // from the row.
        QFETCH(QString, secret);
        QCOMPARE(SettingsPage::_extractSecretFromOtpauth(otpauth), secret);
    }

    void statusReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<json::Value>("body");
        // Three states are possible: on, off, and no value when the status could not be learned.
        // The badge reads "Disabled" for the last two, so the badge alone cannot tell them apart.
        QTest::addColumn<std::optional<bool>>("active");
        QTest::addColumn<QString>("badge");
        QTest::newRow("active") << 200
                                << json::Value(
                                       json::Object { { "status", "ok" }, { "mfa_active", true } })
                                << std::optional<bool>(true) << u"Enabled"_qs;
        QTest::newRow("inactive") << 200
                                  << json::Value(json::Object {
                                         { "status", "ok" }, { "mfa_active", false } })
                                  << std::optional<bool>(false) << u"Disabled"_qs;
        QTest::newRow("flag missing") << 200 << json::Value(json::Object { { "status", "ok" } })
                                      << std::optional<bool>(false) << u"Disabled"_qs;
        // Only a JSON boolean turns the flag on. The text "true" reads as off, and since the
        // status is "ok" the state still counts as known.
        QTest::newRow("flag as text")
            << 200 << json::Value(json::Object { { "status", "ok" }, { "mfa_active", "true" } })
            << std::optional<bool>(false) << u"Disabled"_qs;
        // The flag is true here but the reply's status is not "ok", so the flag is ignored and the
        // state stays unknown instead of becoming on or off.
        QTest::newRow("other status")
            << 200 << json::Value(json::Object { { "status", "error" }, { "mfa_active", true } })
            << std::optional<bool>() << u"Disabled"_qs;
        QTest::newRow("server error")
            << 500 << json::Value(json::Object {}) << std::optional<bool>() << u"Disabled"_qs;
    }
    void statusReplies()
    {
        QFETCH(int, status);
        QFETCH(json::Value, body);
        QFETCH(std::optional<bool>, active);
        QFETCH(QString, badge);
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/2fa/status").reply(status, body);
        env.open();
        // There is no retry here, so open() in its default form must not return before the status
        // reply has been handled.
        QCOMPARE(env.page->mfaActive(), active);
        QCOMPARE(env.mfaBadgeText(), badge);
        const RecordedRequest request = env.fake.requests(u"/webapi/2fa/status"_qs).first();
        QCOMPARE(request.header("auth"), std::optional<QByteArray>("tok-s"));
    }

    void theRowIgnoresTapsWhileTheStatusLoads()
    {
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } })
            .held();
        // The held reply cannot arrive until releaseHeld() below, so open() gets false here,
        // unlike in the other cases, and the checks run while the page is still loading.
        env.open(QSize(1200, 900), false);
        QTRY_COMPARE(env.fake.heldCount(), 1);
        QVERIFY(env.page->isLoading2fa());
        twoFactorRow(env)->click();
        // Gives a request that the tap might have sent time to reach the service. Without this,
        // the counts below could pass simply because they were read too early.
        settleEvents();
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 0);
        QCOMPARE(env.fake.count(u"/webapi/2fa/status"_qs), 1);
        env.fake.releaseHeld();
        QTRY_VERIFY(!env.page->isLoading2fa());
    }

    void aSecondTapDuringTheFirstStepOpensNothing()
    {
        SettingsPageEnv env;
        // Holding the first-step reply keeps that request in flight, so the second tap falls
        // between the first tap and the dialog.
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, setupReady()).held();
        env.open();
        twoFactorRow(env)->click();
        QTRY_COMPARE(env.fake.heldCount(), 1);
        twoFactorRow(env)->click();
        settleEvents();
        env.fake.releaseHeld();
        QTRY_VERIFY(env.dialog<FormDialog>());
        settleEvents();
        // Both counts matter: one shows that no second request went out, the other that the one
        // reply did not open two dialogs.
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 1);
        QCOMPARE(env.window->findChildren<FormDialog*>().size(), 1);
        // Once the dialog is closed the row works again.
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        settleEvents();
        // Scripts the route again without held(), so the reply to the next tap comes through
        // without a release.
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, setupReady());
        twoFactorRow(env)->click();
        QTRY_VERIFY(env.dialog<FormDialog>());
    }

    void aTapBeforeAnyStatusFetchesFirst()
    {
        SettingsPageEnv env;
        // The failed read leaves the state unknown. A tap then cannot choose between enabling and
        // disabling, so the page reads the status again before it goes on.
        env.fake.on("POST", "/webapi/2fa/status").reply(503);
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, setupReady());
        env.open();
        QCOMPARE(env.page->mfaActive(), std::nullopt);
        twoFactorRow(env)->click();
        // Asked again; still failing, so the enable flow starts.
        QTRY_VERIFY(env.dialog<FormDialog>());
        // One read came from opening the page and one from the tap. The second failure does not
        // block the user: the flow falls back to enabling.
        QCOMPARE(env.fake.count(u"/webapi/2fa/status"_qs), 2);
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 1);

        // Answered "active" this time: the tap leads to the disable dialog.
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        settleEvents();
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } });
        // Scripting a new answer changes nothing on the page by itself; the state stays unknown
        // until the tap below makes the page ask.
        QCOMPARE(env.page->mfaActive(), std::nullopt);
        twoFactorRow(env)->click();
        QTRY_VERIFY(env.dialog<FormDialog>());
        // Both flows use FormDialog, so the title is what shows which one opened. The enable count
        // staying at 1 confirms that this tap did not start the enable flow.
        QCOMPARE(env.dialog<FormDialog>()->findChild<QLabel*>(u"dialogTitle"_qs)->text(),
            u"Disable Two-Factor Authentication"_qs);
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 1);
    }

    void firstEnableStep_data()
    {
        QTest::addColumn<int>("status");
        // Raw bytes, not a JSON value, so that a row can also send a body that does not parse,
        // such as "<html>".
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("snack");
        // The snack bar kind travels through the table as an int and is compared as an int in
        // firstEnableStep().
        QTest::addColumn<int>("kind");
        const auto row = [](const char* name, int status, const char* body, const char* snack,
                             SnackBarKind kind) {
            QTest::newRow(name) << status << QByteArray(body) << QString::fromUtf8(snack)
                                << int(kind);
        };
        // An "ok" without a setup link means there is nothing to set up, so it is reported as a
        // success and no dialog opens.
        row("already active", 200, "{\"status\":\"ok\"}", "2FA already enabled",
            SnackBarKind::Success);
        // This sentence is the first step's own; _map2faError() words the same code differently,
        // so the two texts must not be merged without changing a test.
        row("email not verified", 200, "{\"error\":\"email_not_verified\"}",
            "Verify your email on the website first.", SnackBarKind::Warning);
        row("mapped code", 200, "{\"error\":\"no_secret_key\"}",
            "No secret key generated. Try again.", SnackBarKind::Error);
        // An unknown code is shown literally, with its markup characters kept.
        row("unknown code as it stands", 200, "{\"error\":\"quota<b>x</b>\"}", "quota<b>x</b>",
            SnackBarKind::Error);
        row("setup-ready without link", 200, "{\"status\":\"setup-ready\"}", "Request failed.",
            SnackBarKind::Error);
        // A link that is not a string is treated like a missing one.
        row("setup-ready with a number", 200, "{\"status\":\"setup-ready\",\"new_2fa\":5}",
            "Request failed.", SnackBarKind::Error);
        // When the link is missing, an error code in the same reply takes precedence over the
        // general "Request failed."
        row("setup-ready without link, with code", 200,
            "{\"status\":\"setup-ready\",\"error\":\"incomplete_data\"}",
            "Missing required fields.", SnackBarKind::Error);
        row("not JSON", 200, "<html>", "Request failed.", SnackBarKind::Error);
        // On an HTTP error the body is not consulted: "not_valid" has its own sentence, yet the
        // network one is expected.
        row("HTTP error", 500, "{\"error\":\"not_valid\"}", "Network error. Try again.",
            SnackBarKind::Error);
        // A code for an ended session is not shown as an unknown code would be; it gets the
        // network sentence despite the 200.
        row("session ended", 200, "{\"error\":\"token_expired\"}", "Network error. Try again.",
            SnackBarKind::Error);
    }
    void firstEnableStep()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        QFETCH(int, kind);
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/enable_2fa").replyRaw(status, body, "application/json");
        env.open();
        twoFactorRow(env)->click();
        // Comparing the whole list also proves that exactly one snack bar appeared.
        QTRY_COMPARE(env.snackTexts(), QStringList { snack });
        QCOMPARE(int(env.snacks.first().kind), kind);
        QCOMPARE(env.snacks.first().duration, SnackBarDuration::TwoSeconds);
        QVERIFY(!env.overlay());
        const RecordedRequest request = env.fake.requests(u"/webapi/enable_2fa"_qs).first();
        // The first step sends activation_code as an empty string, not as a missing field; an
        // absent field would not equal this optional. The same route later receives the six
        // digits.
        QCOMPARE(json::getString(*request.jsonObject(), "activation_code"),
            std::optional<QString>(QString()));
        settleEvents();
        // If two-factor is already on, the page's own state is out of date, so it reads the status
        // once more: one read on opening, one after the reply.
        if (snack == u"2FA already enabled"_qs)
            QTRY_COMPARE(env.fake.count(u"/webapi/2fa/status"_qs), 2);
        // Only the unverified e-mail case sends the user to the website; for the other rows no URL
        // may be opened. settleEvents() above gives a stray one time to show up.
        if (snack == u"Verify your email on the website first."_qs) {
            QTRY_COMPARE(_urls.opened.size(), 1);
            QCOMPARE(_urls.opened.first().toString(), env.fake.url(u"/2fa"_qs));
        } else {
            QVERIFY(_urls.opened.isEmpty());
        }
    }

    void enableWithACode()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        FormDialog* form = env.dialog<FormDialog>();
        QCOMPARE(form->secretText(), secret);
        QCOMPARE(form->field(0)->maxLength(), 6);
        QVERIFY(form->field(0)->hasFocus());
        // Digits only.
        SettingsPageEnv::type(form->field(0), u"12a34"_qs);
        // The letter is dropped and the digits around it stay: "12a34" becomes "1234".
        QCOMPARE(form->fieldText(0), u"1234"_qs);

        // Five digits: nothing is sent.
        SettingsPageEnv::type(form->field(0), u"12345"_qs);
        // type() has to replace the old text. If it appended, "1234" and "12345" would be cut at
        // six characters to "123412", which would pass the length check.
        form->actionButton()->click();
        // The error is there right after the click, without waiting, because the length is checked
        // before anything is sent.
        QCOMPARE(form->error(), std::optional<QString>(u"Code must be 6 digits."_qs));
        QVERIFY(!form->isBusy());
        settleEvents();
        // The single request is the one that opened the dialog.
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 1);

        // A refusal stays in the dialog; an unknown code is shown as it stands.
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, errorReply("not_valid")).delay(50ms);
        SettingsPageEnv::type(form->field(0), u"123456"_qs);
        form->actionButton()->click();
        // The 50 ms delay keeps the request in flight while the busy state is checked. Both
        // buttons are off, so the code cannot be sent twice or the dialog cancelled midway.
        QVERIFY(form->isBusy());
        QVERIFY(!form->cancelButton()->isEnabled());
        QVERIFY(!form->actionButton()->isEnabled());
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Invalid code. Please try again."_qs));
        QVERIFY(form->cancelButton()->isEnabled());
        QVERIFY(form->actionButton()->isEnabled());
        // last() picks the request that carried the code; the first request to this route had an
        // empty one.
        QCOMPARE(json::getString(*env.fake.requests(u"/webapi/enable_2fa"_qs).last().jsonObject(),
                     "activation_code"),
            std::optional<QString>(u"123456"_qs));
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, errorReply("totp_window_<i>"));
        // Nothing is typed again: the refused code stays in the field, so the same six digits are
        // sent once more.
        form->actionButton()->click();
        QTRY_COMPARE(form->error(), std::optional<QString>(u"totp_window_<i>"_qs));

        env.fake.on("POST", "/webapi/enable_2fa").reply(200, json::Object { { "status", "ok" } });
        // Scripted before the click, so that a status read following the success reports
        // two-factor as on.
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } });
        form->actionButton()->click();
        QTRY_VERIFY(!env.overlay());
        QTRY_COMPARE(env.mfaBadgeText(), u"Enabled"_qs);
        // The two refusals earlier were shown inside the dialog and left no snack bar, so the
        // success message is the only one in the list.
        QCOMPARE(env.snackTexts(), QStringList { u"2FA enabled"_qs });
        QCOMPARE(env.snacks.first().kind, SnackBarKind::Success);
    }

    void aSessionEndingInTheDialog()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        FormDialog* form = env.dialog<FormDialog>();
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, errorReply("invalid_token"));
        SettingsPageEnv::type(form->field(0), u"654321"_qs);
        form->actionButton()->click();
        // As in the first step, a code for an ended session gives the network sentence and is not
        // shown raw.
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Network error. Try again."_qs));
        // The failure must not touch the known state: it is still "off", neither on nor unknown.
        QCOMPARE(env.page->mfaActive(), std::optional<bool>(false));
    }

    void disableWithACode()
    {
        SettingsPageEnv env;
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } });
        env.open();
        QCOMPARE(env.mfaBadgeText(), u"Enabled"_qs);
        twoFactorRow(env)->click();
        QTRY_VERIFY(env.dialog<FormDialog>());
        FormDialog* form = env.dialog<FormDialog>();
        // Disabling has no secret to show, so this dialog comes without a copy button.
        QVERIFY(!form->copyButton());
        env.fake.on("POST", "/webapi/disable_2fa").reply(200, errorReply("invalid_2fa"));
        SettingsPageEnv::type(form->field(0), u"111111"_qs);
        // Return in the field submits the form just as the action button does.
        QTest::keyClick(form->field(0), Qt::Key_Return);
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Invalid code. Please try again."_qs));

        env.fake.on("POST", "/webapi/disable_2fa").reply(200, json::Object { { "status", "ok" } });
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", false } });
        // Sends the code that was refused before; it was kept in the field, which the check on the
        // last request below confirms.
        form->actionButton()->click();
        QTRY_VERIFY(!env.overlay());
        QTRY_COMPARE(env.mfaBadgeText(), u"Disabled"_qs);
        QCOMPARE(env.snackTexts(), QStringList { u"2FA disabled"_qs });
        // Turning two-factor off is announced as a warning, while turning it on is a success.
        QCOMPARE(env.snacks.first().kind, SnackBarKind::Warning);
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 0);
        QCOMPARE(json::getString(*env.fake.requests(u"/webapi/disable_2fa"_qs).last().jsonObject(),
                     "activation_code"),
            std::optional<QString>(u"111111"_qs));
    }

    // The service read the code and the connection closed before its reply: the page says
    // two-factor sign-in may have changed and reads its status again; the row takes no tap until
    // that status is in.
    void aLostCodeMayHaveChangedTwoFactor_data()
    {
        QTest::addColumn<bool>("enabling");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("badge");
        QTest::newRow("enable")
            << true << u"2FA may have been turned on. Check its status before trying again."_qs
            << u"Enabled"_qs;
        QTest::newRow("disable")
            << false << u"2FA may have been turned off. Check its status before trying again."_qs
            << u"Disabled"_qs;
    }
    void aLostCodeMayHaveChangedTwoFactor()
    {
        QFETCH(bool, enabling);
        QFETCH(QString, text);
        QFETCH(QString, badge);
        SettingsPageEnv env;
        const QString path = enabling ? u"/webapi/enable_2fa"_qs : u"/webapi/disable_2fa"_qs;
        if (enabling) {
            openEnableDialog(env);
        } else {
            env.fake.on("POST", "/webapi/2fa/status")
                .reply(200, json::Object { { "status", "ok" }, { "mfa_active", true } });
            env.open();
            twoFactorRow(env)->click();
            QTRY_VERIFY(env.dialog<FormDialog>());
        }
        // The starting counts differ by direction: enabling has already used its route once to
        // fetch the link, while disabling has sent nothing yet. Comparing against a baseline lets
        // one check serve both.
        const int sentBefore = env.fake.count(path);
        const int readsBefore = env.fake.count(u"/webapi/2fa/status"_qs);
        env.fake.on("POST", path).drop();
        // The flag equals the direction, as if the service had applied the change before the
        // connection closed. Holding the reply leaves the page in its loading state for the tap
        // below.
        env.fake.on("POST", "/webapi/2fa/status")
            .reply(200, json::Object { { "status", "ok" }, { "mfa_active", enabling } })
            .held();
        FormDialog* form = env.dialog<FormDialog>();
        SettingsPageEnv::type(form->field(0), u"123456"_qs);
        form->actionButton()->click();
        QVERIFY(env.fake.waitForRequests(u"/webapi/2fa/status"_qs, readsBefore + 1));
        QTRY_VERIFY(!env.overlay());
        QCOMPARE(env.snackTexts(), QStringList { text });
        QCOMPARE(env.snacks.first().kind, SnackBarKind::Warning);
        // While the status is read, a tap on the row opens nothing and sends nothing.
        QVERIFY(env.page->isLoading2fa());
        twoFactorRow(env)->click();
        settleEvents();
        QVERIFY(!env.overlay());
        // Still one held reply: the tap did not start a second status read.
        QCOMPARE(env.fake.heldCount(), 1);
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_COMPARE(env.mfaBadgeText(), badge);
        // The code goes out exactly once, so the count rises from 1 to 2 when enabling and from 0
        // to 1 when disabling. The page does not resend by itself, because the first attempt may
        // have taken effect.
        QCOMPARE(env.fake.count(path), sentBefore + 1);
        QCOMPARE(
            env.fake.count(enabling ? u"/webapi/disable_2fa"_qs : u"/webapi/enable_2fa"_qs), 0);
    }

    void aClickOutsideClosesTheTwoFactorDialog()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        // The point lies near the overlay's corner, away from the panel, so the click counts as
        // one outside the dialog.
        QTest::mouseClick(env.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!env.overlay());
        QCOMPARE(env.fake.count(u"/webapi/enable_2fa"_qs), 1);
    }

    void theCopiedSecretLeavesAfter30Seconds()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        env.dialog<FormDialog>()->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        QTRY_COMPARE(
            env.snackTexts(), QStringList { u"Copied to clipboard, will clear in 30s"_qs });
        // The test moves the timers by hand instead of waiting. One millisecond before 30 s the
        // secret must still be there; the next millisecond completes the wait and clears it.
        env.timers.advance(29999ms);
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        env.timers.advance(1ms);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        // Clearing the clipboard is not enough: the guard must also forget its own copy of the
        // secret.
        QCOMPARE(env.page->clipboardGuard().pendingSecret(), std::nullopt);
    }

    void aSecondCopyRestartsTheWait()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        env.dialog<FormDialog>()->copyButton()->click();
        env.timers.advance(20s);
        env.dialog<FormDialog>()->copyButton()->click();
        env.timers.advance(20s);
        // 40 s have passed since the first copy but only 20 s since the second. The secret still
        // being there shows that the first wait was dropped; 10 s more complete the second.
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        env.timers.advance(10s);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void whatTheUserCopiedSinceStays()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        env.dialog<FormDialog>()->copyButton()->click();
        QGuiApplication::clipboard()->setText(u"my own text"_qs);
        // When the wait ends the clipboard holds other text, so nothing is cleared. The guard
        // still forgets the secret, so closing the dialog later does not touch the user's text.
        env.timers.advance(30s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"my own text"_qs);
        QCOMPARE(env.page->clipboardGuard().pendingSecret(), std::nullopt);
        // Closing the dialog later leaves it alone too.
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"my own text"_qs);
    }

    void closingTheDialogClearsAtOnce()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        env.dialog<FormDialog>()->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString());
        // The wait has to stop as well, so that no later timeout acts on a clipboard that was
        // already dealt with.
        QVERIFY(!env.page->clipboardGuard().isTimerActive());
    }

    void aSuccessfulEnableClearsTheClipboard()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        FormDialog* form = env.dialog<FormDialog>();
        form->copyButton()->click();
        // Replaces the setup reply before the code is sent; the same route serves both steps.
        env.fake.on("POST", "/webapi/enable_2fa").reply(200, json::Object { { "status", "ok" } });
        SettingsPageEnv::type(form->field(0), u"123456"_qs);
        form->actionButton()->click();
        QTRY_VERIFY(!env.overlay());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void thePageGoingAwayClearsAtOnce()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        env.dialog<FormDialog>()->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), secret);
        // The clipboard is compared right after the delete with no event processing between, so
        // the clearing must happen while the page is being destroyed and not in a queued call.
        delete env.page.data();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        // The dialog went with its page.
        QTRY_VERIFY(!env.overlay());
    }

    void setPasscode_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("error");
        // Length is checked before equality: "123" twice does match, yet the length error is
        // shown.
        QTest::newRow("three digits") << u"123"_qs << u"123"_qs << u"Passcode must be 4 digits."_qs;
        QTest::newRow("empty") << QString() << QString() << u"Passcode must be 4 digits."_qs;
        QTest::newRow("different") << u"1234"_qs << u"1243"_qs << u"Passcodes do not match."_qs;
        // The length rule applies to the first field only; a short confirmation is reported as a
        // mismatch.
        QTest::newRow("confirmation short")
            << u"1234"_qs << u"123"_qs << u"Passcodes do not match."_qs;
    }
    void setPasscode()
    {
        QFETCH(QString, passcode);
        QFETCH(QString, confirmation);
        QFETCH(QString, error);
        SettingsPageEnv env;
        env.open();
        auto* toggle = env.find<QAbstractButton>(u"appLockSwitch"_qs);
        QVERIFY(!toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The switch moves only after success.
        QVERIFY(!toggle->isChecked());
        QTRY_VERIFY(env.dialog<FormDialog>());
        FormDialog* form = env.dialog<FormDialog>();
        QCOMPARE(form->field(0)->echoMode(), QLineEdit::Password);
        QCOMPARE(form->field(0)->maxLength(), 4);
        SettingsPageEnv::type(form->field(0), passcode);
        SettingsPageEnv::type(form->field(1), confirmation);
        form->actionButton()->click();
        QCOMPARE(form->error(), std::optional<QString>(error));
        settleEvents();
        // A refused entry must leave no trace: nothing is stored and the lock is still off.
        QVERIFY(env.lockStore->values().isEmpty());
        QVERIFY(!env.services.appLock->isLockEnabled());

        // A click outside does not close this dialog.
        QTest::mouseClick(env.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
        settleEvents();
        QVERIFY(env.dialog<FormDialog>());

        // Corrects the entry in the same dialog, which shows that an earlier error does not block
        // a valid attempt.
        SettingsPageEnv::type(form->field(0), u"4321"_qs);
        SettingsPageEnv::type(form->field(1), u"4321"_qs);
        form->actionButton()->click();
        QTRY_VERIFY(!env.overlay());
        QVERIFY(toggle->isChecked());
        QVERIFY(env.page->isAppLockEnabled());
        QVERIFY(env.find(u"appLockNote"_qs)->isVisible());
        QVERIFY(env.services.appLock->isLockEnabled());
        // Asks the lock service itself, so the check covers the stored passcode and not just the
        // state of the switch.
        QVERIFY(runTask(env.services.appLock->verifyPasscode(u"4321"_qs)));
        QCOMPARE(env.snackTexts(), QStringList { u"App lock enabled"_qs });
        QCOMPARE(env.snacks.first().kind, SnackBarKind::Success);
    }

    void cancellingTheSetDialogLeavesTheLockOff()
    {
        SettingsPageEnv env;
        env.open();
        auto* toggle = env.find<QAbstractButton>(u"appLockSwitch"_qs);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(env.dialog<FormDialog>());
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!env.find(u"appLockNote"_qs)->isVisible());
        QVERIFY(env.lockStore->values().isEmpty());
    }

    void aLockedStoreWhileSettingThePasscode()
    {
        SettingsPageEnv env;
        // The store fails while both fields are valid, so the error comes from saving and not from
        // the checks on the input.
        env.lockStore->setFailing(true);
        env.open();
        auto* toggle = env.find<QAbstractButton>(u"appLockSwitch"_qs);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(env.dialog<FormDialog>());
        FormDialog* form = env.dialog<FormDialog>();
        SettingsPageEnv::type(form->field(0), u"1234"_qs);
        SettingsPageEnv::type(form->field(1), u"1234"_qs);
        form->actionButton()->click();
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Could not set passcode."_qs));
        // Not stuck: the buttons work again and Cancel closes it.
        QVERIFY(!form->isBusy());
        QVERIFY(form->cancelButton()->isEnabled());
        QVERIFY(form->actionButton()->isEnabled());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!env.services.appLock->isLockEnabled());
        form->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        QVERIFY(!toggle->isChecked());
        // The failure is reported inside the dialog only; cancelling afterwards adds no message.
        QVERIFY(env.snacks.isEmpty());
    }

    void disableTheLock()
    {
        SettingsPageEnv env;
        // The passcode is set before the page opens, so the switch and the note must take their
        // first state from the lock service.
        QVERIFY(runTask(env.services.appLock->setPasscode(u"2468"_qs)));
        env.open();
        auto* toggle = env.find<QAbstractButton>(u"appLockSwitch"_qs);
        QVERIFY(toggle->isChecked());
        QVERIFY(env.find(u"appLockNote"_qs)->isVisible());

        // A click outside closes the disable dialog; the lock stays on.
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The click asks for a change but does not move the switch; it stays on until the lock has
        // really been removed.
        QVERIFY(toggle->isChecked());
        QTRY_VERIFY(env.dialog<FormDialog>());
        QTest::mouseClick(env.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!env.overlay());
        QVERIFY(toggle->isChecked());
        QVERIFY(env.services.appLock->isLockEnabled());

        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(env.dialog<FormDialog>());
        FormDialog* form = env.dialog<FormDialog>();
        form->actionButton()->click();
        // An empty field is refused at once, without waiting, while the wrong passcode below needs
        // a retry loop because its check finishes later.
        QCOMPARE(form->error(), std::optional<QString>(u"Enter your passcode."_qs));
        SettingsPageEnv::type(form->field(0), u"1357"_qs);
        form->actionButton()->click();
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Wrong passcode."_qs));
        QVERIFY(env.services.appLock->isLockEnabled());
        QVERIFY(toggle->isChecked());

        // Now the passcode is right but the store fails. That needs its own sentence, so the user
        // is not told that a correct passcode is wrong, and the lock stays on.
        env.lockStore->setFailing(true);
        SettingsPageEnv::type(form->field(0), u"2468"_qs);
        form->actionButton()->click();
        QTRY_COMPARE(form->error(), std::optional<QString>(u"Could not disable passcode."_qs));
        QVERIFY(form->actionButton()->isEnabled());
        QVERIFY(toggle->isChecked());

        env.lockStore->setFailing(false);
        // The field still holds the right passcode, so once the store works again a second click
        // is enough.
        form->actionButton()->click();
        QTRY_VERIFY(!env.overlay());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!env.find(u"appLockNote"_qs)->isVisible());
        QVERIFY(!env.services.appLock->isLockEnabled());
        QCOMPARE(env.snackTexts(), QStringList { u"App lock disabled"_qs });
        QCOMPARE(env.snacks.first().kind, SnackBarKind::Info);
        QCOMPARE(env.snacks.first().glyph, u"circle-alert"_qs);
    }

    void dialogShots()
    {
        SettingsPageEnv env;
        openEnableDialog(env);
        FormDialog* form = env.dialog<FormDialog>();
        // Sets the error directly, without a request, to get the taller layout with the error line
        // into the picture.
        form->setError(u"Invalid code. Please try again."_qs);
        // Retries until the layout has settled, and on failure prints the problems one per line.
        QTRY_VERIFY2(findLayoutProblems(form).isEmpty(),
            qPrintable(findLayoutProblems(form).join(QLatin1Char('\n'))));
        saveShot(env.window.get(), u"settings-enable-2fa"_qs);
        form->setBusy(true);
        // Lets the busy look be painted before the picture is taken.
        QCoreApplication::processEvents();
        saveShot(env.window.get(), u"settings-enable-2fa-busy"_qs);
        // Cancel is disabled while a form is busy, so the state has to be lifted before the click
        // below.
        form->setBusy(false);
        form->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());

        // Runs the interface timings at full length for the remaining pictures; the last line of
        // this test sets the scale to 0.01 again.
        UiTiming::setScale(1);
        QTest::mouseClick(env.find<QAbstractButton>(u"appLockSwitch"_qs), Qt::LeftButton);
        QTRY_VERIFY(env.dialog<FormDialog>());
        env.dialog<FormDialog>()->setError(u"Passcodes do not match."_qs);
        SettingsPageEnv::type(env.dialog<FormDialog>()->field(0), u"12"_qs);
        // The panel grows with the error line.
        FormDialog* passcode = env.dialog<FormDialog>();
        // The panel must be at least as tall as the form needs at its current width, or the added
        // error line would be squeezed. It is retried because the panel resizes after the error is
        // set.
        QTRY_VERIFY(OverlayDialog::of(passcode)->panel()->height()
            >= passcode->heightForWidth(passcode->width()));
        QTRY_VERIFY(findLayoutProblems(passcode).isEmpty());
        saveShot(env.window.get(), u"settings-set-passcode"_qs);
        env.dialog<FormDialog>()->cancelButton()->click();
        QTRY_VERIFY(!env.overlay());
        env.find<QPushButton>(u"notificationsNone"_qs)->click();
        QTRY_VERIFY(SnackBarHost::of(env.page)->current());
        // At full scale the snack bar takes real time to appear, so the picture waits for it.
        QTest::qWait(400);
        saveShot(env.window.get(), u"settings-snack-bar"_qs);
        UiTiming::setScale(0.01);
    }
};

// Creates the QApplication that initTestCase() casts to and runs the private slots. The moc
// include has to come after the classes, because both Q_OBJECT classes are defined in this source
// file.
QTEST_MAIN(TestSettingsSecurity)
#include "test_settings_security.moc"
