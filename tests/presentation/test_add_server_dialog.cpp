/*
 * Drives the add-server dialog against a fake hosting service and checks what the user sees, which
 * requests went out and what answer the caller gets. A test queues replies for the add and list
 * routes, presses Create, then steps the token poll by hand; held replies freeze a request midway
 * so that the state in between can be checked. The answer is true when the caller has reason to
 * read its list again, false for a plain cancel, and absent when the window goes away first.
 * Replies must be queued before the request that takes them.
 */
#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/widgets/host/add_server_dialog.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "support/dialog_outcome.h"
#include "support/hosting_env.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString listPath = QStringLiteral("/webapi/myservers");
const QString addPath = QStringLiteral("/webapi/add_server");

// Without a token the key is left out, while an empty QString writes the key with empty text; the
// tests use both for a server whose token is not issued yet. Each row carries the same id 77, so
// rows differ only by name and token.
json::Object hostRow(const QString& name, const std::optional<QString>& token = std::nullopt)
{
    json::Object r { { "id", 77 }, { "name", json::fromQString(name) } };
    if (token)
        r["init_token"] = json::fromQString(*token);
    return r;
}

json::Object list(std::initializer_list<json::Object> rows)
{
    json::Array array;
    for (const json::Object& r : rows)
        array.push_back(r);
    return json::Object { { "status", "ok" }, { "servers", std::move(array) } };
}

// The dialog opened over a window, its poll ticking only when the test says so.
struct AddServerDialogEnv {
    HostingEnv hosting;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<DialogOutcome> outcome = std::make_shared<DialogOutcome>();
    // Becomes null once the dialog is destroyed, which lets tests wait for its end with
    // !env.dialog. Check it before use wherever the dialog may already be closed.
    QPointer<AddServerDialog> dialog;

    AddServerDialogEnv()
    {
        window->resize(720, 700);
        window->show();
        AddServerDialogOptions options;
        // One hour, far longer than a test runs, so the timer can be active without firing, and
        // further tries come from tick() or the retry button.
        options.pollIntervalMs = 3600 * 1000;
        options.copiedMs = 10;
        // The dialog must exist by the time this call returns, long before its answer is known,
        // because the lookup below does not wait for the event loop.
        runDetached(
            keepOutcome(showAddServerDialog(window.get(), hosting.repository, options), outcome));
        dialog = window->findChild<AddServerDialog*>();
    }

    void create(const QString& name)
    {
        dialog->nameField()->setText(name);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    }
    // Ticks once and waits until the try's request arrived, so that replies are taken in order.
    bool tick(int requestsSoFar)
    {
        // The count is a running total for the list route: after the first read, tick(1) waits
        // until two requests have arrived.
        dialog->pollTick();
        return hosting.fake.waitForRequests(listPath, requestsSoFar + 1);
    }
};

} // namespace

class TestAddServerDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusalsKeepTheForm_data();
    void refusalsKeepTheForm();
    void tokenOnTheFirstTry();
    void createAndEnterIgnoredWhileSubmitting();
    void lateTokenAfterTimeOutStillShows();
    void noTokenInTwentyTriesThenRetry();
    void failedReadsCountAsTries();
    void doneMidPollStopsIt();
    void closingMidRequestDropsTheAnswer();
    void cancelAnswersFalseAndDialogIgnoresEscAndScrim();
    void lostReplyReadsTheList_data();
    void lostReplyReadsTheList();
};

void TestAddServerDialog::refusalsKeepTheForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code"); // empty: refused before sending
    QTest::addColumn<QString>("error");
    // Three spaces count as no name, so the text is trimmed before the check.
    QTest::newRow("empty") << u"   "_qs << QString() << u"Enter a server name"_qs;
    QTest::newRow("full stop") << u"rig.one"_qs << QString()
                               << u"Only letters, numbers, spaces, \"-\" and \"_\" allowed"_qs;
    // From here on the service refuses: a known code gets its own sentence, and one without an
    // entry, such as "boom", falls back to the general text.
    QTest::newRow("limit") << u"rig"_qs << u"limited"_qs
                           << u"Server limit reached for your account"_qs;
    QTest::newRow("taken") << u"rig"_qs << u"other_server_already_has_this_name"_qs
                           << u"You already have a server with this name"_qs;
    QTest::newRow("unknown code") << u"rig"_qs << u"boom"_qs << u"Request failed"_qs;
}

