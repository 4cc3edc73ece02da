#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/host/add_server_dialog.h"
#include "presentation/widgets/host/autoprice_dialog.h"
#include "presentation/widgets/host/mfp_lock_dialog.h"
#include "presentation/widgets/host/oc_profiles_dialog.h"
#include "presentation/widgets/host/server_actions_sheet.h"
#include "presentation/widgets/host/server_extras_sheet.h"
#include "support/hosting_env.h"
#include "support/json_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

const QString listPath = QStringLiteral("/webapi/myservers");
const QString detailPath = QStringLiteral("/webapi/get_my_server");
const QString visibilityPath = QStringLiteral("/webapi/change_servers/rs_availability");
const QString renamePath = QStringLiteral("/webapi/rename_server");
const QString removePath = QStringLiteral("/webapi/rm_my_server");
const QString lockPath = QStringLiteral("/webapi/lock_balance");

// Every coin switched on, so that each part of every sheet shows.
const char* const rigRow
    = "{'id':7,'name':'rig','public_name':'Rig One','visibility':'public','initialized':true,"
      "'online':true,'allowed_currencies':['MEXAL-Blockchain','bitcoin','USD-Blockchain'],"
      "'pricing':{'MEXAL-Blockchain':120,'bitcoin':0.0003,'USD-Blockchain':18},"
      "'min_spot_pricing':{'MEXAL-Blockchain':80,'bitcoin':0.0002,'USD-Blockchain':12}}";
const char* const rigDetail
    = "{'id':7,'name':'rig','public_name':'Rig One','visibility':'public','initialized':true,"
      "'online':true,'allowed_currencies':['MEXAL-Blockchain','bitcoin','USD-Blockchain'],"
      "'allow_oc':true,'xorg_valid':true}";
// Hidden and not rented, so it may be removed.
const char* const hiddenRow = "{'id':7,'name':'rig','public_name':'Rig One','visibility':'hidden',"
                              "'initialized':true,'online':true,'rented':false}";

// Counts windows of their own that open while it watches: a sheet or dialog must open inside
// the page's window, and a stray one takes the keyboard away from it.
class StrayWindows : public QObject {
public:
    explicit StrayWindows(QWidget* main)
        : _main(main)
    {
        qApp->installEventFilter(this);
    }
    ~StrayWindows() override { qApp->removeEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget != _main)
                seen.append(QString::fromLatin1(widget->metaObject()->className()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* _main;
};

// The page in a window of its own over the fake service.
struct PageEnv {
    HostingEnv hosting;
    QMainWindow window;
    ServerManagementScreen* page = nullptr;

    explicit PageEnv(const json::Array& servers = rows({ rigRow }))
    {
        hosting.serveServers(servers);
        hosting.serveDetail(jsObject(rigDetail));
    }
    void open()
    {
        page = new ServerManagementScreen(hosting.repository);
        window.setCentralWidget(page);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(!page->controller()->loading());
    }
    server_page::ServerConfigCard* card(int index = 0) const { return page->cards().value(index); }

    // A press and release through the window, as the pointer would deliver them.
    void tap(QWidget* target)
    {
        QVERIFY(target);
        const QPoint at = target->mapTo(&window, target->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    }
    void tapChip(const QString& label)
    {
        QTRY_VERIFY(card() && card()->chip(label));
        tap(card()->chip(label));
    }
    void key(Qt::Key key) { QTest::keyClick(window.windowHandle(), key); }

    QList<ModalSurface*> modals() const
    {
        QList<ModalSurface*> open;
        for (QWidget* entry : OverlayLayer::of(const_cast<QMainWindow*>(&window))->entries()) {
            if (auto* modal = qobject_cast<ModalSurface*>(entry); modal && !modal->isClosing())
                open.append(modal);
        }
        return open;
    }
    QString topContent() const
    {
        const QList<ModalSurface*> open = modals();
        return open.isEmpty()
            ? QString()
            : QString::fromLatin1(open.last()->content()->metaObject()->className());
    }
    template <typename T> T* top() const
    {
        const QList<ModalSurface*> open = modals();
        return open.isEmpty() ? nullptr : qobject_cast<T*>(open.last()->content());
    }
    bool cardShows(const QString& text) const
    {
        if (!card())
            return false;
        for (QLabel* label : card()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(card()) && label->text() == text)
                return true;
        }
        return false;
    }
    QString snack() const
    {
        SnackBarView* view = SnackBarHost::of(const_cast<QMainWindow*>(&window))->current();
        return view ? view->text() : QString();
    }
    std::optional<SnackBarKind> snackKind() const
    {
        SnackBarView* view = SnackBarHost::of(const_cast<QMainWindow*>(&window))->current();
        return view ? std::optional(view->message().kind) : std::nullopt;
    }
    // The card's actions sheet, open.
    ServerActionsSheet* openActions()
    {
        tapChip(u"Actions"_qs);
        if (!QTest::qWaitFor([this] { return top<ServerActionsSheet>() != nullptr; }))
            return nullptr;
        return top<ServerActionsSheet>();
    }
    json::Object sent(const QString& path) const
    {
        return json::parse(hosting.lastBody(path)).as_object();
    }
};

} // namespace

class TestServerManagementScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { UiTiming::setScale(0); }
    void loadShowsACardPerServer();
    void eachChipOpensItsSheet_data();
    void eachChipOpensItsSheet();
    void visibilityChangeOutcome_data();
    void visibilityChangeOutcome();
    void renameRereadsTheList();
    void refusedRenameKeepsTheFieldWorking();
    void removeThroughTheSheet_data();
    void removeThroughTheSheet();
    void lockThroughTheDialog_data();
    void lockThroughTheDialog();
    void lostReplyInASheet_data();
    void lostReplyInASheet();
    void lostAddShowsTheServerWithoutRefresh();
    void failedLoadShowsTheErrorAndRetries();
    void unreadableRowsAreOwnedUpTo_data();
    void unreadableRowsAreOwnedUpTo();
    void hiddenCharactersLeaveNamesAndCommands();
};

