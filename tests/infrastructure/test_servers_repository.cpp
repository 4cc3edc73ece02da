/*
 * Drives a server management repository against a fake HTTP service and checks both directions:
 * the request bodies it sends, and how it turns replies, refusals and lost connections into
 * results or exceptions. The calls that need a token sit in one table by name; runRepository runs
 * an entry, and outcome turns whatever was thrown into a short text to compare. Each test run
 * builds its own HostingEnv, which holds the repository, the fake and the stores, with a token
 * stored unless it is built with false. Replies have to be set on the fake before the call runs.
 * JSON is written with single quotes here to keep the literals readable.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/write_outcome.h"
#include "support/hosting_env.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/task_runner.h"

#include <QTest>

#include <functional>
#include <map>

using namespace std::chrono_literals;

namespace {

using Operation = std::function<QCoro::Task<void>(ServerManagementRepository&)>;

// The server most calls act on. A test passes its own row when the call depends on more than id
// and name, as two of the pricing entries do.
HostServerConfig rigConfig(const char* row = "{'id':42,'name':'rig-42'}")
{
    return HostServerConfig::fromJson(jsObject(row));
}

// Drops the result so that reads fit the void Operation type; an exception still comes through the
// co_await. The task is taken by value because the coroutine keeps its parameters in its own
// frame, so it outlives the caller's temporary.
QCoro::Task<void> ignore(QCoro::Task<QList<HostServerConfig>> task) { co_await std::move(task); }
QCoro::Task<void> ignore(QCoro::Task<HostServerConfig> task) { co_await std::move(task); }

// One gpu at index 0. The index becomes the key '0' in the body, and the setting given as nullopt
// is left out of it. With a null id the profile goes out without an 'id' field.
OcProfile sampleProfile(std::optional<qint64> id)
{
    OcProfile profile;
    profile.id = id;
    profile.mexalPrice = 5;
    profile.btcPrice = 0.0001;
    profile.usdPrice = 0.25;
    profile.gpus = { OcGpuSetting { 0, 100, 500, 250, std::nullopt, 7000 } };
    return profile;
}

// Every operation that reads the token, by name, with the path it posts to.
const std::map<QString, std::pair<QString, Operation>>& tokenOperations()
{
    // Built once, at the first call, and kept until the program ends, so references to entries
    // stay valid. Loops over it run in name order, since it is a std::map. The lambdas send
    // nothing until they are called with a repository.
    static const std::map<QString, std::pair<QString, Operation>> operations {
        { u"fetchServerConfigs"_qs,
            { u"/webapi/myservers"_qs,
                [](ServerManagementRepository& r) { return ignore(r.fetchServerConfigs()); } } },
        { u"fetchServerDetail"_qs,
            { u"/webapi/get_my_server"_qs,
                [](ServerManagementRepository& r) {
                    return ignore(r.fetchServerDetail(rigConfig()));
                } } },
        { u"setBackgroundJob"_qs,
            { u"/webapi/change_servers/bg_job"_qs,
                [](ServerManagementRepository& r) {
                    // The last argument goes out as 'oc_profile': the number 3 here, false in the
                    // entry below.
                    return r.setBackgroundJob(
                        rigConfig(), u"ubuntu:22.04"_qs, u"sleep infinity"_qs, qint64(3));
                } } },
        { u"setBackgroundJobNoOc"_qs,
            { u"/webapi/change_servers/bg_job"_qs,
                [](ServerManagementRepository& r) {
                    return r.setBackgroundJob(rigConfig(), u"img"_qs, QString(), false);
                } } },
        { u"setPricing"_qs,
            { u"/webapi/change_servers/rs_pricing"_qs,
                [](ServerManagementRepository& r) {
                    // Only the first pair of prices is given, so the other two currencies go out
                    // as disabled and without price fields.
                    return r.setPricing(rigConfig(), { 10, 8 }, std::nullopt, std::nullopt);
                } } },
        { u"setPricingAll"_qs,
            { u"/webapi/change_servers/rs_pricing"_qs,
                [](ServerManagementRepository& r) {
                    // The stored row covers both cases of 'autoprice': 'x' is sent as false, 'usd'
                    // is kept. The stored USD prices are sent back with the change; the one
                    // missing spot price goes out as 0.0, and the whole number 1 as 1.0.
                    return r.setPricing(rigConfig("{'id':42,'name':'rig-42','autoprice':{"
                                                  "'MEXAL-Blockchain':'x','bitcoin':'usd'},"
                                                  "'usd_pricing':{'bitcoin':{'on_demand':1.5,"
                                                  "'spot':1},'MEXAL-Blockchain':{'on_demand':2}}}"),
                        { 10.5, 8 }, CoinPricing { 0.0002, 0.0001 }, CoinPricing { 3, 2.5 });
                } } },
        { u"setPricingUsdOnly"_qs,
            { u"/webapi/change_servers/rs_pricing"_qs,
                [](ServerManagementRepository& r) {
                    // A single 'usd' in 'autoprice' is enough for 'usd_pricing' to be sent. The
                    // row stores no USD prices, so all four numbers in it are 0.0. The plain
                    // setPricing entry has no 'autoprice' and sends no 'usd_pricing' at all.
                    return r.setPricing(rigConfig("{'id':42,'name':'rig-42','autoprice':{"
                                                  "'MEXAL-Blockchain':'usd'}}"),
                        { 10, 8 }, std::nullopt, CoinPricing { 3, 2 });
                } } },
        { u"setMrl"_qs,
            { u"/webapi/change_servers/rs_mrl"_qs,
                [](ServerManagementRepository& r) { return r.setMrl(rigConfig(), 72); } } },
        { u"setAvailabilityPublic"_qs,
            { u"/webapi/change_servers/rs_availability"_qs,
                [](ServerManagementRepository& r) {
                    return r.setAvailability(rigConfig(), ServerVisibility::public_);
                } } },
        { u"setAvailabilityHidden"_qs,
            { u"/webapi/change_servers/rs_availability"_qs,
                [](ServerManagementRepository& r) {
                    return r.setAvailability(rigConfig(), ServerVisibility::hidden);
                } } },
        { u"addServer"_qs,
            { u"/webapi/add_server"_qs,
                [](ServerManagementRepository& r) { return r.addServer(u"rig-new"_qs); } } },
        { u"removeServer"_qs,
            { u"/webapi/rm_my_server"_qs,
                [](ServerManagementRepository& r) { return r.removeServer(u"rig-42"_qs); } } },
        { u"renameServer"_qs,
            { u"/webapi/rename_server"_qs,
                [](ServerManagementRepository& r) {
                    // The quotes in the name have to arrive escaped in the body.
                    return r.renameServer(42, u"Fast \"One\""_qs);
                } } },
        { u"rebootMachine"_qs,
            { u"/webapi/reboot_machine"_qs,
                [](ServerManagementRepository& r) { return r.rebootMachine(42); } } },
        { u"benchmarkInternetSpeed"_qs,
            { u"/webapi/benchmark_internet_speed"_qs,
                [](ServerManagementRepository& r) { return r.benchmarkInternetSpeed(42); } } },
        { u"setPartnerStatus"_qs,
            { u"/webapi/server_update_partner_status"_qs,
                [](ServerManagementRepository& r) {
                    return r.setPartnerStatus(false, u"rig-42"_qs);
                } } },
        { u"setVpnStatus"_qs,
            { u"/webapi/server_update_vpn_status"_qs,
                [](ServerManagementRepository& r) {
                    return r.setVpnStatus(true, u"rig-42"_qs);
                } } },
        { u"configureAutoPricingOn"_qs,
            { u"/webapi/configure_auto_pricing"_qs,
                [](ServerManagementRepository& r) {
                    // The on-demand multiplier, 1.25, comes before the spot one in the call but
                    // after it in the body, so swapping the two arguments would show.
                    return r.configureAutoPricing(true, 42, 1.25, 2);
                } } },
        { u"configureAutoPricingOff"_qs,
            { u"/webapi/configure_auto_pricing"_qs,
                [](ServerManagementRepository& r) {
                    // The multipliers are passed here as well, but a call that switches auto
                    // pricing off must leave them out of the body.
                    return r.configureAutoPricing(false, 42, 1.25, 2);
                } } },
        { u"lockBalance"_qs,
            { u"/webapi/lock_balance"_qs,
                [](ServerManagementRepository& r) { return r.lockBalance(250, 42); } } },
        { u"unlockBalance"_qs,
            { u"/webapi/unlock_balance"_qs,
                [](ServerManagementRepository& r) { return r.unlockBalance(42); } } },
        { u"unlockRemainderBalance"_qs,
            { u"/webapi/unlock_remainder_balance"_qs,
                [](ServerManagementRepository& r) { return r.unlockRemainderBalance(42); } } },
        { u"addOcProfileNew"_qs,
            { u"/webapi/add_oc_profile"_qs,
                [](ServerManagementRepository& r) {
                    // A new profile: the body has neither 'id' nor 'profile_id', and no
                    // 'edit_stock' either.
                    return r.addOcProfile(false, sampleProfile(std::nullopt), std::nullopt, 42);
                } } },
        { u"addOcProfileEdit"_qs,
            { u"/webapi/add_oc_profile"_qs,
                [](ServerManagementRepository& r) {
                    // The id goes out twice, inside the profile and as 'profile_id', and the
                    // leading true adds 'edit_stock'.
                    return r.addOcProfile(true, sampleProfile(7), 7, 42);
                } } },
        { u"removeOcProfile"_qs,
            { u"/webapi/rm_oc_profile"_qs,
                [](ServerManagementRepository& r) {
                    return r.removeOcProfile(sampleProfile(7), 42);
                } } },
        { u"enableOc"_qs,
            { u"/webapi/enable_oc"_qs,
                [](ServerManagementRepository& r) { return r.enableOc(42); } } },
    };
    return operations;
}

// What a caught failure was: "code <code>" for ServerManagementException, "unknown <text>" for a
// change whose reply was lost, "plain <text>" for any other AppException, "none" for success.
QString outcome(std::exception_ptr error)
{
    if (!error)
        return u"none"_qs;
    // The order of the handlers matters: the two special types must come before AppException,
    // whose handler would otherwise take them.
    try {
        std::rethrow_exception(error);
    } catch (const ServerManagementException& e) {
        // A message that does not follow the usual pattern comes back as "text ...", so every
        // comparison with "code ..." checks the wording of the exception too.
        if (e.text() != u"Server management failed: "_qs + e.code())
            return u"text "_qs + e.text();
        return u"code "_qs + e.code();
    } catch (const OutcomeUnknownException& e) {
        return u"unknown "_qs + e.text();
    } catch (const AppException& e) {
        return u"plain "_qs + e.text();
    } catch (const std::exception& e) {
        return u"other "_qs + QString::fromUtf8(e.what());
    }
}

// Runs one table entry to its end and tells how it ended. The name must be in the table: for an
// unknown one at() throws while the argument is being built, which is not turned into an outcome.
QString runRepository(HostingEnv& env, const QString& name)
{
    return outcome(runTaskError(tokenOperations().at(name).second(*env.repository)));
}

} // namespace

// Qt Test runs each private slot as a test, once for every row added by the slot of the same name
// ending in _data. The environment is a local of the test, so rows cannot influence each other.
class TestServersRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bodies_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        // The row name is also the key into tokenOperations(), so both spellings must agree. An
        // operation added to the table gets its body checked only if it gets a row here as well.
        const auto row = [](const char* name, const char* body) {
            QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(body);
        };
        row("fetchServerConfigs", "{'token':'tok-host'}");
        row("fetchServerDetail", "{'token':'tok-host','name':'rig-42'}");
        // The machine goes into a list with name before id, the reverse of the order in
        // rigConfig's row: the object is built anew, not copied from the input.
        row("setBackgroundJob",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'bg_job':{'image':"
            "'ubuntu:22.04','command':'sleep infinity','oc_profile':3}}");
        row("setBackgroundJobNoOc",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'bg_job':{'image':'img',"
            "'command':'','oc_profile':false}}");
        // The prices are passed as 10 and 8 and must go out as 10.0 and 8.0.
        row("setPricing",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{"
            "'enabled-MEXAL-Blockchain':true,'MEXAL-Blockchain_on_demand':10.0,"
            "'MEXAL-Blockchain_spot':8.0,'enabled-bitcoin':false,'enabled-USD-Blockchain':false,"
            "'autoprice':{'MEXAL-Blockchain':false,'bitcoin':false}}}");
        // The optional prices come last, after 'autoprice' and 'usd_pricing', while their
        // 'enabled' flags stand near the front. Moving a field in the repository changes the bytes
        // and breaks this row.
        row("setPricingAll",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{"
            "'enabled-MEXAL-Blockchain':true,'MEXAL-Blockchain_on_demand':10.5,"
            "'MEXAL-Blockchain_spot':8.0,'enabled-bitcoin':true,'enabled-USD-Blockchain':true,"
            "'autoprice':{'MEXAL-Blockchain':false,'bitcoin':'usd'},'usd_pricing':{"
            "'MEXAL-Blockchain':{'on_demand':2.0,'spot':0.0},'bitcoin':{'on_demand':1.5,"
            "'spot':1.0}},'bitcoin_on_demand':0.0002,'bitcoin_spot':0.0001,"
            "'USD-Blockchain_on_demand':3.0,'USD-Blockchain_spot':2.5}}");
        row("setPricingUsdOnly",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{"
            "'enabled-MEXAL-Blockchain':true,'MEXAL-Blockchain_on_demand':10.0,"
            "'MEXAL-Blockchain_spot':8.0,'enabled-bitcoin':false,'enabled-USD-Blockchain':true,"
            "'autoprice':{'MEXAL-Blockchain':'usd','bitcoin':false},'usd_pricing':{"
            "'MEXAL-Blockchain':{'on_demand':0.0,'spot':0.0},'bitcoin':{'on_demand':0.0,"
            "'spot':0.0}},'USD-Blockchain_on_demand':3.0,'USD-Blockchain_spot':2.0}}");
        row("setMrl", "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{'mrl':72}}");
        // The words sent are not the enum names: public_ goes out as 'availability', hidden as
        // 'unavailability'.
        row("setAvailabilityPublic",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{'status':"
            "'availability'}}");
        row("setAvailabilityHidden",
            "{'token':'tok-host','servers':[{'name':'rig-42','id':42}],'rs':{'status':"
            "'unavailability'}}");
        row("addServer", "{'token':'tok-host','name':'rig-new'}");
        row("removeServer", "{'token':'tok-host','name':'rig-42'}");
        row("renameServer", "{'token':'tok-host','server_id':42,'new_name':'Fast \\'One\\''}");
        row("rebootMachine", "{'token':'tok-host','server_id':42}");
        row("benchmarkInternetSpeed", "{'token':'tok-host','server_id':42}");
        row("setPartnerStatus", "{'token':'tok-host','name':'rig-42','is_partner_enabled':false}");
        row("setVpnStatus", "{'token':'tok-host','name':'rig-42','is_vpn_enabled':true}");
        row("configureAutoPricingOn",
            "{'token':'tok-host','server_id':42,'enabled':true,'spot_multiplier':2.0,"
            "'on_demand_multiplier':1.25}");
        row("configureAutoPricingOff", "{'token':'tok-host','server_id':42,'enabled':false}");
        // The balance calls name the machine 'rigId', where rebooting and renaming use
        // 'server_id'. The amount stays an integer, 250, unlike the prices.
        row("lockBalance", "{'token':'tok-host','rigId':42,'amount':250}");
        row("unlockBalance", "{'token':'tok-host','rigId':42}");
        row("unlockRemainderBalance", "{'token':'tok-host','rigId':42}");
        row("addOcProfileNew",
            "{'token':'tok-host','server_id':42,'profile':{'MEXAL-Blockchain':5.0,'btc':0.0001,"
            "'USD-Blockchain':0.25,'0':{'core':100,'mem':500,'pl':250,'mem_lock':7000}}}");
        row("addOcProfileEdit",
            "{'token':'tok-host','server_id':42,'profile':{'MEXAL-Blockchain':5.0,'btc':0.0001,"
            "'USD-Blockchain':0.25,'0':{'core':100,'mem':500,'pl':250,'mem_lock':7000},"
            "'id':7},'profile_id':7,'edit_stock':true}");
        row("removeOcProfile",
            "{'token':'tok-host','server_id':42,'profile':{'MEXAL-Blockchain':5.0,'btc':0.0001,"
            "'USD-Blockchain':0.25,'0':{'core':100,'mem':500,'pl':250,'mem_lock':7000},"
            "'id':7}}");
        row("enableOc", "{'token':'tok-host','server_id':42}");
    }
    // The exact bytes: key order, integers against doubles, the token first.
    void bodies()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        HostingEnv env;
        // The test sets no reply, so this relies on the fake accepting the call by default.
        QCOMPARE(runRepository(env, operation), u"none"_qs);
        const QString path = tokenOperations().at(operation).first;
        const QList<RecordedRequest> sent = env.fake.requests(path);
        // Has to pass before first() is used below, which must not be called on an empty list; a
        // failed QCOMPARE leaves the function.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        QCOMPARE(single(sent.first().body), body);
        // The token travels twice, in the body and in this header.
        QCOMPARE(sent.first().header("auth"), std::optional<QByteArray>("tok-host"));
    }

    void withoutATokenNothingIsSent_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("stored");
        // Two rows for each operation: a null QString stands for no token written at all, the
        // other for one that is written but empty.
        for (const auto& [name, entry] : tokenOperations()) {
            QTest::newRow(qPrintable(name + u" none"_qs)) << name << QString();
            QTest::newRow(qPrintable(name + u" empty"_qs)) << name << u""_qs;
        }
    }
    void withoutATokenNothingIsSent()
    {
        QFETCH(QString, operation);
        QFETCH(QString, stored);
        HostingEnv env(false);
        // Tests isNull and not isEmpty, so that the rows named "empty" do write their value. Both
        // kinds of row must end the same way.
        if (!stored.isNull())
            runTask(env.stores.secure->write(u"auth_token"_qs, stored));
        QCOMPARE(runRepository(env, operation), u"code not_authenticated"_qs);
        // Counted without a path, so a request sent anywhere would fail the test.
        QCOMPARE(env.fake.requests().size(), 0);
    }

    void theTwoTokenlessReadsStillAsk()
    {
        HostingEnv env(false);
        // The refusal does not reach the caller: the limits read answers it with the default
        // limits.
        env.refuse(u"/webapi/marketplace_config"_qs, "denied");
        QCOMPARE(runTask(env.repository->fetchLimits()), defaultMarketplaceLimits);
        QCOMPARE(env.fake.count("/webapi/marketplace_config"), 1);
        // This read goes out without a token, with the server id alone in the body, where the
        // operations in the table stop at "not_authenticated".
        const OcProfilesResult result = runTask(env.repository->fetchOcProfiles(42));
        QVERIFY(result.profiles.isEmpty());
        QCOMPARE(
            env.lastBody(u"/webapi/get_server_oc_profiles"_qs), QByteArray("{\"server_id\":42}"));
    }

    // With a token the shared client supplies it: appended to the profile read, the whole body of
    // the limits read.
    void theSharedClientAddsTheToken()
    {
        HostingEnv env;
        runTask(env.repository->fetchOcProfiles(42));
        // The token comes last here, because it is added to a finished body; the bodies the
        // repository builds itself start with it.
        QCOMPARE(single(env.lastBody(u"/webapi/get_server_oc_profiles"_qs)),
            QByteArray("{'server_id':42,'token':'tok-host'}"));
        runTask(env.repository->fetchLimits());
        const RecordedRequest limits = env.fake.requests("/webapi/marketplace_config").first();
        QCOMPARE(limits.method, QByteArray("GET"));
        QCOMPARE(single(limits.body), QByteArray("{'token':'tok-host'}"));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << QByteArray("{'status':'error','error':'server_busy'}")
                              << u"server_busy"_qs;
        // A number given as the error is turned into text and used as the code.
        QTest::newRow("number code") << QByteArray("{'status':'error','error':17}") << u"17"_qs;
        // The status is compared with regard to case: 'OK' is not 'ok', so this is a refusal and
        // its error is reported.
        QTest::newRow("ok in capitals") << QByteArray("{'status':'OK','error':'x'}") << u"x"_qs;
        QTest::newRow("no error") << QByteArray("{'status':'error'}") << u"request_failed"_qs;
        QTest::newRow("null error")
            << QByteArray("{'status':'fail','error':null}") << u"request_failed"_qs;
        // Data without a status is refused. 'oc' is a number on purpose: the profile read at the
        // end of the test ignores the status, and a list there would make it succeed.
        QTest::newRow("no status")
            << QByteArray("{'servers':[],'info':{},'oc':5}") << u"request_failed"_qs;
        // An accepted object inside a list does not count; the reply itself must be an object.
        QTest::newRow("a list") << QByteArray("[{'status':'ok'}]") << u"request_failed"_qs;
        QTest::newRow("not json") << QByteArray("ok") << u"request_failed"_qs;
        QTest::newRow("empty") << QByteArray("") << u"request_failed"_qs;
    }
    void refusals()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, code);
        HostingEnv env;
        for (const QString& path : HostingEnv::paths()) {
            // The limits path is left out because that read gives defaults instead of failing. The
            // other paths answer with HTTP status 200, so only the body tells these replies from a
            // success.
            if (path != u"/webapi/marketplace_config")
                env.on(path).replyRaw(200, js(reply), "application/json");
        }
        // One environment serves the whole loop: these refusals leave the session in place, or
        // later calls would end as "not_authenticated".
        for (const auto& [name, entry] : tokenOperations())
            QCOMPARE(runRepository(env, name), u"code "_qs + code);
        // Not in the table, since it runs without a token too, but it reports an unusable reply
        // with the same code.
        const QString ocRead = outcome(runTaskError(env.repository->fetchOcProfiles(42)));
        QCOMPARE(ocRead, u"code "_qs + code);
    }

    void theProfileReadLooksOnlyAtTheList()
    {
        HostingEnv env;
        // The status says error, yet the reply is accepted because 'oc' is a list. The 7 in it is
        // no object and is passed over, leaving ids 3 and 4. 'oc_gpus' arrives as a text that
        // itself holds JSON, so it has to be parsed a second time.
        env.on(u"/webapi/get_server_oc_profiles"_qs)
            .reply(200,
                jsObject("{'status':'error','error':'x','oc':[{'id':3,'0':{'core':1}},7,"
                         "{'id':4}],'oc_gpus':'[{\\'name\\':\\'RTX 3090\\'}]',"
                         "'stock_oc_override':{'0':{'pl':300}}}"));
        const OcProfilesResult result = runTask(env.repository->fetchOcProfiles(42));
        QCOMPARE(result.profiles.size(), 2);
        QCOMPARE(result.profiles.at(0).id, std::optional<qint64>(3));
        QCOMPARE(result.profiles.at(1).id, std::optional<qint64>(4));
        QCOMPARE(result.ocGpus.size(), 1);
        QCOMPARE(result.ocGpus.first().name, u"RTX 3090"_qs);
        QVERIFY(result.stockOcOverride);
        QCOMPARE(result.stockOcOverride->gpus.first().pl, qint64(300));

        // Replaces the reply set above. There is no status this time, and the override is a list
        // where an object is needed, which reads as no override and not as a failure.
        env.on(u"/webapi/get_server_oc_profiles"_qs)
            .reply(200, jsObject("{'oc':[],'stock_oc_override':[1]}"));
        const OcProfilesResult empty = runTask(env.repository->fetchOcProfiles(42));
        QVERIFY(empty.profiles.isEmpty());
        QVERIFY(!empty.stockOcOverride);
    }

    // The list read reports a transport failure as a plain failure; every other call as
    // "network_error", but a change whose connection closed once the service had read it: that
    // one may have happened, and says so.
    void transportFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("server error") << u"500"_qs;
        QTest::newRow("bad gateway") << u"502"_qs;
        QTest::newRow("dropped") << u"drop"_qs;
        // Here the service does answer, with the refusal "invalid_token". Unlike the codes in
        // refusals(), this one does not reach the caller: it ends like a transport failure.
        QTest::newRow("session expired") << u"expired"_qs;
    }
    void transportFailures()
    {
        QFETCH(QString, failure);
        HostingEnv env;
        for (const QString& path : HostingEnv::paths()) {
            // Values other than the two words are HTTP status numbers as text. A new word in the
            // rows needs its own branch, since toInt() would give 0 for it.
            if (failure == u"drop")
                env.dropConnection(path);
            else if (failure == u"expired")
                env.refuse(path, "invalid_token");
            else
                env.failWithStatus(path, failure.toInt());
        }
        for (const auto& [name, entry] : tokenOperations()) {
            // The session ends at the first expired reply; sign in again for every call.
            runTask(env.stores.secure->write(u"auth_token"_qs, u"tok-host"_qs));
            // Several entries share a path, such as the two background job ones, and the fake's
            // count keeps growing, so the call is measured against the count just before it.
            const int before = env.fake.count(entry.first);
            const QString result = runRepository(env, name);
            // Once, also when the connection closed after the service read the call.
            QCOMPARE(env.fake.count(entry.first), before + 1);
            // A read changes nothing on the service, so a dropped connection is simply a network
            // error for it. For a change the outcome is open, and the message must say that it may
            // have happened.
            const bool read = name == u"fetchServerConfigs" || name == u"fetchServerDetail";
            // Tested first because the list read ends as a plain failure in all four rows, the
            // dropped one included.
            if (name == u"fetchServerConfigs")
                QVERIFY2(result.startsWith(u"plain Failed to fetch server configs: "_qs),
                    qPrintable(result));
            else if (failure == u"drop" && !read)
                QVERIFY2(result.startsWith(u"unknown "_qs) && result.endsWith(u"."_qs)
                        && result.contains(u" may "_qs),
                    qPrintable(name + u": "_qs + result));
            else
                QCOMPARE(result, u"code network_error"_qs);
        }
        // In the expired row the last call of the loop ended the session, so the token is written
        // again for the two reads that follow.
        runTask(env.stores.secure->write(u"auth_token"_qs, u"tok-host"_qs));
        QCOMPARE(
            outcome(runTaskError(env.repository->fetchOcProfiles(42))), u"code network_error"_qs);
        // The limits read does not throw for any of these failures; it falls back to the defaults.
        QCOMPARE(runTask(env.repository->fetchLimits()), defaultMarketplaceLimits);
    }

    void theListKeepsUsableRows()
    {
        HostingEnv env;
        // Of eight rows three are left. 'row' and [5] are not objects, two rows have no id to use,
        // and server 2 is being removed. Only the boolean true counts as being removed: with the
        // text 'true' server 3 stays in the list.
        env.on(u"/webapi/myservers"_qs)
            .reply(200,
                jsObject("{'status':'ok','servers':[{'id':1,'name':'a'},'row',{'name':'no id'},"
                         "{'id':null,'name':'null id'},{'id':2,'removing':true},{'id':3,'name':'c',"
                         "'removing':'true'},{'id':4,'name':'d','removing':false},[5]]}"));
        QStringList names;
        for (const HostServerConfig& s : runTask(env.repository->fetchServerConfigs()))
            names.append(QString::number(s.id) + u':' + s.name);
        QCOMPARE(names, (QStringList { u"1:a"_qs, u"3:c"_qs, u"4:d"_qs }));
    }

    // Rows that could not be read are counted for the page; machines being removed are not.
    void theListCountsWhatItLeavesOut_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("skipped");
        // Four are skipped: 'row', the row without an id, the one with a null id, and [5]. Server
        // 2 is left out of both results.
        QTest::newRow("the rows above")
            << QByteArray("{'status':'ok','servers':[{'id':1,'name':'a'},'row',{'name':'no id'},"
                          "{'id':null,'name':'null id'},{'id':2,'removing':true},[5]]}")
            << u"1"_qs << 4;
        // The removal flag decides before the missing id does, so this row adds nothing to the
        // count.
        QTest::newRow("a removed row without an id is not unreadable")
            << QByteArray("{'status':'ok','servers':[{'removing':true},{'id':3}]}") << u"3"_qs << 0;
        // {} has no id, null and 7 are not objects: three skipped, an empty list, and no
        // exception.
        QTest::newRow("nothing readable")
            << QByteArray("{'status':'ok','servers':[{},null,7]}") << QString() << 3;
        QTest::newRow("none sent") << QByteArray("{'status':'ok','servers':[]}") << QString() << 0;
    }
    void theListCountsWhatItLeavesOut()
    {
        QFETCH(QByteArray, reply);
        HostingEnv env;
        env.on(u"/webapi/myservers"_qs).reply(200, jsObject(reply.constData()));
        // Gives the rows together with the count; fetchServerConfigs returns the list alone.
        const ServerConfigsRead read = runTask(env.repository->fetchServerConfigList());
        QStringList ids;
        for (const HostServerConfig& s : read.servers)
            ids.append(QString::number(s.id));
        // QTEST looks up the expected value in the column it names, which is why these two columns
        // have no QFETCH.
        QTEST(ids.join(u','), "ids");
        QTEST(read.skipped, "skipped");
    }

    void theListReadsNothingAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // A missing or null 'servers' means no servers. Any other value that is not a list is a
        // different matter, as the object in the next test shows.
        QTest::newRow("no servers") << QByteArray("{'status':'ok'}");
        QTest::newRow("null servers") << QByteArray("{'status':'ok','servers':null}");
        QTest::newRow("empty") << QByteArray("{'status':'ok','servers':[]}");
    }
    void theListReadsNothingAsEmpty()
    {
        QFETCH(QByteArray, reply);
        HostingEnv env;
        env.on(u"/webapi/myservers"_qs).reply(200, jsObject(reply.constData()));
        QVERIFY(runTask(env.repository->fetchServerConfigs()).isEmpty());
    }

    void anUnreadableListIsAPlainFailure_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("servers an object") << QByteArray("{'status':'ok','servers':{}}");
        // An id of the wrong type fails the whole read, while a missing or null id costs only its
        // own row.
        QTest::newRow("id a text") << QByteArray("{'status':'ok','servers':[{'id':'7'}]}");
        // 1e300 is a valid JSON number but does not fit a qint64, so the read fails instead of
        // producing a wrong id.
        QTest::newRow("id beyond 64 bits")
            << QByteArray("{'status':'ok','servers':[{'id':1e300}]}");
    }
    void anUnreadableListIsAPlainFailure()
    {
        QFETCH(QByteArray, reply);
        HostingEnv env;
        env.on(u"/webapi/myservers"_qs).reply(200, jsObject(reply.constData()));
        // The same wording as for a transport failure of this read, so a caller handles both in
        // one way.
        const QString result = outcome(runTaskError(env.repository->fetchServerConfigs()));
        QVERIFY2(
            result.startsWith(u"plain Failed to fetch server configs: "_qs), qPrintable(result));
    }

    void theDetailIsMergedIntoTheServer()
    {
        HostingEnv env;
        // 'pending_internet_benchmark' stands on both levels with different values. The top level
        // wins, so the merged server must show true.
        env.on(u"/webapi/get_my_server"_qs)
            .reply(200,
                jsObject("{'status':'ok','pending_internet_benchmark':true,'info':{'mrl':120,"
                         "'grafana':'https://inner.example','pending_internet_benchmark':false,"
                         "'kernel':'6.1.0'}}"));
        // The server starts with a grafana value and an init token, so that the checks below can
        // tell a kept value from one that was lost.
        const HostServerConfig listed = rigConfig("{'id':42,'name':'rig-42','init_token':'t0'}")
                                            .copyWith({ .grafana = u"https://old.example"_qs });
        const HostServerConfig merged = runTask(env.repository->fetchServerDetail(listed));
        QCOMPARE(merged.mrl, qint64(120));
        QCOMPARE(merged.kernel, u"6.1.0"_qs);
        QVERIFY(merged.pendingInternetBenchmark);
        // The top level's absent "grafana" replaces the inner one as null, which keeps the old.
        QCOMPARE(merged.grafana, std::optional<QString>(u"https://old.example"_qs));
        QCOMPARE(merged.initToken, std::optional<QString>(u"t0"_qs));
        QVERIFY(merged.detailLoaded);
    }

    void aDetailWithoutInfoOnlyMarksTheServer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The top-level grafana is not taken over either: without an 'info' object nothing from
        // the reply is merged, and only detailLoaded changes.
        QTest::newRow("no info") << QByteArray("{'status':'ok','grafana':'https://g.example'}");
        QTest::newRow("info a list") << QByteArray("{'status':'ok','info':[{'mrl':5}]}");
    }
    void aDetailWithoutInfoOnlyMarksTheServer()
    {
        QFETCH(QByteArray, reply);
        HostingEnv env;
        env.on(u"/webapi/get_my_server"_qs).reply(200, jsObject(reply.constData()));
        const HostServerConfig listed = rigConfig("{'id':42,'name':'rig-42','mrl':5,'oc':3}");
        HostServerConfig merged = runTask(env.repository->fetchServerDetail(listed));
        QVERIFY(merged.detailLoaded);
        QVERIFY(!merged.grafana);
        merged.detailLoaded = false;
        QCOMPARE(merged.oc, listed.oc);
        QCOMPARE(merged.mrl, listed.mrl);
        QCOMPARE(merged.backgroundJobOcProfile, listed.backgroundJobOcProfile);
    }

    void limits_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("mexalMax");
        QTest::addColumn<qint64>("mrlMin");
        // The reply gives just two numbers. What it leaves out keeps its default, as the upper mrl
        // limit of 3000 shows in every row.
        QTest::newRow("served") << 200
                                << QByteArray("{'status':'ok','pricing_limits':{'MEXAL-Blockchain':"
                                              "{'max':50000}},'mrl':{'min':12}}")
                                << 50000.0 << qint64(12);
        // The refused reply carries a maximum of 1, which must not be used: the expected value is
        // the default, 75000.
        QTest::newRow("refused")
            << 200
            << QByteArray("{'status':'error','pricing_limits':{'MEXAL-Blockchain':{'max':1}}}")
            << 75000.0 << qint64(6);
        // With status 200 this body would set the minimum to 12. Under 500 it is ignored and the
        // default 6 stays.
        QTest::newRow("server error")
            << 500 << QByteArray("{'status':'ok','mrl':{'min':12}}") << 75000.0 << qint64(6);
        QTest::newRow("not json") << 200 << QByteArray("limits") << 75000.0 << qint64(6);
    }
    void limits()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(double, mexalMax);
        QFETCH(qint64, mrlMin);
        HostingEnv env;
        env.on(u"/webapi/marketplace_config"_qs).replyRaw(status, js(reply), "application/json");
        const MarketplaceLimits limits = runTask(env.repository->fetchLimits());
        QCOMPARE(limits.mexal.max, mexalMax);
        QCOMPARE(limits.mrlMin, mrlMin);
        QCOMPARE(limits.mrlMax, qint64(3000));
    }

    void aDroppedLimitsReadGivesTheDefaults()
    {
        HostingEnv env;
        env.dropConnection(u"/webapi/marketplace_config"_qs);
        QCOMPARE(runTask(env.repository->fetchLimits()), defaultMarketplaceLimits);
    }

    // Calls run side by side; a late list read does not hold up a change.
    void callsRunTogether()
    {
        HostingEnv env;
        // Keeps the list reply back long enough for the reboot to be sent while the read is still
        // open.
        env.delay(u"/webapi/myservers"_qs, 300ms);
        // A QCoro task starts running when it is called, so the read is already under way here
        // although nothing waits for it yet.
        auto list = env.repository->fetchServerConfigs();
        QCOMPARE(runRepository(env, u"rebootMachine"_qs), u"none"_qs);
        QCOMPARE(env.fake.count("/webapi/reboot_machine"), 1);
        // The read is finished before the test returns, since the task still uses the repository
        // owned by env.
        QVERIFY(runTask(std::move(list)).isEmpty());
    }

    void anAddedServerShowsItsTokenOnTheNthRead()
    {
        HostingEnv env;
        // The 3 is the list read from which the token is shown; the two reads before it list the
        // server without one.
        env.serveAddedServer(
            json::Array { jsObject("{'id':1,'name':'old'}") }, u"rig-new"_qs, u"init-abc"_qs, 3);
        // Each call makes one list read, so the four checks below are reads one to four, and
        // adding or moving a read shifts the results.
        const auto tokenOf = [&env]() -> std::optional<QString> {
            for (const HostServerConfig& s : runTask(env.repository->fetchServerConfigs())) {
                if (s.name == u"rig-new")
                    return s.initToken;
            }
            // Tells a server that is not in the list from one that is listed without a token,
            // which gives an empty optional.
            return u"missing"_qs;
        };
        QCOMPARE(tokenOf(), std::optional<QString>());
        QCOMPARE(tokenOf(), std::optional<QString>());
        QCOMPARE(tokenOf(), std::optional<QString>(u"init-abc"_qs));
        QCOMPARE(tokenOf(), std::optional<QString>(u"init-abc"_qs));
    }

    void profilesFollowTheirChanges()
    {
        HostingEnv env;
        // From here on the fake keeps a list of profiles and applies the adds and removals it
        // receives, so each read shows the effect of the calls before it.
        env.serveOcProfiles({ sampleProfile(1) }, "[{\"name\":\"RTX 4090\"}]");
        runTask(env.repository->addOcProfile(false, sampleProfile(std::nullopt), std::nullopt, 42));
        OcProfilesResult read = runTask(env.repository->fetchOcProfiles(42));
        QCOMPARE(read.profiles.size(), 2);
        QCOMPARE(read.ocGpus.size(), 1);
        // The profile was sent without an id, so this one was given by the service. It names the
        // profile in the edit below and in the check after the removal.
        const qint64 added = *read.profiles.at(1).id;

        OcProfile changed = read.profiles.at(1);
        changed.mexalPrice = 9;
        // The first argument is false here too. Passing the id is what makes the call an edit: the
        // new price turns up in the same place in the list.
        runTask(env.repository->addOcProfile(false, changed, added, 42));
        read = runTask(env.repository->fetchOcProfiles(42));
        QCOMPARE(read.profiles.at(1).mexalPrice, 9.0);

        // Removes the profile the fake started with, so the one left over must be the added one.
        runTask(env.repository->removeOcProfile(read.profiles.at(0), 42));
        read = runTask(env.repository->fetchOcProfiles(42));
        QCOMPARE(read.profiles.size(), 1);
        QCOMPARE(read.profiles.first().id, std::optional<qint64>(added));

        // A refused change leaves the profiles as they were.
        env.refuse(u"/webapi/rm_oc_profile"_qs, "profile_in_use");
        QCOMPARE(outcome(runTaskError(env.repository->removeOcProfile(read.profiles.first(), 42))),
            u"code profile_in_use"_qs);
        QCOMPARE(runTask(env.repository->fetchOcProfiles(42)).profiles.size(), 1);
    }
};

// Sets up a QCoreApplication, enough for the network calls and their events without a display. The
// .moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServersRepository)
#include "test_servers_repository.moc"
