/*
 * Pins down how the marketplace value types are read from JSON: which odd inputs are converted,
 * which entries are dropped and which make a read fail. A JSON text goes through valueOf into a
 * parsed value, then into a static reader such as SpotMarket::fromJson, and the slots compare the
 * fields of the result. A slot whose name ends in _data fills the table for the slot of the same
 * name, which Qt Test then runs once per row. The slots share no state, so they can run singly or
 * in any order.
 */
#include "domain/entities/coin_vocabulary.h"
#include "domain/entities/deploy_template_data.h"
#include "domain/entities/json_reading.h"
#include "domain/entities/marketplace_notes.h"
#include "domain/entities/server_id_list.h"
#include "domain/entities/spot_market.h"
#include "platform/json.h"

#include <QTest>

namespace {

// Uses the project's json::parse, which has to let a literal such as 1e400 through, since several
// cases expect the readers to deal with it.
boost::json::value valueOf(const QString& text) { return json::parse(text.toUtf8()); }

} // namespace

// Qt Test finds the tests through the meta-object, so a function moved out of the private slots
// section still compiles but no longer runs.
class TestMarketplaceModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverIdList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<qint64>>("ids");
        // Fractions are cut towards zero: 14.9 gives 14 and -2.5 gives -2, not -3. Booleans, nulls
        // and nested values are skipped without failing the list.
        QTest::newRow("numbers truncated, texts parsed, rest dropped")
            << u"[\"12\",13,14.9,\"x\",null,true,[15],{\"a\":16},-2.5]"_qs
            << QList<qint64> { 12, 13, 14, -2 };
        // Duplicates are judged after conversion: 5.7 becomes 5 and merges with the first entry,
        // and the number 3 merges with the text "3". The result is not sorted.
        QTest::newRow("duplicates merge, first place kept")
            << u"[5,\"3\",5.7,3]"_qs << QList<qint64> { 5, 3 };
        // A sign is allowed, but blanks, a decimal point, hex and exponents are not. The
        // twenty-digit text is dropped rather than clamped.
        QTest::newRow("texts strictly decimal")
            << u"[\" 7\",\"7.0\",\"0x7\",\"1e3\",\"+8\",\"-9\",\"99999999999999999999\"]"_qs
            << QList<qint64> { 8, -9 };
        // 18446744073709551615 fits an unsigned 64-bit integer but not qint64, so a check for
        // doubles alone would miss it.
        QTest::newRow("numbers past 64 bits dropped")
            << u"[1e300,18446744073709551615,1]"_qs << QList<qint64> { 1 };
        QTest::newRow("not a list") << u"{\"1\":1}"_qs << QList<qint64> {};
    }
    void serverIdList()
    {
        QFETCH(QString, list);
        QFETCH(QList<qint64>, ids);
        const boost::json::value value = valueOf(list);
        QCOMPARE(readServerIdList(&value), ids);
        QVERIFY(readServerIdList(nullptr).isEmpty());
    }

    void notes()
    {
        // Key "x" is no id, "13" has an empty note and "15" holds a number, so those three go. The
        // two blanks under "14" stay, as notes are not trimmed.
        const MarketplaceNotes notes = MarketplaceNotes::fromJson(
            valueOf(u"{\"server\":{\"12\":\"fast\",\"x\":\"no id\",\"13\":\"\",\"14\":\"  "
                    u"\",\"15\":7,\"-16\":\"neg\"},"
                    "\"host\":{\"900\":\"good host\"}}"_qs));
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(notes.server,
            (QMap<qint64, QString> { { 12, u"fast"_qs }, { 14, u"  "_qs }, { -16, u"neg"_qs } }));
        QCOMPARE(notes.host, (QMap<qint64, QString> { { 900, u"good host"_qs } }));
        QVERIFY(MarketplaceNotes::fromJson(valueOf(u"[1,2]"_qs)).server.isEmpty());
        // A section of the wrong type or null reads as empty instead of failing.
        const MarketplaceNotes partial
            = MarketplaceNotes::fromJson(valueOf(u"{\"server\":[],\"host\":null}"_qs));
        QVERIFY(partial.server.isEmpty() && partial.host.isEmpty());
        QVERIFY(
            MarketplaceNotes::empty().server.isEmpty() && MarketplaceNotes::empty().host.isEmpty());
    }

    void lenientReaders_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<qint64>("offerId");
        QTest::addColumn<double>("bid");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("currency");
        QTest::newRow("numbers and booleans as texts")
            << u"{\"offer_id\":\"42\",\"bid\":\"1.5\",\"active\":1,\"my\":\"true\",\"currency\":\"bitcoin\"}"_qs
            << qint64(42) << 1.5 << true << true << u"bitcoin"_qs;
        QTest::newRow("plain types")
            << u"{\"offer_id\":7.9,\"bid\":2,\"active\":true,\"my\":\"1\"}"_qs << qint64(7) << 2.0
            << true << true << QString();
        // Case matters for texts, so "TRUE" is false, while a numeric currency is turned into its
        // text.
        QTest::newRow("only exact texts are true")
            << u"{\"offer_id\":1,\"active\":\"TRUE\",\"my\":\"yes\",\"currency\":5}"_qs << qint64(1)
            << 0.0 << false << false << u"5"_qs;
        // -0.5 is true, so a flag must not be cut to an integer before the test for zero. A
        // missing offer_id reads as 0 and the bid is still accepted.
        QTest::newRow("zero and non-zero numbers")
            << u"{\"active\":0,\"my\":-0.5,\"bid\":\"abc\"}"_qs << qint64(0) << 0.0 << false << true
            << QString();
        // "4e1" gives 40 here, whereas readServerIdList drops exponent texts.
        QTest::newRow("an id text with exponent")
            << u"{\"offer_id\":\"4e1\",\"bid\":\"-3\",\"currency\":null}"_qs << qint64(40) << -3.0
            << false << false << QString();
        QTest::newRow("infinite bid counts as missing")
            << u"{\"offer_id\":3,\"bid\":1e400}"_qs << qint64(3) << 0.0 << false << false
            << QString();
    }
    void lenientReaders()
    {
        QFETCH(QString, offer);
        QFETCH(qint64, offerId);
        QFETCH(double, bid);
        QFETCH(bool, active);
        QFETCH(bool, mine);
        QFETCH(QString, currency);
        const auto read = SpotBid::fromJson(valueOf(offer).as_object());
        // QVERIFY returns from the slot on failure, which guards the dereferences below.
        QVERIFY(read);
        QCOMPARE(read->offerId, offerId);
        QCOMPARE(read->bid, bid);
        QCOMPARE(read->active, active);
        QCOMPARE(read->isMine, mine);
        QCOMPARE(read->currency, currency);
    }

    void spotMarket()
    {
        // Of five offers, the bare 5 and the one with an infinite id are dropped, leaving ids 1, 2
        // and 3. In min_pricing, "abc", null and 1e400 are dropped as well.
        const SpotMarket market = SpotMarket::fromJson(valueOf(
            u"{\"offers\":[{\"offer_id\":1,\"my\":false},5,{\"offer_id\":1e400},{\"offer_id\":2,"
            u"\"my\":true},"
            "{\"offer_id\":3,\"my\":1}],"
            "\"server\":{\"min_pricing\":{\"MEXAL-Blockchain\":2,\"bitcoin\":\"3.5\",\"x\":\"abc\","
            "\"y\":null,"
            "\"z\":1e400},\"mrl\":\"48.7\",\"visibility\":\"1\",\"online\":\"yes\"},"
            "\"currency_rates_in_usd\":{\"bitcoin\":64000,\"MEXAL-Blockchain\":\"0.15\",\"bad\":[]}}"_qs)
                                                           .as_object());
        QCOMPARE(market.offers.size(), 3);
        QCOMPARE(market.offers[1].offerId, 2);
        QCOMPARE(market.myBid()->offerId, 2); // the first of two
        QCOMPARE(market.server.minPricing,
            (CoinAmounts { { CoinKey::mexal, 2.0 }, { CoinKey::bitcoin, 3.5 } }));
        QCOMPARE(
            coinAmount(market.server.minPricing, CoinKey::bitcoin), std::optional<double>(3.5));
        // An unreadable amount is left out, not stored as zero, so the lookup finds nothing.
        QVERIFY(!coinAmount(market.server.minPricing, u"x"));
        QCOMPARE(market.server.mrl, 48);
        QVERIFY(market.server.visible);
        QVERIFY(!market.server.online);
        QCOMPARE(market.currencyRatesInUsd,
            (CoinAmounts { { CoinKey::bitcoin, 64000.0 }, { CoinKey::mexal, 0.15 } }));

        // Sections of the wrong shape read like missing ones.
        const SpotMarket bare
            = SpotMarket::fromJson(valueOf(u"{\"offers\":{},\"server\":[]}"_qs).as_object());
        QVERIFY(bare.offers.isEmpty());
        QVERIFY(!bare.myBid());
        QCOMPARE(bare.server.mrl, SpotMarketServer::empty().mrl);
        QVERIFY(bare.server.minPricing.isEmpty() && !bare.server.visible && !bare.server.online);
        QVERIFY(bare.currencyRatesInUsd.isEmpty());
    }

    // An "mrl" that reads as a number but cannot become an integer fails the whole read.
    void spotMarketRejectsAnInfiniteRentalLength()
    {
        QVERIFY_THROWS_EXCEPTION(jsonread::ReadError,
            SpotMarket::fromJson(valueOf(u"{\"server\":{\"mrl\":1e400}}"_qs).as_object()));
        // 1e300 is finite but far beyond 64 bits, so the integer range is what counts, for texts
        // too.
        QVERIFY_THROWS_EXCEPTION(jsonread::ReadError,
            SpotMarket::fromJson(valueOf(u"{\"server\":{\"mrl\":\"1e300\"}}"_qs).as_object()));
    }

    void deployTemplate()
    {
        const auto full = DeployTemplateData::fromUserTemplate(valueOf(
            u"{\"name\":\"  Jupyter  "
            u"\",\"template\":{\"image\":\"jupyter/base\",\"ports\":{\"8888\":\"tcp\",\"22\":1},"
            "\"env\":{\"TOKEN\":\"abc\",\"N\":2.5,\"B\":true},\"command\":\"start.sh\"}}"_qs)
                                                                   .as_object());
        QVERIFY(full);
        QCOMPARE(full->name, u"Jupyter"_qs);
        QCOMPARE(full->image, u"jupyter/base"_qs);
        QCOMPARE(full->ports, (TextPairs { { u"8888"_qs, u"tcp"_qs }, { u"22"_qs, u"1"_qs } }));
        QCOMPARE(full->env,
            (TextPairs {
                { u"TOKEN"_qs, u"abc"_qs }, { u"N"_qs, u"2.5"_qs }, { u"B"_qs, u"true"_qs } }));
        QCOMPARE(full->command, u"start.sh"_qs);

        const auto bare
            = DeployTemplateData::fromUserTemplate(valueOf(u"{\"name\":\"   \"}"_qs).as_object());
        QVERIFY(bare);
        QCOMPARE(bare->name, u"Untitled"_qs);
        QVERIFY(bare->image.isEmpty() && bare->command.isEmpty() && bare->ports.isEmpty()
            && bare->env.isEmpty());
        // Null counts as missing, but a number given as the command becomes text.
        const auto nulls = DeployTemplateData::fromUserTemplate(valueOf(
            u"{\"name\":null,\"template\":{\"image\":null,\"ports\":null,\"env\":null,\"command\":5}}"_qs)
                                                                    .as_object());
        QVERIFY(nulls);
        QCOMPARE(nulls->name, u"Untitled"_qs);
        QCOMPARE(nulls->command, u"5"_qs);

        // Wrong containers and a numeric name refuse the whole template. The message names the
        // input that failed.
        for (const QString& wrong :
            { u"{\"template\":\"x\"}"_qs, u"{\"template\":{\"ports\":[]}}"_qs,
                u"{\"template\":{\"env\":\"A=1\"}}"_qs, u"{\"name\":5}"_qs })
            QVERIFY2(!DeployTemplateData::fromUserTemplate(valueOf(wrong).as_object()),
                qPrintable(wrong));
    }

    void massRentOutcomes()
    {
        QCOMPARE(MassRentOutcome::success().status, MassRentStatus::success);
        QVERIFY(!MassRentOutcome::success().message);
        QCOMPARE(MassRentOutcome::pending().status, MassRentStatus::pending);
        QVERIFY(!MassRentOutcome::pending().message);
        const MassRentOutcome failed = MassRentOutcome::failure(u"Insufficient balance"_qs);
        QCOMPARE(failed.status, MassRentStatus::failure);
        QCOMPARE(failed.message, std::optional<QString>(u"Insufficient balance"_qs));
    }
};

// Needs no display, as it creates a QCoreApplication. The moc file has to follow the class, which
// is defined in this source file.
QTEST_GUILESS_MAIN(TestMarketplaceModels)
#include "test_marketplace_models.moc"
