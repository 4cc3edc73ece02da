/*
 * Runs the quick-deploy controller without a window against a fake HTTP service and checks the
 * orders and templates it sends, the messages it gives and what it keeps for a retry. A test
 * scripts the service's replies, runs one of the controller's coroutines to its end and then reads
 * the recorded requests and the controller's state. Questions, name prompts, messages and closing
 * go through hand-offs, which the environment answers from its own fields and records in lists.
 * Much of it turns on the idempotency key: it has to survive while an order's outcome is open and
 * be replaced once the order is settled or changed.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/deploy_order_repository.h"
#include "infrastructure/repositories/templates_repository_impl.h"
#include "presentation/controllers/quick_deploy_controller.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {

const QString mexal = u"MEXAL-Blockchain"_qs;
const QString usd = u"USD-Blockchain"_qs;

// A server with the given GPU memory, accepting USD (2/day) and MEXAL (10/day), with spot prices.
MarketplaceServer deployServer(
    qint64 gpuRam = 24, QStringList coins = { u"USD-Blockchain"_qs, u"MEXAL-Blockchain"_qs })
{
    // The GPU memory is the one figure tests vary, to fall below what a template needs.
    boost::json::object specs { { "gpu", "NVIDIA RTX 4090" }, { "gpuram", gpuRam }, { "ram", 64 } };
    // Bitcoin has a price here but is not among the default accepted coins, so a price alone does
    // not make a coin available.
    boost::json::object price = json::parse(js("{'on_demand':{'USD-Blockchain':2,"
                                               "'MEXAL-Blockchain':10,'bitcoin':0.00002},"
                                               "'spot':{'USD-Blockchain':1,'MEXAL-Blockchain':5}}"))
                                    .as_object();
    return MarketplaceServer(77, 2, false, specs, price, 720, coins);
}

// Finds a template by its id. The result refers into the list of built-in templates, so a test
// that wants to change one copies it first.
const DeployTemplate& builtIn(const char* id)
{
    for (const DeployTemplate& t : DeployTemplate::builtIns()) {
        if (t.id == QLatin1String(id))
            return t;
    }
    // Ends the whole test run, which is why no return follows. An unknown id is a mistake in the
    // test, not a result to check.
    qFatal("no template %s", id);
}

// Keeps the keys in the object's own order. Callers compare with a list, so the order of the
// members is checked along with their names.
QStringList keysBesideToken(const json::Object& object)
{
    QStringList keys;
    for (const auto& entry : object)
        keys.append(json::toQString(entry.key()));
    keys.removeAll(u"token"_qs); // the shared client adds it
    return keys;
}

// A controller with its service, stores and the answers a user would give. The hand-offs capture
// this object's address, so it has to stay where it was built for as long as the controller lives.
struct QuickDeployControllerEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio = std::make_shared<DioClient>();
    // Shared with the byte source below. It starts at 0 in each environment, so two environments
    // produce the same keys and passwords; comparing them means something just within one.
    std::shared_ptr<int> counter = std::make_shared<int>(0);
    std::unique_ptr<QuickDeployController> controller;
    // What the hand-offs saw.
    QStringList asked;
    // What the user replies to a question. It is read when the question is asked, so a test can
    // set it after construction.
    bool answer = true;
    QStringList snacks;
    QStringList windowSnacks;
    // One entry for each call, with its argument. An empty list therefore means that the window
    // stayed open, which differs from a close without a result.
    QList<std::optional<bool>> closes;
    // No value stands for a prompt that was cancelled.
    std::optional<QString> promptAnswer;

    explicit QuickDeployControllerEnv(MarketplaceServer s = deployServer(),
        OrderType type = OrderType::onDemand, std::optional<SpotMarket> spot = std::nullopt)
    {
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
        // An empty template list by default. Tests that need templates script this path again.
        fake.on("POST", "/webapi/pubkeys")
            .reply(200, json::parse(js("{'status':'ok','user_templates':[]}")));
        // Every byte differs from the one before, so each key and password is new.
        QuickDeployController::Services services {
            .orders = std::make_shared<DeployOrderRepository>(dio),
            .templates = std::make_shared<TemplatesRepositoryImpl>(dio),
            .bytes = [counter = counter] { return static_cast<quint8>((*counter)++ % 248); },
        };
        controller = std::make_unique<QuickDeployController>(
            std::move(s), 0.1, 50000, type, std::move(spot), std::move(services));
        QuickDeployController::Handoffs handoffs;
        handoffs.confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
            asked.append(title);
            return answerLater(answer);
        };
        handoffs.promptName = [this](QString) { return nameLater(promptAnswer); };
        handoffs.snack = [this](QString text, QuickDeploySnackTone) { snacks.append(text); };
        handoffs.windowSnack = [this](QString text) { windowSnacks.append(text); };
        handoffs.close = [this](std::optional<bool> result) { closes.append(result); };
        controller->setHandoffs(std::move(handoffs));
    }

    // The value is a parameter, so it is copied into the coroutine's own frame and the task does
    // not depend on the lambda that made it.
    static QCoro::Task<bool> answerLater(bool value) { co_return value; }
    static QCoro::Task<std::optional<QString>> nameLater(std::optional<QString> value)
    {
        co_return value;
    }

    // Sets the answer to orders. The body "<drop>" closes the connection after the request was
    // read, and the status is then ignored. Other bodies go out raw, so text that is not JSON can
    // be sent too.
    void orderReplies(int status, const char* body)
    {
        if (QByteArray(body) == "<drop>")
            fake.on("POST", "/webapi/create_order").drop();
        else
            fake.on("POST", "/webapi/create_order").replyRaw(status, js(body), "application/json");
    }
    // Returns when the deploy has finished, so the error, the key and the recorded orders can be
    // read straight away.
    void deploy(const DeployTemplate& t) { runTask(controller->_deploy(t)); }
    // Bodies of the orders that reached the service, oldest first. Each must be a JSON object,
    // since the parsed value is used unchecked.
    QList<json::Object> orders() const
    {
        QList<json::Object> bodies;
        for (const RecordedRequest& request : fake.requests("/webapi/create_order"))
            bodies.append(*request.jsonObject());
        return bodies;
    }
    // Needs at least one order to have been sent.
    json::Object lastOrder() const { return orders().last(); }
};

// A missing key gives an empty string, so comparing with an expected text fails plainly instead of
// reading an empty optional.
QString text(const json::Object& body, const char* key)
{
    return json::getString(body, key).value_or(QString());
}

} // namespace

class TestQuickDeployController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Four orders go out: a lost one, its retry, one with another coin and a spot bid. They show
    // what makes a deploy the same one: the retry repeats the body, the new coin gets a new key
    // and password, and the bid reuses the password without a key.
    void retriesReuseTheKeyAndPasswords()
    {
        QuickDeployControllerEnv env;
        env.orderReplies(0, "<drop>");
        const DeployTemplate& vscode = builtIn("vscode");
        env.deploy(vscode);
        QCOMPARE(env.controller->error(),
            std::optional(u"Request did not complete. Tap Retry to try again with the same "
                          u"idempotency key."_qs));
        QVERIFY(!env.controller->deploying());
        // The service read it before the connection went: it went out once, not again by itself.
        QCOMPARE(env.orders().size(), 1);
        // Nothing was changed since the lost order, so this press is a retry.
        env.deploy(vscode);
        QList<json::Object> sent = env.orders();
        QCOMPARE(sent.size(), 2);
        const json::Object first = sent.first();
        QCOMPARE(keysBesideToken(first),
            QStringList({ u"currency"_qs, u"image"_qs, u"ports"_qs, u"env"_qs, u"type"_qs,
                u"renting_server"_qs, u"required_price"_qs, u"remember_password"_qs,
                u"idempotency_key"_qs }));
        QCOMPARE(text(first, "currency"), usd);
        QCOMPARE(json::getNumber(first, "required_price"), std::optional(2.0));
        QCOMPARE(text(first, "idempotency_key").size(), 32);
        // Compares the whole body, so the price, the password and the key are all held to the
        // first attempt.
        QCOMPARE(sent.last(), first);
        const QString password = text(*json::getObject(first, "env"), "WEBUI_PASSWORD");
        QCOMPARE(password.size(), 18);

        // Another coin is another deploy: a new key and new passwords.
        env.controller->setSelectedCurrency(mexal);
        env.deploy(vscode);
        const json::Object other = env.lastOrder();
        QVERIFY(text(other, "idempotency_key") != text(first, "idempotency_key"));
        const QString otherPassword = text(*json::getObject(other, "env"), "WEBUI_PASSWORD");
        QVERIFY(otherPassword != password);

        // Spot with the same template and coin keeps the passwords; its body has no key.
        env.controller->setOrderType(OrderType::spot);
        env.controller->setSpotText(mexal, u"6"_qs);
        env.deploy(vscode);
        QCOMPARE(env.orders().size(), 4);
        const json::Object spot = env.lastOrder();
        // The bid carries spotprice where the on-demand order has required_price, and the key is
        // absent.
        QCOMPARE(keysBesideToken(spot),
            QStringList({ u"currency"_qs, u"image"_qs, u"ports"_qs, u"env"_qs, u"type"_qs,
                u"renting_server"_qs, u"spotprice"_qs, u"remember_password"_qs }));
        // The bid uses MEXAL like the third order, so the password is that order's and not the
        // first one's.
        QCOMPARE(text(*json::getObject(spot, "env"), "WEBUI_PASSWORD"), otherPassword);
        QCOMPARE(json::getNumber(spot, "spotprice"), std::optional(6.0));
        // No key went with it, so a retry cannot be told from a new bid.
        QCOMPARE(env.controller->error(),
            std::optional(u"Request did not complete. Check My Orders before trying again."_qs));
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Whether the key is still held afterwards. It stays where the reply does not settle the
        // order, such as "wait", an unreadable body or an expired session. It goes where the
        // service clearly refused, as for a low balance or a changed price.
        QTest::addColumn<bool>("kept");

        QTest::newRow("wait") << 200 << QByteArray("{'status':'error','error':'wait'}")
                              << u"Try again a bit later"_qs << true;
        QTest::newRow("400 balance")
            << 400 << QByteArray("{'error':'not_enough_balance'}")
            << u"You don't have enough balance to create order"_qs << false;
        QTest::newRow("500 not an object")
            << 500 << QByteArray("oops") << u"Order failed (Request failed)"_qs << true;
        QTest::newRow("400 null error")
            << 400 << QByteArray("{'error':null}") << u"Order failed (Request failed)"_qs << true;
        // A success status with a body that cannot be read says nothing about the order, so the
        // key is kept for a retry.
        QTest::newRow("2xx not an object")
            << 200 << QByteArray("[1]") << u"Unexpected server response"_qs << true;
        QTest::newRow("no code") << 200 << QByteArray("{'status':'error'}")
                                 << u"Order failed (Unknown error)"_qs << true;
        // Known as a final refusal although there is no wording for it: the code itself is put
        // into the message.
        QTest::newRow("terminal without text")
            << 200 << QByteArray("{'status':'error','error':'insufficient_balance'}")
            << u"Order failed (insufficient_balance)"_qs << false;
        // The new price is not taken from an HTTP failure: the text names no figure, and the check
        // on price overrides holds for this row too.
        QTest::newRow("price inside an HTTP failure")
            << 409 << QByteArray("{'error':'price_not_matching','new_price':3}")
            << u"Price changed, tap Deploy to retry"_qs << false;
        QTest::newRow("session") << 200 << QByteArray("{'status':'error','error':'token_expired'}")
                                 << u"Your session expired. Please sign in again."_qs << true;
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, kept);
        QuickDeployControllerEnv env;
        env.orderReplies(status, body.constData());
        env.deploy(builtIn("vscode"));
        QCOMPARE(env.controller->error(), std::optional(error));
        QVERIFY(!env.controller->deploying());
        QVERIFY(!env.controller->deployingTemplateId());
        // The key is the part that differs between rows; the checks around it hold for all of
        // them: the deploy has ended, no price was overridden and the window is still open.
        QCOMPARE(env.controller->pendingIdempotencyKey().has_value(), kept);
        QVERIFY(env.controller->priceOverrides().isEmpty());
        QVERIFY(env.closes.isEmpty());
    }

    // A refusal that names a new price puts that price in place of the old one, so the next press
    // sends it. Without a figure the price stays as it was and the message names none.
    void priceChangeOnDemand()
    {
        QuickDeployControllerEnv env;
        env.controller->setSelectedCurrency(mexal);
        env.orderReplies(200, "{'status':'error','error':'price_not_matching','new_price':12.5}");
        // Read before the refusal to show later that the new MEXAL price leaves the USD figure
        // alone.
        const double usdBefore = env.controller->usdPerDay();
        env.deploy(builtIn("ollama"));
        const QString firstKey = text(env.lastOrder(), "idempotency_key");
        QCOMPARE(env.controller->error(),
            std::optional(u"Price changed to 12.50000 MEXAL. Tap Deploy to retry."_qs));
        QCOMPARE(env.controller->priceFor(mexal), 12.5);
        QCOMPARE(env.controller->usdPerDay(), usdBefore);
        env.orderReplies(200, "{'status':'error','error':'price_not_matching'}");
        env.deploy(builtIn("ollama"));
        // The retry asks for 12.5, the price from the first refusal, and not the server's own 10.
        QCOMPARE(json::getNumber(env.lastOrder(), "required_price"), std::optional(12.5));
        // A refused price settles that order, so the next one has a key of its own.
        QVERIFY(text(env.lastOrder(), "idempotency_key") != firstKey);
        QCOMPARE(env.controller->error(), std::optional(u"Price changed. Tap Deploy to retry."_qs));

        // On spot the same reply only takes the table's text.
        QuickDeployControllerEnv spot;
        // A spot bid is the user's own figure, so the 9 in the reply is neither shown nor stored
        // as an override.
        spot.controller->setOrderType(OrderType::spot);
        spot.controller->setSpotText(usd, u"2"_qs);
        spot.orderReplies(200, "{'status':'error','error':'price_not_matching','new_price':9}");
        spot.deploy(builtIn("ollama"));
        QCOMPARE(spot.controller->error(), std::optional(u"Price changed, tap Deploy to retry"_qs));
        QVERIFY(spot.controller->priceOverrides().isEmpty());
    }

    // Three endings. A finished order without a secret closes the window, one with a generated
    // secret keeps it open to show that secret, and an unverified one keeps it open with a pending
    // message. The last two are also checked for having let go of the key.
    void completedAndUnverified()
    {
        QuickDeployControllerEnv plain;
        plain.orderReplies(200, "{'status':'completed'}");
        plain.deploy(builtIn("ollama"));
        // Closed once, with true as the result. The message goes to the window hand-off, as the
        // dialog itself is going away.
        QCOMPARE(plain.closes, (QList<std::optional<bool>> { true }));
        QCOMPARE(plain.windowSnacks, QStringList { u"Ollama deployed successfully"_qs });

        QuickDeployControllerEnv secret;
        secret.orderReplies(200, "{'status':'completed'}");
        secret.deploy(builtIn("jupyter"));
        QVERIFY(secret.closes.isEmpty());
        const json::Object order = secret.lastOrder();
        const json::Object* sentEnv = json::getObject(order, "env");
        // The credential on show must be the very text that was sent in the order, or the user
        // could not sign in to the new server.
        QCOMPARE(secret.controller->shownCredentials(),
            std::optional(TextPairs { { u"JUPYTER_TOKEN"_qs, text(*sentEnv, "JUPYTER_TOKEN") } }));
        QCOMPARE(secret.snacks,
            QStringList { u"Jupyter Lab deployed \u2014 save your credentials above"_qs });
        QVERIFY(!secret.controller->pendingIdempotencyKey());
        secret.controller->closeCredentials();
        QVERIFY(!secret.controller->shownCredentials());

        QuickDeployControllerEnv pending;
        pending.orderReplies(200, "{'status':'unverified'}");
        pending.deploy(builtIn("ollama"));
        QVERIFY(pending.closes.isEmpty());
        QVERIFY(pending.controller->pendingMessage()->startsWith(u"Order placed. Pending"_qs));
        QVERIFY(!pending.controller->shownCredentials());
        QVERIFY(!pending.controller->pendingIdempotencyKey());
    }

    void anOrderTakesTheServer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("completed") << QByteArray("{'status':'completed'}");
        QTest::newRow("unverified") << QByteArray("{'status':'unverified'}");
    }
    // Once an order was placed, even an unverified one, the server counts as rented for this
    // controller and further presses stop before a request is made.
    void anOrderTakesTheServer()
    {
        QFETCH(QByteArray, reply);
        QuickDeployControllerEnv env;
        env.orderReplies(200, reply.constData()); // and to any later order
        QVERIFY(!env.controller->serverRented());
        env.deploy(builtIn("jupyter"));
        const json::Object order = env.lastOrder();
        const json::Object* sentEnv = json::getObject(order, "env");
        const TextPairs first { { u"JUPYTER_TOKEN"_qs, text(*sentEnv, "JUPYTER_TOKEN") } };
        // Shown for the unverified reply too, since that order may be running with this token.
        QCOMPARE(env.controller->shownCredentials(), std::optional(first));
        QVERIFY(env.controller->serverRented());

        // A second press places nothing and keeps the only copy of the first password.
        env.snacks.clear();
        // Pressed with the same template and with another one, as each could have replaced the
        // token on show with a new one.
        env.deploy(builtIn("jupyter"));
        env.deploy(builtIn("ollama"));
        QCOMPARE(env.fake.count("/webapi/create_order"), 1);
        // One message for each of the two presses.
        QCOMPARE(env.snacks,
            QStringList({ u"Server is currently rented"_qs, u"Server is currently rented"_qs }));
        QCOMPARE(env.controller->shownCredentials(), std::optional(first));
        QVERIFY(env.closes.isEmpty());
    }

    void lowVramQuestion_data()
    {
        // The template's need lies above 6 and at most at 8, so these two values fall on either
        // side of it.
        QTest::addColumn<qint64>("gpuRam");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("sent");
        // The prepared answer is no, and the order still goes out, which shows that the question
        // did not decide it.
        QTest::newRow("enough") << qint64(8) << false << false << true;
        QTest::newRow("below, cancelled") << qint64(6) << false << true << false;
        QTest::newRow("below, confirmed") << qint64(6) << true << true << true;
    }

    void lowVramQuestion()
    {
        QFETCH(qint64, gpuRam);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, sent);
        QuickDeployControllerEnv env(deployServer(gpuRam));
        env.answer = answer;
        env.orderReplies(200, "{'status':'unverified'}");
        env.deploy(builtIn("ollama"));
        QCOMPARE(env.asked.contains(u"Low VRAM Warning"_qs), asked);
        QCOMPARE(env.fake.count("/webapi/create_order") > 0, sent);
        // Saying no is not a failure: there is no error text, and no key is left for a retry.
        if (!sent)
            QVERIFY(!env.controller->error() && !env.controller->pendingIdempotencyKey());
    }

    // Follows one spot text field through its checks: too low, empty, exactly the minimum, and a
    // decimal comma. Bids that fail the check send nothing.
    void spotBid()
    {
        SpotMarket market;
        // The market's minimum of 1.5 wins over the server's own spot price of 5, so the field
        // starts at 1.50000.
        market.server.minPricing = { { mexal, 1.5 } };
        QuickDeployControllerEnv env(deployServer(24, { mexal }), OrderType::spot, market);
        QCOMPARE(env.controller->spotTextFor(mexal), u"1.50000"_qs);
        env.controller->setSpotText(mexal, u"1.4"_qs);
        env.deploy(builtIn("ollama"));
        QCOMPARE(env.controller->spotError(mexal), std::optional(u"Min bid: 1.50000 MEXAL"_qs));
        // 1.4 is below the 1.5 minimum, so the bid was stopped before a request was made.
        QCOMPARE(env.fake.count("/webapi/create_order"), 0);
        env.controller->setSpotText(mexal, QString());
        QVERIFY(!env.controller->spotError(mexal)); // editing clears it
        QVERIFY(!env.controller->validateSpotPrice(mexal));
        QCOMPARE(env.controller->spotError(mexal),
            std::optional(u"Enter a valid price greater than 0"_qs));
        env.controller->setSpotText(mexal, u"1.5"_qs);
        QVERIFY(env.controller->validateSpotPrice(mexal)); // equal to the minimum passes
        // The comma is read as a decimal point: 2,5 is sent as the number 2.5.
        env.controller->setSpotText(mexal, u"2,5"_qs);
        env.orderReplies(200, "{'status':'error','error':'you_already_have_spot_order'}");
        env.deploy(builtIn("ollama"));
        QCOMPARE(json::getNumber(env.lastOrder(), "spotprice"), std::optional(2.5));
        QCOMPARE(env.controller->error(),
            std::optional(u"You already have a spot bid on this server"_qs));
        QVERIFY(!env.controller->pendingIdempotencyKey());
    }

    // While an order is on its way, its coin and order type must not change under it. The held
    // reply keeps the deploy unfinished while the pickers are tried.
    void pickersIgnoreTapsWhileDeploying()
    {
        QuickDeployControllerEnv env;
        env.fake.on("POST", "/webapi/create_order")
            .reply(200, json::parse(js("{'status':'unverified'}")))
            .held();
        // Started but not awaited: the coroutine runs as far as it can and then waits for the
        // service, which lets the test act in between.
        auto task = env.controller->_deploy(builtIn("ollama"));
        QVERIFY(env.fake.waitForRequests("/webapi/create_order", 1));
        QVERIFY(env.controller->deploying());
        QCOMPARE(env.controller->deployingTemplateId(), std::optional(u"ollama"_qs));
        env.controller->setSelectedCurrency(mexal);
        env.controller->setOrderType(OrderType::spot);
        QCOMPARE(env.controller->currencyInUse(), std::optional(usd));
        QCOMPARE(env.controller->orderType(), OrderType::onDemand);
        env.fake.releaseHeld();
        // The task is run to its end before the environment goes, because the coroutine still
        // works on the controller.
        runTask(std::move(task));
        QVERIFY(!env.controller->deploying());
    }

    // Says which errors count as a failed connection. A reply of any sort rules it out, so the
    // unknown kind counts just when it is bare. A bad certificate and a cancel do not count,
    // although they have no reply either.
    void transportFailures_data()
    {
        QTest::addColumn<HttpError::Kind>("kind");
        QTest::addColumn<bool>("withReply");
        QTest::addColumn<bool>("transport");
        using K = HttpError::Kind;
        QTest::newRow("connect") << K::connectTimeout << false << true;
        QTest::newRow("send") << K::sendTimeout << false << true;
        QTest::newRow("receive") << K::receiveTimeout << false << true;
        QTest::newRow("connection") << K::connectionError << false << true;
        QTest::newRow("unknown bare") << K::unknown << false << true;
        QTest::newRow("unknown with reply") << K::unknown << true << false;
        QTest::newRow("certificate") << K::badCertificate << false << false;
        QTest::newRow("status") << K::badResponse << true << false;
        QTest::newRow("cancel") << K::cancel << false << false;
    }

    void transportFailures()
    {
        QFETCH(HttpError::Kind, kind);
        QFETCH(bool, withReply);
        QFETCH(bool, transport);
        std::optional<HttpResponse> reply;
        if (withReply) {
            reply = HttpResponse();
            reply->statusCode = 500;
        }
        const HttpError error(kind, HttpRequestOptions {}, reply, u"failed"_qs);
        QCOMPARE(DeployOrderRepository::isTransportFailure(error), transport);
    }

    // The signature tells whether a press repeats the last deploy, so different settings must not
    // produce the same text.
    void signatureSeparatesTheMaps()
    {
        DeployTemplate a = builtIn("ollama");
        DeployTemplate b = a;
        // Joined without escaping, both maps would read A=1|B=2: one variable whose value contains
        // the separator, and two separate variables.
        a.env = { { u"A"_qs, u"1|B=2"_qs } };
        b.env = { { u"A"_qs, u"1"_qs }, { u"B"_qs, u"2"_qs } };
        QVERIFY(QuickDeployController::deploySignature(1, usd, a)
            != QuickDeployController::deploySignature(1, usd, b));
        // The name plays no part in what is deployed, so a renamed template still counts as the
        // same deploy.
        DeployTemplate c = a;
        c.name = u"Other name"_qs;
        QCOMPARE(QuickDeployController::deploySignature(1, usd, a),
            QuickDeployController::deploySignature(1, usd, c));
    }

    // The first save does not overwrite. When the service reports the name as taken, the user is
    // asked, and after a yes the same template is sent again with overwrite set.
    void saveAsksBeforeOverwriting()
    {
        QuickDeployControllerEnv env;
        env.promptAnswer = u"Box"_qs;
        env.fake.on("POST", "/webapi/save_template")
            .reply(200, json::parse(js("{'status':'error','error':'name_in_use'}")))
            .reply(200, json::parse(js("{'status':'ok'}")));
        runTask(env.controller->_saveAsTemplate(builtIn("comfyui")));
        QCOMPARE(env.asked, QStringList { u"Name in use"_qs });
        const auto saves = env.fake.requests("/webapi/save_template");
        QCOMPARE(saves.size(), 2);
        QCOMPARE(json::getBool(*saves[0].jsonObject(), "overwrite"), std::optional(false));
        QCOMPARE(json::getBool(*saves[1].jsonObject(), "overwrite"), std::optional(true));
        const json::Object* sentTemplate = json::getObject(*saves[1].jsonObject(), "template");
        // The template's name and id are not part of this nested object; it holds just what is
        // needed to run the image.
        QCOMPARE(keysBesideToken(*sentTemplate),
            QStringList(
                { u"image"_qs, u"dockerhub_auth"_qs, u"env"_qs, u"ports"_qs, u"command"_qs }));
        QCOMPARE(env.snacks.last(), u"Template \"Box\" saved"_qs);

        // An invalid template never reaches the prompt.
        DeployTemplate bad = builtIn("ollama");
        // Image names are lower case, so the capitals make this reference invalid.
        bad.image = u"Bad/Image"_qs;
        env.promptAnswer.reset();
        runTask(env.controller->_saveAsTemplate(bad));
        QCOMPARE(env.snacks.last(), u"Template image reference is invalid"_qs);
    }

    void deleteSendsTheServiceName()
    {
        QuickDeployControllerEnv env;
        // Five entries: a name with blanks around it, no name, a name with a dash, a bare number
        // and a template that is an array. The last two cannot be read as templates and are
        // skipped, which leaves three.
        env.fake.on("POST", "/webapi/pubkeys")
            .reply(200,
                json::parse(js(
                    "{'status':'ok','user_templates':[{'name':'  Box 1 ','template':{'image':'a'}},"
                    "{'template':{'image':'b'}},{'name':'has-dash','template':{}},5,"
                    "{'name':'x','template':[]}]}")));
        env.fake.on("POST", "/webapi/rm_template").reply(200, json::parse(js("{'status':'ok'}")));
        runTask(env.controller->_loadUserTemplates());
        const QList<DeployTemplate> list = env.controller->userTemplates();
        QCOMPARE(list.size(), 3);
        // A template without a name still needs an id of its own, so it is given a made-up one.
        QCOMPARE(list[1].id, u"user:untitled-1"_qs);
        QVERIFY(QuickDeployController::canDelete(list[0]));
        QVERIFY(!QuickDeployController::canDelete(list[1])); // nameless: never "Untitled"
        QVERIFY(!QuickDeployController::canDelete(list[2]));
        // Calling the delete directly is refused as well, so the rule does not depend on a button
        // being hidden.
        runTask(env.controller->_deleteTemplate(list[1]));
        QCOMPARE(env.fake.count("/webapi/rm_template"), 0);
        runTask(env.controller->_deleteTemplate(list[0]));
        const auto removals = env.fake.requests("/webapi/rm_template");
        // Blanks at the ends included: the service knows the template by that name only.
        QCOMPARE(json::getString(*removals[0].jsonObject(), "name"), std::optional(u"  Box 1 "_qs));
        // The message shows the name without its blanks, unlike the request.
        QCOMPARE(env.snacks.last(), u"Template \"Box 1\" deleted"_qs);
    }

    // The service read a template write and the connection closed before its reply: the page
    // says it may have happened and reads the list again; until that list is in, saving and
    // deleting do nothing.
    void aLostTemplateWriteMayHaveHappened_data()
    {
        // Both rows run the same steps: true saves a template, false deletes one. The lists before
        // and after are what the service would hold if the lost write had worked.
        QTest::addColumn<bool>("save");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("text");
        const QByteArray none = js("{'status':'ok','user_templates':[]}");
        const QByteArray box
            = js("{'status':'ok','user_templates':[{'name':'Box','template':{'image':'a'}}]}");
        QTest::newRow("save") << true << none << box
                              << u"The template may have been saved. Check My templates before "
                                 u"saving it again."_qs;
        QTest::newRow("delete") << false << box << none
                                << u"The template may have been deleted. Check My templates "
                                   u"before trying again."_qs;
    }
    // Loads a list, loses the reply to a write, and presses again while the list is being read
    // anew. The second press must send nothing and ask nothing.
    void aLostTemplateWriteMayHaveHappened()
    {
        QFETCH(bool, save);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, text);
        QuickDeployControllerEnv env;
        env.promptAnswer = u"Box"_qs;
        const QString write = save ? u"/webapi/save_template"_qs : u"/webapi/rm_template"_qs;
        env.fake.on("POST", "/webapi/pubkeys").reply(200, json::parse(before));
        runTask(env.controller->_loadUserTemplates());
        const qsizetype listed = env.controller->userTemplates().size();
        env.fake.on("POST", write).drop();
        // Held, so that the time between the lost write and the new list can be looked at.
        env.fake.on("POST", "/webapi/pubkeys").reply(200, json::parse(after)).held();
        // Makes a new task at each call. The delete takes the first listed template, which is
        // still there on the second press because the old list stays until the new one arrives.
        const auto press = [&env, save] {
            return save ? env.controller->_saveAsTemplate(builtIn("ollama"))
                        : env.controller->_deleteTemplate(env.controller->userTemplates().first());
        };

        QCoro::Task<void> task = press();
        // The second request for the list: the first came from the load above, this one from the
        // controller after the lost write.
        QVERIFY(env.fake.waitForRequests("/webapi/pubkeys", 2));
        QVERIFY(env.controller->rereadingTemplates());
        QCOMPARE(env.snacks, QStringList { text });
        // Ends while the list is still held back, so it does not wait for it.
        runTask(press());
        QCOMPARE(env.fake.releaseHeld(), 1);
        runTask(std::move(task));

        QCOMPARE(env.fake.count(write), 1);
        // Deleting asks once, for the first press. Saving asks nothing, since the name was not
        // reported as taken.
        QCOMPARE(env.asked, save ? QStringList() : QStringList { u"Delete template"_qs });
        QCOMPARE(env.snacks, QStringList { text });
        QVERIFY(!env.controller->rereadingTemplates());
        // The new list has been taken over: one template more after the save, one fewer after the
        // delete.
        QVERIFY(env.controller->userTemplates().size() != listed);
    }
};

QTEST_MAIN(TestQuickDeployController)
#include "test_quick_deploy_controller.moc"
