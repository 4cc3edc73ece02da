/*
 * Runs the dev service inside the test process and checks it over HTTP through the client's own
 * repositories and withdraw controller. Each environment adds its routes, starts listening and
 * points ServiceHosts at the service, and its destructor puts the hosts back. Signing in only
 * returns a token: a test writes it to the secure store as "auth_token" before it makes calls that
 * need a session. MarketEnv skips the sign-in by asking the service for a session, and WithdrawEnv
 * builds on it to work the withdraw dialog's controller. Balances, lists and orders live in the
 * service, so the order of calls within a test matters.
 */
#include "bridge_routes.h"
#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "dev_service.h"
#include "domain/entities/bm_order_parser.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/auth_repository_impl.h"
#include "infrastructure/repositories/bare_metal_repository.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/service_hosts.h"
#include "presentation/controllers/withdraw_controller.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"
#include "support/waits.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The dev service in-process with the client's hosts pointed at it.
struct DevServiceEnv {
    // Declared first so that the temporary stores are installed before the service and repository
    // are built, and are still installed while those are destroyed.
    TempStores stores;
    DevService service;
    std::shared_ptr<AuthRepositoryImpl> repository;

    explicit DevServiceEnv(DemoAccount account)
        : service(std::move(account))
    {
        // In the order the program adds them.
        addSettingsRoutes(service);
        addAuthRoutes(service);
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The
        // hosts are moved only when listen() answers a port.
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        // Built after the origin is set, so the client cannot pick up the build's default hosts.
        repository = std::make_shared<AuthRepositoryImpl>(std::make_shared<WebApiDioClient>());
    }
    // The hosts are process-wide; without the reset the next test would start with the address of
    // a service that is gone.
    ~DevServiceEnv() { ServiceHosts::resetToBuildDefaults(); }

    // Signs in with the demo account's password.
    AuthEntity signIn()
    {
        // Uses the e-mail and password of a default DemoAccount, so it also works for
        // withTwoFactor(), which changes only the code. A refused sign-in gives an empty entity,
        // so callers have to look at the token.
        const DemoAccount demo;
        const auto result = runTask(
            repository->signInWithEmailAndPassword(demo.email, demo.password, devRecaptchaToken));
        if (!result.isRight())
            return {};
        return result.rightValue();
    }

    // Posts to the web API with the stored session token, as the settings page does.
    json::Object post(const char* path, json::Object body = {})
    {
        // A token has to be in the secure store before this call. A refusal carried in the reply
        // body comes back as an ordinary object for the caller to read, while an HttpError is
        // rethrown by runTask.
        DioClient dio;
        const HttpResponse response
            = runTask(dio.dio().post(ServiceHosts::webUrl(QString::fromLatin1(path)).toString(),
                json::Value(std::move(body))));
        return response.jsonObject();
    }
    // Kept as an optional so that a reply without the flag does not pass for "off".
    std::optional<bool> mfaActive()
    {
        return json::getBool(post("/webapi/2fa/status"), "mfa_active");
    }

    // An empty text means the sign-in went through, so a test that expects a refusal fails on it.
    QString signInMessage(const QString& email, const QString& password, const QString& captcha)
    {
        const auto result
            = runTask(repository->signInWithEmailAndPassword(email, password, captcha));
        return result.isLeft() ? result.leftValue().message : QString();
    }
};

// The marketplace of the dev service with a signed-in client.
struct MarketEnv {
    TempStores stores;
    DevService service;
    std::unique_ptr<MarketplaceRepository> repository;

    MarketEnv()
    {
        addMarketplaceRoutes(service, MarketplaceRoutesOptions { .servers = 40 });
        addWalletRoutes(service);
        addTemplatesRoutes(service);
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        // The token comes straight from the service because no sign-in routes are added here. It
        // is stored before the repository makes its first request.
        runTask(stores.secure->write(u"auth_token"_qs, service.startSession()));
        repository = std::make_unique<MarketplaceRepository>(std::make_shared<DioClient>());
    }
    ~MarketEnv() { ServiceHosts::resetToBuildDefaults(); }

    // The reply body of one "/webapi/create_order" in the server's first coin.
    json::Object order(const MarketplaceServer& server, bool spot, const QString& key)
    {
        // The two kinds differ in three places. A spot order sends type "spot" with "spotprice"
        // 1.0, and the key argument is ignored; an on-demand order sends "required_price" 1.0 and
        // the idempotency key, by which the service knows a retry. Posting directly lets the test
        // compare the raw reply body.
        json::Object body { { "currency", json::fromQString(server.allowedCoins().value(0)) },
            { "image", "nginx" }, { "type", spot ? "spot" : "on-demand" },
            { "renting_server", server.id() }, { spot ? "spotprice" : "required_price", 1.0 } };
        if (!spot)
            body["idempotency_key"] = json::fromQString(key);
        DioClient dio;
        return runTask(dio.dio().post(ServiceHosts::webUrl(u"/webapi/create_order"_qs).toString(),
                           json::Value(std::move(body))))
            .jsonObject();
    }
};

