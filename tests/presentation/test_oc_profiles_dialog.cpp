/*
 * Drives the overclocking profiles dialog and its editor by clicks against a fake service, then
 * compares what is shown, what was sent and what the dialog answers. OcProfilesDialogEnv prepares
 * the replies and a window, open() starts the dialog as a detached run, and its answer lands in
 * the shared DialogOutcome. That answer is true after a change, false when closed unchanged and
 * empty when tapped away unchanged. A reply has to be set before the click that asks for it; a
 * held one keeps the dialog in the middle of a request until releaseHeld(), so the states in
 * between can be checked.
 */
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/widgets/host/oc_profiles_dialog.h"
#include "support/dialog_outcome.h"
#include "support/hosting_env.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

const QString readPath = QStringLiteral("/webapi/get_server_oc_profiles");
const QString addPath = QStringLiteral("/webapi/add_oc_profile");
const QString removePath = QStringLiteral("/webapi/rm_oc_profile");
const QString enablePath = QStringLiteral("/webapi/enable_oc");

// Builds a profile whose GPUs are numbered from 0 and share the same settings, with the last two
// left unset. The values come back in the tests as text, such as "core 100  mem 500  pl 250W".
OcProfile profile(qint64 id, int gpus = 1)
{
    OcProfile p;
    p.id = id;
    p.mexalPrice = 15;
    p.usdPrice = 0.5;
    // Small enough that default number formatting would write 3e-05; the tests expect it as
    // 0.00003.
    p.btcPrice = 0.00003;
    for (int i = 0; i < gpus; ++i)
        p.gpus.append(OcGpuSetting { i, 100, 500, 250, std::nullopt, std::nullopt });
    return p;
}

// Gives the GPU limits as JSON text, one entry for each GPU, and "[]" for a count of 0. The editor
// shows the core and mem bounds halved, so the odd 2001 also checks that the half is cut to 1000.
QByteArray ranges(int count)
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ",";
        text += R"({"name":"RTX","core":[-400,2001],"mem":[-1000,3000],"power_limits":[100,300],)"
                R"("default_power_limit":0})";
    }
    return text + "]";
}

// The defaults describe a server that is ready to show its list. The active id -2 matches no
// profile made here, so no card is marked.
HostServerConfig ocServer(bool allowOc = true, bool xorg = true, qint64 active = -2)
{
    HostServerConfig s;
    // The detail reply in lostReplyRereadsWhatShows() repeats this id and name.
    s.id = 31;
    s.name = u"rig"_qs;
    s.oc.allowOc = allowOc;
    s.oc.xorgValid = xorg;
    s.oc.oc = active;
    s.detailLoaded = true;
    return s;
}

// Members are destroyed in reverse order, so the window goes, and the dialog inside it, while the
// repository in `hosting` still exists.
struct OcProfilesDialogEnv {
    HostingEnv hosting;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Shared because the detached run started in open() fills it in at a time the test does not
    // control.
    std::shared_ptr<DialogOutcome> outcome = std::make_shared<DialogOutcome>();
    // Turns null by itself when the dialog is deleted, which is why loaded() checks it before use.
    QPointer<OcProfilesDialog> dialog;

    // `gpus` is the number of GPUs the service reports limits for; it is independent of how many
    // GPUs a profile lists.
    explicit OcProfilesDialogEnv(QList<OcProfile> profiles = {}, int gpus = 2)
    {
        hosting.serveOcProfiles(profiles, ranges(gpus));
        window->resize(1000, 800);
        window->show();
    }
    void open(const HostServerConfig& host)
    {
        // Detached, because the run ends only when the dialog closes and the test has to click in
        // the meantime.
        runDetached(
            keepOutcome(showOcProfilesDialog(window.get(), host, hosting.repository), outcome));
        // Works only if the dialog is built before the run first suspends. Otherwise the pointer
        // would stay null and loaded() would time out.
        dialog = window->findChild<OcProfilesDialog*>();
    }
    // `reads` is the total since the env was made, not the number still to come. The request alone
    // is not enough: its reply still has to move the dialog out of "loading".
    bool loaded(int reads = 1)
    {
        return hosting.fake.waitForRequests(readPath, reads)
            && QTest::qWaitFor([this] { return dialog && dialog->bodyState() != u"loading"; });
    }
    // The confirmation over the dialog answers with its action button.
    bool confirm()
    {
        // Polled, since the box may not exist yet when the click returns. On a timeout the helper
        // returns false, so the caller's QVERIFY fails instead of a null box being clicked.
        MessageDialog* box = nullptr;
        if (!QTest::qWaitFor([&] {
                box = window->findChild<MessageDialog*>();
                return box != nullptr;
            }))
            return false;
        QTest::mouseClick(box->actionButton(), Qt::LeftButton);
        return true;
    }
    OcProfileEditor* editor() const { return window->findChild<OcProfileEditor*>(); }
    // Empty when no message shows, so a test can poll it until the expected text arrives.
    QString snack() const
    {
        SnackBarView* view = SnackBarHost::of(window.get())->current();
        return view ? view->text() : QString();
    }
};