void TestAddServerDialog::refusalsKeepTheForm()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, error);
    AddServerDialogEnv env;
    // Rows without a code are settled in the dialog, so no refusal is queued, and a request sent
    // by mistake would show in the count below.
    if (!code.isEmpty())
        env.hosting.refuse(addPath, json::fromQString(code));
    env.create(name);
    QTRY_COMPARE(env.dialog->errorText(), error);
    QVERIFY(!env.dialog->created());
    QVERIFY(!env.dialog->submitting());
    QVERIFY(env.dialog->createButton()->isEnabled());
    QCOMPARE(env.dialog->nameField()->text(), name);
    QCOMPARE(env.hosting.fake.count(addPath), code.isEmpty() ? 0 : 1);
    // A refusal is a definite answer, so it neither starts the poll nor makes the dialog look in
    // the list.
    QCOMPARE(env.hosting.fake.count(listPath), 0);
}

void TestAddServerDialog::tokenOnTheFirstTry()
{
    AddServerDialogEnv env;
    // The first row's name ends in a space and carries another token. Getting "a'b" shows that the
    // input is trimmed but the listed name is not, so "rig one " does not match "rig one".
    env.hosting.fake.on("POST", listPath)
        .reply(
            200, list({ hostRow(u"rig one "_qs, u"wrong"_qs), hostRow(u"rig one"_qs, u"a'b"_qs) }));
    QCOMPARE(env.dialog->titleText(), u"Add server"_qs);
    env.create(u"  rig one  "_qs);
    QTRY_VERIFY(env.dialog->initToken().has_value());
    QCOMPARE(*env.dialog->initToken(), u"a'b"_qs);
    const json::Value sent = json::parse(env.hosting.lastBody(addPath));
    QCOMPARE(json::getString(sent.as_object(), "name"), std::optional<QString>(u"rig one"_qs));
    QCOMPARE(env.dialog->titleText(), u"Server created"_qs);
    QVERIFY(!env.dialog->polling());
    QVERIFY(!env.dialog->pollTimerActive());
    QCOMPARE(env.dialog->pollAttempts(), 1);
    const QList<host_sheet::CopyField*> fields = env.dialog->copyFields();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[1]->value(), u"a'b"_qs);
    // The init command quotes an unusual token as one shell word.
    QCOMPARE(fields[2]->value(), u"/opt/mexal-hosting/mexal.sh --init-token 'a'\\''b'"_qs);
    QVERIFY(fields[0]->value().startsWith(u"bash <(curl -s "_qs));

    // The mark lasts only 10 ms here, so it is checked straight after the click and then waited
    // away.
    QTest::mouseClick(fields[2]->box(), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), fields[2]->value());
    QVERIFY(fields[2]->copied());
    QTRY_VERIFY(!fields[2]->copied());
    // The token and the command holding it leave the clipboard after a while; the install
    // command holds nothing secret and stays.
    QCOMPARE(ClipboardSecretGuard::application()->pendingSecret(),
        std::optional<QString>(fields[2]->value()));
    QTest::mouseClick(fields[1]->box(), Qt::LeftButton);
    QCOMPARE(
        ClipboardSecretGuard::application()->pendingSecret(), std::optional<QString>(u"a'b"_qs));
    QVERIFY(ClipboardSecretGuard::application()->isTimerActive());
    QTest::mouseClick(fields[0]->box(), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), fields[0]->value());
    // Runs the clear at once instead of waiting for the timer. The clipboard now holds the install
    // command, so its text must stay.
    ClipboardSecretGuard::application()->clearIfPending();
    QCOMPARE(QApplication::clipboard()->text(), fields[0]->value());

    QTest::mouseClick(env.dialog->doneButton(), Qt::LeftButton);
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

