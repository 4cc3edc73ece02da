/*
 * Runs the server-management repository against the hosting routes of a development service
 * listening in the same process, so request building, parsing and error mapping are checked
 * without a remote host. Each test builds a HostingRoutesEnv, sends changes through its
 * repository, then fetches again and compares what comes back. Expected refusals are caught as
 * exceptions and reduced to a code string. The service origin is process-wide state, so the
 * environment sets it before any request and restores it when the test ends.
 */
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/service_hosts.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QSet>
#include <QTest>

namespace {

// The hosting routes in-process, a signed-in client pointed at them.
struct HostingRoutesEnv {
    // Members are destroyed in reverse order, so the repository goes first, then the service, and
    // the stores last. Keep the repository below the service it talks to.
    TempStores stores;
    DevService service;
    std::unique_ptr<ServerManagementRepository> repository;

    HostingRoutesEnv()
    {
        addHostingRoutes(service);
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        // The session token has to be stored before the first request, because the tests run as a
        // signed-in client.
        runTask(stores.secure->write(u"auth_token"_qs, service.startSession()));
        repository = std::make_unique<ServerManagementRepository>(std::make_shared<DioClient>());
    }
    // This body runs before the members are destroyed, so the origin stops pointing at the service
    // before the service goes away.
    ~HostingRoutesEnv() { ServiceHosts::resetToBuildDefaults(); }

    QList<HostServerConfig> servers() { return runTask(repository->fetchServerConfigs()); }
    // Fetches the whole list on every call and returns the first match, so results are snapshots.
    // An unknown name gives a default-constructed config, which shows up as a failed comparison in
    // the test, not as an exception.
    HostServerConfig server(const QString& name)
    {
        for (const HostServerConfig& s : servers()) {
            if (s.name == name)
                return s;
        }
        return {};
    }
    // Costs two requests: a list read to find the machine, then its detail.
    HostServerConfig detail(const QString& name)
    {
        return runTask(repository->fetchServerDetail(server(name)));
    }
};

// Turns a captured error into text that QCOMPARE can show. A null pointer gives "none", so a
// change that wrongly succeeds fails with a readable mismatch.
QString codeOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ServerManagementException& e) {
        return e.code();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return u"none"_qs;
}

} // namespace