void TestServerManagementScreen::loadShowsACardPerServer()
{
    PageEnv env(rows({ rigRow,
        "{'id':8,'name':'fresh','visibility':'hidden','init_token':'init-abc','initialized':"
        "false}" }));
    env.open();
    QCOMPARE(env.page->shownState(), u"list"_qs);
    QCOMPARE(env.page->cards().size(), 2);
    // A card whose detail is not held shows no status; a server with an init token is not set up.
    QCOMPARE(env.card(0)->statusText(), QString());
    QCOMPARE(env.card(1)->statusText(), u"Not set up"_qs);
    QVERIFY(env.card(0)->chip(u"Overclock"_qs));
    QVERIFY(env.card(1)->chip(u"Actions"_qs));
    QVERIFY(!env.card(1)->chip(u"Pricing"_qs));
    QCOMPARE(env.hosting.fake.count(detailPath), 0);
}

void TestServerManagementScreen::eachChipOpensItsSheet_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("readsDetail");
    QTest::newRow("visibility") << u"Visibility"_qs << u"server_page::VisibilitySheet"_qs << false;
    QTest::newRow("pricing") << u"Pricing"_qs << u"server_page::PricingSheet"_qs << false;
    QTest::newRow("rental length") << u"Max rental"_qs << u"server_page::MrlSheet"_qs << true;
    QTest::newRow("background job")
        << u"Background job"_qs << u"server_page::BackgroundJobSheet"_qs << true;
    QTest::newRow("auto-pricing") << u"Auto-pricing"_qs << u"AutoPriceSheet"_qs << true;
    QTest::newRow("overclock") << u"Overclock"_qs << u"OcProfilesDialog"_qs << true;
    QTest::newRow("balance lock") << u"MFP lock"_qs << u"MfpLockSheet"_qs << true;
    QTest::newRow("extras") << u"Network & VPN"_qs << u"ServerExtrasSheet"_qs << true;
    QTest::newRow("actions") << u"Actions"_qs << u"ServerActionsSheet"_qs << true;
    QTest::newRow("add server") << u"Add server"_qs << u"AddServerDialog"_qs << false;
}

