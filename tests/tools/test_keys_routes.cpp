/*
 * Exercises the SSH key, API key and bare-metal order routes through the client's own
 * repositories, in one process. KeysRoutesEnv registers the routes on a DevService, points
 * ServiceHosts at it and stores a token, after which the repositories send their calls there. Each
 * test builds its own env and with it a new service. failureOf turns an expected exception into
 * its message, so a refusal is checked by its text.
 */
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_dio_client.h"
#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "infrastructure/repositories/bare_metal_repository.h"
#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "platform/service_hosts.h"
#include "support/http_expect.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

namespace {

// The key and bare-metal routes in-process, with a signed-in client pointed at them.
struct KeysRoutesEnv {
    TempStores stores;
    DevService service;
    std::shared_ptr<WebApiDioClient> client;

    explicit KeysRoutesEnv(bool signedIn = true)
    {
        addKeysRoutes(service);
        addBareMetalRoutes(service);
        // Port 0 lets the system pick a free port, so the origin can be set only once listen has
        // reported success with a non-zero result.
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        runTask(stores.secure->write(
            u"auth_token"_qs, signedIn ? service.startSession() : u"stale-token"_qs));
        client = std::make_shared<WebApiDioClient>();
    }
    // The hosts are process-wide, so they are put back before another env sets its own.
    ~KeysRoutesEnv() { ServiceHosts::resetToBuildDefaults(); }

    SshKeysRepositoryImpl ssh() const { return SshKeysRepositoryImpl(client); }
    ApiKeysRepositoryImpl api() const { return ApiKeysRepositoryImpl(client); }
};

// Runs a task that is expected to fail and returns the message of an E. An exception of another
// type gives the placeholder text, so the caller's QCOMPARE fails and shows it instead of the
// exception escaping the test.
template <typename E, typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        std::rethrow_exception(runTaskError(std::move(task)));
    } catch (const E& failure) {
        return failure.message();
    } catch (...) {
    }
    return u"(no failure of that type)"_qs;
}

} // namespace

class TestKeysRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    void sshKeysUpToTheLimit()
    {
        KeysRoutesEnv env;
        SshKeysResult listed = runTask(env.ssh().fetchKeys());
        QCOMPARE(listed.keys.size(), 2);
        QCOMPARE(listed.limit, 3);
        for (const SshKey& key : listed.keys)
            QCOMPARE(validateSshPublicKey(key.raw), std::nullopt);

        // The duplicate and the overlong key (8 + 1600 + 2 = 1610 characters) are tried while one
        // of the three places is still free, so the limit cannot be the reason for either refusal.
        QCOMPARE(failureOf<SshKeyException>(env.ssh().addKey(listed.keys.at(0).raw)),
            u"This SSH key is already saved."_qs);
        QCOMPARE(failureOf<SshKeyException>(
                     env.ssh().addKey(u"ssh-rsa "_qs + QString(1600, QLatin1Char('A')) + u" x"_qs)),
            u"SSH key is too long."_qs);
        runTask(env.ssh().addKey(u"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 new@laptop"_qs));
        QCOMPARE(failureOf<SshKeyException>(env.ssh().addKey(u"ssh-ed25519 AAAAB another"_qs)),
            u"Maximum number of SSH keys reached."_qs);
        listed = runTask(env.ssh().fetchKeys());
        QCOMPARE(listed.keys.size(), 3);
        QCOMPARE(listed.keys.last().label, u"new@laptop"_qs);

        runTask(env.ssh().removeKey(listed.keys.at(0).raw));
        // The list was fetched before the removal, so index 0 still names the key that has just
        // gone.
        QCOMPARE(failureOf<SshKeyException>(env.ssh().removeKey(listed.keys.at(0).raw)),
            u"This SSH key no longer exists."_qs);
        QCOMPARE(runTask(env.ssh().fetchKeys()).keys.size(), 2);
    }

    void apiKeysShowTheirFullTextOnlyOnCreation()
    {
        KeysRoutesEnv env;
        ApiKeysResult listed = runTask(env.api().fetchKeys());
        QCOMPARE(listed.apiKeys.size(), 1);
        QCOMPARE(listed.limit, 3);
        const QString created = runTask(env.api().createKey());
        QVERIFY(created.size() > 16);
        listed = runTask(env.api().fetchKeys());
        QCOMPARE(listed.apiKeys.size(), 2);
        // This reference points into listed, so listed must not be fetched again while it is in
        // use.
        const ApiKey& fresh = listed.apiKeys.last();
        QVERIFY(created.startsWith(fresh.key));
        QVERIFY(fresh.key.size() < created.size());
        QVERIFY(!fresh.rs.isEmpty());

        runTask(env.api().createKey());
        QCOMPARE(failureOf<ApiKeyException>(env.api().createKey()),
            u"Maximum number of API keys reached."_qs);

        // A removal needs both the key and its rs to match: the wrong rs leaves three keys, the
        // right pair brings them down to two.
        QCOMPARE(failureOf<ApiKeyException>(env.api().removeKey(fresh.key, u"wrong"_qs)),
            u"This API key no longer exists."_qs);
        runTask(env.api().removeKey(fresh.key, fresh.rs));
        QCOMPARE(runTask(env.api().fetchKeys()).apiKeys.size(), 2);
    }

    void bareMetalOrders()
    {
        KeysRoutesEnv env;
        const BareMetalLoad load
            = runTask(BareMetalRepository(std::make_shared<DioClient>()).fetchOrders());
        QVERIFY(load.orders);
        QCOMPARE(load.orders->size(), 2);
    }

    void everyRouteWantsASession()
    {
        KeysRoutesEnv env(false);
        QCOMPARE(failureOf<SshKeyException>(env.ssh().fetchKeys()),
            u"Your session has expired, please sign in."_qs);
        QCOMPARE(failureOf<ApiKeyException>(env.api().createKey()),
            u"Your session has expired, please sign in."_qs);
    }
};

QTEST_GUILESS_MAIN(TestKeysRoutes)
#include "test_keys_routes.moc"
