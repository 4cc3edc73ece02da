/*
 * Checks how account data is read and shown: validation of a pasted SSH key, the display parts of
 * a listed key line, the mask of an API key, and the fields of bare metal orders. Validation is
 * strict and answers with a message, while the readers accept incomplete or wrongly typed input
 * and fall back to defaults. Orders pass through parseOrders, which picks the objects out of a
 * reply, and the other BmOrderParser functions then read single fields from one such object.
 */
#include "domain/entities/api_key.h"
#include "domain/entities/bm_order_parser.h"
#include "domain/entities/ssh_key.h"
#include "platform/json.h"
#include "platform/service_text.h"

#include <QTest>

namespace {

// Used where a realistic key matters. Most other rows get by with AAAA, as the validator accepts a
// blob by its characters and padding, not by what it decodes to.
const QString ed25519Blob
    = u"AAAAC3NzaC1lZDI1NTE5AAAAIKVNyhglMLsdbRMs3tYjey7ZHj9yH8sZcRdElNZJPJ1c"_qs;

// The validator's messages, compared in full. A row names the exact complaint, so it also fails
// when a key is refused for a different reason.
const QString tooLong = u"SSH key is too long."_qs;
const QString badType = u"Key must start with ssh-rsa, ssh-ed25519, ecdsa-sha2 or ssh-dss."_qs;
const QString badChars = u"SSH key contains unsupported characters."_qs;
const QString badParts = u"Key must have exactly 3 parts: type, key, and comment (e.g. ssh-ed25519 "
                         u"AAAA... user@host)."_qs;
const QString badBlob = u"Invalid SSH key format."_qs;

// A valid key line of exactly `length` UTF-16 units.
QString keyOfLength(qsizetype length)
{
    const QString head = u"ssh-rsa "_qs;
    const QString tail = u" me@host"_qs;
    // Head and tail take 8 units each, so a length of 1536 leaves 1520 letters for the blob.
    // Lengths below 17 would leave no blob at all.
    return head + QString(length - head.size() - tail.size(), QLatin1Char('A')) + tail;
}

} // namespace

class TestAccountKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validatesPastedKeys_data()
    {
        QTest::addColumn<QString>("input");
        // An empty message means the key is accepted.
        QTest::addColumn<QString>("message");
        const QString good = u"ssh-ed25519 "_qs + ed25519Blob + u" user@host"_qs;
        QTest::newRow("valid") << good << QString();
        // Blanks and line breaks around the key are trimmed before the other checks; a line break
        // inside it is refused further down.
        QTest::newRow("pasted with a line break") << u"  "_qs + good + u"\r\n"_qs << QString();
        QTest::newRow("empty") << QString() << u"Please paste a public key."_qs;
        QTest::newRow("blank") << u" \n\t "_qs << u"Please paste a public key."_qs;
        QTest::newRow("1536 units") << keyOfLength(1536) << QString();
        QTest::newRow("1537 units") << keyOfLength(1537) << tooLong;
        // The limit applies after trimming: 1539 units come in and 1536 are counted.
        QTest::newRow("1536 after trimming")
            << u"\n"_qs + keyOfLength(1536) + u"  "_qs << QString();
        // The type is compared as a prefix, so anything that begins with ssh-rsa passes. The ecdsa
        // row relies on the same rule for its curve names.
        QTest::newRow("prefix only") << u"ssh-rsa2 AAAA me@host"_qs << QString();
        QTest::newRow("any ecdsa") << u"ecdsa-sha2-nistp999 AAAA me@host"_qs << QString();
        QTest::newRow("unknown type") << u"rsa AAAA me@host"_qs << badType;
        QTest::newRow("type in capitals") << u"SSH-RSA AAAA me@host"_qs << badType;
        QTest::newRow("unsupported character") << u"ssh-rsa AAAA me!host"_qs << badChars;
        // The letter is one in Unicode terms, so a check with QChar::isLetter would let it
        // through; the allowed set has to be ASCII.
        QTest::newRow("non-latin letter") << u"ssh-rsa AAAA m\u00e9@host"_qs << badChars;
        QTest::newRow("no comment") << u"ssh-rsa AAAA"_qs << badParts;
        QTest::newRow("comment with a blank") << u"ssh-rsa AAAA me at host"_qs << badParts;
        // Splitting at single blanks gives four parts here, the second one empty. Skipping empty
        // parts would wrongly accept the line.
        QTest::newRow("two blanks") << u"ssh-rsa  AAAA me@host"_qs << badParts;
        // The complaint is about the parts, not the characters: a tab is an allowed character but
        // does not separate. The line break in the next row is treated the same way.
        QTest::newRow("tab separated") << u"ssh-rsa\tAAAA\tme@host"_qs << badParts;
        QTest::newRow("line break inside") << u"ssh-rsa AAAA\nme@host"_qs << badParts;
        // Up to two padding signs are accepted at the end, even though AAAA needs none; the length
        // of the blob is not checked against them.
        QTest::newRow("two padding signs") << u"ssh-rsa AAAA== me@host"_qs << QString();
        QTest::newRow("three padding signs") << u"ssh-rsa AAAA=== me@host"_qs << badBlob;
        QTest::newRow("padding inside") << u"ssh-rsa AA=AA me@host"_qs << badBlob;
        // Hyphens are allowed in the line as a whole, since the key types contain them, so it
        // takes the separate check of the blob to refuse this one.
        QTest::newRow("hyphen in blob") << u"ssh-rsa AA-AA me@host"_qs << badBlob;
        QTest::newRow("underscore in blob") << u"ssh-rsa AA_AA me@host"_qs << badBlob;
        // At least one character has to stand before the padding.
        QTest::newRow("blob of padding only") << u"ssh-rsa == me@host"_qs << badBlob;
    }
    void validatesPastedKeys()
    {
        QFETCH(QString, input);
        QFETCH(QString, message);
        // No value means no complaint, which the table writes as an empty text.
        QCOMPARE(validateSshPublicKey(input).value_or(QString()), message);
    }

    void readsListedKeyLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("preview");
        QTest::newRow("comment") << u"ssh-ed25519 AAAA me@host"_qs << u"ssh-ed25519 AAAA me@host"_qs
                                 << u"me@host"_qs << u"ssh-ed25519"_qs << u"AAAA"_qs;
        // raw is trimmed at its ends but keeps the white space inside. The label is made from the
        // parts behind the blob, joined by single blanks.
        QTest::newRow("comment with blanks, runs of white space")
            << u"  ssh-rsa \t AAAA  my\t laptop  key \n"_qs
            << u"ssh-rsa \t AAAA  my\t laptop  key"_qs << u"my laptop key"_qs << u"ssh-rsa"_qs
            << u"AAAA"_qs;
        // Without a comment the type serves as the label.
        QTest::newRow("two parts") << u"ssh-rsa AAAA"_qs << u"ssh-rsa AAAA"_qs << u"ssh-rsa"_qs
                                   << u"ssh-rsa"_qs << u"AAAA"_qs;
        // A lone word is used for the label, the algorithm and the preview, so none of them is
        // left empty.
        QTest::newRow("one part") << u"ssh-rsa"_qs << u"ssh-rsa"_qs << u"ssh-rsa"_qs
                                  << u"ssh-rsa"_qs << u"ssh-rsa"_qs;
        QTest::newRow("nothing") << u"   "_qs << QString() << u"Unknown key"_qs << QString()
                                 << QString();
        QTest::newRow("blob of 24 shown whole")
            << u"ssh-rsa ABCDEFGHIJKLMNOPQRSTUVWX c"_qs << u"ssh-rsa ABCDEFGHIJKLMNOPQRSTUVWX c"_qs
            << u"c"_qs << u"ssh-rsa"_qs << u"ABCDEFGHIJKLMNOPQRSTUVWX"_qs;
        // The first and last 12 characters stay around the ellipsis, so of these 25 only the M is
        // lost. At 24 the two halves would already cover the blob, which is why that length is
        // shown whole.
        QTest::newRow("blob of 25 shortened")
            << u"ssh-rsa ABCDEFGHIJKLMNOPQRSTUVWXY c"_qs
            << u"ssh-rsa ABCDEFGHIJKLMNOPQRSTUVWXY c"_qs << u"c"_qs << u"ssh-rsa"_qs
            << u"ABCDEFGHIJKL\u2026NOPQRSTUVWXY"_qs;
    }
    void readsListedKeyLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(QString, algorithm);
        QFETCH(QString, preview);
        const SshKey key = SshKey::fromRaw(line);
        QCOMPARE(key.raw, raw);
        QCOMPARE(key.label, label);
        QCOMPARE(key.algorithm(), algorithm);
        QCOMPARE(key.fingerprintPreview(), preview);
    }

    void masksApiKeys_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("rs");
        QTest::addColumn<QString>("masked");
        QTest::newRow("listed prefix") << QByteArray(R"({"key":"mx_live_","rs":"r7Kq2Z"})")
                                       << u"mx_live_"_qs << u"r7Kq2Z"_qs << u"mx_live_\u2026"_qs;
        // Numbers are taken over as text instead of being treated as missing.
        QTest::newRow("numbers as text")
            << QByteArray(R"({"key":1234,"rs":5})") << u"1234"_qs << u"5"_qs << u"1234\u2026"_qs;
        // Without a key the mask is a fixed row of eight bullets; with one it is the listed text
        // and an ellipsis.
        QTest::newRow("no key") << QByteArray(R"({"rs":"r1"})") << QString() << u"r1"_qs
                                << u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"_qs;
        // A JSON null counts as missing and must not turn into the word "null".
        QTest::newRow("null fields")
            << QByteArray(R"({"key":null,"rs":null})") << QString() << QString()
            << u"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"_qs;
    }
    void masksApiKeys()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, key);
        QFETCH(QString, rs);
        QFETCH(QString, masked);
        const ApiKey apiKey = ApiKey::fromJson(json::parse(item).as_object());
        QCOMPARE(apiKey.key, key);
        QCOMPARE(apiKey.rs, rs);
        QCOMPARE(apiKey.masked(), masked);
    }

    void readsBareMetalOrders_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<double>("usd");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("gpu");
        QTest::addColumn<QString>("region");
        // The literal runs over several lines; its line breaks and indentation are white space
        // between JSON tokens. The displayed id is the last six characters of _id, here 7c52e4.
        QTest::newRow("full") << QByteArray(R"({"_id":"6751c0a29e4b1f3d8a7c52e4","quantity":2,
            "duration_days":90,"price":{"usd":4860.5},"currency":"bitcoin",
            "server":{"gpu":"RTX 4090"},"region":"EU"})")
                              << u"7c52e4"_qs << qint64(2) << qint64(90) << 4860.5 << u"bitcoin"_qs
                              << u"RTX 4090"_qs << u"EU"_qs;
        // _id wins over id when both are present, and a number is cut to six digits like a text.
        QTest::newRow("numeric _id written as text")
            << QByteArray(R"({"_id":1234567,"id":9})") << u"234567"_qs << qint64(0) << qint64(0)
            << 0.0 << QString() << QString() << QString();
        QTest::newRow("only id") << QByteArray(R"({"id":418})") << u"418"_qs << qint64(0)
                                 << qint64(0) << 0.0 << QString() << QString() << QString();
        // An id of 0 is treated like a missing one, so the dash appears and not "0".
        QTest::newRow("id 0 gives the dash")
            << QByteArray(R"({"id":0})") << u"—"_qs << qint64(0) << qint64(0) << 0.0 << QString()
            << QString() << QString();
        QTest::newRow("empty _id falls back to id")
            << QByteArray(R"({"_id":"","id":12345678})") << u"345678"_qs << qint64(0) << qint64(0)
            << 0.0 << QString() << QString() << QString();
        // _id may be text or number, but id is read as a number only, so "77" does not count.
        QTest::newRow("null _id, text id")
            << QByteArray(R"({"_id":null,"id":"77"})") << u"—"_qs << qint64(0) << qint64(0) << 0.0
            << QString() << QString() << QString();
        // Fractions are cut toward zero: -7.9 gives -7 and 2.9 gives 2. Numbers sent as text are
        // not converted, and a region that is not text stays empty.
        QTest::newRow("fractions cut, texts give 0")
            << QByteArray(R"({"id":-7.9,"quantity":2.9,"duration_days":"30",
                "price":{"usd":"12.5"},"server":{"cpu":"x"},"region":5})")
            << u"-7"_qs << qint64(2) << qint64(0) << 0.0 << QString() << QString() << QString();
        // A price that is no object and a server that is no object are read as if they were
        // missing.
        QTest::newRow("wrong containers")
            << QByteArray(R"({"price":12,"server":"RTX"})") << u"—"_qs << qint64(0) << qint64(0)
            << 0.0 << QString() << QString() << QString();
        // gpu and currency accept numbers as text, unlike region in the row before last.
        QTest::newRow("gpu and currency as numbers")
            << QByteArray(R"({"server":{"gpu":4090},"currency":7,"price":{"usd":3}})") << u"—"_qs
            << qint64(0) << qint64(0) << 3.0 << u"7"_qs << u"4090"_qs << QString();
        // The three pieces join into one object, {"_id":"777...","id":418}. After the cut, the
        // last six characters would no longer be the end of the real id, so id is used instead.
        QTest::newRow("_id cut for its length falls back to id")
            << (QByteArray(R"({"_id":")") + QByteArray(70000, '7') + QByteArray(R"(","id":418})"))
            << u"418"_qs << qint64(0) << qint64(0) << 0.0 << QString() << QString() << QString();
        // Both values lie far outside qint64, and converting such a double is undefined in C++, so
        // the range has to be checked first. The id then counts as 0 and gives the dash.
        QTest::newRow("huge numbers give 0")
            << QByteArray(R"({"quantity":1e300,"id":-1e300})") << u"—"_qs << qint64(0) << qint64(0)
            << 0.0 << QString() << QString() << QString();
    }
    void readsBareMetalOrders()
    {
        QFETCH(QByteArray, order);
        QFETCH(QString, id);
        QFETCH(qint64, quantity);
        QFETCH(qint64, days);
        QFETCH(double, usd);
        QFETCH(QString, currency);
        QFETCH(QString, gpu);
        QFETCH(QString, region);
        // Read as the client reads replies, long texts cut.
        json::Value reply = json::parse(order);
        // Cuts the texts in place, so it has to run before the object is copied in the next line;
        // otherwise the copy would keep the full _id.
        json::capTexts(reply);
        const json::Object object = reply.as_object();
        QCOMPARE(BmOrderParser::displayId(object), id);
        QCOMPARE(BmOrderParser::orderQuantity(object), quantity);
        QCOMPARE(BmOrderParser::orderDurationDays(object), days);
        QCOMPARE(BmOrderParser::orderPriceUsd(object), usd);
        QCOMPARE(BmOrderParser::orderCurrency(object), currency);
        QCOMPARE(BmOrderParser::orderGpu(object), gpu);
        QCOMPARE(BmOrderParser::orderRegion(object), region);
    }

    void takesOnlyTheObjectsOfAnOkReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<qint64>>("ids");
        // Entries that are not objects are dropped without failing the list, and the rest keep
        // their order: 2 stays before 1.
        QTest::newRow("objects in order")
            << QByteArray(R"({"status":"ok","orders":[{"id":2},7,"x",null,[],{"id":1}]})")
            << QList<qint64> { 2, 1 };
        // The status decides first: orders that come with an error are not read.
        QTest::newRow("refused") << QByteArray(R"({"status":"error","orders":[{"id":2}]})")
                                 << QList<qint64> {};
        // A single object in place of the list is not taken as one order.
        QTest::newRow("orders not a list")
            << QByteArray(R"({"status":"ok","orders":{"id":2}})") << QList<qint64> {};
        QTest::newRow("no orders") << QByteArray(R"({"status":"ok"})") << QList<qint64> {};
        QTest::newRow("not an object") << QByteArray(R"([{"id":2}])") << QList<qint64> {};
    }
    void takesOnlyTheObjectsOfAnOkReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<qint64>, ids);
        QList<qint64> read;
        // Before C++23 the parsed reply is destroyed before the loop body runs, so the returned
        // orders must own their data and not point into it.
        for (const json::Object& order : BmOrderParser::parseOrders(json::parse(reply)))
            read.append(BmOrderParser::orderIntId(order));
        QCOMPARE(read, ids);
    }
};

// The parsers need no window, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestAccountKeys)
#include "test_account_keys.moc"