// Opens the chip's sheet inside the window (no window of its own, the keyboard stays), closes it
// with Esc, and the next tap opens it again; from the overclock dialog the profile editor stacks
// above it and Esc walks back down the stack.
void TestServerManagementScreen::eachChipOpensItsSheet()
{
    QFETCH(QString, chip);
    QFETCH(QString, content);
    QFETCH(bool, readsDetail);
    PageEnv env;
    env.hosting.serveOcProfiles({},
        R"([{"name":"RTX","core":[-100,150],"mem":[-500,1000],)"
        R"("power_limits":[100,450],"default_power_limit":0}])");
    env.open();
    StrayWindows stray(&env.window);
    for (int round = 0; round < 2; ++round) {
        if (chip == u"Add server")
            env.tap(env.page->addServerButton());
        else
            env.tapChip(chip);
        QTRY_COMPARE(env.topContent(), content);
        QCOMPARE(env.modals().size(), 1);
        QCOMPARE(env.hosting.fake.count(detailPath), readsDetail ? 1 : 0);
        if (content == u"OcProfilesDialog") {
            auto* dialog = env.top<OcProfilesDialog>();
            QTRY_COMPARE(dialog->bodyState(), u"list"_qs);
            env.tap(dialog->addButton());
            QTRY_COMPARE(env.topContent(), u"OcProfileEditor"_qs);
            env.key(Qt::Key_Escape);
            QTRY_COMPARE(env.modals().size(), 1);
        }
        QCOMPARE(stray.seen, QStringList());
        QCOMPARE(QApplication::activeWindow(), &env.window);
        // Adding a server runs a poll that Esc must not cut short; it leaves by its button.
        if (auto* adding = env.top<AddServerDialog>())
            env.tap(adding->cancelButton());
        else
            env.key(Qt::Key_Escape);
        QTRY_VERIFY(env.modals().isEmpty());
        QTRY_VERIFY(OverlayLayer::of(&env.window)->entries().isEmpty());
    }
    // A dismissed sheet changes nothing.
    QCOMPARE(env.hosting.fake.count(listPath), 1);
}

void TestServerManagementScreen::visibilityChangeOutcome_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("snack");
    QTest::addColumn<QString>("badge");
    QTest::newRow("applied") << u"ok"_qs << u"Visibility updated"_qs << u"Hidden"_qs;
    QTest::newRow("refused") << u"refuse"_qs << u"Invalid availability value."_qs << u"Public"_qs;
    // The service acted, its reply was lost: the card shows what the list now says.
    QTest::newRow("reply lost")
        << u"drop"_qs
        << u"The visibility change may have gone through. Your servers below are the service's "
           "latest."_qs
        << u"Hidden"_qs;
}

// The change runs behind the progress dialog and ends in a snack; the card shows the service's
// new state once the change went through or may have, read back before the dialog lets go.
void TestServerManagementScreen::visibilityChangeOutcome()
{
    QFETCH(QString, how);
    QFETCH(QString, snack);
    QFETCH(QString, badge);
    PageEnv env;
    env.open();
    if (how == u"refuse")
        env.hosting.refuse(visibilityPath, "invalid_availability_value");
    if (how == u"drop")
        env.hosting.dropConnection(visibilityPath);
    const int listReads = env.hosting.fake.count(listPath);
    if (how != u"refuse")
        env.hosting.serveServers(
            rows({ "{'id':7,'name':'rig','public_name':'Rig One',"
                   "'visibility':'hidden','initialized':true,'online':true}" }));
    env.tapChip(u"Visibility"_qs);
    auto* sheet = env.top<server_page::VisibilitySheet>();
    QVERIFY(sheet);
    sheet->select(ServerVisibility::hidden);
    env.tap(sheet->actionButton());
    QTRY_COMPARE(env.snack(), snack);
    QTRY_VERIFY(env.modals().isEmpty());
    QCOMPARE(env.hosting.fake.count(visibilityPath), 1);
    QTRY_VERIFY(env.cardShows(badge));
    if (how == u"drop") {
        // Read back before the progress dialog let go, the snack said so.
        QCOMPARE(env.hosting.fake.count(listPath), listReads + 1);
    }
}

// A rename answers "changed": the card reads its row and detail again and shows the new name.
void TestServerManagementScreen::renameRereadsTheList()
{
    PageEnv env;
    env.open();
    env.tapChip(u"Actions"_qs);
    QTRY_VERIFY(env.top<ServerActionsSheet>());
    auto* sheet = env.top<ServerActionsSheet>();
    const int listReads = env.hosting.fake.count(listPath);
    env.hosting.serveServers(
        rows({ "{'id':7,'name':'rig2','public_name':'Rig Two','visibility':'public',"
               "'initialized':true,'online':true}" }));
    sheet->nameField()->setText(u"rig2"_qs);
    env.tap(sheet->saveNameButton());
    QTRY_VERIFY(env.modals().isEmpty());
    QTRY_COMPARE(env.hosting.fake.count(renamePath), 1);
    QTRY_VERIFY(env.hosting.fake.count(listPath) > listReads);
    QTRY_COMPARE(env.card()->controller()->server().publicName.value_or(QString()), u"Rig Two"_qs);
}

