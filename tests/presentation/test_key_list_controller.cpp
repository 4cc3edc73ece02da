/*
 * Checks how the SSH and API key list controllers behave when loads and changes overlap, get lost
 * or outlive their page. Each test builds a fresh environment with a scripted HTTP service, runs a
 * controller through its real repository and client, then compares the requests received, the
 * signals emitted and the keys listed. Timing comes from held replies: a test starts a task, waits
 * until its request has arrived, acts while the reply is held back, releases it and runs the task
 * to its end. Replies for the next request must therefore be scripted before the release.
 */
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "presentation/controllers/api_keys_controller.h"
#include "presentation/controllers/ssh_keys_controller.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

#include <memory>

namespace {
// The last word of a key line is what the controller reports as its label, so these two lists read
// as "first" and as "first", "second".
const char* oneKey = "{'status':'ok','limit':3,'keys':['ssh-rsa AAAA first']}";
const char* twoKeys = "{'status':'ok','limit':3,'keys':['ssh-rsa AAAA first','ssh-rsa BBBB "
                      "second']}";
// One and two keys again, so that a reload after a change shows up as a different count.
const char* oneApiKey = "{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r1'}]}";
const char* twoApiKeys = "{'status':'ok','limit':3,'api_keys':[{'key':'mx_live_','rs':'r1'},"
                         "{'key':'mx_test_','rs':'r2'}]}";

// The user's answer to the removal question, a turn of the event loop later.
QCoro::Task<bool> answerLater(std::shared_ptr<int> asked, bool yes)
{
    // Counted before the first suspension, so a question counts as asked even while its answer is
    // pending.
    ++*asked;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer must be running before it is awaited: awaiting an idle one would not suspend, and
    // the answer would come in the same turn.
    timer.start(0);
    co_await timer;
    co_return yes;
}

// What a test needs to run a controller against the fake service. Controllers are declared after
// it in the tests, so they are destroyed before it.
struct KeyListControllerEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<WebApiDioClient> client;
    // Shared rather than a plain int because the confirm callback and its running coroutine hold
    // their own copies and may outlast the call that made them.
    std::shared_ptr<int> asked = std::make_shared<int>(0);

    KeyListControllerEnv()
    {
        // Hosts and token are set before the client is built, so whatever it reads at construction
        // already belongs to the test.
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-7"_qs));
        client = std::make_shared<WebApiDioClient>();
    }
    // May be called again in mid-test: later requests get the new body, while a request already
    // held keeps the reply it was given.
    void list(const QByteArray& body)
    {
        fake.on("POST", "/webapi/ssh-keys").replyRaw(200, body, "application/json");
    }
    std::unique_ptr<SshKeysController> ssh(bool confirm = true)
    {
        auto controller
            = std::make_unique<SshKeysController>(std::make_shared<SshKeysRepositoryImpl>(client));
        // The capture copies the shared pointer instead of holding this, so the callback does not
        // depend on the environment's address.
        controller->setConfirmRemove(
            [asked = asked, confirm](SshKey) { return answerLater(asked, confirm); });
        return controller;
    }
};

// Starts one change of a keyed list: "add" and "remove" on SSH keys, "create" and "revoke" on
// API keys; a removal takes the last key listed.
QCoro::Task<void> change(KeyListController* controller, const QString& step)
{
    // Not a coroutine itself: it hands back the controller's own task, so the caller decides when
    // to run it to the end. A step other than "add" means a removal here, and likewise below for
    // "create".
    if (auto* ssh = qobject_cast<SshKeysController*>(controller)) {
        if (step == u"add"_qs)
            return ssh->_addKey(u"ssh-ed25519 AAAAC3Nza me@host"_qs);
        // The list must have been loaded with at least one key, as last() has no meaning on an
        // empty one.
        return ssh->_removeKey(ssh->keys().last());
    }
    auto* api = qobject_cast<ApiKeysController*>(controller);
    if (step == u"create"_qs)
        return api->_createKey();
    return api->_revokeKey(api->keys().last());
}

// Keeps the controller's order, so comparisons check the order of the keys as well as their
// presence.
QStringList labels(const SshKeysController& controller)
{
    QStringList found;
    for (const SshKey& key : controller.keys())
        found.append(key.label);
    return found;
}
} // namespace

