/*
 * Checks that mass-rent orders to servers short of balance are refused, and only after the
 * configured delay. MassRentRoutesEnv starts a DevService with 60 marketplace servers, and
 * lowBalanceServers reads the refusing ids out of the service's own notes. The test then sends
 * each of them an order through MarketplaceRepository and measures the total time.
 */
#include "dev_service.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/service_hosts.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace {

struct MassRentRoutesEnv {
    TempStores stores;
    DevService service;
    std::shared_ptr<MarketplaceRepository> repository;

    MassRentRoutesEnv()
    {
        addMarketplaceRoutes(service, { .servers = 60 });
        addMassRentRoutes(service, { .orderDelayMs = 150 });
        // The origin exists only after listen has bound a port, and the token comes from this same
        // service, so both are in place before the repository is built.
        if (service.listen(0) != 0)
            ServiceHosts::setOrigin(service.origin());
        runTask(stores.secure->write(u"auth_token"_qs, service.startSession()));
        repository = std::make_shared<MarketplaceRepository>(std::make_shared<DioClient>());
    }
    ~MassRentRoutesEnv() { ServiceHosts::resetToBuildDefaults(); }

    // The ids named in the start-up line about a low balance.
    QList<qint64> lowBalanceServers() const
    {
        static const QRegularExpression id(u"#(\\d+)"_qs);
        QList<qint64> ids;
        for (const QString& note : service.notes()) {
            if (!note.contains(u"insufficient balance"_qs))
                continue;
            // One note can name several servers: "#12, #34" gives 12 and 34.
            for (const auto& match : id.globalMatch(note))
                ids.append(match.captured(1).toLongLong());
        }
        return ids;
    }
    // An order in the first coin the server takes.
    MassRentOutcome order(qint64 serverId, const QString& key)
    {
        MassRentOutcome outcome;
        for (const QString& coin :
            { u"MEXAL-Blockchain"_qs, u"bitcoin"_qs, u"USD-Blockchain"_qs }) {
            // The coin is part of the idempotency key, so a retry in another coin counts as a new
            // request and not as a repeat of the refused one. If all three coins are refused, the
            // last refusal is returned.
            outcome = order(serverId, coin, key + coin);
            if (outcome.message != u"Coin not accepted"_qs)
                break;
        }
        return outcome;
    }
    MassRentOutcome order(qint64 serverId, const QString& coin, const QString& key)
    {
        DeployOrder request;
        request.serverId = serverId;
        request.currency = coin;
        request.image = u"nginx"_qs;
        request.requiredPrice = 1;
        request.idempotencyKey = key;
        return runTask(repository->createOnDemandOrder(request));
    }
};

} // namespace

class TestMassRentRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoServersRefuseForALowBalanceAfterTheDelay()
    {
        MassRentRoutesEnv env;
        const QList<qint64> refusing = env.lowBalanceServers();
        QCOMPARE(refusing.size(), 2);
        QElapsedTimer clock;
        clock.start();
        for (qint64 id : refusing) {
            const MassRentOutcome outcome = env.order(id, u"key-"_qs + QString::number(id));
            QCOMPARE(int(outcome.status), int(MassRentStatus::failure));
            QCOMPARE(outcome.message, std::optional(u"Insufficient balance"_qs));
        }
        // runTask finishes one order before the next one starts, so two delays of 150 ms add up to
        // at least 300 ms.
        QVERIFY(clock.elapsed() >= 300);
    }
};

QTEST_MAIN(TestMassRentRoutes)
#include "test_mass_rent_routes.moc"