// After a refusal the sheet stays with the reason, and the field the name was read from keeps
// working: typing goes on from the typed name and the next save sends it.
void TestServerManagementScreen::refusedRenameKeepsTheFieldWorking()
{
    PageEnv env;
    env.open();
    env.hosting.refuse(renamePath, "rename_failed");
    QPointer<ServerActionsSheet> sheet = env.openActions();
    QVERIFY(sheet);
    QLineEdit* field = sheet->nameField();
    field->clear();
    QTest::keyClicks(field, u"rig2"_qs);
    env.tap(sheet->saveNameButton());
    QTRY_COMPARE(sheet->errorText(), u"Rename failed"_qs);
    QVERIFY(!sheet->busy());
    QCOMPARE(json::getString(env.sent(renamePath), "new_name"), std::optional<QString>(u"rig2"_qs));
    QCOMPARE(env.topContent(), u"ServerActionsSheet"_qs);

    QTest::keyClicks(field, u"b"_qs);
    QCOMPARE(field->text(), u"rig2b"_qs);
    env.hosting.on(renamePath).reply(200, json::Object { { "status", "ok" } });
    env.tap(sheet->saveNameButton());
    QTRY_VERIFY(env.modals().isEmpty());
    QCOMPARE(env.hosting.fake.count(renamePath), 2);
    QCOMPARE(
        json::getString(env.sent(renamePath), "new_name"), std::optional<QString>(u"rig2b"_qs));
}

void TestServerManagementScreen::removeThroughTheSheet_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("removed") << true;
    QTest::newRow("refused") << false;
}

// Remove asks first, then sends the machine's name once. Accepted, the sheet closes and the card
// goes with its controller; refused, the sheet stays with the reason and the card stays until the
// page goes.
void TestServerManagementScreen::removeThroughTheSheet()
{
    QFETCH(bool, accepted);
    PageEnv env(rows({ hiddenRow }));
    env.hosting.serveDetail(jsObject(hiddenRow));
    env.open();
    QPointer<ServerCardController> controller = env.card()->controller();
    if (accepted)
        env.hosting.serveServers({});
    else
        env.hosting.refuse(removePath, "server_not_ready_to_be_removed");
    QPointer<ServerActionsSheet> sheet = env.openActions();
    QVERIFY(sheet);
    QTRY_VERIFY(sheet->removeButton()->isEnabled());
    env.tap(sheet->removeButton());
    QTRY_VERIFY(env.top<MessageDialog>());
    env.tap(env.top<MessageDialog>()->actionButton());
    QTRY_COMPARE(env.hosting.fake.count(removePath), 1);
    QCOMPARE(json::getString(env.sent(removePath), "name"), std::optional<QString>(u"rig"_qs));
    if (accepted) {
        QTRY_VERIFY(env.modals().isEmpty());
        QTRY_VERIFY(env.page->cards().isEmpty());
        QTRY_VERIFY(!controller);
        QCOMPARE(env.hosting.fake.count(removePath), 1);
        return;
    }
    QTRY_COMPARE(sheet->errorText(), u"Server must be hidden and not rented"_qs);
    QVERIFY(!sheet->busy());
    QCOMPARE(env.topContent(), u"ServerActionsSheet"_qs);
    env.key(Qt::Key_Escape);
    QTRY_VERIFY(env.modals().isEmpty());
    QCOMPARE(env.page->cards().size(), 1);
    QVERIFY(controller);
    delete env.page;
    QVERIFY(!controller);
}

void TestServerManagementScreen::lockThroughTheDialog_data()
{
    QTest::addColumn<bool>("replyLost");
    QTest::newRow("answered") << false;
    QTest::newRow("reply lost") << true;
}

