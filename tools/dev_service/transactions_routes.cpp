/*
 * Serves a made-up transaction history that can be filtered and read page by page. The rows are
 * built once, when the route is registered, with times counted back from that moment, and the
 * handler shares them unchanged between requests. A request passes the session check, then
 * matches() picks the rows that meet its filters, and one page is cut from the result at the
 * requested offset. Beside the JSON sent out, a row carries values used just for filtering.
 */
#include "dev_service.h"

#include <QDateTime>

#include <memory>
#include <vector>

namespace bj = boost::json;

namespace {

// One sample row with what the filters look at.
struct SampleRow {
    bj::object row;
    // Not part of the JSON sent out; the bucket filter is the one reader.
    QString bucket;
    QString network; // "ETH", "BNB" or empty
    // The time the date filters compare. It is empty for a row without a finish time, whose JSON
    // may still hold true or false under "completed".
    std::optional<qint64> completed;
};

// A hex text of `length` digits from a seed, so that hashes look real and stay stable.
QString hexOf(quint64 seed, int length)
{
    QString text;
    quint64 state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < length) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes four higher bits of the state, as the low bits of such a generator repeat after
        // short cycles. The value is 0 to 15, so each round adds exactly one digit and the text
        // ends at the wanted length.
        text += QString::number((state >> 33) & 0xF, 16);
    }
    return text;
}