// The demo wallets over the dev service, withdrawn from through the withdraw dialog's controller
// as the wallet card opens it.
struct WithdrawEnv {
    // Comes first because its constructor sets the hosts and stores the session token that dio and
    // the services below rely on.
    MarketEnv market;
    std::shared_ptr<DioClient> dio = std::make_shared<DioClient>();
    WithdrawController::Services services { std::make_shared<RentRepository>(
                                                dio, market.stores.prefs),
        std::make_shared<MarketplaceRepository>(dio) };

    // Asks the service each time, since a withdrawal changes the balances and a bundle read
    // earlier would be stale.
    BalancesBundle readBundle()
    {
        const HttpResponse response
            = runTask(dio->dio().post(ServiceHosts::webUrl(u"/webapi/balances"_qs).toString()));
        return BalancesBundle::fromJson(*response.data);
    }

    // The dialog of the wallet as a fresh read gives it, started, its network loaded.
    std::unique_ptr<WithdrawController> dialogFor(const QString& coin)
    {
        const BalancesBundle bundle = readBundle();
        // Stays default-constructed when no wallet has the coin's name, so the coin must be one
        // from the bundle.
        WalletInfo wallet;
        for (const WalletInfo& candidate : bundle.wallets) {
            if (candidate.name == coin)
                wallet = candidate;
        }
        auto controller = std::make_unique<WithdrawController>(
            WithdrawDialogInputs { coin, coinPresentation(coin).ticker, 0xFFFFFFFF, wallet.balance,
                wallet.withdrawalFee, bundle.mexalNetworkId, bundle.mexalWithdrawalFee,
                bundle.limits.value(coin), bundle.availableTokens },
            services);
        controller->start();
        // The spy may come after start(): a load that has already ended leaves isNetworkLoading()
        // false and the loop is never entered. Otherwise each change checks the flag again, and a
        // wait that times out ends the loop, so the controller can come back still loading.
        QSignalSpy changed(controller.get(), &WithdrawController::changed);
        while (controller->isNetworkLoading() && changed.wait(TestWaits::longMs)) { }
        return controller;
    }

    // Empty when the service took it; else the dialog's error.
    static QString withdraw(WithdrawController& controller, const QString& typed)
    {
        // The address has to suit the coin's chain: bitcoin gets a bc1 address, each other wallet
        // a 0x one.
        controller.setAddress(controller.inputs().coinKey == u"bitcoin"
                ? u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs
                : u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs);
        controller.setAmount(typed);
        controller.setCode(u"123456"_qs);
        // Attached before submit() so that a signal sent while the task runs is counted.
        QSignalSpy succeeded(&controller, &WithdrawController::succeeded);
        runTask(controller.submit());
        if (succeeded.size() == 1)
            return {};
        // The coin goes in front because the caller loops over wallets, and a failed comparison
        // then names the one at fault. "no outcome" marks a submit that gave neither the signal
        // nor an error.
        return controller.inputs().coinKey + u": "_qs
            + controller.error().value_or(u"no outcome"_qs);
    }
};

// Turns the result of runTaskError into text a QCOMPARE can show. An exception_ptr can only be
// inspected by rethrowing it; a null one means the call succeeded and gives "no error", which
// differs from each refusal code the tests expect.
QString apiError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const MarketplaceApiException& e) {
        return e.error();
    } catch (...) {
        return u"other error"_qs;
    }
    return u"no error"_qs;
}

// Finishes at once whatever delay is asked for, so a repository given this as its wait does not
// slow the test.
QCoro::Task<void> noWait(std::chrono::milliseconds) { co_return; }

// Only the code is changed; the default e-mail and password must stay, as signIn() uses those.
DemoAccount withTwoFactor()
{
    DemoAccount account;
    account.twoFactorCode = u"123456"_qs;
    return account;
}

} // namespace

