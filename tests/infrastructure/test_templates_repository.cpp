/*
 * Checks TemplatesRepositoryImpl over HTTP against a fake service, and its name rule and template
 * serialisation on their own. A request test scripts a reply for a path, runs the repository call,
 * then compares the result or thrown error, and often the requests the fake recorded. The service
 * address is set through the static ServiceHosts, so it has to be redirected before a call is
 * made.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/templates_repository_impl.h"
#include "platform/service_hosts.h"
#include "platform/write_outcome.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTcpServer>
#include <QTest>

namespace {

struct TemplatesRepositoryEnv {
    TempStores stores;
    FakeService fake;
    TemplatesRepositoryImpl repository { std::make_shared<DioClient>() };

    // Runs after the members exist, so the repository is built before the address and token are
    // set; both are in place before a test makes its first call.
    TemplatesRepositoryEnv()
    {
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
    }
};

// "<type>:<message>" of what the call threw, "" when it did not throw.
QString thrown(std::exception_ptr error)
{
    // An exception_ptr can only be examined by rethrowing it. The first matching handler wins, so
    // a derived type has to stay above any base of it listed here.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NameInUseException& e) {
        return u"in use:"_qs + e.text();
    } catch (const TemplateException& e) {
        return u"template:"_qs + e.text();
    } catch (const OutcomeUnknownException& e) {
        return u"unknown:"_qs + e.text();
    } catch (...) {
        return u"other"_qs;
    }
    return QString();
}

} // namespace

class TestTemplatesRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        // A leading "!" marks a row that expects an error. It cannot be mistaken for an accepted
        // name, since the rule refuses that character.
        const QString length = u"!Name must be 1-63 characters."_qs;
        const QString chars = u"!Name may only contain letters, numbers and spaces."_qs;
        QTest::newRow("63") << QString(63, u'a') << QString(63, u'a');
        QTest::newRow("64") << QString(64, u'a') << length;
        // Length is measured after trimming: three spaces become zero characters and get the
        // length message.
        QTest::newRow("spaces only") << u"   "_qs << length;
        QTest::newRow("trimmed") << u"  My Box "_qs << u"My Box"_qs;
        QTest::newRow("hyphen") << u"my-box"_qs << chars;
        QTest::newRow("non-ascii letter") << u"Caf\u00e9"_qs << chars;
        QTest::newRow("inner line break") << u"a\nb"_qs << chars;
    }

    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        QString got;
        try {
            got = TemplatesRepositoryImpl::validateName(name);
        } catch (const TemplateException& e) {
            got = u"!"_qs + e.text();
        }
        QCOMPARE(got, result);
    }

    void writeFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << 200 << QByteArray("{'status':'ok'}") << QString();
        // HTTP 200 alone does not mean success: the body can still report an error, and its code
        // picks the message.
        QTest::newRow("in use") << 200 << QByteArray("{'status':'error','error':'name_in_use'}")
                                << u"in use:A template with this name already exists."_qs;
        QTest::newRow("limit") << 200 << QByteArray("{'status':'error','error':'reached_limit'}")
                               << u"template:You have reached the maximum number of templates."_qs;
        QTest::newRow("invalid") << 400 << QByteArray("{'error':'invalid_template'}")
                                 << u"template:Invalid template data."_qs;
        QTest::newRow("session") << 401 << QByteArray("{'error':'parsing_error'}")
                                 << u"template:Your session has expired, please sign in."_qs;
        QTest::newRow("500 not an object")
            << 500 << QByteArray("oops") << u"template:Something went wrong, please try again."_qs;
        // A reply that parses but lacks a status of 'ok' is still a failure and gets the general
        // message.
        QTest::newRow("ok without status")
            << 200 << QByteArray("{}") << u"template:Something went wrong, please try again."_qs;
    }

    void writeFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        TemplatesRepositoryEnv env;
        for (const char* path : { "/webapi/save_template", "/webapi/rm_template" })
            env.fake.on("POST", path).replyRaw(status, js(body.constData()), "application/json");
        QCOMPARE(thrown(runTaskError(env.repository.saveTemplate(u" Box "_qs, true, {}))), error);
        QCOMPARE(thrown(runTaskError(env.repository.removeTemplate(u"Box"_qs))), error);
        const auto saves = env.fake.requests("/webapi/save_template");
        const json::Object* save = saves[0].jsonObject();
        QCOMPARE(json::getString(*save, "name"), std::optional(u"Box"_qs));
        QCOMPARE(json::getBool(*save, "overwrite"), std::optional(true));
        // One request per call, even for the 500 row, shows that a failed write is not repeated.
        QCOMPARE(saves.size(), 1);
        QCOMPARE(env.fake.count("/webapi/rm_template"), 1);
    }

    // A write whose reply was lost after the service read it may have happened, and says so in
    // its own words; one that never reached the service simply failed. Neither is sent again.
    void aLostWriteMayHaveHappened_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<QString>("error");
        const QString failed = u"template:Something went wrong, please try again."_qs;
        QTest::newRow("save, reply lost") << true << true
                                          << u"unknown:The template may have been saved. Check "
                                             u"My templates before saving it again."_qs;
        QTest::newRow("delete, reply lost") << false << true
                                            << u"unknown:The template may have been deleted. "
                                               u"Check My templates before trying again."_qs;
        QTest::newRow("save, never reached") << true << false << failed;
        QTest::newRow("delete, never reached") << false << false << failed;
    }
    void aLostWriteMayHaveHappened()
    {
        QFETCH(bool, save);
        QFETCH(bool, reached);
        QFETCH(QString, error);
        TemplatesRepositoryEnv env;
        const QString path = save ? u"/webapi/save_template"_qs : u"/webapi/rm_template"_qs;
        env.fake.on("POST", path).drop();
        QTcpServer closed;
        if (!reached) {
            // Port 0 lets the system pick a free port. The number must be read while the server is
            // listening, because serverPort() is 0 after close(); once closed, the port has no
            // listener and the request reaches nobody.
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            ServiceHosts::setOrigin(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
            closed.close();
        }
        TemplatesRepositoryImpl repository(std::make_shared<DioClient>());
        const std::exception_ptr thrownError = save
            ? runTaskError(repository.saveTemplate(u"Box"_qs, false, {}))
            : runTaskError(repository.removeTemplate(u"Box"_qs));
        QCOMPARE(thrown(thrownError), error);
        // The fake records one request when the reply was dropped and none when the call went to
        // the closed port; a retry in the first case would give 2.
        QCOMPARE(env.fake.count(path), reached ? 1 : 0);
    }

    void namesOnTheWire_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("removed");
        QTest::newRow("plain") << u"Box"_qs << u"Box"_qs << u"Box"_qs;
        // Saving cuts "  Box 1 " to "Box 1", keeping the inner space; removal sends the blanks at
        // both ends as well.
        QTest::newRow("blanks at the ends") << u"  Box 1 "_qs << u"Box 1"_qs << u"  Box 1 "_qs;
    }
    // A save names the template anew, trimmed; a removal names one the account already holds,
    // exactly as the list gave it.
    void namesOnTheWire()
    {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QFETCH(QString, removed);
        TemplatesRepositoryEnv env;
        env.fake.on("POST", "/webapi/save_template").reply(200, json::parse(js("{'status':'ok'}")));
        env.fake.on("POST", "/webapi/rm_template").reply(200, json::parse(js("{'status':'ok'}")));
        runTask(env.repository.saveTemplate(name, false, {}));
        runTask(env.repository.removeTemplate(name));
        QCOMPARE(
            json::getString(*env.fake.requests("/webapi/save_template")[0].jsonObject(), "name"),
            std::optional(saved));
        QCOMPARE(json::getString(*env.fake.requests("/webapi/rm_template")[0].jsonObject(), "name"),
            std::optional(removed));
    }

    // Removal sends the name untrimmed but still checks its characters first, so a hyphen is
    // refused before a request is made.
    void badNameSendsNothing()
    {
        TemplatesRepositoryEnv env;
        QCOMPARE(thrown(runTaskError(env.repository.removeTemplate(u"has-dash"_qs))),
            u"template:Name may only contain letters, numbers and spaces."_qs);
        QCOMPARE(env.fake.count("/webapi/rm_template"), 0);
    }

    // Compares serialised text, so key order counts as well as content. An empty dockerhub_auth or
    // env is written out, not omitted, and port numbers become string keys. The expected text
    // belongs to the first built-in template, so putting another one first breaks this test.
    void templateObject()
    {
        const json::Object object
            = TemplatesRepositoryImpl::buildTemplateObject(DeployTemplate::builtIns().at(0));
        QCOMPARE(json::serialize(object),
            js("{'image':'ollama/ollama','dockerhub_auth':'','env':{},'ports':{'11434':'http',"
               "'22':'tcp'}}"));
    }

    void readsTheListAndFees()
    {
        TemplatesRepositoryEnv env;
        // Of the four entries, 7 is not an object and the third has an array for its template, so
        // both are skipped. The first and last remain; a missing name does not exclude an entry.
        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200,
                js("{'status':'ok','user_templates':[{'name':'A','template':{'image':'a'}},7,"
                   "{'template':[]},{'template':{'image':'c'}}],'creation_fees':{'spot':{"
                   "'MEXAL-Blockchain':0.5,'bitcoin':'0.00001','USD-Blockchain':'x','o':{}}}}"),
                "application/json");
        const auto list = runTask(env.repository.fetchUserTemplates());
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        // The unnamed entry takes its id from its zero-based position in the reply, 3, counting
        // the skipped entries, and not from its position 1 in the result.
        QCOMPARE(list->at(1).id, u"user:untitled-3"_qs);
        const QMap<QString, double> fees = runTask(env.repository.fetchSpotCreationFees());
        // Numbers and numeric strings are both read as fees, so '0.00001' becomes 0.00001; 'x' and
        // the object are dropped without failing the rest.
        QCOMPARE(fees,
            (QMap<QString, double> {
                { u"MEXAL-Blockchain"_qs, 0.5 }, { u"bitcoin"_qs, 0.00001 } }));

        env.fake.on("POST", "/webapi/pubkeys")
            .replyRaw(200, js("{'status':'error'}"), "application/json");
        // A failed fetch gives no list at all, which differs from an empty list; fees have no such
        // signal and come back as an empty map.
        QVERIFY(!runTask(env.repository.fetchUserTemplates()));
        QVERIFY(runTask(env.repository.fetchSpotCreationFees()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTemplatesRepository)
#include "test_templates_repository.moc"