void TestAddServerDialog::createAndEnterIgnoredWhileSubmitting()
{
    AddServerDialogEnv env;
    env.hosting.on(addPath).reply(200, json::Object { { "status", "ok" } }).held();
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(addPath, 1));
    QVERIFY(env.dialog->submitting());
    QVERIFY(!env.dialog->createButton()->isEnabled());
    QVERIFY(!env.dialog->cancelButton()->isEnabled());
    QVERIFY(!env.dialog->nameField()->isEnabled());
    // The button and field are disabled, so both ways in are forced: submit() is called directly
    // and returnPressed is emitted through the meta-object. The check for a running request
    // therefore has to sit in submit() itself; disabled controls alone would let a second create
    // through.
    runDetached(env.dialog->submit());
    QMetaObject::invokeMethod(env.dialog->nameField(), "returnPressed");
    env.hosting.fake.releaseHeld();
    QTRY_VERIFY(env.dialog->created());
    QCOMPARE(env.hosting.fake.count(addPath), 1);
    // The poll's first read, so that it does not reach the next test's service.
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
}

void TestAddServerDialog::lateTokenAfterTimeOutStillShows()
{
    AddServerDialogEnv env;
    FakeRoute& route = env.hosting.fake.on("POST", listPath);
    // One reply for each of the twenty tries. Only the fifth has a token, and held() applies to
    // the reply just queued.
    for (int i = 1; i <= 20; ++i) {
        route.reply(200, list({ hostRow(u"rig"_qs, i == 5 ? u"late"_qs : QString()) }));
        if (i == 5)
            route.held();
    }
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
    QVERIFY(env.dialog->polling());
    QVERIFY(env.dialog->pollTimerActive());
    QVERIFY(env.dialog->tokenAreaText().startsWith(u"Generating init token"_qs));
    // One read has already gone out after the create, so nineteen ticks, tick(1) to tick(19),
    // bring the total to twenty.
    for (int sent = 1; sent < 20; ++sent)
        QVERIFY(env.tick(sent));
    // Each try counts at its start, the held fifth one too.
    QCOMPARE(env.dialog->pollAttempts(), 20);
    // The limit goes by tries, not by answers: the dialog gives up although the fifth reply is
    // still outstanding.
    QTRY_VERIFY(env.dialog->pollTimedOut());
    QVERIFY(!env.dialog->polling());
    QVERIFY(!env.dialog->pollTimerActive());
    QVERIFY(!env.dialog->initToken());
    QVERIFY(env.dialog->retryButton()->isVisibleTo(env.dialog));

    // Giving up does not cancel the outstanding read. Its late token clears the timed-out state,
    // hides Retry and brings up the three copy fields.
    env.hosting.fake.releaseHeld();
    QTRY_VERIFY(env.dialog->initToken().has_value());
    QCOMPARE(*env.dialog->initToken(), u"late"_qs);
    QVERIFY(!env.dialog->pollTimedOut());
    QVERIFY(!env.dialog->retryButton()->isVisibleTo(env.dialog));
    QCOMPARE(env.dialog->copyFields().size(), 3);
}

void TestAddServerDialog::noTokenInTwentyTriesThenRetry()
{
    AddServerDialogEnv env;
    env.hosting.fake.on("POST", listPath).reply(200, list({ hostRow(u"rig"_qs, QString()) }));
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
    for (int sent = 1; sent < 20; ++sent)
        QVERIFY(env.tick(sent));
    QTRY_VERIFY(env.dialog->pollTimedOut());
    QVERIFY(!env.dialog->pollTimerActive());
    QCOMPARE(env.hosting.fake.count(listPath), 20);
    QVERIFY(env.dialog->tokenAreaText().startsWith(u"The init token is taking longer"_qs));

    env.hosting.fake.on("POST", listPath)
        .reply(200, list({ hostRow(u"rig"_qs, u"tok"_qs) }))
        .held();
    QTest::mouseClick(env.dialog->retryButton(), Qt::LeftButton);
    // The count starts again and the first try runs at once.
    QCOMPARE(env.dialog->pollAttempts(), 1);
    QVERIFY(env.dialog->polling());
    QVERIFY(!env.dialog->pollTimedOut());
    QVERIFY(env.dialog->pollTimerActive());
    // Retry resets the dialog's count but not the fake's: twenty earlier reads plus this one make
    // 21, against an attempt count of 1.
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 21));
    env.hosting.fake.releaseHeld();
    QTRY_COMPARE(env.dialog->initToken(), std::optional<QString>(u"tok"_qs));
}