std::vector<SampleRow> sampleRows(int count)
{
    std::vector<SampleRow> rows;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const char* const statuses[] = { "success", "success", "requested", "sending", "failed" };
    // A long history packs its rows closer, so that they stay within a few years.
    const qint64 step = count <= 120 ? 31 * 3600 : std::max<qint64>(60, 3 * 365 * 86400LL / count);
    // Row 0 is the newest. Up to 120 rows lie 31 hours apart, about 155 days in total; 1000 rows
    // get 94608000 / 1000 = 94608 seconds, some 26 hours. A count of 0 takes the first branch
    // above, so nothing is divided by it.
    for (int i = 0; i < count; ++i) {
        SampleRow sample;
        bj::object& row = sample.row;
        // The last term shifts a row by less than an hour, so that times look uneven: row 4 moves
        // by 3908 % 3600 = 308 seconds.
        const qint64 at = now - qint64(i) * step - (i * 977) % 3600;
        sample.completed = at;
        // The bucket and the time set so far are defaults; the cases below replace them where a
        // row differs.
        sample.bucket = QStringLiteral("on-chain");
        const int kind = i % 12;
        // Since 12 is a multiple of 3, the kind fixes this value: USD deposits (kind 6) have it
        // false and land on Ethereum, USD withdrawals (kind 8) have it true and land on BNB.
        const bool bnb = i % 3 != 0;
        switch (kind) {
        case 0:
        case 6: { // EVM deposit
            const bool usd = kind == 6;
            row["coin"] = usd ? "USD-Blockchain" : "MEXAL-Blockchain";
            row["type"] = "deposit";
            row["amount"] = usd ? 250.0 + i : 1200.0 + i * 3.5;
            row["txid"] = json::fromQString(u"0x" + hexOf(i, 64));
            row["evm_network_id"] = usd && !bnb ? 1 : 56;
            row["evm_network_name"] = usd && !bnb ? "Ethereum" : "BNB Smart Chain";
            sample.network = usd && !bnb ? u"ETH"_qs : u"BNB"_qs;
            row["asset"] = usd ? (i % 2 ? "USDT" : "USDC") : "MEXAL";
            row["address"] = json::fromQString(u"0x" + hexOf(i + 1000, 40));
            if (i < 13) { // the newest deposits still confirm
                row["completed"] = false;
                row["confirming"] = i % 2 ? bj::value(7) : bj::value("3/15");
                // Rows 0, 6 and 12 come here. Without a time they pass any date range, so a
                // pending deposit stays visible under a date filter.
                sample.completed.reset();
            } else {
                row["completed"] = at;
            }
            break;
        }
        case 1: { // bitcoin deposit
            row["coin"] = "bitcoin";
            row["type"] = "deposit";
            row["amount"] = 0.0012 * (i % 7 + 1);
            row["txid"] = json::fromQString(hexOf(i, 64));
            row["asset"] = "BTC";
            row["address"] = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
            row["completed"] = at;
            break;
        }
        case 2:
        case 8: { // withdrawal in every status
            // The status moves on once per dozen rows: rows 2 and 14 are "success", 26
            // "requested", 38 "sending" and 50 "failed", so a history needs 51 rows to show them
            // all.
            const char* status = statuses[(i / 12) % 5];
            const bool usd = kind == 8;
            row["coin"] = usd ? "USD-Blockchain" : "MEXAL-Blockchain";
            row["type"] = "withdraw";
            row["amount"] = usd ? -(100.0 + i) : -(400.0 + i * 2);
            row["fee"] = usd ? 1 : 2.5;
            row["withdrawal_status"] = status;
            row["evm_network_id"] = usd && !bnb ? 1 : 56;
            row["evm_network_name"] = usd && !bnb ? "Ethereum" : "BNB Smart Chain";
            sample.network = usd && !bnb ? u"ETH"_qs : u"BNB"_qs;
            if (usd)
                row["asset"] = "USDT";
            row["address"] = json::fromQString(u"0x" + hexOf(i + 2000, 40));
            // A withdrawal not yet sent, or failed, has no hash and carries an internal id
            // instead, such as wd_90026 for row 26.
            const bool hashed
                = QLatin1String(status) == u"success" || QLatin1String(status) == u"sending";
            row["txid"] = hashed ? json::fromQString(u"0x" + hexOf(i + 3000, 64))
                                 : json::fromQString(u"wd_" + QString::number(90000 + i));
            if (QLatin1String(status) == u"success")
                row["completed"] = at;
            else
                sample.completed.reset();
            break;
        }
        case 3: // balance-lock reward
            row["coin"] = "MEXAL-Blockchain";
            row["type"] = "deposit";
            row["amount"] = 12.5 + i % 5;
            row["txid"] = json::fromQString(u"mfp_" + QString::number(7000 + i));
            row["completed"] = at;
            sample.bucket = QStringLiteral("mfp-lock");
            break;
        case 4: { // airdrops of every kind
            static const char* const airdrops[]
                = { "airdrop-1-competition-", "airdrop-1-points-", "airdrop-3-poh-", "airdrop-2-" };
            // The prefix changes per dozen rows: row 4 is a competition airdrop, 16 has the id
            // airdrop-1-points-16, and row 52 starts over. Airdrops share their bucket with the
            // staking rewards below, so the id is what tells them apart.
            const char* prefix = airdrops[(i / 12) % 4];
            row["coin"] = "MEXAL-Blockchain";
            row["type"] = "deposit";
            row["amount"] = 50.0 + i;
            row["txid"] = json::fromQString(QLatin1String(prefix) + QString::number(i));
            row["completed"] = at;
            sample.bucket = QStringLiteral("poh-stake-reward");
            break;
        }
        case 5: // referral reward
            row["coin"] = i % 2 ? "MEXAL-Blockchain" : "bitcoin";
            row["type"] = "deposit";
            row["amount"] = i % 2 ? 8.75 : 0.00004;
            row["txid"] = json::fromQString(u"ref_" + QString::number(300 + i));
            row["completed"] = at;
            sample.bucket = QStringLiteral("referral-reward");
            break;
        case 7: // host earnings paid out
            row["coin"] = "usd-earnings";
            row["type"] = "withdraw";
            row["amount"] = -(1234 + i * 10);
            row["fee"] = 50;
            row["withdrawal_status"] = "success";
            row["txid"] = json::fromQString(u"payout_" + QString::number(i));
            row["completed"] = at;
            break;
        case 9: // USD credited by the service
            row["coin"] = "usd";
            row["type"] = "deposit";
            row["amount"] = 2500 + i;
            row["txid"] = json::fromQString(u"credit_" + QString::number(i));
            row["completed"] = true;
            // The row says it is completed but not when, so the date filters let it through.
            sample.completed.reset();
            break;
        case 10: // bitcoin withdrawal
            row["coin"] = "bitcoin";
            row["type"] = "withdraw";
            row["amount"] = -0.002;
            row["fee"] = 0.00002;
            row["withdrawal_status"] = "success";
            row["txid"] = json::fromQString(hexOf(i + 5000, 64));
            row["address"] = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
            row["completed"] = at;
            break;
        // Reached by kind 11 alone, as i % 12 is 0 to 11 and the other values have a case. Row 11
        // has the zero amount, row 23 and later ones 3.25.
        default: // a PoH staking reward with zero amount
            row["coin"] = "MEXAL-Blockchain";
            row["type"] = "deposit";
            row["amount"] = i == 11 ? 0.0 : 3.25;
            row["txid"] = json::fromQString(u"poh_reward_" + QString::number(i));
            row["completed"] = at;
            sample.bucket = QStringLiteral("poh-stake-reward");
            break;
        }
        // Row 57 is a USD credit (57 % 12 = 9), and it exists when at least 58 rows are asked for.
        if (i == 57)
            row["amount"] = "17.5"; // the client rejects this row
        rows.push_back(std::move(sample));
    }
    return rows;
}

