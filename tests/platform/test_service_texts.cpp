#include "platform/arriving_reply.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/service_text.h"
#include "platform/ui/text_fit.h"
#include "support/fake_service.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

namespace {

const std::size_t cap = json::textCap;

// `bytes` bytes: the ASCII run `lead` long, then "é" (two bytes) repeated, then ASCII again.
std::string textOf(std::size_t bytes, std::size_t lead = std::size_t(-1))
{
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        if (text.size() >= lead && text.size() + 2 <= bytes)
            text += "\xc3\xa9";
        else
            text += char('a' + text.size() % 26);
    }
    return text;
}

bool isUtf8(std::string_view text)
{
    return !QString::fromUtf8(text.data(), qsizetype(text.size()))
                .contains(QChar::ReplacementCharacter);
}

const std::string ellipsis = "\xe2\x80\xa6";

} // namespace

class TestServiceTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A text longer than the cap keeps its start, never half a character, and ends in "…", which
    // makes it longer than the cap: a cut text always tells from an uncut one.
    void longTextsAreCut_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<qulonglong>("lead");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << qulonglong(12) << qulonglong(-1) << false;
        QTest::newRow("exactly the cap") << qulonglong(cap) << qulonglong(-1) << false;
        QTest::newRow("one byte over") << qulonglong(cap + 1) << qulonglong(-1) << true;
        QTest::newRow("ten megabytes") << qulonglong(10 << 20) << qulonglong(-1) << true;
        QTest::newRow("two-byte characters at the cut")
            << qulonglong(cap + 10) << qulonglong(cap - 10) << true;
        QTest::newRow("a character split by the cut")
            << qulonglong(cap + 10) << qulonglong(cap - 1) << true;
    }
    void longTextsAreCut()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(qulonglong, lead);
        QFETCH(bool, cut);
        const std::string original = textOf(bytes, lead);
        json::Value value = json::parse(QByteArray::fromStdString(
            "{\"a\":[{\"b\":\"" + original + "\"}],\"c\":\"" + original + "\"}"));
        json::capTexts(value);
        const json::Value& inList = value.at("a").at(0).at("b");
        const json::Value& inObject = value.at("c");
        for (const json::Value* text : { &inList, &inObject }) {
            const std::string_view got = text->get_string();
            QCOMPARE(json::isCut(text->get_string()), cut);
            QVERIFY(isUtf8(got));
            if (!cut) {
                QCOMPARE(got, std::string_view(original));
                QCOMPARE(json::exactText(*text), QString::fromStdString(original));
                continue;
            }
            QVERIFY(got.size() > cap && got.size() <= cap + 1 + ellipsis.size());
            QVERIFY(got.ends_with(ellipsis));
            QVERIFY(std::string_view(original).starts_with(got.substr(0, got.size() - 3)));
            // Identifiers, addresses and keys refuse a cut text.
            QCOMPARE(json::exactText(*text), std::nullopt);
        }
        // A text that comes in another form is cut the same way.
        const QString expected = json::toQString(value.at("c").get_string());
        QCOMPARE(json::cappedText(QByteArrayView(original.data(), qsizetype(original.size()))),
            expected);
        QCOMPARE(json::cappedText(QString::fromStdString(original)), expected);
    }

    // A member whose name is over-long is dropped (a cut name is a wrong one); the others keep
    // their order.
    void overLongNamesAreDropped()
    {
        const std::string name = textOf(cap + 1);
        json::Value value = json::parse(QByteArray::fromStdString(
            "{\"z\":1,\"" + name + "\":2,\"a\":{\"" + name + "\":3,\"k\":\"v\"},\"m\":4}"));
        json::capTexts(value);
        QCOMPARE(json::serialize(value), QByteArray("{\"z\":1,\"a\":{\"k\":\"v\"},\"m\":4}"));
        QCOMPARE(json::getExactString(value.at("a").get_object(), "k"), u"v"_qs);
        QCOMPARE(json::getExactString(value.at("a").get_object(), "missing"), std::nullopt);
        QCOMPARE(json::getExactString(value.get_object(), "z"), std::nullopt);
    }

    // Every reply the client reads comes with its texts cut.
    void repliesArriveCapped()
    {
        FakeService fake;
        const std::string huge = textOf(10 << 20);
        fake.on("POST", "/r")
            .replyRaw(200,
                QByteArray::fromStdString("{\"status\":\"ok\",\"name\":\"" + huge + "\"}"),
                "application/json");
        HttpClient client({});
        const HttpResponse response = runTask(client.post(fake.url(u"/r"_qs)));
        QVERIFY(json::isCut(response.data->at("name").get_string()));
        QCOMPARE(response.data->at("status").get_string(), "ok");
    }

    // A reply read piece by piece as it arrives reads as the whole of it does, wherever the
    // pieces end (inside a text, an escape, a number or a multi-byte character).
    void aReplyReadAsItArrives_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("texts, escapes, numbers")
            << QByteArray("{\"status\":\"ok\",\"txs\":[{\"a\":\"caf\xc3\xa9 "
                          "\\u00e9\\n\\\"q\\\"\",\"n\":-12.5e-3},"
                          "{\"b\":[true,false,null,123456789012345678],\"c\":{}}],\"total\":0.1}");
        QTest::newRow("long text cut") << QByteArray::fromStdString(
            "{\"status\":\"ok\",\"name\":\"" + textOf(cap + 5, 100) + "\"}");
        QTest::newRow("cut short") << QByteArray("{\"status\":\"ok\",\"txs\":[1,2");
        QTest::newRow("more after the value") << QByteArray("{\"a\":1} {\"b\":2}");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\xfe\"}");
        QTest::newRow("empty") << QByteArray();
    }
    void aReplyReadAsItArrives()
    {
        QFETCH(QByteArray, body);
        const std::optional<json::Value> whole = json::tryParseReply(body);
        ArrivingReply reply;
        // Pieces of every length up to 7, and what is left at the end.
        for (qsizetype step = 1; step <= 7; ++step) {
            for (qsizetype in = step; in < body.size() && in < 4096; in += step)
                reply.received(body.constData(), in);
            const std::optional<json::Value> read = reply.finish(body);
            QCOMPARE(read.has_value(), whole.has_value());
            if (whole)
                QCOMPARE(json::serialize(*read), json::serialize(*whole));
        }
    }

    // A block that went is followed by a new body: that one is read from its start.
    void aNewBodyReadsFromItsStart()
    {
        const QByteArray first = "{\"status\":\"error\",\"error\":\"busy\"}";
        const QByteArray second = "{\"status\":\"ok\",\"txs\":[]}";
        ArrivingReply reply;
        reply.received(first.constData(), first.size() - 3);
        reply.received(nullptr, 0);
        reply.received(second.constData(), 4);
        const std::optional<json::Value> read = reply.finish(second);
        QVERIFY(read);
        QCOMPARE(json::serialize(*read), json::serialize(json::parse(second)));
        // A shorter body than the bytes watched is read whole too.
        reply.received(second.constData(), second.size());
        const QByteArray shorter = "[1]";
        QCOMPARE(json::serialize(*reply.finish(shorter)), QByteArray("[1]"));
    }

    // Over the transport: a long reply of announced length comes read and capped.
    void aLongReplyReadWhileArriving()
    {
        FakeService fake;
        std::string rows;
        for (int i = 0; i < 20000; ++i)
            rows += (i ? ",{\"i\":" : "{\"i\":") + std::to_string(i) + ",\"t\":\"row\"}";
        const QByteArray body = QByteArray::fromStdString(
            "{\"status\":\"ok\",\"txs\":[" + rows + "],\"name\":\"" + textOf(cap + 1) + "\"}");
        fake.on("POST", "/r").replyRaw(200, body, "application/json");
        HttpClient client({});
        HttpRequestOptions options;
        options.method = "POST";
        options.path = fake.url(u"/r"_qs);
        ArrivingReply::readWhileArriving(options);
        const HttpResponse response = runTask(client.request(std::move(options)));
        QVERIFY(response.data);
        QCOMPARE(json::serialize(*response.data), json::serialize(*json::tryParseReply(body)));
        QVERIFY(json::isCut(response.data->at("name").get_string()));
    }

    // A line of text fits its width with work bounded by the width, not by the text: the
    // result is what eliding the whole text gives.
    void linesFitWithBoundedWork_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("width");
        QTest::newRow("fits") << 5 << 200;
        QTest::newRow("just too long") << 60 << 200;
        QTest::newRow("64 KiB") << int(cap) << 200;
        QTest::newRow("64 KiB, narrow") << int(cap) << 3;
    }
    void linesFitWithBoundedWork()
    {
        QFETCH(int, length);
        QFETCH(int, width);
        const QFontMetrics metrics(QApplication::font());
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(char16_t(u'a' + i % 26));
        const QString shown = text_fit::elidedLine(metrics, text, width);
        QCOMPARE(shown, metrics.elidedText(text, Qt::ElideRight, width));
        QVERIFY(text_fit::visibleStart(text, width).size() <= width + 9);

        // Fractional metrics tell the width of a text that fits, and nothing of a cut one.
        const QFontMetricsF exact(QApplication::font());
        qreal fittingWidth = -1;
        const QString shownExactly = text_fit::elidedLine(exact, text, width, &fittingWidth);
        QCOMPARE(shownExactly, exact.elidedText(text, Qt::ElideRight, width));
        QCOMPARE(fittingWidth, shownExactly == text ? exact.horizontalAdvance(text) : -1);
    }
};

QTEST_MAIN(TestServiceTexts)
#include "test_service_texts.moc"
