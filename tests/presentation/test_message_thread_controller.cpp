/*
 * Tests the controllers behind a message thread and the inbox against a fake HTTP service, plus
 * the plain helpers that split templates, word errors and phrase times. A typical test builds an
 * environment, scripts replies with serve or hold, starts a controller coroutine, then checks the
 * controller's state along with the recorded requests. runTask drives a coroutine to its end,
 * while startTracked leaves it running so its state can be checked midway, and a held reply keeps
 * it there until releaseHeld. A reply has to be scripted before the request that should get it,
 * and request counts add up over one environment's life.
 */
#include "core/utils/message_errors.h"
#include "infrastructure/repositories/messages_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/async.h"
#include "platform/preferences_store.h"
#include "presentation/controllers/messages_controller.h"
#include "support/gated_secure_store.h"
#include "support/http_expect.h"
#include "support/messages_env.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Both parameters are taken by value so that they live in the coroutine frame: the task and the
// flag outlast the caller's scope. The flag is set only after a normal end, so a task that throws
// leaves it false.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

// Starts a task and answers a flag that turns true when it ends.
std::shared_ptr<bool> startTracked(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    // QCoro tasks start eagerly, so the work runs up to its first suspension before this returns.
    // That is why callers can check the flag, or the controller's state, on the very next line.
    runDetached(track(std::move(task), done));
    return done;
}

// Messages are numbered from 0: threadWith(2) holds m0 and m1, and the last text of threadWith(7)
// is m6. Passing false for enabled gives a thread with messaging off.
QByteArray threadWith(int messages, bool enabled = true)
{
    QByteArray reply = "{'status':'ok','order':{'status':'active','messaging_enabled':";
    reply += enabled ? "true" : "false";
    reply += "},'messages':[";
    // The comma goes in front of each message but the first, so a count of 0 leaves an empty list.
    for (int i = 0; i < messages; ++i)
        reply += (i ? ",{'text':'m" : "{'text':'m") + QByteArray::number(i) + "'}";
    return reply + "]}";
}

// The stored token (over the test's stores), its reads counted.
class CountedTokens final : public TokenStorageRepository {
public:
    int reads = 0;

    QCoro::Task<std::optional<QString>> getToken() override
    {
        // Counted before the first suspension, so a read shows in the count even while its answer
        // is pending.
        ++reads;
        // The local copy keeps the storage alive across the await, even if this object is
        // destroyed meanwhile.
        auto stored = _stored;
        const std::optional<QString> token = co_await stored->getToken();
        co_return token;
    }
    // Saving and deleting do nothing here; a test that needs another token writes it to the secure
    // store itself.
    QCoro::Task<void> saveToken(QString) override { co_return; }
    QCoro::Task<void> deleteToken() override { co_return; }

private:
    // Picks up the shared preferences store at construction, so this object has to be made after
    // the environment that sets up the test's stores.
    std::shared_ptr<TokenStorageRepositoryImpl> _stored
        = std::make_shared<TokenStorageRepositoryImpl>(PreferencesStore::shared());
};

// The base is built first, so repository is ready when the controller takes it, and the controller
// is destroyed before the base.
struct ThreadEnv : MessagesEnv {
    MessageThreadController controller { 501, repository };
    std::optional<double> distance;

    ThreadEnv()
    {
        // Reads distance at the time of the call, so a test can change it between loads. The
        // lambda holds this, so the environment must stay where it was built.
        controller.setDistanceFromEnd([this] { return distance; });
    }
    // The call answers `reply` only on releaseHeld().
    void hold(const char* call, const QByteArray& reply) { serve(call, reply.constData()).held(); }
    void load(bool force = false, bool markRead = false)
    {
        runTask(controller._loadData(force, markRead));
    }
};

} // namespace