class TestKeyListController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every data row, not just once per test function.
    void init() { settleEvents(); }

    // A load that a newer one overtook changes nothing when it ends, however it ends.
    void onlyTheNewestLoadCounts_data()
    {
        QTest::addColumn<QByteArray>("stale");
        // Each row would leave its own trace if it were applied: a label "second" here, an error
        // in the other two.
        QTest::newRow("stale keys") << js(twoKeys);
        QTest::newRow("stale refusal") << js("{'status':'error','error':'reached_key_limit'}");
        QTest::newRow("stale broken reply") << QByteArray("<html>");
    }
    void onlyTheNewestLoadCounts()
    {
        QFETCH(QByteArray, stale);
        KeyListControllerEnv env;
        env.fake.on("POST", "/webapi/ssh-keys").replyRaw(200, stale, "application/json").held();
        auto controller = env.ssh();
        QCoro::Task<void> first = controller->_loadKeys();
        // Without this wait the first load could arrive after the script changes below and take
        // the fresh reply, leaving nothing to release.
        QVERIFY(env.fake.waitForRequests("/webapi/ssh-keys", 1));
        env.list(js(oneKey));
        runTask(controller->_loadKeys());
        QCOMPARE(labels(*controller), QStringList { u"first"_qs });
        // Set up after the newer load has finished, so it records just what the overtaken one
        // emits.
        QSignalSpy changed(controller.get(), &KeyListController::changed);
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(first));
        QCOMPARE(labels(*controller), QStringList { u"first"_qs });
        QCOMPARE(controller->error(), std::nullopt);
        // The overtaken load must not leave the loading state switched on either.
        QVERIFY(!controller->isLoading());
        QCOMPARE(changed.size(), 0);
    }

    // While a change runs, another asks nothing and sends nothing.
    void oneChangeAtATime_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("add") << u"add"_qs;
        QTest::newRow("remove") << u"remove"_qs;
        QTest::newRow("confirmed remove") << u"confirm"_qs;
    }
    void oneChangeAtATime()
    {
        QFETCH(QString, second);
        KeyListControllerEnv env;
        env.list(js(oneKey));
        env.fake.on("POST", "/webapi/add_pubkey")
            .reply(200, json::Object { { "status", "ok" } })
            .held();
        // A removal that slipped through would get a normal reply and be counted below, instead of
        // failing for some other reason.
        env.fake.on("POST", "/webapi/rm_pubkey").reply(200, json::Object { { "status", "ok" } });
        auto controller = env.ssh();
        runTask(controller->_loadKeys());
        QSignalSpy snacks(controller.get(), &KeyListController::snack);
        QCoro::Task<void> add = controller->_addKey(u"ssh-ed25519 AAAAC3Nza me@host"_qs);
        QVERIFY(env.fake.waitForRequests("/webapi/add_pubkey", 1));
        QVERIFY(controller->isBusy());
        const SshKey key = controller->keys().first();
        // The add's reply is still held, so these calls can end only if they give up at once
        // rather than wait for their turn.
        if (second == u"add"_qs)
            runTask(controller->_addKey(u"ssh-ed25519 BBBBC3Nza me@host"_qs));
        else if (second == u"remove"_qs)
            runTask(controller->_removeKey(key));
        else
            runTask(controller->_confirmRemoveKey(key));
        // This matters most for the "confirm" row: the busy check has to come before the question,
        // not after the answer.
        QCOMPARE(*env.asked, 0);
        QCOMPARE(snacks.size(), 0);
        // The finished add reads the list again, so the longer list has to be in place before its
        // reply is let go.
        env.list(js(twoKeys));
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(add));
        QVERIFY(!controller->isBusy());
        QCOMPARE(env.fake.count("/webapi/add_pubkey"), 1);
        QCOMPARE(env.fake.count("/webapi/rm_pubkey"), 0);
        // The one message belongs to the add; the refused second change stays silent.
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), u"SSH key added."_qs);
    }

    // Only a yes to the question sends the removal; a no leaves the list as it was.
    void removalFollowsTheAnswer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void removalFollowsTheAnswer()
    {
        QFETCH(bool, yes);
        KeyListControllerEnv env;
        env.list(js(twoKeys));
        env.fake.on("POST", "/webapi/rm_pubkey").reply(200, json::Object { { "status", "ok" } });
        auto controller = env.ssh(yes);
        runTask(controller->_loadKeys());
        // The service now lists one key in both rows. After a no, the old two labels remain
        // because nothing was read again.
        env.list(js(oneKey));
        runTask(controller->_confirmRemoveKey(controller->keys().last()));
        QCOMPARE(*env.asked, 1);
        QCOMPARE(env.fake.count("/webapi/rm_pubkey"), yes ? 1 : 0);
        // The first load makes one request; a yes adds the reload, which gives 2.
        QCOMPARE(env.fake.count("/webapi/ssh-keys"), yes ? 2 : 1);
        const QStringList left
            = yes ? QStringList { u"first"_qs } : QStringList { u"first"_qs, u"second"_qs };
        QCOMPARE(labels(*controller), left);
        QVERIFY(!controller->isBusy());
    }

    // A page that closes while its change or load runs takes its controller along: the reply
    // that comes later touches nothing.
    void theControllerMayGoFirst_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("load") << u"load"_qs;
        QTest::newRow("add") << u"add"_qs;
        QTest::newRow("remove") << u"remove"_qs;
    }
    void theControllerMayGoFirst()
    {
        QFETCH(QString, step);
        KeyListControllerEnv env;
        env.list(js(oneKey));
        auto controller = env.ssh();
        runTask(controller->_loadKeys());
        // The path whose reply is held, so that the controller goes away while exactly this
        // request is under way.
        const QByteArray path = step == u"load"_qs ? "/webapi/ssh-keys"
            : step == u"add"_qs                    ? "/webapi/add_pubkey"
                                                   : "/webapi/rm_pubkey";
        // The body has status ok, so an add or removal sees a success, the case in which a living
        // controller would reload.
        env.fake.on("POST", QString::fromLatin1(path))
            .replyRaw(200, js(oneKey), "application/json")
            .held();
        // Forgets the first load. Otherwise the "load" row's wait would be met by that old
        // request, and the final count would be one too high.
        env.fake.clearRequests();
        QCoro::Task<void> task = step == u"load"_qs ? controller->_loadKeys()
            : step == u"add"_qs ? controller->_addKey(u"ssh-ed25519 AAAAC3Nza me@host"_qs)
                                : controller->_removeKey(controller->keys().first());
        QVERIFY(env.fake.waitForRequests(QString::fromLatin1(path), 1));
        // The task is held apart from the controller, so its coroutine is still suspended here and
        // resumes after its owner is gone.
        controller.reset();
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(task));
        // Nothing more went out: no reload for a controller that is gone.
        QCOMPARE(env.fake.requests().size(), 1);
    }

    // The service read the change and the connection closed before its reply: the page says it
    // may have happened, in words of its own for each change, and reads the list again before
    // another change can start.
    void aLostChangeMayHaveHappened_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("listPath");
        QTest::addColumn<QString>("writePath");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("text");
        // In each row the two lists differ by one key: adding and creating go from 1 to 2,
        // removing and revoking from 2 to 1.
        QTest::newRow("add SSH key")
            << u"add"_qs << u"/webapi/ssh-keys"_qs << u"/webapi/add_pubkey"_qs << js(oneKey)
            << js(twoKeys)
            << u"The SSH key may have been added. Check the list before adding it again."_qs;
        QTest::newRow("remove SSH key")
            << u"remove"_qs << u"/webapi/ssh-keys"_qs << u"/webapi/rm_pubkey"_qs << js(twoKeys)
            << js(oneKey)
            << u"The SSH key may have been removed. Check the list before trying again."_qs;
        QTest::newRow("create API key")
            << u"create"_qs << u"/webapi/api-keys"_qs << u"/webapi/create_api_key"_qs
            << js(oneApiKey) << js(twoApiKeys)
            << u"The API key may have been created. Revoke any key you did not copy."_qs;
        QTest::newRow("revoke API key")
            << u"revoke"_qs << u"/webapi/api-keys"_qs << u"/webapi/rm_api_key"_qs << js(twoApiKeys)
            << js(oneApiKey)
            << u"The API key may have been revoked. Check the list before trying again."_qs;
    }
    void aLostChangeMayHaveHappened()
    {
        QFETCH(QString, step);
        QFETCH(QString, listPath);
        QFETCH(QString, writePath);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, text);
        KeyListControllerEnv env;
        env.fake.on("POST", listPath).replyRaw(200, before, "application/json");
        env.fake.on("POST", writePath).drop();
        // Held by the base type so that the same steps below serve both kinds of list.
        std::unique_ptr<KeyListController> controller;
        auto shownSecrets = std::make_shared<int>(0);
        if (listPath.endsWith(u"ssh-keys")) {
            controller = env.ssh();
        } else {
            auto api = std::make_unique<ApiKeysController>(
                std::make_shared<ApiKeysRepositoryImpl>(env.client),
                std::make_shared<ClipboardSecretGuard>());
            // The outer lambda is a plain function that counts when called; the coroutine inside
            // captures nothing, so it never reaches back into a lambda that may be gone.
            api->setShowSecret([shownSecrets](QString) -> QCoro::Task<void> {
                ++*shownSecrets;
                return []() -> QCoro::Task<void> { co_return; }();
            });
            controller = std::move(api);
        }
        runTask(controller->_loadKeys());
        const qsizetype listed = controller->count();
        QSignalSpy snacks(controller.get(), &KeyListController::snack);
        // The reload is held, not the change: the dropped connection has already ended that, and
        // the controller stops in between, still busy.
        env.fake.on("POST", listPath).replyRaw(200, after, "application/json").held();

        QCoro::Task<void> task = change(controller.get(), step);
        // The second list request is the reload; the first came from the load above.
        QVERIFY(env.fake.waitForRequests(listPath, 2));
        // The list is read again while the change still holds the page: a second press sends
        // nothing.
        QVERIFY(controller->isBusy());
        runTask(change(controller.get(), step));
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(task));

        QStringList paths;
        for (const RecordedRequest& request : env.fake.requests())
            paths.append(request.path);
        // The exact sequence is load, change, reload. A second press that got through would add a
        // fourth entry.
        QCOMPARE(paths, QStringList({ listPath, writePath, listPath }));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), text);
        QCOMPARE(snacks.first().at(1).value<SnackBarKind>(), SnackBarKind::Warning);
        // Not equal rather than larger, since the rows move the count both ways.
        QVERIFY(controller->count() != listed);
        QCOMPARE(controller->error(), std::nullopt);
        QVERIFY(!controller->isBusy());
        // A lost create brought back no secret, so the dialog callback must not have run.
        QCOMPARE(*shownSecrets, 0);
    }

    // Revoking an API key goes through the same change step: its own text, then a reload.
    void aRevokedKeyIsListedAnew()
    {
        KeyListControllerEnv env;
        // The replies are used in turn: the first load gets one key, the reload after the
        // revocation gets none.
        env.fake.on("POST", "/webapi/api-keys")
            .replyRaw(200, js("{'status':'ok','api_keys':[{'key':'mx_live_','rs':'r1'}]}"),
                "application/json")
            .replyRaw(200, js("{'status':'ok','api_keys':[]}"), "application/json");
        env.fake.on("POST", "/webapi/rm_api_key").reply(200, json::Object { { "status", "ok" } });
        ApiKeysController controller(std::make_shared<ApiKeysRepositoryImpl>(env.client),
            std::make_shared<ClipboardSecretGuard>());
        runTask(controller._loadKeys());
        QSignalSpy snacks(&controller, &KeyListController::snack);
        runTask(controller._revokeKey(controller.keys().first()));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().first().toString(), u"API key revoked."_qs);
        QCOMPARE(snacks.first().at(1).value<SnackBarKind>(), SnackBarKind::Success);
        // One request for the load and one for the reload, whose empty list gives the count of 0
        // below.
        QCOMPARE(env.fake.count("/webapi/api-keys"), 2);
        QCOMPARE(controller.count(), 0);
        QVERIFY(!controller.isBusy());
    }
};

// Supplies main() and runs the private slots as tests. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestKeyListController)
#include "test_key_list_controller.moc"