// One "Lock" press moves the amount once, even when the service acted and its reply was lost: the
// service adds every arrival to the machine's lock. Answered, the card reads the total back; lost,
// the sheet says the lock may have gone through and, before "Lock" works again, shows the total
// read back from the service, as the sheet does when opened again.
void TestServerManagementScreen::lockThroughTheDialog()
{
    QFETCH(bool, replyLost);
    PageEnv env;
    const auto detailWithLock = [](qint64 locked) {
        json::Object detail = jsObject(rigDetail);
        detail["lock_balance_first"] = locked;
        detail["mfp_section_first"] = 20000;
        return detail;
    };
    env.hosting.serveDetail(detailWithLock(7500));
    FakeService& fake = env.hosting.fake;
    QObject::connect(&fake, &FakeService::requestReceived, &fake, [&] {
        if (fake.requests().last().path != lockPath)
            return;
        // Read back while the test looks at the sheet.
        FakeRoute& detail
            = env.hosting.serveDetail(detailWithLock(7500 + 5 * fake.count(lockPath)));
        if (replyLost)
            detail.held();
    });
    env.open();
    if (replyLost)
        env.hosting.dropConnection(lockPath);
    env.tapChip(u"MFP lock"_qs);
    QTRY_VERIFY(env.top<MfpLockSheet>());
    QPointer<MfpLockSheet> sheet = env.top<MfpLockSheet>();
    QTRY_VERIFY(sheet->stateRows().contains(u"Total locked: 7,500 MEXAL"_qs));
    QTest::keyClicks(sheet->amountField(), u"5"_qs);
    env.tap(sheet->lockButton());
    QVERIFY(env.hosting.fake.waitForRequests(lockPath, 1));
    const json::Object body = env.sent(lockPath);
    QCOMPARE(json::getInt(body, "rigId"), std::optional<qint64>(7));
    QCOMPARE(json::getInt(body, "amount"), std::optional<qint64>(5));
    if (replyLost) {
        // The transport gave up without sending it again; the detail is being read back.
        QVERIFY(env.hosting.fake.waitForRequests(detailPath, 2));
        QTRY_COMPARE(sheet->errorText(), u"The lock may have gone through."_qs);
        QVERIFY(!sheet->lockButton()->isEnabled());
        env.tap(sheet->lockButton());
        QCOMPARE(env.hosting.fake.releaseHeld(), 1);
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(sheet->errorText(),
            u"The lock may have gone through. The figures below are the service's latest."_qs);
        QCOMPARE(sheet->stateRows().value(0), u"Total locked: 7,505 MEXAL"_qs);
        QCOMPARE(env.hosting.fake.count(lockPath), 1);
        QCOMPARE(env.topContent(), u"MfpLockSheet"_qs);
        // Opened again, the sheet shows the same figures.
        env.hosting.serveDetail(detailWithLock(7505));
        env.key(Qt::Key_Escape);
        QTRY_VERIFY(env.modals().isEmpty());
        env.tapChip(u"MFP lock"_qs);
        QTRY_VERIFY(env.top<MfpLockSheet>());
        QTRY_COMPARE(
            env.top<MfpLockSheet>()->stateRows().value(0), u"Total locked: 7,505 MEXAL"_qs);
        QCOMPARE(env.hosting.fake.count(lockPath), 1);
        return;
    }
    // Done, the card reads its detail again: what the dialog shows when opened next.
    QTRY_VERIFY(env.modals().isEmpty());
    QTRY_COMPARE(env.card()->controller()->server().mfpLock.lockBalanceFirst, 7505);
    QCOMPARE(env.hosting.fake.count(lockPath), 1);
}

void TestServerManagementScreen::lostReplyInASheet_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("reread");
    const QString card = u" Your servers below are the service's latest."_qs;
    const QString sheet = u" What is shown below is the service's latest."_qs;
    QTest::newRow("auto-pricing")
        << u"auto-pricing"_qs << u"/webapi/configure_auto_pricing"_qs
        << u"The automated pricing change may have gone through. The settings below are the "
           "service's latest."_qs
        << detailPath;
    QTest::newRow("vpn") << u"vpn"_qs << u"/webapi/server_update_vpn_status"_qs
                         << QString(u"The VPN change may have gone through."_qs + sheet)
                         << detailPath;
    QTest::newRow("benchmark") << u"benchmark"_qs << u"/webapi/benchmark_internet_speed"_qs
                               << QString(u"The speed benchmark may have been queued."_qs + sheet)
                               << detailPath;
    QTest::newRow("rename") << u"rename"_qs << renamePath
                            << QString(u"The new name may have been saved."_qs + card) << listPath;
    QTest::newRow("reboot") << u"reboot"_qs << u"/webapi/reboot_machine"_qs
                            << QString(u"The reboot may have gone through."_qs + card) << listPath;
    QTest::newRow("remove") << u"remove"_qs << removePath
                            << QString(u"The server may have been removed."_qs + card) << listPath;
}