void TestAddServerDialog::failedReadsCountAsTries()
{
    AddServerDialogEnv env;
    // Three tries, three results: a refusal from the service, a dropped connection, then a token.
    // The first two each use up a try and nothing more, so the poll goes on and no error reaches
    // the form.
    env.hosting.fake.on("POST", listPath)
        .reply(200, json::Object { { "status", "error" }, { "error", "no_servers" } })
        .drop()
        .reply(200, list({ hostRow(u"rig"_qs, u"tok"_qs) }));
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
    QVERIFY(env.tick(1));
    QTRY_COMPARE(env.dialog->pollAttempts(), 2);
    QVERIFY(env.dialog->errorText().isEmpty());
    QVERIFY(env.dialog->polling());
    QVERIFY(env.tick(2));
    QTRY_COMPARE(env.dialog->initToken(), std::optional<QString>(u"tok"_qs));
    QCOMPARE(env.dialog->pollAttempts(), 3);
}

void TestAddServerDialog::doneMidPollStopsIt()
{
    AddServerDialogEnv env;
    env.hosting.fake.on("POST", listPath)
        .reply(200, list({ hostRow(u"rig"_qs, u"tok"_qs) }))
        .held();
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
    QVERIFY(env.dialog->pollTimerActive());
    QTest::mouseClick(env.dialog->doneButton(), Qt::LeftButton);
    // The click may already have destroyed the dialog, so the pointer is tested first; if the
    // dialog is still there, its timer must have stopped.
    QVERIFY(!env.dialog || !env.dialog->pollTimerActive());
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
    QTRY_VERIFY(!env.dialog);
    // The reply comes after the dialog is gone. The short wait gives its handling time to run, so
    // that a further read would show in the count.
    env.hosting.fake.releaseHeld();
    QTest::qWait(50);
    QCOMPARE(env.hosting.fake.count(listPath), 1);
}

void TestAddServerDialog::closingMidRequestDropsTheAnswer()
{
    AddServerDialogEnv env;
    env.hosting.on(addPath).reply(200, json::Object { { "status", "ok" } }).held();
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(addPath, 1));
    // The page goes away with its dialog: no value, and the late success starts no poll.
    env.window.reset();
    QTRY_VERIFY(env.outcome->done);
    // No value, unlike the false of Cancel, because nobody answered the dialog.
    QCOMPARE(env.outcome->value, std::nullopt);
    QTRY_VERIFY(!env.dialog);
    env.hosting.fake.releaseHeld();
    QTest::qWait(50);
    QCOMPARE(env.hosting.fake.count(listPath), 0);
}

void TestAddServerDialog::cancelAnswersFalseAndDialogIgnoresEscAndScrim()
{
    AddServerDialogEnv env;
    auto* overlay = env.window->findChild<OverlayDialog*>();
    QVERIFY(overlay);
    QVERIFY(overlay->panel()->width() <= 420);
    // The name field takes the first focus.
    QApplication::setActiveWindow(env.window.get());
    QVERIFY(QTest::qWaitForWindowActive(env.window.get()));
    QTRY_VERIFY(env.dialog->nameField()->hasFocus());
    QTest::keyClick(overlay, Qt::Key_Escape);
    // The point (3, 3) is in the overlay's top-left corner, meant to miss the panel, which is at
    // most 420 wide in a window of 720.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    // Lets a queued close run first; without this, a dialog that did react might still look open.
    QTest::qWait(0);
    QVERIFY(!env.outcome->done);
    QTest::mouseClick(env.dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(false));
}

