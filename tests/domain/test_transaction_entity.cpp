/*
 * Checks how transaction rows of a service reply become entities and pages, and how filters become
 * a request body. A row goes through TransactionEntity::fromJson with its index and the explorer
 * templates, which yields the derived id, status and link; a row that breaks a type or money rule
 * throws json::ParseError. TransactionsPage::fromReply leaves such rows out, counts them and sorts
 * the rest. initTestCase sets the time zone before the tests run, and the expected seconds in the
 * request body test depend on it.
 */
#include "domain/entities/transaction_entity.h"

#include "platform/service_text.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

namespace {

json::Object rowOf(const char* text) { return json::parse(QByteArray(text)).as_object(); }

// The parsed value dies when this returns, so the templates must not refer back into it.
ExplorerTemplates templatesOf(const char* text)
{
    const json::Value value = json::parse(QByteArray(text));
    return TransactionsPage::_parseExplorers(&value);
}

// moc reads two slashes inside a raw string as a comment, so JSON writes them escaped.
const char* const explorers
    = R"({"bitcoin": {"btc": "https:\/\/btc.example/tx/{id}"}, "USD-Blockchain": {"1": "https:\/\/eth.example/tx/{id}", "56": "https:\/\/bsc.example/tx/{id}", "x": 5}, "MEXAL-Blockchain": {"56": "https:\/\/bsc.example/tx/{id}"}, "empty": {}, "broken": "text"})";

const QString hex64 = u"ab"_qs.repeated(32);

} // namespace