// Takes the latest body sent to the path, so wait for the request before calling it.
json::Object sentBody(const HostingEnv& env, const QString& path)
{
    return json::parse(env.lastBody(path)).as_object();
}

} // namespace

class TestOcProfilesDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { UiTiming::setScale(0); }
    void bodyPrecedence_data();
    void bodyPrecedence();
    void failedReadOffersRetry();
    void countsAndLimit_data();
    void countsAndLimit();
    void activeProfileIsMarked();
    void deleteIsBusyThenReloadsAndCloseAnswersChanged();
    void failedDeleteKeepsTheList();
    void switchOnClosesWithTrue();
    void tapOutsideAnswersNothing();
    void editingSendsProfileIdAndDropsExtraGpus();
    void stockModeSendsZeroPricesAndEditStock();
    void refusalsKeepTheEditorOpen();
    void fieldFiltersActOnEachEdit();
    void errorsBelowTheFoldScrollIntoView();
    void lostReplyRereadsWhatShows_data();
    void lostReplyRereadsWhatShows();
};

// Rows in which more than one condition holds fix the order: error comes before disabled, disabled
// before initializing, and the list is left for when none applies.
void TestOcProfilesDialog::bodyPrecedence_data()
{
    QTest::addColumn<bool>("allowOc");
    QTest::addColumn<bool>("xorg");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("state");
    QTest::newRow("list") << true << true << false << u"list"_qs;
    QTest::newRow("X.Org not ready") << true << false << false << u"initializing"_qs;
    QTest::newRow("off wins over X.Org") << false << false << false << u"disabled"_qs;
    QTest::newRow("error wins over off") << false << false << true << u"error"_qs;
}

void TestOcProfilesDialog::bodyPrecedence()
{
    QFETCH(bool, allowOc);
    QFETCH(bool, xorg);
    QFETCH(bool, readFails);
    QFETCH(QString, state);
    OcProfilesDialogEnv env;
    // Takes the place of the list reply set by the env's constructor, and is held so that
    // "loading" can be seen before the outcome.
    FakeRoute& route = env.hosting.on(readPath);
    if (readFails)
        route.reply(200, json::Object { { "status", "error" }, { "error", "no_server" } }).held();
    else
        route.reply(200, json::Object { { "oc", json::Array {} } }).held();
    env.open(ocServer(allowOc, xorg));
    QVERIFY(env.hosting.fake.waitForRequests(readPath, 1));
    QCOMPARE(env.dialog->bodyState(), u"loading"_qs);
    env.hosting.fake.releaseHeld();
    QTRY_COMPARE(env.dialog->bodyState(), state);
    QCOMPARE(env.dialog->headerText(), u"rig"_qs);
}

void TestOcProfilesDialog::failedReadOffersRetry()
{
    OcProfilesDialogEnv env({ profile(5) });
    // Has to follow the constructor, which set a working reply for the same path, and come before
    // open(), which sends the read.
    env.hosting.dropConnection(readPath);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QCOMPARE(env.dialog->bodyState(), u"error"_qs);
    QCOMPARE(env.dialog->errorText(), u"Network error, please try again."_qs);
    // Makes the path answer again before the retry is clicked.
    env.hosting.serveOcProfiles({ profile(5) }, ranges(1));
    QTest::mouseClick(env.dialog->retryButton(), Qt::LeftButton);
    QTRY_COMPARE(env.dialog->bodyState(), u"list"_qs);
    QCOMPARE(env.dialog->profileCards().size(), 1);
}

