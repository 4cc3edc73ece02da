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
