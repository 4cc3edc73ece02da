/*
 * Checks that an exception from a remote call ends as one message for the user. The table builds
 * HttpError objects by hand through reply and messageFor, while realErrorsFromTheClient gets them
 * from HttpClient talking to a FakeService; both pass them to ErrorHandler::handle as an
 * exception_ptr and compare failure.message. The last two slots cover the fixed texts per
 * DataSource and the Either type behind Result.
 */
#include "data/data_sources/remote/data_source.h"
#include "data/data_sources/remote/error_handler.h"
#include "domain/entities/failure_entity.h"
#include "platform/http_client.h"
#include "support/fake_service.h"
#include "support/http_expect.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// Compared character for character, so the wording here has to stay in step with the handler's.
const QString timeOut = QStringLiteral("time out, try again late");
const QString wrong = QStringLiteral("some thing went wrong, try again later");

HttpResponse reply(int status, const QByteArray& raw)
{
    HttpResponse response;
    response.statusCode = status;
    response.rawBody = raw;
    // With an empty body, data keeps its default value. Other bodies go through json::tryParse,
    // including text that is not JSON, such as "nope".
    if (!raw.isEmpty())
        response.data = json::tryParse(raw);
    return response;
}

// An empty response stands for a request that got no reply at all.
QString messageFor(HttpError::Kind kind, std::optional<HttpResponse> response)
{
    const HttpError error(kind, {}, std::move(response), QStringLiteral("test"));
    // make_exception_ptr keeps a copy of the error under its own type, so the handler can catch it
    // as an HttpError without a throw here.
    return ErrorHandler::handle(std::make_exception_ptr(error)).failure.message;
}
} // namespace

class TestErrorHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transportErrorsMapToFixedTexts_data()
    {
        // The kind travels as an int and is cast back to HttpError::Kind in the test.
        QTest::addColumn<int>("kind");
        // -1: no reply at all.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        using K = HttpError::Kind;
        QTest::newRow("connect time-out")
            << int(K::connectTimeout) << -1 << QByteArray() << timeOut;
        QTest::newRow("send time-out") << int(K::sendTimeout) << -1 << QByteArray() << timeOut;
        QTest::newRow("receive time-out")
            << int(K::receiveTimeout) << -1 << QByteArray() << timeOut;
        QTest::newRow("cancel") << int(K::cancel) << -1 << QByteArray() << wrong;
        QTest::newRow("connection error") << int(K::connectionError) << -1 << QByteArray() << wrong;
        QTest::newRow("bad certificate") << int(K::badCertificate) << -1 << QByteArray() << wrong;
        // A reply with status -6 changes the text for this kind and for unknown. It is a real
        // reply in this table, unlike -1, which means none.
        QTest::newRow("bad certificate, status -6") << int(K::badCertificate) << -6 << QByteArray()
                                                    << u"Please check your internet connection"_qs;
        QTest::newRow("unknown, status -6")
            << int(K::unknown) << -6 << QByteArray() << u"Please check your internet connection"_qs;
        // For the unknown kind an ordinary status such as 500 makes no difference; it gives the
        // same text as no reply.
        QTest::newRow("unknown, other status") << int(K::unknown) << 500 << QByteArray() << wrong;
        QTest::newRow("unknown, no reply") << int(K::unknown) << -1 << QByteArray() << wrong;

        const QByteArray body = "{\"error\":\"whatever\"}";
        // 401, 403 and 404 have fixed texts, and the body is ignored even when it holds an error
        // field.
        QTest::newRow("401 whatever the body")
            << int(K::badResponse) << 401 << body << u"user unauthorized, try again later"_qs;
        QTest::newRow("403") << int(K::badResponse) << 403 << QByteArray("nope")
                             << u"forbidden request. try again later"_qs;
        QTest::newRow("404") << int(K::badResponse) << 404 << body
                             << u"url not found, try again later"_qs;
        QTest::newRow("400 text body")
            << int(K::badResponse) << 400 << QByteArray("Email is taken") << u"Email is taken"_qs;
        // The body is read as JSON, so the quotes are gone from the message; the row above is not
        // JSON and passes through as it came.
        QTest::newRow("400 JSON string body")
            << int(K::badResponse) << 400 << QByteArray("\"plain\"") << u"plain"_qs;
        QTest::newRow("500 list value joined by newline")
            << int(K::badResponse) << 500 << QByteArray("{\"errors\":[\"a\",\"b\"]}") << u"a\nb"_qs;
        // Values are joined without a separator in the order they were sent: "error" from status,
        // then "bad_code" from error. A map sorted by key would give them the other way round.
        QTest::newRow("values run together in map order")
            << int(K::badResponse) << 400
            << QByteArray("{\"status\":\"error\",\"error\":\"bad_code\"}") << u"errorbad_code"_qs;
        // The parts are 5, 1.5, 2.0, true and null. The whole number stays "5" while 2.0 keeps its
        // decimal, so integers and doubles must not be merged.
        QTest::newRow("scalars in their text form")
            << int(K::badResponse) << 402
            << QByteArray("{\"n\":5,\"f\":1.5,\"w\":2.0,\"b\":true,\"z\":null}")
            << u"51.52.0truenull"_qs;
        // A bad response with nothing to read gives an empty message, not the default text.
        // QString compares null and empty as equal, so either passes.
        QTest::newRow("502 without body")
            << int(K::badResponse) << 502 << QByteArray() << QString();
        // Valid JSON, but neither a map nor a string, so nothing is taken from it; a list counts
        // only as a value inside a map.
        QTest::newRow("list body")
            << int(K::badResponse) << 400 << QByteArray("[\"a\"]") << QString();
        QTest::newRow("number body") << int(K::badResponse) << 400 << QByteArray("7") << QString();
        QTest::newRow("bad response without reply")
            << int(K::badResponse) << -1 << QByteArray() << QString();
        // Covers a reply with status 200 that was raised as an error all the same: the body is
        // read as for 400.
        QTest::newRow("rejected success reply")
            << int(K::badResponse) << 200 << QByteArray("{\"error\":\"token_expired\"}")
            << u"token_expired"_qs;
    }
    void transportErrorsMapToFixedTexts()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        std::optional<HttpResponse> response;
        // For -1 the optional stays empty instead of holding a reply with that status.
        if (status != -1)
            response = reply(status, body);
        QCOMPARE(messageFor(HttpError::Kind(kind), response), message);
    }

    void anythingElseIsTheDefaultFailure()
    {
        // The exception's own text, "type error", must not reach the message.
        QCOMPARE(ErrorHandler::handle(std::make_exception_ptr(std::runtime_error("type error")))
                     .failure.message,
            wrong);
        // An int is not a std::exception, so catching that base class alone would let it escape
        // from the handler.
        QCOMPARE(ErrorHandler::handle(std::make_exception_ptr(42)).failure.message, wrong);
        // Rethrowing a null exception_ptr is undefined behaviour, so the handler has to test for
        // it first.
        QCOMPARE(ErrorHandler::handle(nullptr).failure.message, wrong);
    }

    // Real errors from the client over a socket map the same way.
    void realErrorsFromTheClient_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << u"401"_qs << u"user unauthorized, try again later"_qs;
        QTest::newRow("400 text") << u"400"_qs << u"Too many attempts"_qs;
        QTest::newRow("407 map") << u"407"_qs << u"proxy_said_no"_qs;
        QTest::newRow("receive time-out") << u"never"_qs << timeOut;
        QTest::newRow("dropped connection") << u"drop"_qs << wrong;
    }
    void realErrorsFromTheClient()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        // Created anew for each row, so a route set up for one script cannot answer another. It is
        // declared before the client and so outlives it.
        FakeService fake;
        // The route has the full path, while the client posts to /login below a base URL ending in
        // /webapi. The two must add up to the same path.
        auto& route = fake.on("POST", u"/webapi/login"_qs);
        if (script == u"401"_qs)
            route.reply(401, json::Object { { "error", "x" } });
        else if (script == u"400"_qs)
            route.replyRaw(400, "Too many attempts");
        else if (script == u"407"_qs)
            route.reply(407, json::Object { { "error", "proxy_said_no" } });
        else if (script == u"never"_qs)
            route.never();
        else
            route.drop();
        HttpBaseOptions options;
        options.baseUrl = QUrl(fake.url(u"/webapi"_qs));
        // Keeps the "never" row short: that route does not answer, so the request ends when this
        // time has passed.
        options.receiveTimeout = 200ms;
        HttpClient client(options);
        const HttpError error = expectHttpError(client.post(u"/login"_qs));
        QCOMPARE(ErrorHandler::handle(std::make_exception_ptr(error)).failure.message, message);
    }

    void everyDataSourceHasItsText()
    {
        using DataSourceExtension::getFailure;
        // The same texts the table above expects for 403, 401, 404 and status -6, so a change of
        // wording has to be made in both places.
        QCOMPARE(
            getFailure(DataSource::forbidden).message, u"forbidden request. try again later"_qs);
        QCOMPARE(
            getFailure(DataSource::unauthorised).message, u"user unauthorized, try again later"_qs);
        QCOMPARE(getFailure(DataSource::notFound).message, u"url not found, try again later"_qs);
        QCOMPARE(getFailure(DataSource::noInternetConnection).message,
            u"Please check your internet connection"_qs);
        QCOMPARE(getFailure(DataSource::defaultError).message, wrong);
    }

    void eitherFoldsTheSideItHolds()
    {
        const auto failed = Result<int>::left(Failure { u"no"_qs });
        const auto worked = Result<int>::right(7);
        // fold takes the handler for the left side first and calls the one that matches. Both
        // return QString, so the result has one type whichever side is held.
        const auto describe = [](const Result<int>& result) {
            return result.fold([](const Failure& failure) { return failure.message; },
                [](int value) { return QString::number(value); });
        };
        QVERIFY(failed.isLeft());
        QVERIFY(worked.isRight());
        QCOMPARE(describe(failed), u"no"_qs);
        QCOMPARE(describe(worked), u"7"_qs);
        // Both sides of the same type stay apart.
        const auto sameType = Either<QString, QString>::right(u"r"_qs);
        // With QString on both sides the type of the value cannot tell them apart, so Either has
        // to remember the side itself.
        QVERIFY(sameType.isRight());
        QCOMPARE(sameType.rightValue(), u"r"_qs);
    }
};

// The network test needs the application object and its event handling, which this macro sets up
// without a GUI.
QTEST_GUILESS_MAIN(TestErrorHandler)
#include "test_error_handler.moc"