void TestOcProfilesDialog::countsAndLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("none") << 0 << u"Add profile"_qs << true;
    QTest::newRow("nine") << 9 << u"Add profile"_qs << true;
    QTest::newRow("ten") << 10 << u"Profile limit reached"_qs << false;
    // A list already over the limit is still shown whole, with the count "11/10"; only adding is
    // blocked.
    QTest::newRow("eleven") << 11 << u"Profile limit reached"_qs << false;
}

void TestOcProfilesDialog::countsAndLimit()
{
    QFETCH(int, count);
    QFETCH(QString, label);
    QFETCH(bool, enabled);
    QList<OcProfile> profiles;
    for (int i = 0; i < count; ++i)
        profiles.append(profile(100 + i));
    OcProfilesDialogEnv env(profiles);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QCOMPARE(env.dialog->countText(), QString::number(count) + u"/10"_qs);
    QCOMPARE(env.dialog->profileCards().size(), count);
    QCOMPARE(env.dialog->addButton()->text(), label);
    QCOMPARE(env.dialog->addButton()->isEnabled(), enabled);
    // Stock settings take no place in the list, so their button works even at the limit.
    QVERIFY(env.dialog->stockButton()->isEnabled());
}

void TestOcProfilesDialog::activeProfileIsMarked()
{
    {
        OcProfilesDialogEnv env({ profile(7), profile(8, 2) });
        env.open(ocServer(true, true, 8));
        QVERIFY(env.loaded());
        const QList<OcProfileCard*> cards = env.dialog->profileCards();
        QVERIFY(!cards[0]->isActive());
        QVERIFY(cards[1]->isActive());
        QCOMPARE(cards[1]->priceText(), u"MEXAL 15  ·  USD $0.5  ·  BTC 0.00003"_qs);
        // The two unset settings of a GPU leave no trace in its text.
        QCOMPARE(cards[1]->gpuTexts(),
            (QStringList { u"GPU 0:  core 100  mem 500  pl 250W"_qs,
                u"GPU 1:  core 100  mem 500  pl 250W"_qs }));
    }
    OcProfilesDialogEnv env({ profile(7) });
    // The list has a profile, but the active id is none of those listed.
    env.open(ocServer(true, true, -2));
    QVERIFY(env.loaded());
    QVERIFY(!env.dialog->profileCards()[0]->isActive());
}

