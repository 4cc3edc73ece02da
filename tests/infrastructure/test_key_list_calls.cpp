/*
 * Tests the shared machinery that lists of keys use to call the service: choosing a refusal text,
 * finding a list in a reply, and running one call to its end. A call adds the session token to its
 * body, posts it once, hands an ok reply to a reader function and turns everything else into an
 * exception. The tests flatten that ending into one string, so a row can state the whole outcome.
 * The distinction that matters most is between a call that was answered and one whose connection
 * was lost, since a lost write may still have taken effect.
 */
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/key_list_calls.h"
#include "platform/service_text.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

#include <memory>

namespace {
// A type of its own for the failures shows that the calls throw the class they were instantiated
// with; listCallOutcome would report a plain KeyListException as "another exception".
class ListFailure : public KeyListException {
public:
    using KeyListException::KeyListException;
};

using ListCalls = key_list::Calls<ListFailure>;

const QString failed = u"Failed to change the list."_qs;
const QString mayHave = u"The entry may have changed."_qs;
const QString sessionOver = u"Your session has expired, please sign in."_qs;
const QString generic = u"Something went wrong, please try again."_qs;

// These texts are looked up before the shared ones, so a code found here hides the shared wording
// for the same code.
const key_list::RefusalTexts own {
    { u"gone"_qs, u"That entry no longer exists."_qs },
    // A list may word a shared code its own way.
    { u"incomplete_data"_qs, u"Say which entry."_qs },
};

// "value" of an ok reply; none is a broken reply, and "refuse" a refusal the reader raises itself.
QString readValue(const json::Object& reply)
{
    const std::optional<QString> value = json::exactTextForm(reply, "value");
    // Raised from inside the reader, this ends as the call's general failure text and not as this
    // internal one; see the row "ok but nothing to read".
    if (!value)
        throw webapi::MalformedReplyException(u"no value"_qs);
    // A failure of the list's own type passes through the call with its text unchanged, which lets
    // a reader refuse a reply that the service called ok.
    if (*value == u"refuse"_qs)
        throw ListFailure(u"Refused by the reader."_qs);
    return *value;
}

// A removal-like call whose code may stand in "status".
std::optional<QString> statusAsCode(const json::Object& reply)
{
    // Used as a call's refusalCode. With the reply {'status':'gone'} it yields "gone", where the
    // default lookup finds no code and the general text results.
    return webapi::textField(&reply, "status");
}

struct KeyListCallsEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<WebApiDioClient> client;

    KeyListCallsEnv()
    {
        fake.pointServiceHostsHere();
        // The same token must show up in the body that outcomes compares.
        runTask(stores.secure->write(u"auth_token"_qs, u"tok-7"_qs));
        client = std::make_shared<WebApiDioClient>();
    }
    // Builds a new object for each use, so a test can also drop its calls without touching the
    // client or the stores.
    ListCalls calls() const { return ListCalls(client, nullptr, own); }
};

// "value:<v>", "failure:<text>" or "unknown:<text>".
QString listCallOutcome(QCoro::Task<QString> task)
{
    // The prefix keeps apart two exceptions that both carry a text: "unknown" means the change may
    // have happened, "failure" that the call ended with a known result. Anything unexpected, a
    // timeout included, becomes a text that no row expects.
    try {
        return u"value:"_qs + runTask(std::move(task));
    } catch (const OutcomeUnknownException& unknown) {
        return u"unknown:"_qs + unknown.text();
    } catch (const ListFailure& failure) {
        return u"failure:"_qs + failure.message();
    } catch (...) {
        return u"another exception"_qs;
    }
}
} // namespace