// QTest runs each private slot as a test of its own, and a slot named with _data feeds rows to the
// slot of the same name without that ending. Tests that count requests build a new environment, so
// their counts start at zero.
class TestMessageThreadController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLoadWhileOneRunsReturnsAtOnceUnlessForced()
    {
        ThreadEnv env;
        env.hold("thread", threadWith(2));
        const auto first = startTracked(env.controller._loadData());
        // Waits until the request has reached the service, so that the release further down has a
        // reply to let go.
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 1));
        QVERIFY(env.controller.isLoadInFlight());
        QVERIFY(env.controller.isLoading());
        const auto dropped = startTracked(env.controller._loadData());
        // The unforced call has ended without the event loop running: it gives up at once rather
        // than queueing behind the first.
        QVERIFY(*dropped);
        const auto forced = startTracked(env.controller._loadData(true));
        const auto forcedToo = startTracked(env.controller._loadData(true));
        QVERIFY(!*forced);
        // Exactly one reply was held, which shows that the two forced loads wait without having
        // sent anything yet.
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(*first);
        // Both waiters load again once the running load ends.
        QTRY_COMPARE(env.count("thread"), 3);
        env.fake.releaseHeld();
        QTRY_VERIFY(*forced && *forcedToo);
        QVERIFY(!env.controller.isLoadInFlight());
        QVERIFY(env.controller.thread());
        QCOMPARE(env.controller.thread()->messages.size(), 2);
    }

    void repliesApplyInTheOrderTheLoadsWereAsked()
    {
        ThreadEnv env;
        // This first load uses the environment's default thread of 2 messages and is request 1;
        // the poll becomes request 2 and the refresh request 3.
        env.load();
        QCOMPARE(env.controller.thread()->messages.size(), 2);
        QList<qsizetype> seen;
        QObject::connect(&env.controller, &MessageThreadController::changed, [&] {
            if (env.controller.thread())
                seen.append(env.controller.thread()->messages.size());
        });
        // A poll whose reply is still on its way, then a refresh asked meanwhile with a longer one.
        env.hold("thread", threadWith(4));
        const auto poll = startTracked(env.controller._loadData());
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 2));
        // Scripted only after the poll's request has arrived, so the poll keeps its 4 messages and
        // the refresh gets the 7.
        env.hold("thread", threadWith(7));
        const auto refresh = startTracked(env.controller._loadData(true));
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(*poll);
        // The refresh sends its request only now that the poll has ended, so it has to be waited
        // for before its reply can be released.
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 3));
        env.fake.releaseHeld();
        QTRY_VERIFY(*refresh);
        QCOMPARE(env.controller.thread()->messages.size(), 7);
        QCOMPARE(env.controller.thread()->messages.last().text, u"m6"_qs);
        // The later reply never lands before the earlier one, nor the earlier after it.
        QVERIFY(seen.contains(4));
        // Sorted allows repeats, since changed may fire more than once per load: 2, 4, 4, 7 would
        // pass, while 2, 7, 4 would not.
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QCOMPARE(seen.last(), 7);
    }

    void aPageClosedWhileItsReplyIsReadTakesNothing()
    {
        ThreadEnv env;
        // Held by pointer, apart from the environment's own controller, so that it can be
        // destroyed while its load is still under way.
        auto controller = std::make_unique<MessageThreadController>(501, env.repository);
        env.hold("thread", threadWith(300));
        const auto load = startTracked(controller->_loadData());
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 1));
        // The reply arrives and is read while the page goes.
        QCOMPARE(env.fake.releaseHeld(), 1);
        controller.reset();
        // The load has to run to its end without its controller, so code after an await in it must
        // not count on the controller still being there.
        QTRY_VERIFY(*load);
    }

    void markReadSetsTheChangedFlag_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("changed");
        // The flag needs both an HTTP success and a status of ok in the body: the second row fails
        // on the body alone, the third on the HTTP status.
        QTest::newRow("success, nothing unread") << QByteArray("{'status':'ok'}") << 200 << true;
        QTest::newRow("refused") << QByteArray("{'status':'error'}") << 200 << false;
        QTest::newRow("transport error") << QByteArray("{}") << 500 << false;
    }
    void markReadSetsTheChangedFlag()
    {
        QFETCH(QByteArray, read);
        QFETCH(int, status);
        QFETCH(bool, changed);
        ThreadEnv env;
        env.serve("read", read.constData(), status);
        // The second argument asks for the mark; the thread itself is served normally in every
        // row.
        env.load(false, true);
        QCOMPARE(env.controller.hasChanged(), changed);
        // Its failure does not fail the load.
        QVERIFY(!env.controller.loadError());
        QVERIFY(env.controller.thread());
        // Compared as bytes, so the order of the keys and the lack of spaces are part of what is
        // checked.
        QCOMPARE(env.sent("read"), QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":501}"));
    }

    // The mark, the thread and its templates of one load share one read of the token; the
    // next load reads it again, and a direct call reads it each time.
    void aLoadReadsTheTokenOnce()
    {
        MessagesEnv env;
        // Handed to a repository of its own, because the one in the environment would not go
        // through the counter.
        auto tokens = std::make_shared<CountedTokens>();
        auto repository = std::make_shared<MessagesRepository>(env.dio, tokens);
        MessageThreadController controller(501, repository);
        runTask(controller._loadData(false, true));
        QCOMPARE(env.count("read"), 1);
        QCOMPARE(env.count("templates"), 1);
        QCOMPARE(tokens->reads, 1);
        for (const char* call : { "read", "thread", "templates" })
            QCOMPARE(env.sent(call), QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":501}"));

        // Changes the token behind the repository's back: a token kept from the first load would
        // still send the old one.
        runTask(env.stores.secure->write(u"auth_token"_qs, u"tok-new"_qs));
        runTask(controller._loadData());
        QCOMPARE(tokens->reads, 2);
        QCOMPARE(env.sent("thread"), QByteArray("{\"token\":\"tok-new\",\"order_id\":501}"));
        // No mark was asked for this time, so only the thread and its templates carry the new
        // token.
        QCOMPARE(env.sent("templates"), env.sent("thread"));

        runTask(repository->fetchThread(501));
        runTask(repository->fetchTemplates(501));
        // Two reads from the two loads, plus one for each of the two direct calls, makes 4.
        QCOMPARE(tokens->reads, 4);
    }

    // The keyring is asked once for a whole load, header steps included, and before the mark
    // goes out: the thread does not wait for a read of its own after the mark's reply.
    void aLoadAsksTheKeyringOnceBeforeItsFirstRequest()
    {
        MessagesEnv env;
        auto gated = std::make_shared<GatedSecureStore>();
        // Written to the inner store, past the gate and the read counter, so the count below
        // starts at zero.
        runTask(gated->inner.write(u"auth_token"_qs, u"tok-gated"_qs));
        // With the gate in place a read stays pending until open is called, which freezes the load
        // at its token read.
        gated->readGate.emplace();
        // Has to come before the repository is made and the load starts, so that their token reads
        // go through the gate.
        SecureStore::setShared(gated);
        MessageThreadController controller(501, std::make_shared<MessagesRepository>(env.dio));
        const auto loaded = startTracked(controller._loadData(false, true));
        QCOMPARE(gated->reads, 1);
        // Nothing is sent while the token is pending, not even the mark, which is the load's first
        // request.
        QCOMPARE(env.count("read"), 0);
        gated->readGate->open();
        QTRY_VERIFY(*loaded);
        QCOMPARE(gated->reads, 1);
        for (const char* call : { "read", "thread", "templates" }) {
            const auto seen = env.fake.requests(MessagesEnv::pathOf(call));
            QCOMPARE(seen.size(), 1);
            QCOMPARE(seen[0].body, QByteArray("{\"token\":\"tok-gated\",\"order_id\":501}"));
            // The header carries the same token as the body, yet the count of reads stayed at 1,
            // so the header step reuses the load's token.
            QCOMPARE(seen[0].header("auth"), std::optional<QByteArray>("tok-gated"));
        }

        // The next load reads afresh, once.
        runTask(controller._loadData());
        QCOMPARE(gated->reads, 2);
        QCOMPARE(env.count("thread"), 2);
    }

    void templatesOnlyWhileMessagingIsOn()
    {
        ThreadEnv env;
        env.load();
        QCOMPARE(env.controller.categories().size(), 2);
        // Failed templates empty the categories that the first load filled, but do not count as a
        // failed load.
        env.serve("templates", "{'status':'error'}");
        env.load();
        QVERIFY(env.controller.categories().isEmpty());
        QVERIFY(!env.controller.loadError());
        const int asked = env.count("templates");
        env.serve("thread", threadWith(1, false).constData());
        env.load();
        // With messaging off the templates are not asked for at all, so the count stays where it
        // was.
        QCOMPARE(env.count("templates"), asked);
        QVERIFY(env.controller.categories().isEmpty());
    }

    void aFailedLoadKeepsTheThreadForTheNextLoad()
    {
        ThreadEnv env;
        env.serve("thread", "{'status':'error'}");
        env.load();
        QCOMPARE(
            env.controller.loadError(), std::optional<QString>(u"Could not load messages."_qs));
        QVERIFY(!env.controller.thread());
        QVERIFY(!env.controller.isLoading());

        env.serve("thread", threadWith(3).constData());
        env.load();
        // A reply with status ok whose messages are a string, not a list, is a failed load too;
        // the 3 messages from the load before are kept.
        env.serve("thread", "{'status':'ok','messages':'no'}");
        env.load();
        QVERIFY(env.controller.loadError());
        QCOMPARE(env.controller.thread()->messages.size(), 3);

        // The next load shows the held thread while it runs, without the spinner.
        env.hold("thread", threadWith(3));
        const auto next = startTracked(env.controller._loadData());
        // Starting a load clears the old error at once, before its reply is in.
        QVERIFY(!env.controller.loadError());
        QVERIFY(!env.controller.isLoading());
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 4));
        env.fake.releaseHeld();
        QTRY_VERIFY(*next);
    }

    void pollGating()
    {
        ThreadEnv env;
        // Starts the timer, but the test calls the tick by hand, so it need not wait out the 15
        // seconds.
        env.controller._startPolling();
        QVERIFY(env.controller.isPolling());
        QCOMPARE(MessageThreadController::pollIntervalMs, 15000);
        // Not loaded yet: the tick loads.
        env.controller._pollTick();
        QTRY_VERIFY(env.controller.thread());
        QCOMPARE(env.count("thread"), 1);

        // Skipped while sending.
        env.hold("send", "{'status':'ok'}");
        const auto send = startTracked(
            env.controller._send(MessageTemplate { u"thanks"_qs, u"Thanks"_qs, {} }));
        QVERIFY(env.controller.isSending());
        env.controller._pollTick();
        // Lets pending events run, so that a load started wrongly would have had the chance to
        // show up in the count.
        settleEvents();
        QCOMPARE(env.count("thread"), 1);
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("send"), 1));
        env.fake.releaseHeld();
        QTRY_VERIFY(*send);
        // The tick added nothing; the second request is the reload that follows a successful send.
        QCOMPARE(env.count("thread"), 2);

        // Skipped while a loaded thread has messaging off; resuming still loads.
        env.serve("thread", threadWith(1, false).constData());
        env.load();
        env.controller._pollTick();
        settleEvents();
        QCOMPARE(env.count("thread"), 3);
        env.controller.setActive(false);
        QVERIFY(!env.controller.isPolling());
        // Becoming active again restarts the timer and loads at once, past the messaging check
        // that held back the tick: 3 becomes 4.
        env.controller.setActive(true);
        QVERIFY(env.controller.isPolling());
        QTRY_COMPARE(env.count("thread"), 4);
    }

    void scrollDecisions_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<std::optional<double>>("distance");
        QTest::addColumn<bool>("scrolls");
        // A scroll needs more messages than before and a distance strictly below 80: 79.9 scrolls
        // and 80 does not. Having no position counts as near the end, and without growth even a
        // distance of 0 does not scroll.
        QTest::newRow("grew near") << 2 << 3 << std::optional<double>(79.9) << true;
        QTest::newRow("grew at exactly 80") << 2 << 3 << std::optional<double>(80) << false;
        QTest::newRow("grew far") << 2 << 3 << std::optional<double>(400) << false;
        QTest::newRow("grew, no position") << 2 << 3 << std::optional<double>() << true;
        QTest::newRow("same count near") << 2 << 2 << std::optional<double>(0) << false;
        QTest::newRow("shrank near") << 3 << 2 << std::optional<double>(0) << false;
    }
    void scrollDecisions()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(std::optional<double>, distance);
        QFETCH(bool, scrolls);
        ThreadEnv env;
        QSignalSpy scrolled(&env.controller, &MessageThreadController::scrollToBottom);
        // Far from the end, so the scroll on the first load cannot come from being near it.
        env.distance = 1000;
        env.serve("thread", threadWith(before).constData());
        env.load();
        // The first load always ends at the bottom.
        QCOMPARE(scrolled.size(), 1);
        env.distance = distance;
        env.serve("thread", threadWith(after).constData());
        env.load();
        // The spy still holds the first load's signal, so 2 means one scroll more and 1 means
        // none.
        QCOMPARE(scrolled.size(), scrolls ? 2 : 1);
    }

    void sendWithoutPlaceholdersReloads()
    {
        ThreadEnv env;
        env.load();
        runTask(env.controller._send(MessageTemplate { u"thanks"_qs, u"Thanks"_qs, {} }));
        // A template without placeholders sends no placeholders key at all, rather than an empty
        // one.
        QCOMPARE(env.sent("send"),
            QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":501,\"template_id\":\"thanks\"}"));
        QVERIFY(env.controller.hasChanged());
        QVERIFY(!env.controller.isSending());
        QCOMPARE(env.count("thread"), 2);
    }

    void sendRefusalsShowTheirSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("rate limit")
            << 200 << QByteArray("{'status':'error','error':'rate_limit_day'}")
            << u"Too many messages. Please wait a bit before sending again."_qs;
        QTest::newRow("expired") << 200
                                 << QByteArray(
                                        "{'status':'error','error':'messaging_window_expired'}")
                                 << u"Messaging for this order has expired."_qs;
        // Codes match by exact case, so this one gets the general sentence although its lower-case
        // form has its own.
        QTest::newRow("unknown code")
            << 200 << QByteArray("{'status':'error','error':'RATE_LIMIT_DAY'}")
            << u"Could not send message."_qs;
        QTest::newRow("no code") << 200 << QByteArray("{'status':'error'}")
                                 << u"Could not send message."_qs;
        // On an HTTP failure the code in the body is not used: auth_required has a sentence of its
        // own, but not here.
        QTest::newRow("transport")
            << 503 << QByteArray("{'status':'error','error':'auth_required'}")
            << u"Could not send message."_qs;
    }
    void sendRefusalsShowTheirSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        ThreadEnv env;
        env.load();
        env.serve("send", reply.constData(), status);
        runTask(env.controller._send(MessageTemplate { u"x"_qs, u"X"_qs, {} }));
        QCOMPARE(env.controller.sendError(), std::optional<QString>(text));
        QVERIFY(!env.controller.hasChanged());
        QVERIFY(!env.controller.isSending());
        // A failed send does not reload.
        QCOMPARE(env.count("thread"), 1);
    }

    // The service read the message and the reply was lost: it may be in the thread, so the
    // composer stays busy until the thread has been read again, and a second press sends nothing.
    void aSendWhoseReplyIsLostRereadsBeforeAnotherPress()
    {
        ThreadEnv env;
        env.load();
        env.fake.on("POST", MessagesEnv::pathOf("send")).drop();
        env.hold("thread", threadWith(3));
        const MessageTemplate thanks { u"thanks"_qs, u"Thanks"_qs, {} };
        // The send loses its reply and goes straight on to the held reload, where it stays while
        // the checks below run.
        const auto sent = startTracked(env.controller._send(thanks));
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("thread"), 2));
        QVERIFY(env.controller.isSending());
        const QString text
            = u"The message may have been sent. Check the conversation before sending it again."_qs;
        QCOMPARE(env.controller.sendError(), std::optional<QString>(text));
        // This call ends although the thread is still held, so the second press is dropped rather
        // than queued.
        runTask(env.controller._send(thanks));
        QCOMPARE(env.count("send"), 1);

        env.fake.releaseHeld();
        QTRY_VERIFY(*sent);
        QVERIFY(!env.controller.isSending());
        QCOMPARE(env.controller.thread()->messages.size(), 3);
        // The warning outlives the successful reload, unlike a load error, which the next load
        // clears.
        QCOMPARE(env.controller.sendError(), std::optional<QString>(text));
        // Set although the send was never confirmed, since the message may have reached the
        // thread.
        QVERIFY(env.controller.hasChanged());
        QCOMPARE(env.count("send"), 1);
    }

    void placeholdersAreAskedFor()
    {
        ThreadEnv env;
        env.load();
        // Leaves an error behind, so the steps below can tell a cancelled prompt, which keeps it,
        // from a successful send, which clears it.
        env.serve("send", "{'status':'error','error':'invalid_placeholder'}");
        runTask(env.controller._send(MessageTemplate { u"x"_qs, u"X"_qs, {} }));
        QVERIFY(env.controller.sendError());
        const int sends = env.count("send");

        std::optional<QMap<QString, QString>> answer;
        QStringList asked;
        env.controller.setPromptPlaceholders(
            [&answer, &asked](
                MessageTemplate message) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
                asked = message.placeholders;
                // The outer lambda is no coroutine: it notes the placeholders at once and returns
                // the inner one's task. The inner lambda captures nothing and takes the answer as
                // a parameter, so its frame holds its own copy after the lambda object is gone.
                return [](std::optional<QMap<QString, QString>> given)
                           -> QCoro::Task<std::optional<QMap<QString, QString>>> {
                    co_return given;
                }(answer);
            });
        // The placeholder is listed twice: the prompt gets the list unchanged, while the map of
        // answers can hold just one entry for it.
        const MessageTemplate eta { u"eta"_qs, u"Back in {m}"_qs, { u"m"_qs, u"m"_qs } };
        // Cancelled: nothing sent, the earlier error stays.
        runTask(env.controller._send(eta));
        QCOMPARE(asked, eta.placeholders);
        QCOMPARE(env.count("send"), sends);
        QVERIFY(env.controller.sendError());

        env.serve("send", "{'status':'ok'}");
        // An answer stands for a confirmed prompt; until here it was empty, which means cancelled.
        answer = QMap<QString, QString> { { u"m"_qs, u"5"_qs } };
        runTask(env.controller._send(eta));
        QCOMPARE(env.sent("send"),
            QByteArray("{\"token\":\"tok-MSG-1\",\"order_id\":501,\"template_id\":\"eta\","
                       "\"placeholders\":{\"m\":\"5\"}}"));
        QVERIFY(!env.controller.sendError());
    }

    void composerSplit()
    {
        const MessageTemplate plain { u"a"_qs, u"A"_qs, {} };
        const MessageTemplate filled { u"b"_qs, u"B"_qs, { u"x"_qs } };
        const MessageTemplate other { u"c"_qs, u"C"_qs, {} };
        // Quick takes only templates without placeholders from the category spelled exactly
        // general. The rest keep their order in more: c from General, b for its placeholder, then
        // c from tech, so b sits at index 1.
        const ComposerTemplates split = splitTemplates({ { u"General"_qs, { other } },
            { u"general"_qs, { plain, filled } }, { u"tech"_qs, { other } } });
        QCOMPARE(split.quick.size(), 1);
        QCOMPARE(split.quick[0].id, u"a"_qs);
        QCOMPARE(split.more.size(), 3);
        QCOMPARE(split.more[1].id, u"b"_qs);
    }

    void friendlyTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("rate") << u"rate_limit_conversation"_qs
                              << u"Too many messages. Please wait a bit before sending again."_qs;
        QTest::newRow("missing") << u"missing_placeholder"_qs
                                 << u"Please fill in all required fields."_qs;
        QTest::newRow("auth") << u"auth_required"_qs
                              << u"Your session expired. Please sign in again."_qs;
        QTest::newRow("send_failed") << u"send_failed"_qs << u"Could not send message."_qs;
        // The code is not trimmed, so one leading space makes it unknown and gives the general
        // sentence.
        QTest::newRow("padded") << u" order_not_found"_qs << u"Could not send message."_qs;
    }
    void friendlyTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(friendlySendMessageError(code), text);
    }

    void relativeTimes_data()
    {
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<QString>("text");
        const qint64 minute = 60000;
        // The cast matters: QTest wants the exact type of the column, and a plain int would not
        // match qint64. The rows below get that type from minute.
        QTest::newRow("59 s") << qint64(59000) << u"Just now"_qs;
        QTest::newRow("future") << qint64(-5 * minute) << u"Just now"_qs;
        QTest::newRow("61 min") << 61 * minute << u"1h ago"_qs;
        QTest::newRow("59 min") << 59 * minute << u"59m ago"_qs;
        // Units are cut, not rounded: 23 h 59 min stays 23h and 6 days 23 h stays 6d. From 7 full
        // days on the date is shown, here 10 January less 7 days.
        QTest::newRow("23h59") << (23 * 60 + 59) * minute << u"23h ago"_qs;
        QTest::newRow("6d23h") << (6 * 24 + 23) * 60 * minute << u"6d ago"_qs;
        QTest::newRow("7 days") << 7 * 24 * 60 * minute << u"Jan 3"_qs;
    }
    void relativeTimes()
    {
        QFETCH(qint64, agoMs);
        QFETCH(QString, text);
        // A fixed moment passed in as now keeps the results independent of the clock.
        const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
        QCOMPARE(relativeMessageTime(now.toMSecsSinceEpoch() - agoMs, now), text);
        // A time of 0 counts as no time and gives an empty text, not a date in 1970.
        QCOMPARE(relativeMessageTime(0, now), QString());
    }

    void inboxLoads()
    {
        MessagesEnv env;
        MessagesController inbox(env.repository);
        // Loading already holds before the first load is started, so a new inbox never looks like
        // an empty one.
        QVERIFY(inbox.isLoading());
        runTask(inbox._loadData());
        QCOMPARE(inbox.entries().size(), 3);

        // A reload while entries are held keeps them without the spinner; one at a time.
        env.serve("conversations", "{'status':'ok','conversations':[{'order_id':501}]}").held();
        const auto reload = startTracked(inbox._loadData());
        QVERIFY(!inbox.isLoading());
        QVERIFY(inbox.isBusy());
        const auto dropped = startTracked(inbox._loadData());
        QVERIFY(*dropped);
        QVERIFY(env.fake.waitForRequests(MessagesEnv::pathOf("conversations"), 2));
        env.fake.releaseHeld();
        QTRY_VERIFY(*reload);
        QCOMPARE(env.count("conversations"), 2);

        env.serve("conversations", "{'status':'error'}");
        runTask(inbox._loadData());
        QCOMPARE(inbox.error(), std::optional<QString>(u"Could not load messages."_qs));
        // The failed load keeps the entries of the reload before it: 2 of them for the one
        // conversation served, so one entry does not come from the reply.
        QCOMPARE(inbox.entries().size(), 2);
        // A missing list is read as an empty one, not as a failure: the error clears and just the
        // entry that needs no conversation is left.
        env.serve("conversations", "{'status':'ok'}");
        runTask(inbox._loadData());
        QVERIFY(!inbox.error());
        QCOMPARE(inbox.entries().size(), 1);
    }
};

// Supplies main with an application object, whose event loop the coroutines and QTRY checks rely
// on. The moc output is included after it because the Q_OBJECT class is declared in a source file,
// not a header.
QTEST_MAIN(TestMessageThreadController)
#include "test_message_thread_controller.moc"