class TestDevService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    // Every kind of damage the dev service can do to its replies, as the client reads it: the
    // sign-in stays sound, and the bare-metal tab says what the damage leaves it.
    void damagedReplies_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("outcome");
        // The first order's id as the card shows it; empty: not looked at.
        QTest::addColumn<QString>("firstId");
        // The Market's list of 40: what was read, and how many rows were left out as unreadable
        // (which the Market owns up to with its banner).
        QTest::addColumn<QString>("market");
        // With no orders read, the outcome column holds the load's error text in place of a count.
        QTest::newRow("truncated")
            << u"truncated"_qs << u"Unexpected response"_qs << QString() << u"failed"_qs;
        QTest::newRow("html") << u"html"_qs << u"Unexpected response"_qs << QString()
                              << u"failed"_qs;
        // Deeper than the client's reader goes.
        QTest::newRow("deep-nesting")
            << u"deep-nesting"_qs << u"Unexpected response"_qs << QString() << u"failed"_qs;
        QTest::newRow("wrong-types")
            << u"wrong-types"_qs << u"Unexpected response"_qs << QString() << u"failed"_qs;
        // "all_servers": null is an empty list.
        QTest::newRow("nulls") << u"nulls"_qs << u"0 orders"_qs << QString()
                               << u"0 read, 0 skipped"_qs;
        // The same damage affects the two lists differently: both bare-metal orders survive with a
        // readable id, while all 40 Market rows are rejected one by one without the whole read
        // failing.
        QTest::newRow("extreme-numbers")
            << u"extreme-numbers"_qs << u"2 orders"_qs << u"7c52e4"_qs << u"0 read, 40 skipped"_qs;
        // The first text, the first order's id, is cut and so refused: the card falls back.
        QTest::newRow("long-texts")
            << u"long-texts"_qs << u"2 orders"_qs << u"—"_qs << u"40 read, 0 skipped"_qs;
        QTest::newRow("control-characters")
            << u"control-characters"_qs << u"2 orders"_qs << QString() << u"40 read, 0 skipped"_qs;
    }
    void damagedReplies()
    {
        QFETCH(QString, damage);
        QFETCH(QString, outcome);
        QFETCH(QString, firstId);
        DevServiceEnv env { DemoAccount() };
        addBareMetalRoutes(env.service);
        // Set before the sign-in, so the sign-in is made with the damage switched on and must
        // still give a token.
        env.service.setReplyDamage(replyDamageOf(damage));
        // A damage name that maps to nothing would leave the replies whole and the row would test
        // nothing.
        QVERIFY(env.service.replyDamage());
        const AuthEntity signedIn = env.signIn();
        QVERIFY(!signedIn.token.isEmpty());
        // The bare-metal and Market clients below need a session, and signIn() does not store its
        // token.
        runTask(env.stores.secure->write(u"auth_token"_qs, signedIn.token));
        // A long-texts reply is tens of megabytes, built and read in this process under the
        // sanitizers: on a busy two-core machine that takes well over the usual ten seconds.
        const BareMetalLoad load
            = runTask(BareMetalRepository(std::make_shared<DioClient>()).fetchOrders(), 120000);
        // Folds both results into one text, "2 orders" when a list was read and the load's error
        // when not, so one column covers them.
        QCOMPARE(load.orders ? QString::number(load.orders->size()) + u" orders"_qs : load.error,
            outcome);
        // The rows that name a first id all expect "2 orders", and the comparison above has
        // already ended the test on a mismatch, so there is a list with a first order to look at.
        if (!firstId.isEmpty())
            QCOMPARE(BmOrderParser::displayId(load.orders->first()), firstId);

        // The routes are added to a service that is already listening, and the damage set above
        // applies to the Market's list as well.
        addMarketplaceRoutes(env.service, MarketplaceRoutesOptions { .servers = 40 });
        MarketplaceRepository market(std::make_shared<DioClient>(), noWait);
        QString read;
        try {
            // Read and skipped rows add up to 40 wherever the list itself could be read, except
            // for "nulls", where there is no list and both are 0.
            const MarketplaceServerRows rows = runTask(market.fetchMarketplaceServerRows(), 120000);
            read = QString::number(rows.servers.size()) + u" read, "_qs
                + QString::number(rows.rejectedCount) + u" skipped"_qs;
            // What the Market's views draw of each row hides nothing.
            for (const MarketplaceServer& server : rows.servers) {
                // A text passes when display_text::shown() has nothing left to change in it, which
                // matters for the control-characters row. The failure message is cut to 80
                // characters because a long-texts value can be huge.
                for (const QString& shown : { server.gpuNameDisplay(), server.cpuNameDisplay(),
                         server.diskDisplay(), server.countryDisplay() })
                    QVERIFY2(display_text::shown(shown) == shown, qPrintable(shown.left(80)));
            }
        } catch (const MarketplaceException&) {
            // A list that cannot be read at all is an expected outcome for some rows, so it
            // becomes a text to compare and not a test failure.
            read = u"failed"_qs;
        }
        // QTEST compares with the "market" column directly, which is why that column is not
        // fetched above.
        QTEST(read, "market");
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<QString>("message");
        const DemoAccount demo;
        // This row and the next must give the same message, so the text does not tell whether the
        // e-mail or the password was wrong.
        QTest::newRow("wrong password")
            << demo.email << u"nope"_qs << devRecaptchaToken << u"Invalid email or password"_qs;
        QTest::newRow("unknown e-mail") << u"someone@mexal.example"_qs << demo.password
                                        << devRecaptchaToken << u"Invalid email or password"_qs;
        // The e-mail and password are right here and in the next row, so only the captcha can
        // cause the refusal.
        QTest::newRow("no captcha") << demo.email << demo.password << QString()
                                    << u"reCAPTCHA verification failed. Please try again."_qs;
        QTest::newRow("unsolved captcha") << demo.email << demo.password << u"made-up"_qs
                                          << u"reCAPTCHA verification failed. Please try again."_qs;
    }
    void refusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, captcha);
        QFETCH(QString, message);
        DevServiceEnv env { DemoAccount {} };
        QCOMPARE(env.signInMessage(email, password, captcha), message);
    }

    void incompleteRequest()
    {
        DevServiceEnv env { DemoAccount {} };
        // Posts through the bare client because the repository's sign-in always takes a password
        // and a captcha. The path is relative to the web API client's own base, unlike the full
        // URLs given to DioClient.
        WebApiDioClient client;
        const HttpResponse response = runTask(client.dio().post(
            u"/login"_qs, json::Value(json::Object { { "email", "demo@mexal.example" } })));
        QCOMPARE(json::getString(response.jsonObject(), "error"),
            std::optional<QString>(u"incomplete_data"_qs));
    }

    void demoSignInAndSession()
    {
        DevServiceEnv env { DemoAccount {} };
        const DemoAccount demo;
        // The e-mail as a person types it.
        const auto result = runTask(env.repository->signInWithEmailAndPassword(
            u" Demo@Mexal.example "_qs, demo.password, devRecaptchaToken));
        QVERIFY(result.isRight());
        // The default account has no two-factor code, so one step is enough and the returned token
        // is already a session token.
        QVERIFY(!result.rightValue().mfaRequired);
        QVERIFY(!result.rightValue().token.isEmpty());

        // The session token opens the two-factor status through the shared client.
        runTask(env.stores.secure->write(u"auth_token"_qs, result.rightValue().token));
        DioClient dio;
        const auto status
            = runTask(dio.dio().post(ServiceHosts::webUrl(u"/webapi/2fa/status"_qs).toString()));
        // Compares with an explicit false, so a reply that lacks the flag fails too.
        QCOMPARE(json::getBool(status.jsonObject(), "mfa_active"), std::optional<bool>(false));
    }

    // A token the service does not know ends the session in the client.
    void unknownSessionEndsTheSession()
    {
        DevServiceEnv env { DemoAccount {} };
        runTask(env.stores.secure->write(u"auth_token"_qs, u"from-an-earlier-run"_qs));
        DioClient dio;
        // Listens before the request is made, because the signal may come before the error reaches
        // the test.
        QSignalSpy expired(DioClient::sessionExpired(), &SessionExpiredController::sessionExpired);
        const HttpError error = expectHttpError(
            dio.dio().post(ServiceHosts::webUrl(u"/webapi/2fa/status"_qs).toString()));
        QVERIFY(error.response());
        QCOMPARE(json::getString(error.response()->jsonObject(), "error"),
            std::optional<QString>(u"invalid_token"_qs));
        // Retries for a while, since the signal may also arrive after the error. The count must be
        // exactly 1, so one refused request does not announce the end of the session twice.
        QTRY_COMPARE(expired.count(), 1);
        // The client has to forget the refused token as well, or the next request would send it
        // again.
        QCOMPARE(runTask(env.stores.secure->read(u"auth_token"_qs)), std::nullopt);
    }

    void twoFactorSignIn()
    {
        DevServiceEnv env { withTwoFactor() };
        const DemoAccount demo;
        const auto first = runTask(env.repository->signInWithEmailAndPassword(
            demo.email, demo.password, devRecaptchaToken));
        QVERIFY(first.isRight());
        QVERIFY(first.rightValue().mfaRequired);
        // Until a code is verified this token only identifies the sign-in attempt. The same token
        // is used for the wrong and the right code below, so a wrong code must not use it up.
        const QString loginToken = first.rightValue().token;

        const auto wrong = runTask(env.repository->verifyTwoFactorCode(loginToken, u"654321"_qs));
        QCOMPARE(wrong.leftValue().message, u"Invalid 2FA code. Please try again."_qs);
        // The code is right and the token is not, which shows that the code alone opens nothing.
        // The service's own error code appears in the message.
        const auto unknown
            = runTask(env.repository->verifyTwoFactorCode(u"made-up"_qs, u"123456"_qs));
        QCOMPARE(unknown.leftValue().message, u"An error occurred: invalid_token"_qs);
        const auto right = runTask(env.repository->verifyTwoFactorCode(loginToken, u"123456"_qs));
        QVERIFY(right.isRight());

        // The login token is now the session token.
        runTask(env.stores.secure->write(u"auth_token"_qs, loginToken));
        DioClient dio;
        const auto status
            = runTask(dio.dio().post(ServiceHosts::webUrl(u"/webapi/2fa/status"_qs).toString()));
        QCOMPARE(json::getBool(status.jsonObject(), "mfa_active"), std::optional<bool>(true));
    }

    // The settings page and sign-in follow one two-factor state: the code the service was
    // started with shows as enabled, turning it off ends the code question at sign-in, and a
    // secret enabled from the settings page is asked for at the next sign-in.
    void twoFactorSettingsAgreeWithSignIn()
    {
        DevServiceEnv env { withTwoFactor() };
        const AuthEntity first = env.signIn();
        QVERIFY(first.mfaRequired);
        // Verifying turns the login token into a session token, which is why the same token is
        // stored next.
        QVERIFY(runTask(env.repository->verifyTwoFactorCode(first.token, u"123456"_qs)).isRight());
        runTask(env.stores.secure->write(u"auth_token"_qs, first.token));
        QCOMPARE(env.mfaActive(), std::optional<bool>(true));

        // A reply without an "error" reads as "ok", so refusals and success can be compared as
        // text.
        const auto disable = [&env](const QString& code) {
            return json::getString(
                env.post("/webapi/disable_2fa", { { "activation_code", json::fromQString(code) } }),
                "error")
                .value_or(u"ok"_qs);
        };
        QCOMPARE(disable(u"654321"_qs), u"invalid_2fa"_qs);
        // A wrong code must leave two-factor on, so the state is read again after the refusal.
        QCOMPARE(env.mfaActive(), std::optional<bool>(true));
        QCOMPARE(disable(u"123456"_qs), u"ok"_qs);
        QCOMPARE(env.mfaActive(), std::optional<bool>(false));
        const AuthEntity second = env.signIn();
        // Checked first because a failed signIn() gives an empty entity, which must not be taken
        // for a sign-in without a code question.
        QVERIFY(!second.token.isEmpty());
        QVERIFY(!second.mfaRequired);

        // Enabling takes two calls to the same path. This one, with an empty code, answers a link
        // that carries a new secret; the second one confirms it with a code made from that secret.
        const json::Object setup
            = env.post("/webapi/enable_2fa", { { "activation_code", json::fromQString({}) } });
        const QString link = json::getString(setup, "new_2fa").value_or(QString());
        const QString secret = QUrlQuery(QUrl(link)).queryItemValue(u"secret"_qs);
        QVERIFY2(!secret.isEmpty(), qPrintable(link));
        // Computed as an authenticator app would from the secret and the current time. TOTP codes
        // change with time, so the code is made right before it is posted.
        const QString code
            = totp::code(totp::base32Decode(secret), QDateTime::currentSecsSinceEpoch());
        const json::Object enabled
            = env.post("/webapi/enable_2fa", { { "activation_code", json::fromQString(code) } });
        QCOMPARE(json::getString(enabled, "status"), std::optional<QString>(u"ok"_qs));
        QCOMPARE(env.mfaActive(), std::optional<bool>(true));

        const AuthEntity third = env.signIn();
        QVERIFY(third.mfaRequired);
        const auto oldCode
            = runTask(env.repository->verifyTwoFactorCode(third.token, u"123456"_qs));
        // The old fixed code must no longer work, unless the code from the new secret happens to
        // be 123456 as well, in which case accepting it is right.
        QVERIFY(oldCode.isLeft() || code == u"123456"_qs);
        // The code that enabled two-factor is used a second time here, so the service has to
        // accept it again at sign-in.
        QVERIFY(runTask(env.repository->verifyTwoFactorCode(third.token, code)).isRight());
    }

    void marketplaceListsAndWrites()
    {
        MarketEnv env;
        const auto servers = runTask(env.repository->fetchMarketplaceServers());
        QCOMPARE(servers.size(), std::size_t(40));
        // The first and last ids give two different servers, so the lists checked below cannot
        // pass by mixing them up.
        const qint64 first = servers.front().id();
        const qint64 second = servers.back().id();

        // The calls are ordered so that each list ends with one server: first is added to the
        // favourites and removed again before it is blacklisted, and second stays a favourite and
        // is pinned.
        runTask(env.repository->favouriteServer(first));
        runTask(env.repository->favouriteServer(second));
        runTask(env.repository->unfavouriteServer(first));
        runTask(env.repository->blacklistServer(first));
        runTask(env.repository->pinServer(second));
        // A note of a single space must be stored as it is, neither trimmed nor taken as a request
        // to delete.
        runTask(env.repository->setNote(u"server"_qs, second, u" "_qs));
        QCOMPARE(runTask(env.repository->fetchFavourites()), (QList<qint64> { second }));
        QCOMPARE(runTask(env.repository->fetchBlacklist()), (QList<qint64> { first }));
        QCOMPARE(runTask(env.repository->fetchPinned()), (QList<qint64> { second }));
        QCOMPARE(runTask(env.repository->fetchNotes()).server.value(second), u" "_qs);
        runTask(env.repository->deleteNote(second));
        QVERIFY(runTask(env.repository->fetchNotes()).server.isEmpty());

        // A server that is not listed is refused, and the refusal reaches the caller.
        QCOMPARE(
            apiError(runTaskError(env.repository->favouriteServer(1))), u"invalid_server_id"_qs);
        QCOMPARE(
            apiError(runTaskError(env.repository->blacklistServer(1))), u"invalid_server_id"_qs);
    }

    // The server named at start-up can join both lists but is refused when it would leave them.
    void oneServerNeverLeavesItsLists()
    {
        MarketEnv env;
        // The service chooses the server and names it in its start-up notes. The id is the text
        // after the first '#' up to the next space, so "x #17 y" gives 17. A missing note gives 0,
        // which the check below reports.
        const QString note = env.service.notes().filter(u"list_locked"_qs).value(0);
        const qint64 locked = note.section(u'#', 1).section(u' ', 0, 0).toLongLong();
        QVERIFY2(locked > 0, qPrintable(note));
        // Joining the blacklist must not take the server off the favourites, since both lists are
        // expected to hold it at the end.
        runTask(env.repository->favouriteServer(locked));
        runTask(env.repository->blacklistServer(locked));
        QCOMPARE(
            apiError(runTaskError(env.repository->unfavouriteServer(locked))), u"list_locked"_qs);
        QCOMPARE(
            apiError(runTaskError(env.repository->unblacklistServer(locked))), u"list_locked"_qs);
        QCOMPARE(runTask(env.repository->fetchFavourites()), QList<qint64> { locked });
        QCOMPARE(runTask(env.repository->fetchBlacklist()), QList<qint64> { locked });
    }

    void marketplaceReads()
    {
        MarketEnv env;
        const auto servers = runTask(env.repository->fetchMarketplaceServers());
        const UsdPriceMap prices = runTask(env.repository->fetchPricesUsd());
        // Prices are keyed by the short names, while the fees below use the wallet's coin name.
        QVERIFY(prices.value(u"btc"_qs) > 0 && prices.value(u"mexal"_qs) > 0);
        const RenterFees fees = runTask(env.repository->fetchRenterFees());
        QCOMPARE(fees.base().value(u"MEXAL-Blockchain"_qs), 3.0);
        QCOMPARE(fees.pohBalance(), 250000.0);

        const SpotMarket spot = runTask(env.repository->fetchSpotMarket(servers.front().id()));
        // The spot page and the server list have to agree on the same server's mrl value.
        QCOMPARE(spot.server.mrl, servers.front().mrl());
        QCOMPARE(apiError(runTaskError(env.repository->fetchSpotMarket(1))),
            u"marketplace_dont_exist"_qs);
        QVERIFY(runTask(env.repository->fetchUptimeChart(servers.front().id()))
                    .value_or(QString())
                    .startsWith(u"https://"_qs));
        // Links are on the build's dashboard host; the two servers named at start-up answer codes.
        QCOMPARE(
            runTask(env.repository->fetchUptimeChart(servers.front().id()))->section(u'/', 2, 2),
            ServiceHosts::uptimeDashboardHost());
        for (const char* code : { "no-graph", "server-error" }) {
            // The id is cut from the note that contains the code, in the same way as for the
            // locked server: the text after '#' up to the next space.
            const QString named = env.service.notes()
                                      .filter(QString::fromLatin1(code))
                                      .value(0)
                                      .section(u'#', 1)
                                      .section(u' ', 0, 0);
            QVERIFY2(!named.isEmpty(), code);
            // For these two servers the code comes back as the value where a link would be, and
            // not as an exception, so a caller has to tell the two apart.
            QCOMPARE(runTask(env.repository->fetchUptimeChart(named.toLongLong())),
                std::optional<QString>(QString::fromLatin1(code)));
        }
        QCOMPARE(runTask(env.repository->fetchUsdNetworks()).size(), 2);
        QCOMPARE(runTask(env.repository->fetchDeployTemplates()).size(), 3);
    }

    void marketplaceOrders()
    {
        MarketEnv env;
        const auto servers = runTask(env.repository->fetchMarketplaceServers());
        const auto free = std::find_if(servers.begin(), servers.end(),
            [](const MarketplaceServer& server) { return !server.rented(); });
        const auto rented = std::find_if(servers.begin(), servers.end(),
            [](const MarketplaceServer& server) { return server.rented(); });
        // Both iterators are dereferenced below, so the list needs at least one free and one
        // rented server.
        QVERIFY(free != servers.end() && rented != servers.end());

        DeployOrder order;
        order.serverId = free->id();
        order.currency = free->allowedCoins().value(0);
        order.image = u"ubuntu:22.04"_qs;
        order.requiredPrice = 1;
        order.idempotencyKey = u"attempt-1"_qs;
        QVERIFY(
            runTask(env.repository->createOnDemandOrder(order)).status == MassRentStatus::success);
        // The coin is changed to one that is refused further down, while the key stays the same.
        // Success therefore shows that a known key gets its first answer back without the new body
        // being judged.
        order.currency = u"dogecoin"_qs;
        QCOMPARE(runTask(env.repository->createOnDemandOrder(order)).status,
            MassRentStatus::success); // the same attempt again: its first answer
        order.idempotencyKey = u"attempt-2"_qs;
        order.currency = free->allowedCoins().value(0);
        QCOMPARE(runTask(env.repository->createOnDemandOrder(order)).message,
            std::optional<QString>(u"Server unavailable"_qs)); // ordered, so taken
        // The search starts after the first free server because the list was read before the
        // orders, so the copy still shows that server as not rented although it has been taken.
        const auto other = std::find_if(std::next(free), servers.end(),
            [](const MarketplaceServer& server) { return !server.rented(); });
        QVERIFY(other != servers.end());
        order.serverId = other->id();
        order.currency = u"dogecoin"_qs;
        // The server is free and the key is new, which leaves the coin as the only reason for a
        // refusal.
        order.idempotencyKey = u"attempt-3"_qs;
        QCOMPARE(runTask(env.repository->createOnDemandOrder(order)).message,
            std::optional<QString>(u"Coin not accepted"_qs));
        order.serverId = rented->id();
        // The coin is one this server accepts, so the refusal can only come from its being rented.
        order.currency = rented->allowedCoins().value(0);
        order.idempotencyKey = u"attempt-4"_qs;
        QCOMPARE(runTask(env.repository->createOnDemandOrder(order)).message,
            std::optional<QString>(u"Server unavailable"_qs));
    }

    void anOrderedServerRefusesTheNextOrder_data()
    {
        QTest::addColumn<bool>("unverified");
        QTest::addColumn<bool>("firstSpot");
        QTest::addColumn<bool>("secondSpot");
        QTest::newRow("on demand, then on demand") << false << false << false;
        QTest::newRow("spot, then on demand") << false << true << false;
        QTest::newRow("on demand, then spot") << false << false << true;
        QTest::newRow("unverified, then on demand") << true << false << false;
    }
    void anOrderedServerRefusesTheNextOrder()
    {
        QFETCH(bool, unverified);
        QFETCH(bool, firstSpot);
        QFETCH(bool, secondSpot);
        MarketEnv env;
        const auto servers = runTask(env.repository->fetchMarketplaceServers());
        // The quotes are part of the search text, so it matches the note that names the reply
        // "unverified" in quotes.
        const QString named = env.service.notes()
                                  .filter(u"\"unverified\""_qs)
                                  .value(0)
                                  .section(u'#', 1)
                                  .section(u' ', 0, 0);
        // The first free server answers orders plainly; the named one with "unverified".
        const auto server
            = std::find_if(servers.begin(), servers.end(), [&](const MarketplaceServer& s) {
                  return unverified ? QString::number(s.id()) == named : !s.rented();
              });
        QVERIFY(server != servers.end());

        // Whether it ends as "completed" or "unverified", this order must take the server, or the
        // next one would not be refused.
        const json::Object first = env.order(*server, firstSpot, u"first"_qs);
        QCOMPARE(json::getString(first, "status"),
            std::optional<QString>(unverified ? u"unverified"_qs : u"completed"_qs));
        // The whole object is compared, so the refusal may carry no further fields.
        const json::Object refused { { "status", "error" }, { "error", "cant_be_ordered" } };
        QCOMPARE(env.order(*server, secondSpot, u"second"_qs), refused);
        // Only an on-demand order sends a key, so only that kind can be retried. The first answer
        // has to come back even though the server is taken by now.
        if (!firstSpot)
            QCOMPARE(env.order(*server, false, u"first"_qs), first); // a retry gets its answer
    }

    void marketplaceWantsASession()
    {
        MarketEnv env;
        // Overwrites the valid token stored by MarketEnv. The refusal must reach the caller as a
        // marketplace error with a code; another kind of exception would read "other error".
        runTask(env.stores.secure->write(u"auth_token"_qs, u"not-a-session"_qs));
        QCOMPARE(apiError(runTaskError(env.repository->pinServer(1))), u"session_expired"_qs);
    }

    // The wallet as the top bar and the withdraw dialog read it from the dev service.
    void walletBalancesAndWithdrawals()
    {
        MarketEnv env;
        auto dio = std::make_shared<DioClient>();
        RentRepository rent(dio, env.stores.prefs);
        const Balances before = runTask(rent.fetchBalances());
        QVERIFY(before.btc > 0 && before.mexal > 0 && before.usd > 0);
        // getUserId() is not a task to wait for. The preferences are fresh, so it relies on the
        // fetchBalances() above having brought the id.
        QCOMPARE(rent.getUserId(), std::optional(u"10427"_qs));
        const Prices prices = runTask(rent.fetchPrices());
        QVERIFY(prices.btc > 0 && prices.mexal > 0);
        // Reads the same balances document directly, because the network id, limits and token
        // names are taken from the bundle and not from the repository's Balances.
        const HttpResponse response
            = runTask(dio->dio().post(ServiceHosts::webUrl(u"/webapi/balances"_qs).toString()));
        const BalancesBundle bundle = BalancesBundle::fromJson(*response.data);
        QCOMPARE(bundle.wallets.size(), 4);
        QCOMPARE(bundle.mexalNetworkId, std::optional<qint64>(56));
        QCOMPARE(bundle.limits.size(), 3);
        QCOMPARE(bundle.availableTokens, (QStringList { u"USDT"_qs, u"USDC"_qs }));

        // Only the code varies, and it decides the answer: "000001" is refused as a new account,
        // "654321" as a wrong code, and "123456" is accepted.
        const auto send = [&rent](const char* code) {
            WithdrawRequest request;
            request.coin = u"bitcoin"_qs;
            request.amount = u"0.00100000"_qs;
            request.address = u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs;
            request.mfaCode = QString::fromLatin1(code);
            return runTask(rent.withdraw(std::move(request)));
        };
        const WithdrawReply refused = send("000001");
        QCOMPARE(refused.errorCode, u"new_account"_qs);
        // This refusal brings more than a code: its details hold a "result" object.
        QVERIFY(json::getObject(refused.details, "result"));
        QCOMPARE(send("654321").errorCode, u"invalid_mfa_code"_qs);
        // The only one of the three that may move money. The balance checked next is lower by one
        // amount and one fee, so the two refusals must have taken nothing.
        QVERIFY(send("123456").ok);
        // Amount and fee leave the balance.
        QCOMPARE(runTask(rent.fetchBalances()).btc, before.btc - 0.001 - 0.00002);
    }

    // Each demo wallet (bitcoin with more decimals than the coin, USD with a fee of 0.125) is
    // emptied through the withdraw dialog by typing back the figure "Available" shows.
    void everyDemoWalletWithdrawsItsWholeBalance()
    {
        WithdrawEnv env;
        const BalancesBundle bundle = env.readBundle();
        QCOMPARE(bundle.wallets.size(), 4);
        for (const WalletInfo& wallet : bundle.wallets) {
            auto controller = env.dialogFor(wallet.name);
            const QString ticker = controller->inputs().ticker;
            // Strips the label in front and the space and ticker behind: "Available: 732.60 USD"
            // with the ticker "USD" loses its last four characters and leaves "732.60".
            const QString available = controller->availableText()
                                          .sliced(QStringLiteral("Available: ").size())
                                          .chopped(ticker.size() + 1);
            // withdraw() gives an empty text on success, and a failure shows the coin and the
            // error.
            QCOMPARE(env.withdraw(*controller, available), QString());
        }
        // What is left is less than the smallest figure each dialog shows.
        for (const WalletInfo& wallet : env.readBundle().wallets) {
            const int decimals
                = WithdrawController::displayDecimals(coinPresentation(wallet.name).ticker);
            // A negative balance would mean that the service let out more than the wallet held,
            // for instance by leaving the fee out of its check.
            QVERIFY2(wallet.balance >= 0, qPrintable(wallet.name));
            // What remains must read as zero at the dialog's precision. Half a cent with two
            // decimals has to show as 0.00, so the format may not round it up.
            QCOMPARE(Format::balance(wallet.balance, decimals), Format::fixed(0, decimals));
        }
    }

    // A USD balance of 732.60 with the fee of 0.125, all of it typed: 732.47 leaves, and the
    // service takes it (732.48 needed 732.605).
    void usdBalanceWithAThirdDecimalFee()
    {
        WithdrawEnv env;
        // 842.75 less 100.025 and 10.125: each leaves a whole cent and takes the fee.
        for (const QString& typed : { u"100.03"_qs, u"10.13"_qs })
            QCOMPARE(env.withdraw(*env.dialogFor(u"USD-Blockchain"_qs), typed), QString());
        auto controller = env.dialogFor(u"USD-Blockchain"_qs);
        // The typed amounts include the fee. 100.03 less 0.125 is 99.905, sent as 99.90, so
        // 100.025 leaves; 10.13 sends 10.00, so 10.125 leaves. Together that is 110.15, and 842.75
        // less 110.15 is 732.60.
        QCOMPARE(controller->inputs().balance, 732.60);
        QCOMPARE(controller->availableText(), u"Available: 732.60 USD"_qs);
        controller->setAmount(u"732.60"_qs);
        // 732.60 less 0.125 is 732.475, and the amount sent is cut down to whole cents and not
        // rounded up.
        QCOMPARE(controller->breakdownRows()->send, u"732.47 USD"_qs);
        // Types the same amount once more and submits it. 732.47 and the fee make 732.595, which
        // leaves the 0.005 checked next on the bundle's third wallet.
        QCOMPARE(env.withdraw(*controller, u"732.60"_qs), QString());
        // 732.47 and the fee left; the half cent stays.
        QCOMPARE(env.readBundle().wallets[2].balance, 0.005);
    }
};

// Starts a QCoreApplication without a GUI, which is enough because the controllers are used
// without widgets. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDevService)
#include "test_dev_service.moc"