class TestTransactionEntity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The zone must be fixed because date filters
    // turn local days into UTC seconds, so the expected values would differ on a machine set to
    // another zone.
    void initTestCase()
    {
        // Berlin changes to summer time on 30 March 2025, to winter time on 26 October.
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps the zone it has read, so it must be told to read TZ again.
        tzset();
    }

    // A required field that is missing or of the wrong type rejects the row. A null network id
    // counts as absent, and txid and confirming tolerate a number.
    void rowsAreAcceptedOrRejected_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray(
            R"({"amount": 1, "coin": "bitcoin", "type": "deposit"})")
                               << true;
        QTest::newRow("amount as text")
            << QByteArray(R"({"amount": "1", "coin": "bitcoin", "type": "deposit"})") << false;
        QTest::newRow("no amount")
            << QByteArray(R"({"coin": "bitcoin", "type": "deposit"})") << false;
        QTest::newRow("empty coin")
            << QByteArray(R"({"amount": 1, "coin": "", "type": "deposit"})") << false;
        QTest::newRow("type number")
            << QByteArray(R"({"amount": 1, "coin": "bitcoin", "type": 3})") << false;
        QTest::newRow("network id text")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "evm_network_id": "56"})")
            << false;
        QTest::newRow("network id null")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "evm_network_id": null})")
            << true;
        QTest::newRow("status number")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "withdrawal_status": 1})")
            << false;
        QTest::newRow("fee text") << QByteArray(
            R"({"amount": 1, "coin": "c", "type": "t", "fee": "0.1"})")
                                  << false;
        QTest::newRow("network name number")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "evm_network_name": 5})")
            << false;
        QTest::newRow("asset bool")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "asset": true})") << false;
        QTest::newRow("address number")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "address": 7})") << false;
        QTest::newRow("txid number is empty")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "txid": 7})") << true;
        // The number is accepted and kept as text; derivedValues reads 12 back as a string.
        QTest::newRow("confirming number")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "confirming": 3})") << true;
        // Money rules: the amount is signed but must be a figure; a fee must be an amount.
        QTest::newRow("withdrawal is negative")
            << QByteArray(R"({"amount": -5, "coin": "c", "type": "withdraw"})") << true;
        QTest::newRow("large but plausible")
            << QByteArray(R"({"amount": 123456789012.5, "coin": "c", "type": "t"})") << true;
        QTest::newRow("infinite amount")
            << QByteArray(R"({"amount": 1e400, "coin": "c", "type": "t"})") << false;
        // 1e308 is a finite double, so a check for infinity would let it through; the limit on
        // size is what rejects it.
        QTest::newRow("309-digit amount")
            << QByteArray(R"({"amount": 1e308, "coin": "c", "type": "t"})") << false;
        QTest::newRow("huge negative amount")
            << QByteArray(R"({"amount": -1e300, "coin": "c", "type": "t"})") << false;
        // The limit is exclusive: 1e15 itself is refused.
        QTest::newRow("amount at the limit")
            << QByteArray(R"({"amount": 1e15, "coin": "c", "type": "t"})") << false;
        QTest::newRow("fee zero") << QByteArray(
            R"({"amount": 1, "coin": "c", "type": "t", "fee": 0})")
                                  << true;
        QTest::newRow("negative fee")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "fee": -0.1})") << false;
        QTest::newRow("infinite fee")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "t", "fee": -1e999})") << false;
    }

    void rowsAreAcceptedOrRejected()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, accepted);
        bool built = true;
        try {
            TransactionEntity::fromJson(json::parse(row).as_object(), 0, {});
        } catch (const json::ParseError&) {
            built = false;
        }
        QCOMPARE(built, accepted);
    }

    // A txid or an address cut for its length names something else: kept as none, and no
    // explorer link is made from it.
    void cutTextsAreNotKept_data()
    {
        QTest::addColumn<QString>("txid");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("keptTxid");
        QTest::addColumn<bool>("keptAddress");
        const QString longText = u"0x"_qs + QString(70000, u'a');
        QTest::newRow("sound") << u"0xab"_qs << u"0xcd"_qs << u"0xab"_qs << true;
        QTest::newRow("long txid") << longText << u"0xcd"_qs << QString() << true;
        QTest::newRow("long address") << u"0xab"_qs << longText << u"0xab"_qs << false;
    }
    void cutTextsAreNotKept()
    {
        QFETCH(QString, txid);
        QFETCH(QString, address);
        QFETCH(QString, keptTxid);
        QFETCH(bool, keptAddress);
        json::Object row { { "amount", 1 }, { "coin", "USD-Blockchain" }, { "type", "withdraw" },
            { "txid", json::fromQString(txid) }, { "address", json::fromQString(address) } };
        json::Value reply(std::move(row));
        // The cut happens in place and has to come before fromJson, which must then recognise a
        // cut text and drop it.
        json::capTexts(reply);
        // The row has no network id, so a link for 0xab comes from the first USD-Blockchain
        // template.
        const TransactionEntity entity
            = TransactionEntity::fromJson(reply.get_object(), 0, templatesOf(explorers));
        QCOMPARE(entity.txid, keptTxid);
        QCOMPARE(entity.address.has_value(), keptAddress);
        // The link follows the txid alone: a dropped address leaves it in place, a dropped txid
        // removes it.
        QCOMPARE(entity.explorerUrl.has_value(), !keptTxid.isEmpty());
    }

    void completionAndStatus_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<qint64>("completedAt"); // -1 for none
        QTest::addColumn<QString>("status");
        // completed carries either a time in seconds or a flag. The fraction is cut, so
        // 1700000000.7 gives 1700000000.
        QTest::newRow("deposit time") << QByteArray(
            R"({"amount": 1, "coin": "c", "type": "deposit", "completed": 1700000000.7})")
                                      << true << qint64(1700000000) << u"Success"_qs;
        QTest::newRow("deposit true")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "deposit", "completed": true})")
            << true << qint64(-1) << u"Success"_qs;
        // The text "true" is not the JSON flag and leaves the deposit pending, without rejecting
        // the row.
        QTest::newRow("deposit text true")
            << QByteArray(R"({"amount": 1, "coin": "c", "type": "deposit", "completed": "true"})")
            << false << qint64(-1) << u"Pending"_qs;
        // For a withdrawal the status decides, not completed: true together with sending is still
        // unfinished.
        QTest::newRow("withdraw sending") << QByteArray(
            R"({"amount": -1, "coin": "c", "type": "withdraw", "completed": true, "withdrawal_status": "sending"})")
                                          << false << qint64(-1) << u"Sending"_qs;
        QTest::newRow("withdraw success keeps time") << QByteArray(
            R"({"amount": -1, "coin": "c", "type": "withdraw", "completed": 50, "withdrawal_status": "success"})")
                                                     << true << qint64(50) << u"Success"_qs;
        // The time is kept although the row is not completed, so code that needs to know whether a
        // withdrawal is done must ask isCompleted and not completedAt.
        QTest::newRow("withdraw time no status")
            << QByteArray(R"({"amount": -1, "coin": "c", "type": "withdraw", "completed": 50})")
            << false << qint64(50) << u"Pending"_qs;
        QTest::newRow("withdraw failed") << QByteArray(
            R"({"amount": -1, "coin": "c", "type": "withdraw", "withdrawal_status": "failed"})")
                                         << false << qint64(-1) << u"Failed"_qs;
        // A status outside the known words is shown as Pending and does not reject the row.
        QTest::newRow("withdraw odd status") << QByteArray(
            R"({"amount": -1, "coin": "c", "type": "withdraw", "withdrawal_status": "queued"})")
                                             << false << qint64(-1) << u"Pending"_qs;
        QTest::newRow("withdraw requested") << QByteArray(
            R"({"amount": -1, "coin": "c", "type": "withdraw", "withdrawal_status": "requested"})")
                                            << false << qint64(-1) << u"Requested"_qs;
    }

    void completionAndStatus()
    {
        QFETCH(QByteArray, row);
        QFETCH(bool, completed);
        QFETCH(qint64, completedAt);
        QFETCH(QString, status);
        const TransactionEntity entity
            = TransactionEntity::fromJson(json::parse(row).as_object(), 3, {});
        QCOMPARE(entity.isCompleted, completed);
        QCOMPARE(entity.completedAt.value_or(-1), completedAt);
        QCOMPARE(entity.statusLabel(), status);
    }

    void derivedValues()
    {
        const TransactionEntity payout = TransactionEntity::fromJson(
            rowOf(
                R"({"amount": -1234, "coin": "usd-earnings", "type": "withdraw", "txid": "p1", "confirming": 12})"),
            4, {});
        // Earnings are counted in cents and the sign is dropped for display: -1234 becomes 1234 /
        // 100 = 12.34. The bitcoin amount below loses its sign but is not divided.
        QCOMPARE(payout.displayAmount(), 12.34);
        QCOMPARE(payout.displayCurrency(), u"USD"_qs);
        // The id joins the txid and the row index passed to fromJson. The index keeps rows apart
        // when the txid is empty, as for the bitcoin row with id -0.
        QCOMPARE(payout.id, u"p1-4"_qs);
        QCOMPARE(payout.confirming, std::optional<QString>(u"12"_qs));
        const TransactionEntity btc = TransactionEntity::fromJson(
            rowOf(R"({"amount": -0.5, "coin": "bitcoin", "type": "withdraw", "asset": "BTC"})"), 0,
            {});
        QCOMPARE(btc.displayAmount(), 0.5);
        QCOMPARE(btc.displayAsset(), std::nullopt);
        QCOMPARE(btc.id, u"-0"_qs);
        const TransactionEntity usd = TransactionEntity::fromJson(
            rowOf(R"({"amount": 5, "coin": "USD-Blockchain", "type": "deposit", "asset": "USDT"})"),
            0, {});
        QCOMPARE(usd.displayAsset(), std::optional<QString>(u"USDT"_qs));
        const TransactionEntity other = TransactionEntity::fromJson(
            rowOf(R"({"amount": 5, "coin": "XYZ", "type": "deposit", "txid": "0x"})"), 0, {});
        QCOMPARE(other.displayCurrency(), QString());
        // The 0x prefix is enough here; no hex digits have to follow.
        QVERIFY(other.isRealHash());
    }

    void categories_data()
    {
        QTest::addColumn<QString>("txid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("coin");
        QTest::addColumn<int>("category");
        using C = TransactionCategory;
        // The txid is examined before type and coin, so these deposits get an airdrop category. A
        // 2 as the first part after airdrop means reimbursement, with or without further parts.
        QTest::newRow("airdrop-2")
            << u"airdrop-2"_qs << u"deposit"_qs << u"c"_qs << int(C::providerReimbursement);
        QTest::newRow("airdrop-2-7-x")
            << u"airdrop-2-7-x"_qs << u"deposit"_qs << u"c"_qs << int(C::providerReimbursement);
        // 02 counts as 2, and the number is tested before the word competition, which would
        // otherwise give airdropCompetition.
        QTest::newRow("airdrop-02 competition") << u"airdrop-02-competition"_qs << u"deposit"_qs
                                                << u"c"_qs << int(C::providerReimbursement);
        QTest::newRow("airdrop-1-points")
            << u"airdrop-1-points"_qs << u"deposit"_qs << u"c"_qs << int(C::airdropPoints);
        QTest::newRow("airdrop_competition")
            << u"airdrop_competition"_qs << u"deposit"_qs << u"c"_qs << int(C::airdropCompetition);
        // An airdrop with neither a known number nor a known word falls to airdropPoh. In the next
        // row the 2 does not count because it is not the first part.
        QTest::newRow("airdrop-3-x")
            << u"airdrop-3-x"_qs << u"deposit"_qs << u"c"_qs << int(C::airdropPoh);
        QTest::newRow("airdrop-x-2")
            << u"airdrop-x-2"_qs << u"deposit"_qs << u"c"_qs << int(C::airdropPoh);
        // The txid wins over the type: withdraw alone would give a withdrawal.
        QTest::newRow("mfp on withdraw")
            << u"mfp_77"_qs << u"withdraw"_qs << u"c"_qs << int(C::mfpReward);
        // The match is not tied to the start of the txid.
        QTest::newRow("ref inside")
            << u"xref_9"_qs << u"withdraw"_qs << u"c"_qs << int(C::referralReward);
        // An unknown type falls back to deposit instead of raising an error.
        QTest::newRow("odd type") << u"abc"_qs << u"bonus"_qs << u"c"_qs << int(C::deposit);
        // The coin key tells the two withdrawals apart: usd-earnings is a payout, usd a plain
        // withdrawal.
        QTest::newRow("payout") << u"p"_qs << u"withdraw"_qs << u"usd-earnings"_qs
                                << int(C::payout);
        QTest::newRow("withdrawal") << u"p"_qs << u"withdraw"_qs << u"usd"_qs << int(C::withdrawal);
    }

    void categories()
    {
        QFETCH(QString, txid);
        QFETCH(QString, type);
        QFETCH(QString, coin);
        QFETCH(int, category);
        QCOMPARE(int(TransactionEntity::_categoryFor(txid, type, coin)), category);
    }

    void explorerLinks_data()
    {
        QTest::addColumn<QString>("txid");
        QTest::addColumn<QString>("coin");
        QTest::addColumn<qint64>("network"); // -1 for none
        QTest::addColumn<QString>("link"); // empty for none
        QTest::newRow("bitcoin 64 hex")
            << hex64 << u"bitcoin"_qs << qint64(-1) << u"https://btc.example/tx/"_qs + hex64;
        QTest::newRow("bitcoin 63 hex")
            << hex64.left(63) << u"bitcoin"_qs << qint64(-1) << QString();
        // Network 56 has a template for this coin, so the missing 0x is what prevents the link.
        QTest::newRow("mexal without 0x")
            << hex64 << u"MEXAL-Blockchain"_qs << qint64(56) << QString();
        QTest::newRow("usd on 56") << u"0xab"_qs << u"USD-Blockchain"_qs << qint64(56)
                                   << u"https://bsc.example/tx/0xab"_qs;
        // Network 137 has no template, so the link comes from the first one in the reply, here
        // that of network 1. The same happens without a network id.
        QTest::newRow("usd on 137 takes the first")
            << u"0xab"_qs << u"USD-Blockchain"_qs << qint64(137)
            << u"https://eth.example/tx/0xab"_qs;
        QTest::newRow("usd without network") << u"0xab"_qs << u"USD-Blockchain"_qs << qint64(-1)
                                             << u"https://eth.example/tx/0xab"_qs;
        QTest::newRow("empty txid") << QString() << u"bitcoin"_qs << qint64(-1) << QString();
        QTest::newRow("usd cents") << u"0xab"_qs << u"usd"_qs << qint64(-1) << QString();
        QTest::newRow("poh reward") << u"poh_reward_1"_qs << u"XYZ"_qs << qint64(-1) << QString();
        QTest::newRow("mfp") << u"mfp_1"_qs << u"XYZ"_qs << qint64(-1) << QString();
        QTest::newRow("no templates") << u"0xab"_qs << u"empty"_qs << qint64(-1) << QString();
        QTest::newRow("unknown coin") << u"0xab"_qs << u"XYZ"_qs << qint64(-1) << QString();
        // Slash, question mark and hash are percent-encoded in the text that replaces {id}. Left
        // as they are, they would change the path, query or fragment of the link instead of naming
        // a transaction.
        QTest::newRow("txid escaped") << u"0xab/../evil?x#y"_qs << u"USD-Blockchain"_qs << qint64(1)
                                      << u"https://eth.example/tx/0xab%2F..%2Fevil%3Fx%23y"_qs;
    }

    void explorerLinks()
    {
        QFETCH(QString, txid);
        QFETCH(QString, coin);
        QFETCH(qint64, network);
        QFETCH(QString, link);
        // The negative marker must become an empty optional; passed on as it is, -1 would be
        // looked up as a network.
        const std::optional<QString> url = TransactionEntity::_explorerUrlFor(txid, coin,
            network < 0 ? std::nullopt : std::optional<qint64>(network), templatesOf(explorers));
        QCOMPARE(url.value_or(QString()), link);
    }

    void explorerTemplatesKeepReplyOrder()
    {
        // 9 stands before 1 in the reply. A map sorted by key would put 1 first, and the fallback
        // would then give the link on host a.
        const ExplorerTemplates templates
            = templatesOf(R"({"c": {"9": "https:\/\/z/{id}", "1": "https:\/\/a/{id}"}})");
        QCOMPARE(TransactionEntity::_explorerUrlFor(u"0x1"_qs, u"c"_qs, std::nullopt, templates),
            std::optional<QString>(u"https://z/0x1"_qs));
        // The text has three entries for this coin; the one named x holds a number instead of a
        // link and is dropped without failing the rest.
        QCOMPARE(templatesOf(explorers).value(u"USD-Blockchain"_qs).size(), 2);
        QVERIFY(!templatesOf(explorers).contains(u"broken"_qs));
    }

    void pageSortsCountsAndReads()
    {
        const json::Object reply = rowOf(R"({"status": "ok", "total": 12.7, "txs": [
            {"amount": 1, "coin": "c", "type": "deposit", "txid": "a", "completed": 100},
            7,
            {"amount": "2", "coin": "c", "type": "deposit", "txid": "bad"},
            {"amount": 1, "coin": "c", "type": "deposit", "txid": "b"},
            {"amount": 1, "coin": "c", "type": "deposit", "txid": "c", "completed": 300}]})");
        const TransactionsPage page = TransactionsPage::fromReply(reply);
        // rawCount counts the objects in txs, valid or not: the five elements less the bare 7.
        QCOMPARE(page.rawCount, 4);
        // The list element 7 and the row with a text amount: left out, and counted.
        QCOMPARE(page.skipped, 2);
        QCOMPARE(page.total, std::optional<qint64>(12));
        QVERIFY(!page.hasMore);
        QStringList ids;
        for (const TransactionEntity& row : page.items)
            ids.append(row.id);
        // Rows without a completion time come first, then the latest: b, c at 300, a at 100. The
        // numbers in the ids were given before sorting and count objects: the bad row used up 1
        // and the bare 7 none, so b has 2 and c has 3.
        QCOMPARE(ids, (QStringList { u"b-2"_qs, u"c-3"_qs, u"a-0"_qs }));
    }

    void pageRejectsWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // A wrong type at the level of the reply fails the whole page, whereas a bad row is just
        // skipped.
        QTest::newRow("txs object") << QByteArray(R"({"txs": {}})");
        QTest::newRow("total text") << QByteArray(R"({"txs": [], "total": "5"})");
        QTest::newRow("has_more number") << QByteArray(R"({"txs": [], "has_more": 1})");
    }

    void pageRejectsWrongTypes()
    {
        QFETCH(QByteArray, reply);
        QVERIFY_THROWS_EXCEPTION(
            json::ParseError, TransactionsPage::fromReply(json::parse(reply).as_object()));
    }

    void requestBodyKeepsOrderAndDays()
    {
        // Keep {} leaves a filter as it is. The arguments are positional, with type first, asset
        // fourth and the two dates last.
        const TransactionFilters filters = TransactionFilters::none().copyWith(u"withdraw"_qs,
            TransactionFilters::Keep {}, TransactionFilters::Keep {}, u"USDT"_qs,
            TransactionFilters::Keep {}, QDate(2025, 3, 30), QDate(2025, 10, 26));
        const json::Object body = filters.toRequestBody(25);
        // The offset comes first, and an unset filter leaves no key at all, not even a null.
        QCOMPARE(keysOf(body),
            (QStringList {
                u"offset"_qs, u"type"_qs, u"asset"_qs, u"date_from"_qs, u"date_to"_qs }));
        QCOMPARE(body.at("offset").as_int64(), 25);
        // Local midnight before the spring change is UTC+1; the end of the autumn day is UTC+1.
        QCOMPARE(body.at("date_from").as_int64(),
            QDateTime(QDate(2025, 3, 29), QTime(23, 0), Qt::UTC).toSecsSinceEpoch());
        // The autumn day has 25 hours. It starts at 22:00 UTC on the 25th, so start plus 24 hours
        // less a second would be 21:59:59 UTC, an hour too early; the end has to come from local
        // calendar time.
        QCOMPARE(body.at("date_to").as_int64(),
            QDateTime(QDate(2025, 10, 26), QTime(22, 59, 59), Qt::UTC).toSecsSinceEpoch());
        const json::Object onlyFrom
            = TransactionFilters::none()
                  .copyWith(TransactionFilters::Keep {}, TransactionFilters::Keep {},
                      TransactionFilters::Keep {}, TransactionFilters::Keep {},
                      TransactionFilters::Keep {}, QDate(2025, 3, 5))
                  .toRequestBody(0);
        QCOMPARE(keysOf(onlyFrom), (QStringList { u"offset"_qs, u"date_from"_qs }));
    }

    void copyWithClearsAndKeeps()
    {
        const TransactionFilters set
            = TransactionFilters::none().copyWith(u"deposit"_qs, u"bitcoin"_qs);
        // An empty optional clears a filter and Keep {} leaves it. The two have to stay distinct,
        // or clearing the coin could not be told from not mentioning it.
        const TransactionFilters cleared
            = set.copyWith(TransactionFilters::Keep {}, std::optional<QString>());
        QCOMPARE(cleared.type, std::optional<QString>(u"deposit"_qs));
        QCOMPARE(cleared.coin, std::nullopt);
        QVERIFY(!cleared.isEmpty());
        QVERIFY(cleared.copyWith(std::optional<QString>()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTransactionEntity)
#include "test_transaction_entity.moc"