void TestAddServerDialog::lostReplyReadsTheList_data()
{
    // Says what the list read after the lost reply finds: "rig" with a token, "rig" without one,
    // only another server, or nothing because that read fails too.
    QTest::addColumn<QString>("listed"); // "token", "row", "none" or "unread"
    QTest::addColumn<QString>("said");
    // Listed: created for sure, under "Server created" with nothing left in doubt.
    QTest::newRow("created, token issued") << u"token"_qs << u"\"rig\" is in your list now."_qs;
    QTest::newRow("created, token to come") << u"row"_qs << u"\"rig\" is in your list now."_qs;
    // Absence from the list does not prove that the create failed, so the text keeps its "may" and
    // asks for a check.
    QTest::newRow("not listed") << u"none"_qs
                                << u"The server may have been added. It is not in your list, so "
                                   "check My Servers before creating it again."_qs;
    QTest::newRow("list unread") << u"unread"_qs
                                 << u"The server may have been added. The latest could not be "
                                    "read, so check before trying again."_qs;
}

// The create went once and its reply was lost: the dialog reads the list before "Create" works
// again, shows the server when it is listed, and the page reads its list however the dialog is
// left.
void TestAddServerDialog::lostReplyReadsTheList()
{
    QFETCH(QString, listed);
    QFETCH(QString, said);
    AddServerDialogEnv env;
    env.hosting.dropConnection(addPath);
    if (listed == u"unread")
        env.hosting.dropConnection(listPath);
    else
        env.hosting.on(listPath)
            .reply(200,
                listed == u"none"        ? list({ hostRow(u"other"_qs) })
                    : listed == u"token" ? list({ hostRow(u"rig"_qs, u"tok-9"_qs) })
                                         : list({ hostRow(u"rig"_qs) }))
            .held();
    env.create(u"rig"_qs);
    QVERIFY(env.hosting.fake.waitForRequests(addPath, 1));
    if (listed != u"unread") {
        QVERIFY(env.hosting.fake.waitForRequests(listPath, 1));
        // The interim text is the bare first sentence. The final texts for the unlisted cases
        // begin with it too, so only an exact comparison tells them apart.
        QTRY_COMPARE(env.dialog->errorText(), u"The server may have been added."_qs);
        QVERIFY(!env.dialog->createButton()->isEnabled());
        QVERIFY(!env.dialog->nameField()->isEnabled());
        QCOMPARE(env.hosting.fake.releaseHeld(), 1);
        // Later reads list "rig" without a token. In the "row" case this keeps the poll waiting.
        // In the "none" case another read would find the server, so created() staying false rests
        // on the first reply alone.
        env.hosting.on(listPath).reply(200, list({ hostRow(u"rig"_qs) }));
    }
    QTRY_VERIFY(!env.dialog->submitting());
    QCOMPARE(env.hosting.fake.count(addPath), 1);
    const bool created = listed == u"token" || listed == u"row";
    QCOMPARE(env.dialog->created(), created);
    if (created) {
        QCOMPARE(env.dialog->titleText(), u"Server created"_qs);
        bool shown = false;
        // Searches the visible labels instead of one known field: one must carry the text exactly,
        // and none may still speak in doubt, such as an interim error left on show.
        for (const QLabel* label : env.dialog->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(env.dialog))
                continue;
            shown = shown || label->text() == said;
            QVERIFY2(!label->text().contains(u"may have"_qs), qPrintable(label->text()));
        }
        QVERIFY(shown);
        QCOMPARE(env.dialog->initToken(),
            listed == u"token" ? std::optional(u"tok-9"_qs) : std::optional<QString>());
        QCOMPARE(env.dialog->polling(), listed == u"row");
        QTest::mouseClick(env.dialog->doneButton(), Qt::LeftButton);
    } else {
        QCOMPARE(env.dialog->errorText(), said);
        QVERIFY(env.dialog->createButton()->isEnabled());
        QTest::mouseClick(env.dialog->cancelButton(), Qt::LeftButton);
    }
    QTRY_VERIFY(env.outcome->done);
    // True even when left through Cancel, which gives false on a form that sent nothing: a server
    // may exist, so the caller has to read its list. The value therefore does not mean that a
    // create succeeded.
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

QTEST_MAIN(TestAddServerDialog)
#include "test_add_server_dialog.moc"