void TestOcProfilesDialog::deleteIsBusyThenReloadsAndCloseAnswersChanged()
{
    OcProfilesDialogEnv env({ profile(7), profile(8) });
    env.open(ocServer());
    QVERIFY(env.loaded());
    // Held, so that the busy state lasts until the checks below are done.
    env.hosting.fake.on("POST", removePath).reply(200, json::Object { { "status", "ok" } }).held();
    QTest::mouseClick(env.dialog->profileCards()[0]->deleteButton(), Qt::LeftButton);
    QVERIFY(env.confirm());
    QVERIFY(env.hosting.fake.waitForRequests(removePath, 1));
    QVERIFY(env.dialog->busy());
    // While the delete runs, the close button and the other card are locked too, not just the card
    // being deleted.
    for (QWidget* control : QList<QWidget*> { env.dialog->addButton(), env.dialog->stockButton(),
             env.dialog->closeButton(), env.dialog->profileCards()[1],
             env.dialog->profileCards()[1]->deleteButton() })
        QVERIFY(!control->isEnabled());
    // The listed profile is sent with its id.
    const json::Object removed = sentBody(env.hosting, removePath);
    const json::Object* sent = json::getObject(removed, "profile");
    QVERIFY(sent);
    QCOMPARE(json::getInt(*sent, "id"), std::optional<qint64>(7));
    // Set before the release: the reply to the delete triggers the second read, which must already
    // find the shorter list.
    env.hosting.serveOcProfiles({ profile(8) }, ranges(2));
    env.hosting.fake.releaseHeld();
    QVERIFY(env.hosting.fake.waitForRequests(readPath, 2));
    QTRY_COMPARE(env.dialog->profileCards().size(), 1);
    QVERIFY(!env.dialog->busy());
    QVERIFY(env.dialog->changed());
    QTest::mouseClick(env.dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

void TestOcProfilesDialog::failedDeleteKeepsTheList()
{
    OcProfilesDialogEnv env({ profile(7) });
    env.open(ocServer());
    QVERIFY(env.loaded());
    env.hosting.refuse(removePath, "database_error");
    QTest::mouseClick(env.dialog->profileCards()[0]->deleteButton(), Qt::LeftButton);
    QVERIFY(env.confirm());
    QTRY_COMPARE(env.snack(), u"Could not save, please try again."_qs);
    QVERIFY(!env.dialog->busy());
    QCOMPARE(env.dialog->profileCards().size(), 1);
    // A refused delete changed nothing, so the list is not read again. A lost reply, where the
    // result is unknown, does cause a new read.
    QCOMPARE(env.hosting.fake.count(readPath), 1);
    QTest::mouseClick(env.dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(env.outcome->done);
    // The close button answers false here, not empty as a tap outside does.
    QCOMPARE(env.outcome->value, std::optional<bool>(false));
}

void TestOcProfilesDialog::switchOnClosesWithTrue()
{
    OcProfilesDialogEnv env;
    env.open(ocServer(false));
    QVERIFY(env.loaded());
    QCOMPARE(env.dialog->bodyState(), u"disabled"_qs);
    // Refused first: the dialog must stay open with its button usable, so that the second try
    // below can succeed.
    env.hosting.refuse(enablePath, "no_servers");
    QTest::mouseClick(env.dialog->enableButton(), Qt::LeftButton);
    // The "&" of the action shows as written and makes no Alt shortcut.
    QTRY_VERIFY(env.window->findChild<MessageDialog*>());
    const QPushButton* action = env.window->findChild<MessageDialog*>()->actionButton();
    QCOMPARE(plainTextOf(action), u"Enable & reboot"_qs);
    QVERIFY(QKeySequence::mnemonic(action->text()).isEmpty());
    QVERIFY(env.confirm());
    QTRY_COMPARE(env.snack(), u"Server not found."_qs);
    QVERIFY(env.dialog->enableButton()->isEnabled());
    QVERIFY(!env.outcome->done);

    env.hosting.fake.on("POST", enablePath).reply(200, json::Object { { "status", "ok" } });
    QTest::mouseClick(env.dialog->enableButton(), Qt::LeftButton);
    QVERIFY(env.confirm());
    // Success closes the dialog without a click on its close button.
    QTRY_VERIFY(env.outcome->done);
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

void TestOcProfilesDialog::tapOutsideAnswersNothing()
{
    OcProfilesDialogEnv env;
    env.open(ocServer());
    QVERIFY(env.loaded());
    auto* overlay = env.window->findChild<OverlayDialog*>();
    QCOMPARE(overlay->panel()->width(), 560);
    // 82 % of the window's height of 800, which is 656.
    QCOMPARE(overlay->panel()->height(), int(800 * 0.82));
    // A point in the overlay's corner, clear of the panel.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(env.outcome->done);
    // Empty rather than false, so a caller can tell a tap outside from the close button.
    QCOMPARE(env.outcome->value, std::nullopt);
}

void TestOcProfilesDialog::editingSendsProfileIdAndDropsExtraGpus()
{
    // Six GPUs more than the editor takes: it makes 24 cards and sends 24 settings back, dropping
    // the rest.
    OcProfile edited = profile(7, 30);
    OcProfilesDialogEnv env({ edited }, 30);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QTest::mouseClick(env.dialog->profileCards()[0], Qt::LeftButton);
    QTRY_VERIFY(env.editor());
    OcProfileEditor* editor = env.editor();
    QCOMPARE(editor->titleText(), u"Edit profile #7"_qs);
    QCOMPARE(editor->gpuCards().size(), 24);
    // Core and mem bounds are halved, -400 to -200 and 2001 to 1000, while the power limits are
    // shown as they came.
    QCOMPARE(editor->gpuCards()[0]->hints().mid(0, 3),
        (QStringList { u"-200 … 1000"_qs, u"-500 … 1500"_qs, u"100 … 300"_qs }));
    QCOMPARE(editor->mexalField()->text(), u"15"_qs);
    QCOMPARE(editor->btcField()->text(), u"0.00003"_qs);
    // Exactly the upper bound of the hinted range, which must still be accepted.
    editor->gpuCards()[3]->fields()[0]->setText(u"1000"_qs);
    // A decimal comma has to be read like a point; the body is checked for 0.75 below.
    editor->usdField()->setText(u"0,75"_qs);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QVERIFY(env.hosting.fake.waitForRequests(addPath, 1));
    QTRY_VERIFY(!env.editor());
    const json::Object body = sentBody(env.hosting, addPath);
    QCOMPARE(json::getInt(body, "profile_id"), std::optional<qint64>(7));
    QVERIFY(!body.contains("edit_stock"));
    const json::Object* sent = json::getObject(body, "profile");
    // When saving, the id travels beside the profile as "profile_id". A delete sends it inside the
    // profile instead.
    QVERIFY(sent && !sent->contains("id"));
    const OcProfile saved = OcProfile::fromJson(*sent);
    QCOMPARE(saved.gpus.size(), 24);
    QCOMPARE(saved.gpus[3].core, 1000);
    QCOMPARE(saved.usdPrice, 0.75);
    // A save is followed by a second read, so the list shows what the service holds rather than
    // what was typed.
    QVERIFY(env.hosting.fake.waitForRequests(readPath, 2));
    QTRY_COMPARE(env.dialog->bodyState(), u"list"_qs);
    QVERIFY(env.dialog->changed());
}

void TestOcProfilesDialog::stockModeSendsZeroPricesAndEditStock()
{
    // No profiles at all: the editor builds its three cards from the GPUs the service reports.
    OcProfilesDialogEnv env({}, 3);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QTest::mouseClick(env.dialog->stockButton(), Qt::LeftButton);
    QTRY_VERIFY(env.editor());
    OcProfileEditor* editor = env.editor();
    QCOMPARE(editor->titleText(), u"Edit stock overclock"_qs);
    QCOMPARE(editor->saveButton()->text(), u"Save stock OC"_qs);
    // Asks whether the section itself is hidden within the editor, whatever the state of the
    // window around it.
    QVERIFY(!editor->priceSection()->isVisibleTo(editor));
    // Copying GPU 0 fills every form, whatever its range.
    editor->gpuCards()[0]->fields()[0]->setText(u"50"_qs);
    editor->gpuCards()[0]->fields()[2]->setText(u"200"_qs);
    QTest::mouseClick(editor->copyButton(), Qt::LeftButton);
    QCOMPARE(editor->gpuCards()[2]->fields()[0]->text(), u"50"_qs);
    // Checks the values held by the editor as well as the text in the fields, because a copy has
    // to reach both.
    QCOMPARE(editor->forms()[2].pl, u"200"_qs);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QVERIFY(env.hosting.fake.waitForRequests(addPath, 1));
    QTRY_VERIFY(!env.editor());
    const json::Object body = sentBody(env.hosting, addPath);
    QCOMPARE(json::getBool(body, "edit_stock"), std::optional<bool>(true));
    QVERIFY(!body.contains("profile_id"));
    const OcProfile saved = OcProfile::fromJson(*json::getObject(body, "profile"));
    // Prices are sent as zeros rather than left out, though the editor never showed their fields.
    QCOMPARE(saved.mexalPrice, 0.0);
    QCOMPARE(saved.usdPrice, 0.0);
    QCOMPARE(saved.btcPrice, 0.0);
    QCOMPARE(saved.gpus.size(), 3);
    QCOMPARE(saved.gpus[2].core, 50);
}

void TestOcProfilesDialog::refusalsKeepTheEditorOpen()
{
    OcProfilesDialogEnv env({}, 2);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QTest::mouseClick(env.dialog->addButton(), Qt::LeftButton);
    QTRY_VERIFY(env.editor());
    OcProfileEditor* editor = env.editor();
    QCOMPARE(editor->titleText(), u"New profile"_qs);
    // Empty power limit with bounds 100 and 300 counts as 0.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Both GPUs have an empty limit, but only the first failing one is named. An empty field
    // counts as 0, which is below 100.
    QCOMPARE(editor->errorText(), u"GPU 0: power limit must be 100…300W."_qs);
    for (OcGpuCard* card : editor->gpuCards())
        card->fields()[2]->setText(u"200"_qs);
    // With the limits in range the check moves on to the prices, which are still empty.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QCOMPARE(
        editor->errorText(), u"MEXAL, USD and BTC prices are all required (use 0 to disable)."_qs);
    // Neither refusal so far came from the service: the editor checked the input and sent nothing.
    QCOMPARE(env.hosting.fake.count(addPath), 0);

    editor->mexalField()->setText(u"1"_qs);
    editor->usdField()->setText(u"1"_qs);
    // A typed 0 is a valid price, unlike an empty field.
    editor->btcField()->setText(u"0"_qs);
    // The service can refuse on the limit even though the list shown here is empty, so the editor
    // must handle it after its own checks have passed.
    env.hosting.refuse(addPath, "maximum_10_profiles");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(editor->errorText(), u"You can keep at most 10 profiles."_qs);
    QVERIFY(!editor->saving());
    QVERIFY(editor->saveButton()->isEnabled());
    // What was typed survives the refusal, so the user can try again without filling in the form
    // anew.
    QCOMPARE(editor->mexalField()->text(), u"1"_qs);
    const json::Object body = sentBody(env.hosting, addPath);
    QVERIFY(!body.contains("profile_id") && !body.contains("edit_stock"));
    QVERIFY(!env.dialog->changed());
}

void TestOcProfilesDialog::fieldFiltersActOnEachEdit()
{
    OcProfilesDialogEnv env({}, 1);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QTest::mouseClick(env.dialog->addButton(), Qt::LeftButton);
    QTRY_VERIFY(env.editor());
    const QList<QLineEdit*> fields = env.editor()->gpuCards()[0]->fields();
    // Letters and the point are dropped as they are typed and the leading minus is kept, which
    // leaves -125.
    QTest::keyClicks(fields[0], u"a-1b2.5"_qs);
    QCOMPARE(fields[0]->text(), u"-125"_qs);
    // A paste keeps what fits instead of being refused whole.
    QApplication::clipboard()->setText(u"-250 W"_qs);
    QTest::keySequence(fields[2], QKeySequence::Paste);
    // The power limit takes no minus, so the sign goes along with the space and the letter.
    QCOMPARE(fields[2]->text(), u"250"_qs);
    QCOMPARE(env.editor()->forms()[0].pl, u"250"_qs);
}

void TestOcProfilesDialog::errorsBelowTheFoldScrollIntoView()
{
    // Four GPU cards at a window 800 high put the message under the fold.
    OcProfilesDialogEnv env({}, 4);
    env.window->resize(1280, 800);
    env.open(ocServer());
    QVERIFY(env.loaded());
    QTest::mouseClick(env.dialog->addButton(), Qt::LeftButton);
    QTRY_VERIFY(env.editor());
    OcProfileEditor* editor = env.editor();
    QLabel* error = editor->errorLabel();
    QScrollArea* area = nullptr;
    // Climbs from the label to the nearest scroll area around it and stops there; at the top
    // without one, `area` stays null and the check below fails.
    for (QWidget* up = error->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    QVERIFY(area);
    // The range is known only after layout. Without this wait the value of 0 below would prove
    // nothing.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    // isVisible() is also true for a widget scrolled out of sight, so the label's rectangle is
    // mapped into the viewport and must lie wholly inside it.
    const auto inView = [&] {
        const QRect shown(error->mapTo(area->viewport(), QPoint(0, 0)), error->size());
        return error->isVisible() && area->viewport()->rect().contains(shown);
    };
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QCOMPARE(editor->errorText(), u"GPU 0: power limit must be 100…300W."_qs);
    QTRY_VERIFY(inView());
    QVERIFY(area->verticalScrollBar()->value() > 0);
}

void TestOcProfilesDialog::lostReplyRereadsWhatShows_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("snack");
    QTest::newRow("delete") << u"delete"_qs << removePath
                            << u"The profile may have been deleted. The profiles below are the "
                               "service's latest."_qs;
    QTest::newRow("save") << u"save"_qs << addPath
                          << u"The profile may have been saved. The profiles below are the "
                             "service's latest."_qs;
    QTest::newRow("switch on")
        << u"switch on"_qs << enablePath
        << u"Overclocking may have been switched on, and the server may be rebooting. What is "
           "shown below is the service's latest."_qs;
}

// The service acted and the reply was lost: the write went once, and the dialog shows what the
// service now holds (the list, and for the switch the server's state first), reading it behind
// the spinner before anything can be pressed again, then says what may have happened. Closed
// any way, it tells the card to read again.
void TestOcProfilesDialog::lostReplyRereadsWhatShows()
{
    QFETCH(QString, write);
    QFETCH(QString, path);
    QFETCH(QString, snack);
    // Switching on differs from the other writes: it starts from a server with overclocking off
    // and reads the server's detail before the list.
    const bool switching = write == u"switch on";
    OcProfilesDialogEnv env({ profile(7), profile(8) });
    env.open(ocServer(!switching));
    QVERIFY(env.loaded());
    env.hosting.dropConnection(path);
    // What the service holds once it acted, read back behind the spinner.
    QList<OcProfile> after { profile(7), profile(8) };
    // The lists differ by write: delete leaves 8, save gives 7, 8 and 100, and switching on keeps
    // 7 and 8.
    if (write == u"delete")
        after.removeFirst();
    if (write == u"save")
        after.append(profile(100));
    json::Array listed;
    for (const OcProfile& kept : after)
        listed.push_back(kept.toJson());
    // Replaces the reply to the first read, so the new list can only come from a read made after
    // the write. The reference is kept so that the reply can be held below.
    FakeRoute& reread = env.hosting.on(readPath).reply(
        200, json::Object { { "oc", listed }, { "oc_gpus", json::parse(ranges(2)) } });
    const QString detailPath = u"/webapi/get_my_server"_qs;
    // Holds just the first request of the reread: the server's detail when switching, the list
    // otherwise. That is why releaseHeld() returns 1 later. The detail reports overclocking as on,
    // which lets the dialog leave "disabled".
    if (switching)
        env.hosting
            .serveDetail(json::Object {
                { "id", 31 }, { "name", "rig" }, { "allow_oc", true }, { "xorg_valid", true } })
            .held();
    else
        reread.held();
    if (write == u"delete") {
        QTest::mouseClick(env.dialog->profileCards()[0]->deleteButton(), Qt::LeftButton);
        QVERIFY(env.confirm());
    } else if (write == u"save") {
        QTest::mouseClick(env.dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(env.editor());
        // Limits and prices must pass the editor's own checks, or nothing would be sent and there
        // would be no reply to lose.
        for (OcGpuCard* card : env.editor()->gpuCards())
            card->fields()[2]->setText(u"200"_qs);
        for (QLineEdit* price :
            { env.editor()->mexalField(), env.editor()->usdField(), env.editor()->btcField() })
            price->setText(u"1"_qs);
        QTest::mouseClick(env.editor()->saveButton(), Qt::LeftButton);
    } else {
        QTest::mouseClick(env.dialog->enableButton(), Qt::LeftButton);
        QVERIFY(env.confirm());
    }
    QVERIFY(env.hosting.fake.waitForRequests(path, 1));
    // Reading back behind the spinner: no card, no button of the list can be pressed.
    QVERIFY(env.hosting.fake.waitForRequests(switching ? detailPath : readPath, switching ? 1 : 2));
    QTRY_COMPARE(env.dialog->bodyState(), u"loading"_qs);
    // The editor closes although the save was not confirmed; left open, it would invite sending
    // the same profile twice.
    QTRY_VERIFY(!env.editor());
    QCOMPARE(env.hosting.fake.releaseHeld(), 1);
    // When switching, the list is read only after the held detail arrives. In the other cases this
    // second read has already been counted.
    QVERIFY(env.hosting.fake.waitForRequests(readPath, 2));
    QTRY_COMPARE(env.dialog->bodyState(), u"list"_qs);
    QTRY_COMPARE(env.snack(), snack);
    QCOMPARE(SnackBarHost::of(env.window.get())->current()->message().kind, SnackBarKind::Warning);
    QCOMPARE(env.dialog->profileCards().size(), after.size());
    // The write is not repeated by itself, since the first may have taken effect.
    QCOMPARE(env.hosting.fake.count(path), 1);
    QVERIFY(env.dialog->changed());
    auto* overlay = env.window->findChild<OverlayDialog*>();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(env.outcome->done);
    // The same tap outside answers empty when nothing changed; a possible change makes it true.
    QCOMPARE(env.outcome->value, std::optional<bool>(true));
}

QTEST_MAIN(TestOcProfilesDialog)
#include "test_oc_profiles_dialog.moc"