// The service read the change and the reply was lost: the change went once, the page reads back
// what it shows before anything can be pressed again, and says the change may have happened.
// The sheets that stay open show the detail read back; the actions sheet closes and the card
// reads its row and detail under the progress dialog (a removed server's card goes).
void TestServerManagementScreen::lostReplyInASheet()
{
    QFETCH(QString, write);
    QFETCH(QString, path);
    QFETCH(QString, said);
    QFETCH(QString, reread);
    const bool removing = write == u"remove";
    PageEnv env(rows({ removing ? hiddenRow : rigRow }));
    if (removing)
        env.hosting.serveDetail(jsObject(hiddenRow));
    env.open();
    env.hosting.dropConnection(path);
    if (removing)
        env.hosting.serveServers({});
    FakeService& fake = env.hosting.fake;
    int before = 0;
    if (write == u"auto-pricing") {
        env.tapChip(u"Auto-pricing"_qs);
        QTRY_VERIFY(env.top<AutoPriceSheet>());
        auto* sheet = env.top<AutoPriceSheet>();
        before = fake.count(reread);
        // Switched on here; the service still has it off.
        env.tap(sheet->enabledSwitch());
        QVERIFY(sheet->enabledSwitch()->isChecked());
        env.tap(sheet->saveButton());
        QTRY_COMPARE(sheet->errorText(), said);
        QVERIFY(!sheet->enabledSwitch()->isChecked());
        QVERIFY(sheet->saveButton()->isEnabled());
    } else if (write == u"vpn" || write == u"benchmark") {
        env.tapChip(u"Network & VPN"_qs);
        QTRY_VERIFY(env.top<ServerExtrasSheet>());
        auto* sheet = env.top<ServerExtrasSheet>();
        before = fake.count(reread);
        if (write == u"vpn")
            runDetached(sheet->toggleVpn(true));
        else
            env.tap(sheet->benchmarkButton());
        QTRY_COMPARE(env.snack(), said);
        QCOMPARE(env.snackKind(), std::optional(SnackBarKind::Warning));
        // What the service holds: no VPN, no benchmark queued.
        QVERIFY(!sheet->vpnEnabled());
        QVERIFY(sheet->benchmarkButton()->isEnabled());
    } else {
        QPointer<ServerActionsSheet> sheet = env.openActions();
        QVERIFY(sheet);
        before = fake.count(reread);
        if (write == u"rename") {
            sheet->nameField()->setText(u"rig2"_qs);
            env.tap(sheet->saveNameButton());
        } else {
            QTRY_VERIFY((removing ? sheet->removeButton() : sheet->rebootButton())->isEnabled());
            env.tap(removing ? sheet->removeButton() : sheet->rebootButton());
            QTRY_VERIFY(env.top<MessageDialog>());
            env.tap(env.top<MessageDialog>()->actionButton());
        }
        QTRY_COMPARE(env.snack(), said);
        QCOMPARE(env.snackKind(), std::optional(SnackBarKind::Warning));
        // The progress dialog let go only after the read back.
        QTRY_VERIFY(env.modals().isEmpty());
        QCOMPARE(env.page->cards().size(), removing ? 0 : 1);
        if (!removing)
            QCOMPARE(fake.count(detailPath), 2);
    }
    QCOMPARE(fake.count(path), 1);
    QCOMPARE(fake.count(reread), before + 1);
}

// The create's reply was lost and the server is listed: the dialog shows it, and the page's list
// has it once the dialog is left, without "Refresh".
void TestServerManagementScreen::lostAddShowsTheServerWithoutRefresh()
{
    PageEnv env;
    env.open();
    env.hosting.dropConnection(u"/webapi/add_server"_qs);
    env.hosting.serveServers(rows({ rigRow, "{'id':9,'name':'rig2','init_token':'tok-9'}" }));
    env.tap(env.page->addServerButton());
    QTRY_VERIFY(env.top<AddServerDialog>());
    auto* dialog = env.top<AddServerDialog>();
    QTest::keyClicks(dialog->nameField(), u"rig2"_qs);
    env.tap(dialog->createButton());
    QTRY_VERIFY(dialog->created());
    QCOMPARE(env.hosting.fake.count(u"/webapi/add_server"_qs), 1);
    env.tap(dialog->doneButton());
    QTRY_COMPARE(env.page->cards().size(), 2);
    QCOMPARE(env.page->refreshButton()->isEnabled(), true);
}