class TestKeyListCalls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so each
    // starts with the event loop settled.
    void init() { settleEvents(); }

    void refusalTexts_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("the list's own")
            << std::optional(u"gone"_qs) << u"That entry no longer exists."_qs;
        QTest::newRow("own wording wins")
            << std::optional(u"incomplete_data"_qs) << u"Say which entry."_qs;
        QTest::newRow("expired") << std::optional(u"token_expired"_qs) << sessionOver;
        QTest::newRow("invalid") << std::optional(u"invalid_token"_qs) << sessionOver;
        QTest::newRow("unparsed") << std::optional(u"parsing_error"_qs) << sessionOver;
        QTest::newRow("unknown") << std::optional(u"boom"_qs) << generic;
        // A code that is present but empty and a code that is absent both end in the general text.
        QTest::newRow("empty") << std::optional(QString()) << generic;
        QTest::newRow("none") << std::optional<QString>() << generic;
    }
    void refusalTexts()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, text);
        QCOMPARE(key_list::refusalText(own, code), text);
        // A shared code another list did not reword keeps the shared text.
        QCOMPARE(
            key_list::refusalText({}, u"incomplete_data"_qs), u"Missing required information."_qs);
    }

    void listsInAReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The expected size, with two markers: -1 when there is no list, which covers absent and
        // null alike, and -2 when the value has the wrong type and an exception is due.
        QTest::addColumn<int>("count");
        QTest::newRow("absent") << js("{}") << -1;
        QTest::newRow("null") << js("{'items':null}") << -1;
        QTest::newRow("empty") << js("{'items':[]}") << 0;
        QTest::newRow("two") << js("{'items':[1,'a']}") << 2;
        QTest::newRow("an object") << js("{'items':{'0':1}}") << -2;
        QTest::newRow("a text") << js("{'items':'1,2'}") << -2;
    }
    void listsInAReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const json::Object reply = json::parse(body).as_object();
        try {
            const json::Array* items = key_list::listIn(reply, "items");
            // A null pointer maps to -1, so it cannot be mistaken for an empty list, which gives
            // 0. A row that expects -2 fails here when nothing was thrown.
            QCOMPARE(items ? int(items->size()) : -1, count);
        } catch (const webapi::MalformedReplyException&) {
            // Reached by a throw; any row that expects a size or -1 then fails with both numbers
            // shown.
            QCOMPARE(-2, count);
        }
    }

    // What a call ends in for each reply, and what the switches of a call change.
    void outcomes_data()
    {
        // Either an HTTP status as text or "drop", which cuts the connection without an answer.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("body");
        // The text for a lost connection. Leaving it empty marks the call as a read, where losing
        // the answer leaves nothing in doubt.
        QTest::addColumn<QString>("lost");
        QTest::addColumn<bool>("codeInStatus");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ok") << u"200"_qs << js("{'status':'ok','value':'v1'}") << QString() << false
                            << u"value:v1"_qs;
        // The lost text is set, yet the outcome is a plain failure: an answer did arrive, so the
        // call does not count as lost.
        QTest::newRow("ok but nothing to read")
            << u"200"_qs << js("{'status':'ok'}") << mayHave << false << u"failure:"_qs + failed;
        QTest::newRow("the reader refuses")
            << u"200"_qs << js("{'status':'ok','value':'refuse'}") << mayHave << false
            << u"failure:Refused by the reader."_qs;
        QTest::newRow("refused") << u"200"_qs << js("{'status':'error','error':'gone'}")
                                 << QString() << false
                                 << u"failure:That entry no longer exists."_qs;
        // A status other than "ok" is a refusal, but by default it is not taken as the code. The
        // next row sends the same body with the switch on and gets the specific text.
        QTest::newRow("refused, no code") << u"200"_qs << js("{'status':'gone'}") << QString()
                                          << false << u"failure:"_qs + generic;
        QTest::newRow("refused, code in status")
            << u"200"_qs << js("{'status':'gone'}") << QString() << true
            << u"failure:That entry no longer exists."_qs;
        QTest::newRow("not an object")
            << u"200"_qs << js("['ok']") << mayHave << false << u"failure:"_qs + failed;
        // An HTTP error is an answer too, so it gives the failure text, and the "ok" in its body
        // is ignored.
        QTest::newRow("answered 502")
            << u"502"_qs << js("{'status':'ok'}") << mayHave << false << u"failure:"_qs + failed;
        QTest::newRow("session ended")
            << u"200"_qs << js("{'status':'error','error':'token_expired'}") << mayHave << false
            << u"failure:"_qs + sessionOver;
        // The same dropped connection is reported in two ways, depending on whether the call
        // supplied a lost text.
        QTest::newRow("lost, a write that may have happened")
            << u"drop"_qs << QByteArray() << mayHave << false << u"unknown:"_qs + mayHave;
        QTest::newRow("lost, a read")
            << u"drop"_qs << QByteArray() << QString() << false << u"failure:"_qs + failed;
    }
    void outcomes()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, body);
        QFETCH(QString, lost);
        QFETCH(bool, codeInStatus);
        QFETCH(QString, outcome);
        KeyListCallsEnv env;
        if (answer == u"drop"_qs)
            env.fake.on("POST", "/webapi/entries").drop();
        else
            env.fake.on("POST", "/webapi/entries")
                .replyRaw(answer.toInt(), body, "application/json");
        json::Object sent;
        sent["id"] = "e1";
        key_list::Call call {
            .path = u"/entries"_qs, .body = sent, .failure = failed, .lost = lost
        };
        // Left alone otherwise, so the remaining rows exercise the default way of finding the
        // code.
        if (codeInStatus)
            call.refusalCode = statusAsCode;
        QCOMPARE(listCallOutcome(env.calls().run<QString>(call, readValue)), outcome);
        // Every call goes out once, with the token and the call's body.
        QCOMPARE(env.fake.count("/webapi/entries"), 1);
        // The token stands before the call's own members, and the comparison is on bytes, so the
        // order counts. The body handed to the call holds just the id.
        QCOMPARE(
            env.fake.requests("/webapi/entries").first().body, js("{'token':'tok-7','id':'e1'}"));
    }

    // Nothing is sent without a session token.
    void noTokenSendsNothing()
    {
        KeyListCallsEnv env;
        // The token goes after the client was built, so the call has to look it up when it runs
        // and cannot rely on one read earlier.
        runTask(env.stores.secure->remove(u"auth_token"_qs));
        const key_list::Call call { .path = u"/entries"_qs, .failure = failed };
        QCOMPARE(listCallOutcome(env.calls().run<QString>(call, readValue)),
            u"failure:"_qs + sessionOver);
        QCOMPARE(env.fake.requests().size(), 0);
    }

    // The calls' owner may be gone before the reply arrives; the call still ends as answered.
    void aCallOutlivesItsOwner_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("ok") << js("{'status':'ok','value':'v2'}") << u"value:v2"_qs;
        QTest::newRow("refused") << js("{'status':'error','error':'gone'}")
                                 << u"failure:That entry no longer exists."_qs;
    }
    void aCallOutlivesItsOwner()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        KeyListCallsEnv env;
        // Holding the answer keeps the call suspended, which gives the test time to destroy its
        // owner.
        env.fake.on("POST", "/webapi/entries").replyRaw(200, body, "application/json").held();
        auto calls = std::make_unique<ListCalls>(env.client, nullptr, own);
        const key_list::Call call { .path = u"/entries"_qs, .failure = failed };
        // The coroutine starts at once, without being awaited, so the request can be waited for
        // while the task is merely stored.
        QCoro::Task<QString> task = calls->run<QString>(call, readValue);
        QVERIFY(env.fake.waitForRequests("/webapi/entries", 1));
        // From here on the running call may use just what it holds itself: the reader and the
        // refusal texts are still needed once the answer comes.
        calls.reset();
        QCOMPARE(env.fake.releaseHeld(), 1);
        // The refused row ends in a text from the list's own table, so that table must have
        // outlived the destroyed object as well.
        QCOMPARE(listCallOutcome(std::move(task)), outcome);
    }
};

QTEST_GUILESS_MAIN(TestKeyListCalls)
#include "test_key_list_calls.moc"