bj::object explorers()
{
    // Keyed by the row's coin, then by network id as text. The {id} goes out unreplaced, as the
    // place for a transaction id.
    return bj::object {
        { "bitcoin", bj::object { { "btc", "https://mempool.space/tx/{id}" } } },
        { "MEXAL-Blockchain", bj::object { { "56", "https://bscscan.com/tx/{id}" } } },
        { "USD-Blockchain",
            bj::object { { "1", "https://etherscan.io/tx/{id}" },
                { "56", "https://bscscan.com/tx/{id}" } } },
    };
}

bool matches(const SampleRow& sample, const DevRequest& request)
{
    const auto text = [&](const char* key) { return request.field(key); };
    const auto rowText = [&](const char* key) {
        const json::Value* value = sample.row.if_contains(key);
        // A missing or non-text value reads as empty, so a row without an asset, such as a MEXAL
        // withdrawal, drops out when a particular asset is asked for.
        return value && value->is_string() ? json::toQString(value->get_string()) : QString();
    };
    if (auto type = text("type"); type && *type != rowText("type"))
        return false;
    if (auto coin = text("coin"); coin && *coin != rowText("coin"))
        return false;
    if (auto network = text("network"); network && *network != sample.network)
        return false;
    if (auto asset = text("asset"); asset && *asset != rowText("asset"))
        return false;
    if (auto bucket = text("bucket"); bucket && *bucket != sample.bucket)
        return false;
    const json::Object* body = request.jsonObject();
    const auto from = body ? json::getInt(*body, "date_from") : std::nullopt;
    const auto to = body ? json::getInt(*body, "date_to") : std::nullopt;
    // Both bounds are inclusive, and a row without a time passes them.
    if (sample.completed && from && *sample.completed < *from)
        return false;
    if (sample.completed && to && *sample.completed > *to)
        return false;
    return true;
}

DevReply transactions(const std::vector<SampleRow>& rows, const DevRequest& request, int pageSize)
{
    const json::Object* body = request.jsonObject();
    // A missing offset counts as 0 and a negative one is raised to 0, since it becomes an index
    // below.
    const qint64 offset = std::max<qint64>(0, body ? json::getInt(*body, "offset").value_or(0) : 0);
    std::vector<const SampleRow*> matching;
    for (const SampleRow& sample : rows) {
        if (matches(sample, request))
            matching.push_back(&sample);
    }
    bj::array page;
    // With 45 matches and pages of 20, offset 40 yields 5 rows and has_more is false, as 60 is not
    // below 45. An offset past the end yields an empty page. The total counts the filtered rows,
    // not the whole history.
    for (qint64 i = offset; i < qint64(matching.size()) && i < offset + pageSize; ++i)
        page.push_back(matching[size_t(i)]->row);
    const qint64 total = qint64(matching.size());
    return DevReply::json(
        bj::object { { "status", "ok" }, { "txs", std::move(page) }, { "total", total },
            { "has_more", offset + pageSize < total }, { "currency_explorer", explorers() } });
}

} // namespace

void addTransactionsRoutes(DevService& service, TransactionsRoutesOptions options)
{
    // Built once, so that offsets point at the same rows from one page request to the next.
    auto rows = std::make_shared<std::vector<SampleRow>>(sampleRows(options.rows));
    // A page size of 0 would return empty pages that still claim there is more, and a client
    // reading on would never finish.
    const int pageSize = std::max(1, options.pageSize);
    const DevService* s = &service;
    service.route("POST", QStringLiteral("/webapi/transactions"),
        [s, rows, pageSize](const DevRequest& request) {
            if (auto refused = s->requireSession(request))
                return *refused;
            return transactions(*rows, request, pageSize);
        });
}