void TestServerManagementScreen::failedLoadShowsTheErrorAndRetries()
{
    PageEnv env;
    env.hosting.dropConnection(listPath);
    env.open();
    QCOMPARE(env.page->shownState(), u"error"_qs);
    auto* error = env.page->findChild<ErrorStateWidget*>();
    QVERIFY(error);
    QVERIFY(error->isVisible());
    QCOMPARE(env.page->controller()->error().value_or(QString()),
        u"Could not reach the service. Check your connection and try again."_qs);
    QVERIFY(env.page->cards().isEmpty());
    env.hosting.serveServers(rows({ rigRow }));
    env.tap(error->retryButton());
    QTRY_COMPARE(env.page->shownState(), u"list"_qs);
    QCOMPARE(env.page->cards().size(), 1);
}

void TestServerManagementScreen::unreadableRowsAreOwnedUpTo_data()
{
    QTest::addColumn<QByteArray>("servers");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("banner");
    QTest::newRow("every row without an id")
        << QByteArray("[{'name':'a'},{'id':null,'name':'b'}]") << u"list"_qs << 0 << true;
    QTest::newRow("one readable, one not")
        << QByteArray("[{'id':7,'name':'rig'},{'name':'b'}]") << u"list"_qs << 1 << true;
    QTest::newRow("only machines being removed")
        << QByteArray("[{'id':7,'removing':true}]") << u"empty"_qs << 0 << false;
    QTest::newRow("none") << QByteArray("[]") << u"empty"_qs << 0 << false;
}

void TestServerManagementScreen::unreadableRowsAreOwnedUpTo()
{
    QFETCH(QByteArray, servers);
    PageEnv env(jsValue(servers).as_array());
    env.open();
    QTEST(env.page->shownState(), "state");
    QTEST(int(env.page->cards().size()), "cards");
    QTEST(env.page->partialBanner()->isVisible(), "banner");
}

void TestServerManagementScreen::hiddenCharactersLeaveNamesAndCommands()
{
    PageEnv env(rows({ "{'id':8,'name':'x','public_name':'Rig\\u202eenO','visibility':'hidden',"
                       "'init_token':'ab\\u2066c\\nd','initialized':false}" }));
    env.open();
    QTRY_VERIFY(env.card());
    bool named = false;
    for (const ElidedLabel* label : env.card()->findChildren<ElidedLabel*>())
        named = named || label->text() == u"RigenO"_qs;
    QVERIFY(named);
    // The init command copies the token without what was hidden in it.
    const QList<host_sheet::CopyField*> fields = env.card()->findChildren<host_sheet::CopyField*>();
    QVERIFY(!fields.isEmpty());
    bool command = false;
    for (const host_sheet::CopyField* field : fields) {
        QVERIFY2(!field->value().contains(QChar(0x2066)) && !field->value().contains(u'\n'),
            qPrintable(field->value()));
        command = command || field->value() == u"/opt/mexal-hosting/mexal.sh --init-token abcd"_qs;
    }
    QVERIFY(command);
    // The command holding the token leaves the clipboard after a while, as the add-server
    // dialog's copy of it does; the install command holds nothing secret and stays.
    const auto guard = ClipboardSecretGuard::application();
    guard->cancel();
    for (host_sheet::CopyField* field : fields) {
        QTest::mouseClick(field->box(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), field->value());
        const bool secret = field->value().contains(u"--init-token"_qs);
        QCOMPARE(guard->pendingSecret(),
            secret ? std::optional<QString>(field->value()) : std::optional<QString>());
        QCOMPARE(guard->isTimerActive(), secret);
        guard->cancel();
        QCOMPARE(QApplication::clipboard()->text().isEmpty(), secret);
    }
}

QTEST_MAIN(TestServerManagementScreen)
#include "test_server_management_screen.moc"