// Each slot builds its own environment and relies on fresh demo data: changesAreHonoured removes
// rig-beta, which profileLimitAndLockableBalance later needs.
class TestHostingRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDemoMachines()
    {
        HostingRoutesEnv env;
        QStringList names;
        for (const HostServerConfig& s : env.servers())
            names.append(s.name);
        QCOMPARE(names,
            (QStringList {
                u"rig-alpha"_qs, u"rig-beta"_qs, u"rig-gamma"_qs, hostingRefusingServer() }));

        const HostServerConfig alpha = env.detail(u"rig-alpha"_qs);
        QVERIFY(alpha.initialized && alpha.online);
        QCOMPARE(alpha.visibility, ServerVisibility::public_);
        QCOMPARE(alpha.displayName(), u"Alpha 2x4090"_qs);
        // A failed QCOMPARE returns from the test, so this size check also guards the at(0) and
        // at(1) reads below.
        QCOMPARE(alpha.candidatesList.size(), 2);
        QVERIFY(
            alpha.candidatesList.at(0).candidateDate && alpha.candidatesList.at(1).candidateDate);
        QCOMPARE(alpha.candidatesList.at(1).amount, 250.0);
        QCOMPARE(alpha.oc.driverStatus, u"update_available"_qs);
        QVERIFY(alpha.mfpLock.lastUnlockDate && alpha.mfpLock.lockBalanceInitialUpdate);
        QCOMPARE(alpha.mfpLock.lockBalanceFirst, qint64(5000));
        QVERIFY(alpha.rating.cnt > 0 && alpha.reliability > 0);
        QVERIFY(alpha.autoprice.mexalUsd);
        QVERIFY(alpha.grafana);

        const OcProfilesResult oc = runTask(env.repository->fetchOcProfiles(alpha.id));
        QCOMPARE(oc.profiles.size(), 2);
        QCOMPARE(oc.ocGpus.size(), 4);
        QCOMPARE(oc.profiles.first().gpus.size(), 4);
        QCOMPARE(oc.profiles.first().gpus.first().coreLock, std::optional<qint64>(2610));

        const HostServerConfig beta = env.server(u"rig-beta"_qs);
        QVERIFY(!beta.online);
        QCOMPARE(beta.visibility, ServerVisibility::hidden);
        QVERIFY(env.server(u"rig-gamma"_qs).initToken);

        const MarketplaceLimits limits = runTask(env.repository->fetchLimits());
        // Values that differ from the built-in defaults show that the limits came from the route
        // and not from a fallback.
        QVERIFY(limits.mexal != defaultMarketplaceLimits.mexal);
        QVERIFY(limits.mrlMax != defaultMarketplaceLimits.mrlMax);
    }

    void changesAreHonoured()
    {
        HostingRoutesEnv env;
        const HostServerConfig alpha = env.server(u"rig-alpha"_qs);
        runTask(env.repository->setMrl(alpha, 336));
        runTask(env.repository->setAvailability(alpha, ServerVisibility::hidden));
        runTask(env.repository->setPricing(alpha, { 100, 70 }, std::nullopt, CoinPricing { 9, 6 }));
        runTask(env.repository->lockBalance(1000, alpha.id));
        // alpha was fetched before the changes and does not follow them, so the machine has to be
        // read again.
        const HostServerConfig changed = env.detail(u"rig-alpha"_qs);
        QCOMPARE(changed.mrl, qint64(336));
        QCOMPARE(changed.visibility, ServerVisibility::hidden);
        QCOMPARE(changed.mexalPricing, (CoinPricing { 100, 70 }));
        QVERIFY(!changed.btcEnabled() && changed.usdEnabled());
        // Only the total is checked, so the test does not depend on which of the three parts takes
        // the newly locked 1000.
        QCOMPARE(changed.mfpLock.lockBalanceFirst + changed.mfpLock.lockBalanceSecond
                + changed.mfpLock.lockBalanceThird,
            qint64(8500));

        OcProfile profile;
        profile.mexalPrice = 3;
        profile.gpus = { OcGpuSetting { 0, 50, 200, 400, std::nullopt, std::nullopt } };
        runTask(env.repository->addOcProfile(false, profile, std::nullopt, alpha.id));
        OcProfilesResult oc = runTask(env.repository->fetchOcProfiles(alpha.id));
        QCOMPARE(oc.profiles.size(), 3);
        // A new profile gets an id of its own, past the demo profiles 401 and 402.
        QSet<qint64> ids;
        // Profiles without an id all become 0, so two of them would shrink the set below 3. A
        // single missing id on the last profile fails the next check, since an empty optional is
        // never greater than 402.
        for (const OcProfile& kept : oc.profiles)
            ids.insert(kept.id.value_or(0));
        QCOMPARE(ids.size(), 3);
        QVERIFY(oc.profiles.last().id > 402);
        runTask(env.repository->removeOcProfile(oc.profiles.first(), alpha.id));
        oc = runTask(env.repository->fetchOcProfiles(alpha.id));
        QCOMPARE(oc.profiles.size(), 2);

        runTask(env.repository->removeServer(u"rig-beta"_qs));
        QCOMPARE(env.servers().size(), 3);
    }

    void anAddedMachineGetsItsTokenOnTheThirdRead()
    {
        HostingRoutesEnv env;
        runTask(env.repository->addServer(u"rig-delta"_qs));
        // Each server() call is one list read, and the reads are what is being counted. An extra
        // lookup before these lines would bring the token forward and break the test.
        QVERIFY(!env.server(u"rig-delta"_qs).initToken);
        QVERIFY(!env.server(u"rig-delta"_qs).initToken);
        QVERIFY(env.server(u"rig-delta"_qs).initToken);
        QCOMPARE(codeOf(runTaskError(env.repository->addServer(u"rig-delta"_qs))),
            u"other_server_already_has_this_name"_qs);
    }

    void profileLimitAndLockableBalance()
    {
        HostingRoutesEnv env;
        const HostServerConfig alpha = env.server(u"rig-alpha"_qs);
        OcProfile profile;
        profile.gpus = { OcGpuSetting { 0, 50, 200, 400, std::nullopt, std::nullopt } };
        // Two demo profiles exist already, so i from 2 to 9 adds eight and reaches exactly ten.
        for (int i = 2; i < 10; ++i)
            runTask(env.repository->addOcProfile(false, profile, std::nullopt, alpha.id));
        QCOMPARE(runTask(env.repository->fetchOcProfiles(alpha.id)).profiles.size(), 10);
        const std::exception_ptr eleventh
            = runTaskError(env.repository->addOcProfile(false, profile, std::nullopt, alpha.id));
        QCOMPARE(codeOf(eleventh), u"maximum_10_profiles"_qs);
        // Editing one of the ten still works.
        runTask(env.repository->addOcProfile(false, profile, 401, alpha.id));

        // The demo wallet holds 1520.5 MEXAL: more cannot be locked, the rest can.
        QCOMPARE(codeOf(runTaskError(env.repository->lockBalance(1521, alpha.id))),
            u"not_enough_balance"_qs);
        runTask(env.repository->lockBalance(1500, alpha.id));
        // After 1500 is locked, 20.5 remains: 21 is refused and 20 still fits. This also shows
        // that a refused lock takes nothing from the wallet.
        QCOMPARE(codeOf(runTaskError(env.repository->lockBalance(21, alpha.id))),
            u"not_enough_balance"_qs);
        runTask(env.repository->lockBalance(20, alpha.id));

        // A switched-on machine lists its profiles after the reboot.
        const HostServerConfig beta = env.server(u"rig-beta"_qs);
        runTask(env.repository->enableOc(beta.id));
        const HostServerConfig enabled = env.detail(u"rig-beta"_qs);
        QVERIFY(enabled.oc.allowOc && enabled.oc.xorgValid);
    }

    void theRefusingMachineRefusesEveryChange()
    {
        HostingRoutesEnv env;
        const HostServerConfig refusing = env.server(hostingRefusingServer());
        QCOMPARE(
            codeOf(runTaskError(env.repository->setMrl(refusing, 48))), u"mrl_in_invalid_range"_qs);
        QCOMPARE(codeOf(runTaskError(env.repository->rebootMachine(refusing.id))), u"not_owner"_qs);
        // 10 is far below the demo wallet's balance, so this refusal comes from the machine and
        // not from a real shortage.
        QCOMPARE(codeOf(runTaskError(env.repository->lockBalance(10, refusing.id))),
            u"not_enough_balance"_qs);
        QCOMPARE(codeOf(runTaskError(env.repository->setVpnStatus(true, refusing.name))),
            u"method_unavailable"_qs);
        // Its detail still loads, so its sheets open.
        QVERIFY(runTask(env.repository->fetchServerDetail(refusing)).detailLoaded);
    }
};

// Supplies main() with a Qt application and runs the private slots as tests. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestHostingRoutes)
#include "test_hosting_routes.moc"
