/*
 * Runs the marketplace repository against a local fake HTTP service and checks what it sends and
 * how it reads the answers. A test builds its own environment, scripts the answers of the routes
 * it needs, runs one of the repository's coroutines to its end and compares a short text form of
 * the result or failure with the expected one. The requests the fake recorded then show the
 * method, token, body and number of attempts. Answers must be scripted before the call that uses
 * them, and the early-read tests also depend on when an answer is let through.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/deploy_order_repository.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/service_hosts.h"
#include "platform/write_outcome.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/request_outcome.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Each environment stores this token, the tests expect it back in the `auth` header or the `token`
// field, and marketFailure looks for it in error texts. It is distinctive enough that finding it
// there can't be chance.
const QString sessionToken = u"tok-SECRET-123"_qs;

// One test's world: preference stores, fake service, HTTP client and the repository that ties them
// together. Members are destroyed in reverse order, so the repository goes first, while the
// client, service and stores it was set up with still exist.
struct MarketplaceRepositoryEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio = std::make_shared<DioClient>();
    // The pauses the repository asked for between attempts, in order. Shared, because the wait
    // callback given to the repository holds the list as well.
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits
        = std::make_shared<std::vector<std::chrono::milliseconds>>();
    std::unique_ptr<MarketplaceRepository> repository;

    // `earlyKept` goes straight to the repository and limits how long an early answer waits for
    // its fetch. The default of 5 s is long enough that tests which don't set it never see an
    // early answer dropped.
    explicit MarketplaceRepositoryEnv(std::chrono::milliseconds earlyKept = std::chrono::seconds(5))
    {
        fake.pointServiceHostsHere();
        // The token has to be stored before the first request, since early reads are not sent at
        // all without one.
        runTask(stores.secure->write(u"auth_token"_qs, sessionToken));
        // The callback captures its own shared pointer rather than `this`, so it does not depend
        // on the environment's address or lifetime.
        auto recorded = waits;
        // The second argument replaces real waiting: it notes the length asked for and returns a
        // finished task, so retries follow at once and a test can compare the pauses without
        // sitting through them.
        repository = std::make_unique<MarketplaceRepository>(
            dio,
            [recorded](std::chrono::milliseconds wait) {
                recorded->push_back(wait);
                return finishedTask();
            },
            earlyKept);
    }

    // Scripts one answer for a route. The body "<drop>" is a marker, not content: the connection
    // is dropped and `status` is ignored. An empty body is an ordinary reply.
    void script(const char* method, const char* path, int status, const QByteArray& body)
    {
        if (body == "<drop>")
            fake.on(method, path).drop();
        else
            fake.on(method, path).replyRaw(status, body, "application/json");
    }
    // The first request sent to `path`, as JSON. (The network layer itself may send a body-less
    // GET again once when its connection is dropped.)
    json::Object sent(const char* path) const
    {
        const auto seen = fake.requests(path);
        // Gives an empty object when nothing was sent or the body was not a JSON object, so a
        // comparison with the expected body fails cleanly instead of reading past the end of the
        // list.
        if (seen.isEmpty() || !seen[0].jsonObject())
            return {};
        return *seen[0].jsonObject();
    }
    // Requests time out after 200 ms from now on.
    void shortTimeOuts()
    {
        HttpInterceptor shortWait;
        shortWait.name = u"short-wait"_qs;
        // Replaces the time-out a request came with, so a route scripted with never() fails after
        // 200 ms instead of holding the test for the usual time.
        shortWait.onEnter = [](HttpRequestOptions& options) { options.receiveTimeout = 200ms; };
        dio->dio().addInterceptor(std::move(shortWait));
    }
};

// "!" + the text form of a failure, with the exception's type first; every text is checked for
// the session token on the way.
QString marketFailure(const std::exception_ptr& error)
{
    QString text;
    // Handlers are tried from the top, so std::exception must stay last: placed earlier it would
    // take the types derived from it and label them "other", and the rows could no longer tell
    // them apart.
    try {
        std::rethrow_exception(error);
    } catch (const MarketplaceApiException& e) {
        text = u"api:"_qs + e.error();
    } catch (const MarketplaceException& e) {
        text = u"plain:"_qs + e.message();
    } catch (const HttpError& e) {
        // The service's code follows the kind after a slash, and the slash is added just when
        // there is a code: "http:badResponse" without one, "http:badResponse/session_expired" with
        // one.
        text = u"http:"_qs + HttpError::kindName(e.kind())
            + e.error().value_or(QString()).prepend(e.error() ? u"/"_qs : QString());
    } catch (const OutcomeUnknownException& e) {
        text = u"unknown:"_qs + e.text();
    } catch (const std::exception& e) {
        text = u"other:"_qs + QString::fromUtf8(e.what());
    }
    // Rethrown a second time because the text above comes from accessors such as error() and
    // message(), while a log would show what(). Both must be free of the token, and the labelled
    // text alone would not reveal it in what().
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The returned text lacks the leading "!", so it matches no expected outcome and the
        // comparison shows the offending message.
        if (QString::fromUtf8(e.what()).contains(sessionToken))
            return u"TOKEN LEAKED: "_qs + QString::fromUtf8(e.what());
    }
    return u"!"_qs + text;
}

// Turns a finished task into one comparable string: `describe` for a value, marketFailure for an
// exception. Callers name T themselves, because a lambda or function name is not a std::function
// and T can't be deduced from it.
template <typename T>
QString marketOutcome(QCoro::Task<T> task, const std::function<QString(const T&)>& describe)
{
    try {
        return describe(runTask(std::move(task)));
    } catch (const TaskTimeout&) {
        // A task that never finished is a fault of the run, not an outcome of the repository, so
        // it goes on to fail the test instead of being turned into text by the handler below.
        throw;
    } catch (...) {
        return marketFailure(std::current_exception());
    }
}

// The form for writes, which have no value to describe. A null exception pointer means the task
// ended normally and reads as "ok".
QString marketOutcome(QCoro::Task<void> task)
{
    if (std::exception_ptr error = runTaskError(std::move(task)))
        return marketFailure(error);
    return u"ok"_qs;
}

// Drops the list so that the fetch becomes a task without a value, which startTask can watch while
// the test goes on. The coroutine keeps only the pointer, so the repository must outlive it.
QCoro::Task<void> awaitServers(MarketplaceRepository* repository)
{
    co_await repository->fetchMarketplaceServers();
}

// Joins ids in the order given, so {13, 12} reads "ids:13,12". The prefix keeps an empty list,
// "ids:", apart from an empty string.
QString idsText(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return u"ids:"_qs + parts.join(u',');
}

// The text of the number under `key` in a JSON body, as sent.
QByteArray numberAfter(const QByteArray& body, const QByteArray& key)
{
    // The search is for the key in quotes followed directly by a colon, so the body must be
    // compact JSON. From {"required_price":12.5,"type":"x"} the key required_price gives 12.5.
    const QByteArray lead = '"' + key + "\":";
    const qsizetype start = body.indexOf(lead);
    // An absent key gives empty bytes, which can't equal any of the prices compared with it.
    if (start < 0)
        return {};
    qsizetype end = start + lead.size();
    // A number ends at the next comma or closing brace. The digits are returned as they stand,
    // because parsing them would hide a change in the last digit.
    while (end < body.size() && body[end] != ',' && body[end] != '}')
        ++end;
    return body.mid(start + lead.size(), end - start - lead.size());
}

// Sent with HTTP 200, yet reads are expected to report it as a bad response with the code
// session_expired rather than as an ordinary refusal carrying invalid_token.
const QByteArray sessionOver = js("{'status':'error','error':'invalid_token'}");
} // namespace

// Qt Test runs the private slots. A slot with a partner named `_data` runs once for each row its
// partner adds, and QFETCH finds a column by name, so names, types and the order of values in a
// row must agree between the two.
class TestMarketplaceRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so events left over from the previous one are dealt
    // with before a new environment exists.
    void init() { settleEvents(); }

    void serverList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Bad rows are skipped without failing the list: one has no id, one is a bare number. The
        // id 720.0 is dropped too, since a number written with a fraction part is not taken as an
        // id, which leaves 1, 2 and 3.
        QTest::newRow("good, malformed and non-object rows")
            << js("{'status':'ok','all_servers':[{'id':1,'owner':9},{'id':2,'owner':9},"
                  "{'owner':9},7,{'id':3,'owner':9},{'id':720.0,'owner':9}]}")
            << u"ids:1,2,3"_qs;
        // An absent list and a null one both mean no servers. A value of another type, such as the
        // object two rows below, is an error instead, so a changed reply format is not mistaken
        // for an empty market.
        QTest::newRow("no list") << js("{'status':'ok'}") << u"ids:"_qs;
        QTest::newRow("null list") << js("{'status':'ok','all_servers':null}") << u"ids:"_qs;
        QTest::newRow("list not a list")
            << js("{'status':'ok','all_servers':{}}")
            << u"!plain:Failed to fetch marketplace servers: \"all_servers\" is not a list"_qs;
        QTest::newRow("refused with a code")
            << js("{'status':'error','error':'maintenance'}")
            << u"!plain:Failed to fetch marketplace servers: maintenance"_qs;
        // A status of false is a refusal like "error". With no code to show, the default text
        // takes the code's place after the prefix, which is why the message seems to say the same
        // thing twice.
        QTest::newRow("refused without a code")
            << js("{'status':false}")
            << u"!plain:Failed to fetch marketplace servers: Failed to fetch marketplace"_qs;
        QTest::newRow("list reply")
            << js("[]") << u"!plain:Failed to fetch marketplace servers: Unexpected response"_qs;
        QTest::newRow("not JSON")
            << QByteArray("<html>busy</html>")
            << u"!plain:Failed to fetch marketplace servers: Unexpected response"_qs;
        // The reply breaks off inside its second field, after a complete "ok" status. The whole
        // read fails; no part of the list is handed out.
        QTest::newRow("truncated")
            << js("{'status':'ok','all_servers':[{'id':1,")
            << u"!plain:Failed to fetch marketplace servers: Unexpected response"_qs;
    }
    void serverList()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("GET", "/webapi/marketplace/servers", 200, body);
        // Reduces the servers to their ids in reply order, which is enough to show which rows were
        // kept.
        const auto describe = [](const std::vector<MarketplaceServer>& servers) -> QString {
            QStringList ids;
            for (const MarketplaceServer& server : servers)
                ids.append(QString::number(server.id()));
            return u"ids:"_qs + ids.join(u',');
        };
        QCOMPARE(marketOutcome<std::vector<MarketplaceServer>>(
                     env.repository->fetchMarketplaceServers(), describe),
            outcome);
        const auto seen = env.fake.requests("/webapi/marketplace/servers");
        // Holds for all the rows, the failing ones too: an answer that can't be used is not asked
        // for again, so there is one request and no pause.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].method, QByteArray("GET"));
        QCOMPARE(seen[0].header("auth"), std::optional<QByteArray>(sessionToken.toUtf8()));
        QVERIFY(env.waits->empty());
    }

    // A list price goes back to the service as it sent it, to the byte, whichever way the list
    // was read: Boost.JSON's own number reading is one unit in the last place off for these.
    void listPricesGoBackAsSent_data()
    {
        QTest::addColumn<QByteArray>("price");
        QTest::addColumn<QByteArray>("reply");
        // Each price has 17 significant digits, as many as a double may need to be told from its
        // neighbours. One unit off in the last place therefore shows up as different digits.
        const QList<QByteArray> prices { "26.452350531249998", "1234.5678901234567",
            "442.59047466346084", "0.0014521332621927443", "0.00019875127376484662" };
        // Three rows per price, 15 in all: one for each way the repository can come to read a
        // list.
        for (const QByteArray& price : prices) {
            // Left without its closing brace so that the variants can add keys to the row before
            // closing it.
            const QByteArray row = "{'id':7,'owner':2,'allowed_coins':['USD-Blockchain','bitcoin'],"
                                   "'price':{'on_demand':{'USD-Blockchain':"
                + price + ",'bitcoin':" + price + "},'spot':{'bitcoin':" + price + "}}";
            QTest::addRow("%s, row read fast", price.constData())
                << price << js("{'status':'ok','all_servers':[" + row + "}]}");
            // A repeated key: the fast reader hands the row to Boost.JSON.
            QTest::addRow("%s, row read by Boost.JSON", price.constData())
                << price << js("{'status':'ok','all_servers':[" + row + ",'mrl':1,'mrl':2}]}");
            // The list's key escaped: the whole reply goes to the full reader.
            QTest::addRow("%s, reply read by the full reader", price.constData())
                << price << js("{'status':'ok','all\\u005fservers':[" + row + "}]}");
        }
    }
    void listPricesGoBackAsSent()
    {
        QFETCH(QByteArray, price);
        QFETCH(QByteArray, reply);
        MarketplaceRepositoryEnv env;
        env.script("GET", "/webapi/marketplace/servers", 200, reply);
        // One scripted answer serves all three orders below, as the fake goes on giving a route's
        // last answer.
        env.fake.on("POST", "/webapi/create_order")
            .reply(200, json::Object { { "status", "completed" } });
        const std::vector<MarketplaceServer> servers
            = runTask(env.repository->fetchMarketplaceServers());
        QCOMPARE(servers.size(), std::size_t(1));
        const MarketplaceServer& server = servers.front();

        // Quick deploy: on demand at the list's price, and a spot bid from the price map.
        DeployOrderRepository deploy(env.dio);
        DeployOrder onDemand;
        onDemand.serverId = server.id();
        onDemand.currency = u"USD-Blockchain"_qs;
        onDemand.requiredPrice = server.onDemandUsd();
        runTask(deploy.createOrder(onDemand));
        // The bid starts from the raw price object instead of an accessor, so this covers a number
        // that was kept as JSON and turned into a double only here.
        const json::Object* spot = json::getObject(server.price(), "spot");
        QVERIFY(spot);
        // A copy of the first order with the bid added, so the two requests differ in the spot
        // price alone as far as the caller is concerned.
        DeployOrder bid = onDemand;
        bid.spotBid = json::getNumber(*spot, "bitcoin");
        runTask(deploy.createOrder(bid));
        // Mass rent.
        DeployOrder rent;
        rent.serverId = server.id();
        rent.currency = u"bitcoin"_qs;
        rent.requiredPrice = server.onDemandBtc();
        runTask(env.repository->createOnDemandOrder(rent));

        // Each order was run to its end before the next began, so the requests lie in the order
        // made: on demand, spot bid, mass rent.
        const auto sent = env.fake.requests("/webapi/create_order");
        QCOMPARE(sent.size(), 3);
        // Compared as bytes, not as doubles, over the whole way from list text to double to
        // request text.
        QCOMPARE(numberAfter(sent[0].body, "required_price"), price);
        QCOMPARE(numberAfter(sent[1].body, "spotprice"), price);
        QCOMPARE(numberAfter(sent[2].body, "required_price"), price);
    }

    // Each character is one answer in turn: t no answer (a time-out), o ok, 5 HTTP 500,
    // x session over, r refused.
    // A second fetch copies the servers whose rows are unchanged from the list still held, and
    // reads the changed row anew.
    void serverListReadAgainCopiesUnchangedRows()
    {
        MarketplaceRepositoryEnv env;
        // The first two rows are the same text on each call; only the third is passed in. That
        // gives the second fetch two rows to reuse and one to read.
        const auto body = [](const char* third) -> QByteArray {
            return js("{'status':'ok','all_servers':[{'id':1,'owner':9,'specs':{'gpu':'RTX 4090'}},"
                      "{'id':2,'owner':9,'specs':{'gpu':'RTX 3090'}},")
                + js(third) + "]}";
        };
        env.script("GET", "/webapi/marketplace/servers", 200,
            body("{'id':3,'owner':9,'specs':{'gpu':'A100'}}"));
        // Must stay alive through the second fetch: its rows are what that fetch copies from, and
        // its strings are compared by address below.
        const std::vector<MarketplaceServer> first
            = runTask(env.repository->fetchMarketplaceServers());
        env.script("GET", "/webapi/marketplace/servers", 200,
            body("{'id':3,'owner':9,'specs':{'gpu':'H100'}}"));
        const std::vector<MarketplaceServer> second
            = runTask(env.repository->fetchMarketplaceServers());
        QCOMPARE(second.size(), std::size_t(3));
        QList<bool> copied;
        // A copied QString shares its buffer with the original, so equal addresses mean the row
        // was copied and not parsed again. Equal text alone would not show that.
        for (std::size_t i = 0; i < second.size(); ++i)
            copied.append(second[i].gpuName().constData() == first[i].gpuName().constData());
        QCOMPARE(copied, QList<bool>({ true, true, false }));
        QCOMPARE(second[2].gpuName(), u"H100"_qs);
    }

    // `answers` is used up one letter per request. For "tto" the first two requests time out and
    // the third succeeds, so three requests are expected, with pauses of 500 ms and then 1000 ms
    // between them.
    void serverListRetries_data()
    {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QList<int>>("waits");
        QTest::newRow("two time-outs, then ok")
            << QByteArray("tto") << u"1"_qs << 3 << QList<int> { 500, 1000 };
        QTest::newRow("one time-out, then ok")
            << QByteArray("to") << u"1"_qs << 2 << QList<int> { 500 };
        // The fourth answer would succeed but is never asked for: after three attempts the last
        // time-out is passed on.
        QTest::newRow("three time-outs")
            << QByteArray("ttto") << u"!http:receiveTimeout"_qs << 3 << QList<int> { 500, 1000 };
        // The "o" behind the failure is bait. A retry that should not happen would turn the
        // outcome into "1" and the count into 2.
        QTest::newRow("HTTP 500 at once")
            << QByteArray("5o") << u"!http:badResponse"_qs << 1 << QList<int> {};
        // The time-out earns a second attempt, but the 500 that answers it ends the fetch: each
        // failure is judged by its own kind, not by how the sequence began.
        QTest::newRow("time-out, then 500")
            << QByteArray("t5o") << u"!http:badResponse"_qs << 2 << QList<int> { 500 };
        QTest::newRow("session over")
            << QByteArray("xo") << u"!http:badResponse/session_expired"_qs << 1 << QList<int> {};
        QTest::newRow("refusal is not retried")
            << QByteArray("ro") << u"!plain:Failed to fetch marketplace servers: busy"_qs << 1
            << QList<int> {};
    }
    void serverListRetries()
    {
        QFETCH(QByteArray, answers);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        QFETCH(QList<int>, waits);
        MarketplaceRepositoryEnv env;
        // Needed for the "t" answers, which would otherwise last as long as the client's normal
        // time-out.
        env.shortTimeOuts();
        FakeRoute& route = env.fake.on("GET", "/webapi/marketplace/servers");
        // Queues the answers on one route in the order of the letters; the fake gives them out one
        // per request.
        for (char answer : answers) {
            switch (answer) {
            case 't':
                route.never();
                break;
            case 'o':
                route.replyRaw(200, js("{'status':'ok','all_servers':[{'id':1,'owner':2}]}"),
                    "application/json");
                break;
            case '5':
                // The body is a valid empty list, so it is the HTTP status alone that makes this
                // answer a failure.
                route.replyRaw(500, js("{'status':'ok','all_servers':[]}"), "application/json");
                break;
            case 'x':
                route.replyRaw(200, sessionOver, "application/json");
                break;
            default:
                route.replyRaw(200, js("{'status':'error','error':'busy'}"), "application/json");
            }
        }
        // The number of servers is enough here: "1" can only come from the "o" answer.
        const auto describe = [](const std::vector<MarketplaceServer>& servers) -> QString {
            return QString::number(servers.size());
        };
        QCOMPARE(marketOutcome<std::vector<MarketplaceServer>>(
                     env.repository->fetchMarketplaceServers(), describe),
            outcome);
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), requests);
        // Turned into plain numbers so that they can be compared with the row's list and printed
        // when they differ.
        QList<int> seenWaits;
        for (auto wait : *env.waits)
            seenWaits.append(static_cast<int>(wait.count()));
        QCOMPARE(seenWaits, waits);
    }

    void serverListCancelIsNotRetried()
    {
        MarketplaceRepositoryEnv env;
        env.fake.on("GET", "/webapi/marketplace/servers").never();
        // Started without waiting for its end, since the route never answers and the test has to
        // step in while the request is open.
        auto outcome = startTask(awaitServers(env.repository.get()));
        // Resetting the client before the request has reached the service would leave nothing
        // under way to cancel.
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        env.dio->dio().reset();
        // Keeps the event loop turning until the cancelled fetch has finished; the error may only
        // be read after that.
        QTRY_VERIFY(outcome->done);
        QCOMPARE(marketFailure(outcome->error), u"!http:cancel"_qs);
        // A cancel also ends a request without an answer, as a time-out does, but it must not
        // start another attempt.
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), 1);
        QVERIFY(env.waits->empty());
    }

    void prices_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The service's names become short keys, bitcoin to "btc" and MEXAL-Blockchain to "mexal",
        // and the outcome shows the two values in that order.
        QTest::newRow("both")
            << 200
            << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':65000,'MEXAL-Blockchain':0.25}}")
            << u"65000|0.25"_qs;
        // A missing table, a table of the wrong type and a missing or null price all read as 0 and
        // are not errors. Only a price that is present but unusable fails the read.
        QTest::newRow("no table") << 200 << js("{'status':'ok'}") << u"0|0"_qs;
        QTest::newRow("table not an object")
            << 200 << js("{'status':'ok','coin_prices_in_usd':[1]}") << u"0|0"_qs;
        QTest::newRow("only bitcoin")
            << 200 << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':1.5}}") << u"1.5|0"_qs;
        QTest::newRow("nulls")
            << 200
            << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':null,'MEXAL-Blockchain':null}}")
            << u"0|0"_qs;
        // Digits in quotes are not converted. The message names the coin by the service's name,
        // not by the short key.
        QTest::newRow("price as text")
            << 200 << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':'65000'}}")
            << u"!plain:Failed to fetch prices: Price of bitcoin is not a number"_qs;
        // Every page multiplies by these: nonsense fails the read as a wrong type does.
        QTest::newRow("infinite price")
            << 200 << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':1e400}}")
            << u"!plain:Failed to fetch prices: Price of bitcoin is not an amount"_qs;
        // 1e308 still fits a double, yet it is refused, while the 5e14 further down is accepted:
        // there is an upper limit somewhere between them, not just a check for infinity.
        QTest::newRow("309-digit price")
            << 200 << js("{'status':'ok','coin_prices_in_usd':{'MEXAL-Blockchain':1e308}}")
            << u"!plain:Failed to fetch prices: Price of MEXAL-Blockchain is not an "
               u"amount"_qs;
        QTest::newRow("negative price")
            << 200 << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':-65000}}")
            << u"!plain:Failed to fetch prices: Price of bitcoin is not an amount"_qs;
        // QString::number writes these with an exponent, hence the form of the expected text.
        QTest::newRow("tiny and large prices stay exact")
            << 200
            << js("{'status':'ok','coin_prices_in_usd':{'bitcoin':5e14,'MEXAL-Blockchain':1e-8}}")
            << u"5e+14|1e-08"_qs;
        QTest::newRow("refused") << 200 << js("{'status':'error'}")
                                 << u"!plain:Failed to fetch prices"_qs;
        QTest::newRow("not JSON") << 200 << QByteArray("nope")
                                  << u"!plain:Failed to fetch prices"_qs;
    }
    void prices()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/coins/usd/prices", status, body);
        const auto describe = [](const UsdPriceMap& map) -> QString {
            // Both keys must be there even when the service named neither coin, so a missing price
            // shows as 0 and not as a missing entry. Without this check value() would give 0
            // either way and hide the difference.
            return QStringList(map.keys()).join(u',') == u"btc,mexal"_qs
                ? QString::number(map.value(u"btc"_qs)) + u'|'
                    + QString::number(map.value(u"mexal"_qs))
                : u"wrong keys"_qs;
        };
        QCOMPARE(marketOutcome<UsdPriceMap>(env.repository->fetchPricesUsd(), describe), outcome);
        // No body of its own: the token is its only field.
        QCOMPARE(env.sent("/webapi/coins/usd/prices"),
            (json::Object { { "token", json::fromQString(sessionToken) } }));
    }

    void pricesTransportFailure()
    {
        MarketplaceRepositoryEnv env;
        // Prices turn a transport failure into a MarketplaceException with a sentence for the
        // user, whereas the server list and the id lists let the HttpError through.
        env.fake.on("POST", "/webapi/coins/usd/prices").reply(502);
        const QString outcome = marketOutcome<UsdPriceMap>(env.repository->fetchPricesUsd(),
            [](const UsdPriceMap&) -> QString { return u"ok"_qs; });
        QCOMPARE(outcome,
            u"!plain:Failed to fetch prices: The service answered with an error (502)."_qs);
    }

    void renterFees_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<double>("price"); // what 100 MEXAL costs the renter
        // With this table 100 MEXAL costs 102. The rows that can't use a table expect 105, the
        // price under the repository's own fallback fees, so the two cases can't be confused.
        const QByteArray table = js("{'status':'ok','renter_fees':{'on_demand':{'base':"
                                    "{'MEXAL-Blockchain':2},'extra':{}}}}");
        QTest::newRow("table") << 200 << table << 102.0;
        QTest::newRow("refused") << 200 << js("{'status':'error'}") << 105.0;
        // The fee is given as text. It is not converted, and the whole table gives way to the
        // fallback.
        QTest::newRow("wrong type") << 200
                                    << js("{'status':'ok','renter_fees':{'on_demand':{'base':"
                                          "{'MEXAL-Blockchain':'2'}}}}")
                                    << 105.0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>") << 105.0;
        // The body holds the good table, but under status 500 it is not used: the answer is 105,
        // not 102.
        QTest::newRow("HTTP 500") << 500 << table << 105.0;
        QTest::newRow("dropped") << 200 << QByteArray("<drop>") << 105.0;
        QTest::newRow("session over") << 200 << sessionOver << 105.0;
    }
    void renterFees()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(double, price);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/marketplace/renter_fees", status, body);
        // Run without marketOutcome on purpose of contract: this read must never throw, whatever
        // the answer, so an exception here fails the test.
        const RenterFees fees = runTask(env.repository->fetchRenterFees());
        QCOMPARE(fees.applyTo(u"MEXAL-Blockchain"_qs, 100), price);
    }

    void idLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The three lists follow one set of rules and differ in route name, reply key and failure
        // text, so one table of cases is run for each, 21 rows in all.
        const struct {
            const char* name;
            const char* key;
            const char* failure;
        } lists[] = {
            { "favourites", "favourited_servers", "Failed to fetch favourites" },
            { "blacklist", "blacklisted_servers", "Failed to fetch blacklist" },
            { "pinned", "pinned_servers", "Failed to fetch pinned" },
        };
        for (const auto& list : lists) {
            const QString name = QString::fromLatin1(list.name);
            // Captures the current `list` by reference, which holds because the lambda is used
            // within the same turn of the loop.
            const auto row = [&](const char* what, int status, const QByteArray& body,
                                 const QString& outcome) {
                QTest::addRow("%s: %s", list.name, what) << name << status << body << outcome;
            };
            // '13' and 12 are taken as they are and 14.9 is cut to 14. 'x', null and ' 5' with its
            // leading blank are skipped, and the second 12 is a repeat. That leaves 13, 12, 14.
            const QByteArray ok = js("{'status':'ok','%1':['13',12,14.9,'x',null,12,' 5']}")
                                      .replace("%1", list.key);
            // The service's order, each id once.
            row("mixed entries", 200, ok, u"ids:13,12,14"_qs);
            row("missing", 200, js("{'status':'ok'}"), u"ids:"_qs);
            // An object in place of the list gives no ids, unlike the server list, where the wrong
            // type is an error.
            row("not a list", 200, js("{'status':'ok','%1':{'a':1}}").replace("%1", list.key),
                u"ids:"_qs);
            // The service's own code "x" does not appear in the message; only the list's fixed
            // text does.
            row("refused", 200, js("{'status':'error','error':'x'}"),
                u"!plain:"_qs + QString::fromLatin1(list.failure));
            row("list reply", 200, js("[1,2]"), u"!plain:"_qs + QString::fromLatin1(list.failure));
            // Transport failures and an ended session keep their HttpError type, so a caller can
            // tell them from a refusal, which is a MarketplaceException.
            row("HTTP 500", 500, ok, u"!http:badResponse"_qs);
            row("session over", 200, sessionOver, u"!http:badResponse/session_expired"_qs);
        }
    }
    void idLists()
    {
        QFETCH(QString, list);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        const QByteArray path = "/webapi/marketplace/" + list.toLatin1();
        env.script("POST", path.constData(), status, body);
        // Only the chosen branch is evaluated, so one request is made. A QCoro task starts running
        // as soon as it is called, which is why the route is scripted first.
        QCoro::Task<QList<qint64>> task = list == u"favourites"_qs
            ? env.repository->fetchFavourites()
            : list == u"blacklist"_qs ? env.repository->fetchBlacklist()
                                      : env.repository->fetchPinned();
        QCOMPARE(marketOutcome<QList<qint64>>(std::move(task), idsText), outcome);
        // The token is the whole body: a further field, or the token missing, would make the
        // objects unequal.
        QCOMPARE(env.sent(path.constData()),
            (json::Object { { "token", json::fromQString(sessionToken) } }));
    }

    void notes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Server note 12 is kept. The key "x" is not an id and the note of 13 is empty, so both
        // are left out. A single blank counts as text, so 14 stays. Host notes are a separate map,
        // shown with the word "host".
        QTest::newRow("notes") << js(
            "{'status':'ok','notes':{'server':{'12':'fast','x':'no','13':'',"
            "'14':' '},'host':{'9':'kind'}}}")
                               << u"12=fast;14= ;host 9=kind"_qs;
        // No notes, or notes of the wrong type, give empty maps, which print as an empty text. A
        // refusal or a body that isn't JSON still fails.
        QTest::newRow("no notes") << js("{'status':'ok'}") << QString();
        QTest::newRow("notes a list") << js("{'status':'ok','notes':[]}") << QString();
        QTest::newRow("refused") << js("{'status':'error'}") << u"!plain:Failed to fetch notes"_qs;
        QTest::newRow("not JSON") << QByteArray("x") << u"!plain:Failed to fetch notes"_qs;
    }
    void notes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/marketplace/notes", 200, body);
        const auto describe = [](const MarketplaceNotes& notes) -> QString {
            // Server notes come first and host notes after them, with ascending ids expected
            // within each, so the text is the same on each run.
            QStringList parts;
            for (auto it = notes.server.begin(); it != notes.server.end(); ++it)
                parts.append(QString::number(it.key()) + u'=' + it.value());
            for (auto it = notes.host.begin(); it != notes.host.end(); ++it)
                parts.append(u"host "_qs + QString::number(it.key()) + u'=' + it.value());
            return parts.join(u';');
        };
        QCOMPARE(marketOutcome<MarketplaceNotes>(env.repository->fetchNotes(), describe), outcome);
    }

    // Every write checks the reply: favourites and blacklist too, so that a refused change is
    // undone instead of vanishing at the next sync.
    void confirmedWrites_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Adding and removing share one sentence for favourites, blacklist and pins. Notes have
        // two, since saving and removing are worded differently.
        const char* const favouriteLost = "The favorite change may have gone through. Favorites "
                                          "now show what the server holds.";
        const char* const blacklistLost = "The blacklist change may have gone through. The "
                                          "blacklist now shows what the server holds.";
        const char* const pinLost
            = "The pin change may have gone through. Pins now show what the server holds.";
        const char* const noteSavedLost
            = "The note may have been saved. Notes now show what the server holds.";
        const char* const noteRemovedLost
            = "The note may have been removed. Notes now show what the server holds.";
        // `lost`: the sentence of a reply lost after the request went out.
        const struct {
            const char* op;
            // Shown when the reply is not "ok" and gives no usable code: none, an empty one, null,
            // or a reply that is no object at all.
            const char* fallback;
            const char* lost;
        } writes[] = {
            { "favourite_server", "Failed to favourite server", favouriteLost },
            { "unfavourite_server", "Failed to unfavourite server", favouriteLost },
            { "blacklist_server", "Failed to blacklist server", blacklistLost },
            { "unblacklist_server", "Failed to unblacklist server", blacklistLost },
            { "pin_server", "Failed to pin server", pinLost },
            { "unpin_server", "Failed to unpin server", pinLost },
            { "set_note", "Failed to save note", noteSavedLost },
            { "delete_note", "Failed to delete note", noteRemovedLost },
        };
        for (const auto& write : writes) {
            const QString op = QString::fromLatin1(write.op);
            const QString fallback = u"!api:"_qs + QString::fromLatin1(write.fallback);
            const auto row = [&](const char* what, int status, const QByteArray& body,
                                 const QString& outcome) {
                QTest::addRow("%s: %s", write.op, what) << op << status << body << outcome;
            };
            row("ok", 200, js("{'status':'ok'}"), u"ok"_qs);
            // A code from the service is handed on as it is, so the caller can choose its wording
            // by it.
            row("refused with a code", 200, js("{'status':'error','error':'pin_limit_reached'}"),
                u"!api:pin_limit_reached"_qs);
            row("refused, empty code", 200, js("{'status':'error','error':''}"), fallback);
            row("refused, null code", 200, js("{'status':'error','error':null}"), fallback);
            row("refused, no code", 200, js("{'status':'error'}"), fallback);
            // A numeric code is turned into text and not discarded, so 42 is shown instead of the
            // fallback.
            row("refused, numeric code", 200, js("{'status':'error','error':42}"), u"!api:42"_qs);
            // Success needs the text "ok". A status of true is not accepted, since a write taken
            // as done by mistake would leave the app showing a change the service never made.
            row("status not text", 200, js("{'status':true}"), fallback);
            row("list reply", 200, js("['ok']"), fallback);
            row("not JSON", 200, QByteArray("ok"), fallback);
            // Writes report an ended session as a MarketplaceApiException with the code
            // session_expired, while the list reads above let the HttpError through.
            row("session over", 200, sessionOver, u"!api:session_expired"_qs);
            // An error status stays an HttpError, and the "boom" in its body is not used as a
            // code.
            row("HTTP 500", 500, js("{'status':'error','error':'boom'}"), u"!http:badResponse"_qs);
            // With the reply lost, neither success nor failure can be claimed, so a separate
            // exception carries a sentence saying that the change may have happened.
            row("dropped", 200, QByteArray("<drop>"),
                u"!unknown:"_qs + QString::fromUtf8(write.lost));
        }
    }
    void confirmedWrites()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        const QByteArray path = "/webapi/marketplace/" + op.toLatin1();
        env.script("POST", path.constData(), status, body);
        MarketplaceRepository& repo = *env.repository;
        // One id, 77, is used throughout, so the expected bodies differ only by operation. The
        // note has outer blanks and quotes to show that it is sent neither trimmed nor damaged.
        QCoro::Task<void> task = op == u"favourite_server"_qs ? repo.favouriteServer(77)
            : op == u"unfavourite_server"_qs                  ? repo.unfavouriteServer(77)
            : op == u"blacklist_server"_qs                    ? repo.blacklistServer(77)
            : op == u"unblacklist_server"_qs                  ? repo.unblacklistServer(77)
            : op == u"pin_server"_qs                          ? repo.pinServer(77)
            : op == u"unpin_server"_qs                        ? repo.unpinServer(77)
            : op == u"set_note"_qs ? repo.setNote(u"server"_qs, 77, u"  keep \"blanks\" "_qs)
                                   : repo.deleteNote(77);
        QCOMPARE(marketOutcome(std::move(task)), outcome);

        // Most writes name the server as server_id. The two note writes use a scope and target_id
        // instead, and deleteNote(77) fills in the scope "server" itself.
        json::Object expected { { "server_id", 77 } };
        if (op == u"set_note"_qs)
            expected
                = { { "scope", "server" }, { "target_id", 77 }, { "note", "  keep \"blanks\" " } };
        else if (op == u"delete_note"_qs)
            expected = { { "scope", "server" }, { "target_id", 77 } };
        // Added to each expected body: the repository's callers don't pass the token, yet it must
        // be in what is sent.
        expected["token"] = json::fromQString(sessionToken);
        QCOMPARE(env.sent(path.constData()), expected);
    }

    void uptimeChart_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("link") << js("{'status':'ok','grafana':'https://charts.example/d/1'}")
                              << u"https://charts.example/d/1"_qs;
        // The status is not required here, and the text is not checked to be a link: a code such
        // as no_data reaches the caller in the same field.
        QTest::newRow("answer code without status") << js("{'grafana':'no_data'}") << u"no_data"_qs;
        // A value that is not text, a missing one and an unreadable reply all give no link,
        // without an exception.
        QTest::newRow("not a text") << js("{'status':'ok','grafana':5}") << u"none"_qs;
        QTest::newRow("missing") << js("{'status':'ok'}") << u"none"_qs;
        QTest::newRow("list reply") << js("['x']") << u"none"_qs;
        QTest::newRow("not JSON") << QByteArray("x") << u"none"_qs;
    }
    void uptimeChart()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/get_uptime_chart", 200, body);
        QCOMPARE(marketOutcome<std::optional<QString>>(env.repository->fetchUptimeChart(31),
                     [](const std::optional<QString>& link) -> QString {
                         return link.value_or(u"none"_qs);
                     }),
            outcome);
        QCOMPARE(env.sent("/webapi/get_uptime_chart"),
            (json::Object { { "id", 31 }, { "token", json::fromQString(sessionToken) } }));
    }

    void spotMarket_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Numbers and flags sent as text are understood: offer '42' marked 'true' becomes the
        // user's own offer 42, and mrl '48.7' becomes 48. The bare 3 among the offers is skipped,
        // which leaves one offer.
        QTest::newRow("market")
            << 200
            << js("{'status':'ok','data':{'offers':[{'offer_id':'42','bid':'1.5',"
                  "'active':1,'my':'true','currency':'bitcoin'},3],'server':"
                  "{'mrl':'48.7','online':true}}}")
            << u"offers 1, mine 42, mrl 48"_qs;
        // Unlike many reads here, a missing or mistyped `data` is an error and not an empty
        // market.
        QTest::newRow("data a list")
            << 200 << js("{'status':'ok','data':[]}") << u"!api:Invalid spot market data"_qs;
        QTest::newRow("data missing")
            << 200 << js("{'status':'ok'}") << u"!api:Invalid spot market data"_qs;
        QTest::newRow("list reply") << 200 << js("[]") << u"!api:Unexpected response"_qs;
        QTest::newRow("not JSON") << 200 << QByteArray("x") << u"!api:Unexpected response"_qs;
        QTest::newRow("refused") << 200 << js("{'status':'error','error':'no_spot'}")
                                 << u"!api:no_spot"_qs;
        QTest::newRow("refused, no code")
            << 200 << js("{'status':'error'}") << u"!api:Failed to fetch spot market"_qs;
        QTest::newRow("refused, null code") << 200 << js("{'status':'error','error':null}")
                                            << u"!api:Failed to fetch spot market"_qs;
        // An empty code is passed on as empty here, while a null one gets the fallback text. The
        // confirmed writes treat both alike, so the two rules must not be merged without changing
        // this row.
        QTest::newRow("refused, empty code")
            << 200 << js("{'status':'error','error':''}") << u"!api:"_qs;
        QTest::newRow("infinite mrl")
            << 200 << js("{'status':'ok','data':{'server':{'mrl':1e400}}}")
            << u"!api:Failed to fetch spot market: ..."_qs;
        // Transport failures are wrapped in a MarketplaceApiException whose text holds the
        // sentence meant for the user, so callers of this read have one type to handle.
        QTest::newRow("HTTP 500")
            << 500 << js("{}")
            << u"!api:Failed to fetch spot market: The service answered with an error (500)."_qs;
        QTest::newRow("session over")
            << 200 << sessionOver
            << u"!api:Failed to fetch spot market: Your session has ended. Please sign in again."_qs;
        QTest::newRow("dropped")
            << 200 << QByteArray("<drop>")
            << u"!api:Failed to fetch spot market: Could not reach the service. "
               u"Check your connection and try again."_qs;
    }
    void spotMarket()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/marketplace/get_spot", status, body);
        const QString seen = marketOutcome<SpotMarket>(
            env.repository->fetchSpotMarket(5), [](const SpotMarket& market) -> QString {
                return u"offers %1, mine %2, mrl %3"_qs.arg(market.offers.size())
                    .arg(market.myBid() ? market.myBid()->offerId : -1)
                    .arg(market.server.mrl);
            });
        // "..." ends a row whose text goes on with the cause's own words.
        if (outcome.endsWith(u"..."_qs))
            QVERIFY2(seen.startsWith(outcome.chopped(3)), qPrintable(seen));
        else
            QCOMPARE(seen, outcome);
        QCOMPARE(env.sent("/webapi/marketplace/get_spot"),
            (json::Object { { "id", 5 }, { "token", json::fromQString(sessionToken) } }));
    }

    void usdNetworks_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // The bare 'x' is skipped and the network without a fee is kept, so the list gives tron
        // and bsc.
        QTest::newRow("networks") << 200
                                  << js("{'status':'ok','usd_token':{'networks':[{'name':'tron','"
                                        "fee':1},'x',{'name':'bsc'}]}}")
                                  << u"tron,bsc"_qs;
        QTest::newRow("networks not a list")
            << 200 << js("{'status':'ok','usd_token':{'networks':{}}}") << QString();
        QTest::newRow("no token") << 200 << js("{'status':'ok'}") << QString();
        // The refused reply carries a network all the same, to show that the status is checked
        // before the list is used.
        QTest::newRow("refused") << 200
                                 << js("{'status':'error','usd_token':{'networks':[{'name':'a'}]}}")
                                 << QString();
        QTest::newRow("HTTP 500") << 500 << js("{}") << QString();
        QTest::newRow("dropped") << 200 << QByteArray("<drop>") << QString();
    }
    void usdNetworks()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/balances", status, body);
        // A failure here means an empty list, never an exception, so the task is run directly and
        // anything thrown fails the test.
        const auto networks = runTask(env.repository->fetchUsdNetworks());
        QStringList names;
        for (const json::Object& network : networks)
            names.append(json::getString(network, "name").value_or(QString()));
        QCOMPARE(names.join(u','), outcome);
    }

    void deployTemplates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Four entries give two templates. The first has the blanks around its name removed. The
        // second has no usable name and is called "Untitled", with image and command left empty.
        QTest::newRow("templates")
            << 200
            << js("{'status':'ok','user_templates':[{'name':' web ','template':{'image':'nginx',"
                  "'ports':{'80':'tcp'},'command':'run'}},{'name':5},7,{'template':{}}]}")
            << u"web:nginx:run;Untitled::"_qs;
        QTest::newRow("not a list")
            << 200 << js("{'status':'ok','user_templates':{}}") << QString();
        // As with the networks, a refused reply does not count even though it holds an entry.
        QTest::newRow("refused") << 200 << js("{'status':'error','user_templates':[{}]}")
                                 << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("x") << QString();
        QTest::newRow("dropped") << 200 << QByteArray("<drop>") << QString();
    }
    void deployTemplates()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/pubkeys", status, body);
        QStringList parts;
        // Run without a handler, since unreadable, refused and dropped answers must all come back
        // as an empty list.
        for (const DeployTemplateData& data : runTask(env.repository->fetchDeployTemplates()))
            parts.append(data.name + u':' + data.image + u':' + data.command);
        QCOMPARE(parts.join(u';'), outcome);
        const auto seen = env.fake.requests("/webapi/pubkeys");
        QVERIFY(!seen.isEmpty());
        // The route is shared with another use, so the query is what asks for templates; without
        // it the same path would be called with no sign of what is wanted.
        QCOMPARE(seen[0].query, u"get_templates=true"_qs);
    }

    void orderBody_data()
    {
        QTest::addColumn<std::optional<QString>>("command");
        QTest::addColumn<bool>("sent");
        QTest::newRow("command") << std::optional<QString>(u"python serve.py"_qs) << true;
        QTest::newRow("empty command") << std::optional<QString>(QString()) << false;
        QTest::newRow("no command") << std::optional<QString>() << false;
    }
    void orderBody()
    {
        QFETCH(std::optional<QString>, command);
        QFETCH(bool, sent);
        MarketplaceRepositoryEnv env;
        env.fake.on("POST", "/webapi/create_order")
            .reply(200, json::Object { { "status", "completed" } });
        DeployOrder order;
        order.serverId = 4242;
        order.currency = u"USD-Blockchain"_qs;
        order.image = u"ubuntu:22.04"_qs;
        order.ports = { { u"22"_qs, u"tcp"_qs }, { u"8080"_qs, u"http"_qs } };
        order.env = { { u"A"_qs, u"1"_qs } };
        // An absent and an empty command become the same empty string in the order, and for both
        // the body must have no `command` key at all rather than an empty one.
        order.command = command.value_or(QString());
        order.requiredPrice = 12.5;
        // The caller's own key must arrive unchanged. A replaced key would keep the service from
        // recognising a repeated order.
        order.idempotencyKey = u"caller-key-1"_qs;
        QVERIFY(
            runTask(env.repository->createOnDemandOrder(order)).status == MassRentStatus::success);
        // The objects are compared whole, so an extra field fails as surely as a missing one. The
        // type "on-demand" and remember_password are added by the repository; the order above
        // doesn't set them.
        json::Object expected {
            { "currency", "USD-Blockchain" },
            { "image", "ubuntu:22.04" },
            { "ports", json::Object { { "22", "tcp" }, { "8080", "http" } } },
            { "env", json::Object { { "A", "1" } } },
            { "type", "on-demand" },
            { "renting_server", 4242 },
            { "required_price", 12.5 },
            { "remember_password", false },
            { "idempotency_key", "caller-key-1" },
        };
        if (sent)
            expected["command"] = "python serve.py";
        expected["token"] = json::fromQString(sessionToken);
        QCOMPARE(env.sent("/webapi/create_order"), expected);
    }

    void orderOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Only "completed" is a success. A status of "ok", which the other calls accept, means a
        // failed order here, as the "no code" row shows.
        QTest::newRow("completed") << 200 << js("{'status':'completed'}") << u"success"_qs;
        // The service took the order but has not confirmed it, so it is neither success nor
        // failure and has no message.
        QTest::newRow("unverified") << 200 << js("{'status':'unverified'}") << u"pending"_qs;
        QTest::newRow("low balance")
            << 200 << js("{'status':'error','error':'low_balance'}") << u"Insufficient balance"_qs;
        QTest::newRow("price changed")
            << 200 << js("{'status':'error','error':'price_not_matching'}")
            << u"Price changed, retry"_qs;
        QTest::newRow("coin") << 200 << js("{'status':'error','error':'currency-not-allowed'}")
                              << u"Coin not accepted"_qs;
        QTest::newRow("unavailable") << 200 << js("{'status':'error','error':'cant_be_ordered'}")
                                     << u"Server unavailable"_qs;
        QTest::newRow("other code")
            << 200 << js("{'status':'error','error':'weird'}") << u"Order failed"_qs;
        QTest::newRow("no code") << 200 << js("{'status':'ok'}") << u"Order failed"_qs;
        QTest::newRow("text reply") << 200 << js("'completed'") << u"Unexpected server response"_qs;
        QTest::newRow("not JSON") << 200 << QByteArray("<html/>")
                                  << u"Unexpected server response"_qs;
        // The body of an error status is still read for its code, and not_enough_balance gives the
        // same text as low_balance. Without a usable code the text is "Request failed".
        QTest::newRow("HTTP 400 with a code")
            << 400 << js("{'error':'not_enough_balance'}") << u"Insufficient balance"_qs;
        QTest::newRow("HTTP 500, null code") << 500 << js("{'error':null}") << u"Request failed"_qs;
        QTest::newRow("HTTP 500, no body") << 500 << QByteArray() << u"Request failed"_qs;
        // The request went out: the order may exist.
        QTest::newRow("dropped") << 200 << QByteArray("<drop>") << u"unknown: Connection lost"_qs;
        QTest::newRow("session over") << 200 << sessionOver << u"Order failed"_qs;
    }
    void orderOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/create_order", status, body);
        DeployOrder order;
        order.serverId = 1;
        order.idempotencyKey = u"k"_qs;
        // Failures come back as a status and a message, not as exceptions, so many orders can be
        // run in a row and each result be shown beside its server.
        const MassRentOutcome result = runTask(env.repository->createOnDemandOrder(order));
        // Also when the reply was lost: a second order would rent the server twice.
        QCOMPARE(env.fake.count("/webapi/create_order"), 1);
        QString seen = result.status == MassRentStatus::success ? u"success"_qs
            : result.status == MassRentStatus::pending          ? u"pending"_qs
                                                       : result.message.value_or(u"(none)"_qs);
        // The prefix sets an order that may exist apart from a plain failure, which would
        // otherwise print in the same form.
        if (result.status == MassRentStatus::unknown)
            seen = u"unknown: "_qs + seen;
        QCOMPARE(seen, outcome);
        // A message comes with failure and unknown, and with neither success nor pending, so
        // callers can count on it exactly in those two cases.
        QCOMPARE(result.message.has_value(),
            result.status == MassRentStatus::failure || result.status == MassRentStatus::unknown);
    }

    void orderTimeOut()
    {
        MarketplaceRepositoryEnv env;
        // The request is accepted but gets no answer, so the outcome rests on the shortened
        // time-out set next.
        env.fake.on("POST", "/webapi/create_order").never();
        env.shortTimeOuts();
        DeployOrder order;
        order.serverId = 1;
        const MassRentOutcome result = runTask(env.repository->createOnDemandOrder(order));
        // Sent and never answered: the order may exist.
        QCOMPARE(int(result.status), int(MassRentStatus::unknown));
        QCOMPARE(result.message, std::optional<QString>(u"Connection timed out"_qs));
    }

    void orderRefusedConnectionIsAFailure()
    {
        MarketplaceRepositoryEnv env;
        // Listening on port 0 makes the system choose a free port, and closing it again leaves an
        // address where nothing listens, so connecting is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        // Has to follow the environment's constructor, which pointed the hosts at the fake
        // service.
        ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(port));
        DeployOrder order;
        order.serverId = 1;
        const MassRentOutcome result = runTask(env.repository->createOnDemandOrder(order));
        // No connection was made, so the order can't have reached the service. That makes it a
        // definite failure and not "unknown", and the user may try again without renting twice.
        QCOMPARE(int(result.status), int(MassRentStatus::failure));
        QCOMPARE(result.message, std::optional<QString>(u"Network error"_qs));
    }

    // The list asked for ahead of its page. A fetch that comes while it is under way, in the same
    // session, takes its answer (one request in all); when it failed, or the session changed, the
    // fetch asks itself and its answer is the second one.
    void prefetchTakenWhileUnderWay_data()
    {
        // `first` answers the early request, and the route's next answer always holds server 2. So
        // "ids:1" means the early answer was taken and "ids:2" that the fetch asked for itself.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("newSession");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        QTest::newRow("taken") << js("{'status':'ok','all_servers':[{'id':1,'owner':2}]}") << false
                               << u"ids:1"_qs << 1;
        QTest::newRow("refused") << js("{'status':'error','error':'busy'}") << false << u"ids:2"_qs
                                 << 2;
        QTest::newRow("not a list")
            << js("{'status':'ok','all_servers':{}}") << false << u"ids:2"_qs << 2;
        QTest::newRow("session changed")
            << js("{'status':'ok','all_servers':[{'id':1,'owner':2}]}") << true << u"ids:2"_qs << 2;
    }
    void prefetchTakenWhileUnderWay()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, newSession);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        MarketplaceRepositoryEnv env;
        // The first reply is held back until releaseHeld(), which keeps the early request open
        // while the fetch starts. The second reply is given without delay.
        env.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(200, first, "application/json")
            .held()
            .replyRaw(
                200, js("{'status':'ok','all_servers':[{'id':2,'owner':2}]}"), "application/json");
        env.repository->prefetchMarketplaceReads();
        // The early request must have arrived, under the old session, before the session may
        // change below.
        QVERIFY(env.fake.waitForRequests("/webapi/marketplace/servers", 1));
        QCOMPARE(env.fake.requests("/webapi/marketplace/servers")[0].header("auth"),
            std::optional<QByteArray>(sessionToken.toUtf8()));
        if (newSession)
            bumpSessionEpoch();
        auto servers = std::make_shared<std::vector<MarketplaceServer>>();
        // The lambda takes its data as parameters because they are copied into the coroutine.
        // Captures would live in the lambda object, which is gone at the end of this statement
        // while the coroutine is still waiting.
        auto fetch = startTask(
            [](MarketplaceRepository* repository,
                std::shared_ptr<std::vector<MarketplaceServer>> out) -> QCoro::Task<void> {
                *out = co_await repository->fetchMarketplaceServers();
            }(env.repository.get(), servers));
        // Lets the fetch reach the point where it waits for the early answer. Releasing the reply
        // sooner would test an answer that had already come.
        settleEvents();
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(fetch->done);
        // No row expects a failure, so an error here shows its text in the comparison instead of
        // an unexplained empty list.
        if (fetch->error)
            QCOMPARE(marketFailure(fetch->error), outcome);
        QList<qint64> ids;
        for (const MarketplaceServer& server : *servers)
            ids.append(server.id());
        QCOMPARE(idsText(ids), outcome);
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), requests);
        QVERIFY(env.waits->empty());
    }

    // An early answer that came before its fetch waits for it a while; after that, and for any
    // later fetch, the fetch asks afresh.
    void prefetchAnsweredBeforeTheFetch_data()
    {
        QTest::addColumn<int>("keptMs");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("requests");
        // The early answer is server 1. While it is kept, the fetch returns it with one request in
        // all; with 0 ms it is gone by then, and a second request brings server 2.
        QTest::newRow("fetched while kept") << 5000 << qint64(1) << 1;
        QTest::newRow("fetched after it was dropped") << 0 << qint64(2) << 2;
    }
    void prefetchAnsweredBeforeTheFetch()
    {
        QFETCH(int, keptMs);
        QFETCH(qint64, id);
        QFETCH(int, requests);
        MarketplaceRepositoryEnv env { std::chrono::milliseconds(keptMs) };
        // The replies are numbered in the order given, so the id a fetch returns tells which
        // request it came from.
        env.fake.on("GET", "/webapi/marketplace/servers")
            .replyRaw(
                200, js("{'status':'ok','all_servers':[{'id':1,'owner':2}]}"), "application/json")
            .replyRaw(
                200, js("{'status':'ok','all_servers':[{'id':2,'owner':2}]}"), "application/json")
            .replyRaw(
                200, js("{'status':'ok','all_servers':[{'id':3,'owner':2}]}"), "application/json");
        auto answered = std::make_shared<bool>(false);
        HttpInterceptor watch;
        watch.name = u"watch"_qs;
        // Marks that the reply has come back through the client and passes it on unchanged. The
        // flag is shared because the interceptor stays in the client after this scope's own copy.
        watch.onResponse = [answered](HttpResponse response) -> QCoro::Task<HttpResponse> {
            *answered = true;
            co_return response;
        };
        env.dio->dio().addInterceptor(std::move(watch));
        env.repository->prefetchMarketplaceReads();
        QTRY_VERIFY(*answered);
        // The flag is set on the way to the repository, not after it. Settling lets the repository
        // store the answer and, with 0 ms, drop it again before the fetch starts.
        settleEvents();
        std::vector<MarketplaceServer> servers = runTask(env.repository->fetchMarketplaceServers());
        QCOMPARE(servers.size(), std::size_t(1));
        QCOMPARE(servers[0].id(), id);
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), requests);
        // Taken once: the next fetch asks again.
        servers = runTask(env.repository->fetchMarketplaceServers());
        // Server 2 follows 1, or 3 follows 2: whichever way the first fetch got its list, the
        // second one makes exactly one new request.
        QCOMPARE(servers[0].id(), id + 1);
        QCOMPARE(env.fake.count("/webapi/marketplace/servers"), requests + 1);
    }

    // The Market's other first reads go out early with the list, under the same stored token;
    // each page fetch takes its early answer, and one that was refused asks again itself.
    void prefetchCoversTheMarketsFirstReads()
    {
        MarketplaceRepositoryEnv env;
        env.script("POST", "/webapi/coins/usd/prices", 200,
            js("{'status':'ok','coin_prices_in_usd':{'bitcoin':50000,'MEXAL-Blockchain':2}}"));
        env.script("POST", "/webapi/marketplace/renter_fees", 200,
            js("{'status':'ok','renter_fees':{'on_demand':{'base':{'MEXAL-Blockchain':2},"
               "'extra':{}}}}"));
        env.script("POST", "/webapi/marketplace/favourites", 200,
            js("{'status':'ok','favourited_servers':[5,6]}"));
        // The early read gets the refusal and the page's own fetch the good list, so this one
        // route is asked twice.
        env.fake.on("POST", "/webapi/marketplace/blacklist")
            .replyRaw(200, js("{'status':'error','error':'busy'}"), "application/json")
            .replyRaw(200, js("{'status':'ok','blacklisted_servers':[7]}"), "application/json");
        env.script(
            "POST", "/webapi/marketplace/pinned", 200, js("{'status':'ok','pinned_servers':[8]}"));
        env.script("POST", "/webapi/marketplace/notes", 200, js("{'status':'ok','notes':{}}"));
        env.script(
            "GET", "/webapi/marketplace/servers", 200, js("{'status':'ok','all_servers':[]}"));
        env.repository->prefetchMarketplaceReads();
        const char* const paths[] = { "/webapi/coins/usd/prices", "/webapi/marketplace/renter_fees",
            "/webapi/marketplace/favourites", "/webapi/marketplace/blacklist",
            "/webapi/marketplace/pinned", "/webapi/marketplace/notes",
            "/webapi/marketplace/servers" };
        // All the early requests must have arrived before the first fetch, or a count of 1 below
        // could be the fetch's own request.
        for (const char* path : paths) {
            QVERIFY2(env.fake.waitForRequests(path, 1), path);
            QCOMPARE(env.fake.requests(path)[0].header("auth"),
                std::optional<QByteArray>(sessionToken.toUtf8()));
        }
        QCOMPARE(runTask(env.repository->fetchPricesUsd()).value(u"btc"_qs), 50000.0);
        QCOMPARE(
            runTask(env.repository->fetchRenterFees()).applyTo(u"MEXAL-Blockchain"_qs, 100), 102.0);
        QCOMPARE(idsText(runTask(env.repository->fetchFavourites())), u"ids:5,6"_qs);
        QCOMPARE(idsText(runTask(env.repository->fetchBlacklist())), u"ids:7"_qs);
        QCOMPARE(idsText(runTask(env.repository->fetchPinned())), u"ids:8"_qs);
        runTask(env.repository->fetchNotes());
        runTask(env.repository->fetchMarketplaceServers());
        for (const char* path : paths) {
            // One request means the fetch took the early answer. The blacklist needs two, the
            // refused early one and its repeat.
            const int expected = QByteArray(path).endsWith("blacklist") ? 2 : 1;
            QVERIFY2(env.fake.count(path) == expected, path);
        }
    }

    // Signed out, the early request is not sent at all; the page's own fetch goes as before.
    void prefetchNeedsAStoredToken()
    {
        MarketplaceRepositoryEnv env;
        // Removed after the constructor has stored it, which leaves the state of a signed-out
        // user.
        runTask(env.stores.secure->remove(u"auth_token"_qs));
        env.script("GET", "/webapi/marketplace/servers", 200,
            js("{'status':'ok','all_servers':[{'id':1,'owner':2}]}"));
        env.repository->prefetchMarketplaceReads();
        // The call waits the full 300 ms and must report that nothing came. Just checking the
        // count at once would pass even if the request were about to be sent.
        QVERIFY(!env.fake.waitForRequests("/webapi/marketplace/servers", 1, 300));
        for (const char* path : { "/webapi/coins/usd/prices", "/webapi/marketplace/renter_fees",
                 "/webapi/marketplace/favourites", "/webapi/marketplace/blacklist",
                 "/webapi/marketplace/pinned", "/webapi/marketplace/notes" })
            QCOMPARE(env.fake.count(path), 0);
        const std::vector<MarketplaceServer> servers
            = runTask(env.repository->fetchMarketplaceServers());
        QCOMPARE(servers.size(), std::size_t(1));
        const auto seen = env.fake.requests("/webapi/marketplace/servers");
        QCOMPARE(seen.size(), 1);
        // The header must be absent, not present with an empty value.
        QCOMPARE(seen[0].header("auth"), std::optional<QByteArray>());
    }

    void serverListRetriesConnectionErrors()
    {
        MarketplaceRepositoryEnv env;
        // Scripted once and repeated by the fake, so all the attempts lose their connection.
        env.fake.on("GET", "/webapi/marketplace/servers").drop();
        QCOMPARE(
            marketOutcome<std::vector<MarketplaceServer>>(env.repository->fetchMarketplaceServers(),
                [](const std::vector<MarketplaceServer>&) -> QString { return u"ok"_qs; }),
            u"!http:connectionError"_qs);
        // Two pauses mean three attempts, the same limit as for time-outs.
        QCOMPARE(env.waits->size(), std::size_t(2));
        // At least three and not exactly three, because the network layer may repeat a dropped GET
        // by itself, and those extra requests are counted too.
        QVERIFY(env.fake.count("/webapi/marketplace/servers") >= 3);
    }
};

// Runs the tests with an event loop but no GUI, so no display is needed. The class is declared in
// a source file, so its generated moc code has to be included below it.
QTEST_GUILESS_MAIN(TestMarketplaceRepository)
#include "test_marketplace_repository.moc"
