/*
 * Turns the service's transaction history into display rows and builds the filter body for
 * requesting it. TransactionsReplyReader does the work in two steps: start() checks the reply's
 * frame, reads the explorer links and sorts pointers to the raw rows, then read() converts them in
 * batches through TransactionEntity::fromJson(). A ParseError in the frame fails the whole reply,
 * whereas one from a row just skips that row. The reader holds pointers into the JSON, so the
 * reply must stay alive and unchanged until reading is done. TransactionsPage runs the same reader
 * to its end in one go.
 */
#include "domain/entities/transaction_entity.h"

#include "core/utils/money_amount.h"
#include "platform/service_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Thrown while a row is converted, and caught in TransactionsReplyReader::read(), which counts the
// row as skipped. Being noreturn, it lets the callers below use their value right after the check.
[[noreturn]] void reject() { throw json::ParseError("Invalid transaction row"); }

// The three row readers share one rule: an absent field gives nullopt, a field of the wrong kind
// rejects the whole row.
std::optional<QString> rowText(const json::Object& row, const char* key)
{
    const json::Value* value = json::present(row, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        reject();
    return json::toQString(value->get_string());
}

std::optional<double> rowNumber(const json::Object& row, const char* key)
{
    const json::Value* value = json::present(row, key);
    if (!value)
        return std::nullopt;
    const std::optional<double> number = json::number(*value);
    if (!number)
        reject();
    return number;
}

std::optional<qint64> rowInteger(const json::Object& row, const char* key)
{
    const json::Value* value = json::present(row, key);
    if (!value)
        return std::nullopt;
    const std::optional<qint64> number = json::truncatedNumber(*value);
    if (!number)
        reject();
    return number;
}

// The completion time as a row reads it; what the list is sorted by.
std::optional<qint64> completionOf(const json::Object& row)
{
    // Does not reject anything, because start() calls this for all rows outside the catch in
    // read(): a throw here would lose the whole reply and not one row.
    const json::Value* completed = row.if_contains("completed");
    if (!completed || !json::number(*completed))
        return std::nullopt;
    return json::truncatedNumber(*completed);
}

// Rows without a completion time first, then the latest first.
bool listedBefore(const std::optional<qint64>& left, const std::optional<qint64>& right)
{
    // With both times missing this is false, so such rows count as equal, as a sort comparison
    // requires. (none, 5) gives true and (5, none) gives false.
    if (!left || !right)
        return !left && right;
    return *left > *right;
}

// A Change has two meanings to tell apart: holding an optional, it replaces the field, and an
// empty optional clears it; holding the other alternative, it leaves the field as it is.
template <typename T>
void applyChange(std::optional<T>& field, const TransactionFilters::Change<T>& change)
{
    if (const auto* value = std::get_if<std::optional<T>>(&change))
        field = *value;
}

// The day is the user's own calendar day: the same date gives different seconds in different time
// zones.
qint64 localSeconds(const QDate& day, const QTime& time)
{
    return QDateTime(day, time, Qt::LocalTime).toSecsSinceEpoch();
}

bool isHex64(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

} // namespace

const TransactionFilters& TransactionFilters::none()
{
    static const TransactionFilters filters;
    return filters;
}

bool TransactionFilters::isEmpty() const { return *this == none(); }

// Filters that are not set are left out of the body and not sent as null. A filter set to an empty
// text is still sent.
json::Object TransactionFilters::toRequestBody(qint64 offset) const
{
    json::Object body;
    body["offset"] = offset;
    const std::pair<const char*, const std::optional<QString>*> texts[] = { { "type", &type },
        { "coin", &coin }, { "network", &network }, { "asset", &asset }, { "bucket", &bucket } };
    for (const auto& [key, field] : texts) {
        if (*field)
            body[key] = json::fromQString(**field);
    }
    if (dateFrom)
        body["date_from"] = localSeconds(*dateFrom, QTime(0, 0, 0));
    // The last second of the day, so that the end date is included: the same date in both fields
    // covers that whole day.
    if (dateTo)
        body["date_to"] = localSeconds(*dateTo, QTime(23, 59, 59));
    return body;
}

// Works on a copy, so the filters it is called on stay unchanged.
TransactionFilters TransactionFilters::copyWith(Change<QString> type, Change<QString> coin,
    Change<QString> network, Change<QString> asset, Change<QString> bucket, Change<QDate> dateFrom,
    Change<QDate> dateTo) const
{
    TransactionFilters copy = *this;
    applyChange(copy.type, type);
    applyChange(copy.coin, coin);
    applyChange(copy.network, network);
    applyChange(copy.asset, asset);
    applyChange(copy.bucket, bucket);
    applyChange(copy.dateFrom, dateFrom);
    applyChange(copy.dateTo, dateTo);
    return copy;
}

bool TransactionEntity::isUsd() const { return coin == u"usd" || coin == u"usd-earnings"; }

// The sign is dropped. Amounts in "usd" and "usd-earnings" come in hundredths, so -1250 shows as
// 12.5; "USD-Blockchain" is also displayed as USD but is not divided.
double TransactionEntity::displayAmount() const
{
    const double magnitude = std::fabs(amount);
    return isUsd() ? magnitude / 100 : magnitude;
}

QString TransactionEntity::displayCurrency() const
{
    if (coin == u"bitcoin")
        return QStringLiteral("BTC");
    if (coin == u"MEXAL-Blockchain")
        return QStringLiteral("MEXAL");
    if (coin == u"USD-Blockchain" || isUsd())
        return QStringLiteral("USD");
    return {};
}

// Gives nothing when the asset would merely repeat the currency shown beside the amount.
std::optional<QString> TransactionEntity::displayAsset() const
{
    if (!asset || asset->isEmpty())
        return std::nullopt;
    if ((coin == u"bitcoin" && *asset == u"BTC")
        || (coin == u"MEXAL-Blockchain" && *asset == u"MEXAL"))
        return std::nullopt;
    return asset;
}

QString TransactionEntity::statusLabel() const
{
    // For a withdrawal with a status, that status alone decides, and one not listed here shows as
    // "Pending". Without a status the label follows isCompleted, which fromJson() leaves false in
    // that case.
    if (type == u"withdraw" && withdrawalStatus) {
        if (*withdrawalStatus == u"requested")
            return QStringLiteral("Requested");
        if (*withdrawalStatus == u"sending")
            return QStringLiteral("Sending");
        if (*withdrawalStatus == u"success")
            return QStringLiteral("Success");
        if (*withdrawalStatus == u"failed")
            return QStringLiteral("Failed");
        return QStringLiteral("Pending");
    }
    return isCompleted ? QStringLiteral("Success") : QStringLiteral("Pending");
}

bool TransactionEntity::isRealHash() const
{
    return !txid.isEmpty() && (txid.startsWith(u"0x") || isHex64(txid));
}

// Needs a numeric amount and non-empty texts for coin and type; without them there is no row to
// show. The other fields may be absent. The category and the link are derived last, since they use
// the txid, type and coin stored before.
TransactionEntity TransactionEntity::fromJson(
    const json::Object& row, qint64 index, const ExplorerTemplates& templates)
{
    const json::Value* amount = row.if_contains("amount");
    const json::Value* coin = row.if_contains("coin");
    const json::Value* type = row.if_contains("type");
    if (!amount || !json::number(*amount) || !coin || !coin->is_string()
        || coin->get_string().empty() || !type || !type->is_string() || type->get_string().empty())
        reject();
    // Signed, but still money: an infinite or absurdly large amount is no row to show.
    if (!money::isFigure(*json::number(*amount)))
        reject();
    TransactionEntity entity;
    entity.coin = json::toQString(coin->get_string());
    entity.type = json::toQString(type->get_string());
    // A txid cut for its length names another transaction: none then, and no explorer link.
    const json::Value* txid = row.if_contains("txid");
    entity.txid = txid ? json::exactText(*txid).value_or(QString()) : QString();
    entity.amount = *json::number(*amount);
    const std::optional<qint64> networkId = rowInteger(row, "evm_network_id");
    entity.withdrawalStatus = rowText(row, "withdrawal_status");
    const json::Value* completed = row.if_contains("completed");
    // The field has two forms: a number is the completion time and implies completion, a boolean
    // says just whether it is complete and leaves the time unset.
    if (completed && json::number(*completed)) {
        entity.completedAt = completionOf(row);
        entity.isCompleted = true;
    } else {
        entity.isCompleted = completed && completed->is_bool() && completed->get_bool();
    }
    // Overrides what was read above: a withdrawal that carries a completion time but has the
    // status "sending" is not complete.
    if (entity.type == u"withdraw")
        entity.isCompleted = entity.withdrawalStatus == u"success";
    // The index is the row's place in the reply before sorting. It keeps ids distinct within one
    // reply even when rows share a txid or have none: an empty txid at index 3 gives "-3".
    entity.id = entity.txid + u'-' + QString::number(index);
    entity.fee = rowNumber(row, "fee");
    if (entity.fee && !money::isAmount(*entity.fee))
        reject();
    entity.evmNetworkName = rowText(row, "evm_network_name");
    entity.asset = rowText(row, "asset");
    entity.address = rowText(row, "address");
    // An address cut for its length is another address.
    if (entity.address && json::isCut(row.at("address").get_string()))
        entity.address.reset();
    if (const json::Value* confirming = json::present(row, "confirming"))
        entity.confirming = json::textForm(*confirming);
    entity.category = _categoryFor(entity.txid, entity.type, entity.coin);
    entity.explorerUrl = _explorerUrlFor(entity.txid, entity.coin, networkId, templates);
    return entity;
}

// The order of the tests decides, and the txid outranks the type. "airdrop-2-points" is a provider
// reimbursement because its second part is 2, while "airdrop-7-points" goes on to airdropPoints.
// The type is consulted just for a txid that carries none of the reward marks.
TransactionCategory TransactionEntity::_categoryFor(
    const QString& txid, const QString& type, const QString& coin)
{
    if (txid.startsWith(u"airdrop")) {
        const QStringList parts = txid.split(u'-');
        // A second part that is no integer counts as 0 and so goes on to the text tests.
        if (parts.size() >= 2 && json::parseDecimalInteger(QStringView(parts[1])).value_or(0) == 2)
            return TransactionCategory::providerReimbursement;
        if (txid.contains(u"competition"))
            return TransactionCategory::airdropCompetition;
        if (txid.contains(u"points"))
            return TransactionCategory::airdropPoints;
        return TransactionCategory::airdropPoh;
    }
    if (txid.startsWith(u"mfp_"))
        return TransactionCategory::mfpReward;
    if (txid.contains(u"ref_"))
        return TransactionCategory::referralReward;
    if (type != u"withdraw")
        return TransactionCategory::deposit;
    if (coin == u"usd-earnings")
        return TransactionCategory::payout;
    return TransactionCategory::withdrawal;
}

// The checks on the txid come first, so that internal references, which no explorer knows, get no
// link: the two Blockchain coins need a "0x" prefix and bitcoin needs 64 hex digits. Any other
// coin just needs a template.
std::optional<QString> TransactionEntity::_explorerUrlFor(const QString& txid, const QString& coin,
    std::optional<qint64> networkId, const ExplorerTemplates& templates)
{
    if (txid.isEmpty() || coin == u"usd-earnings" || coin == u"usd")
        return std::nullopt;
    if (txid.startsWith(u"poh_reward") || txid.startsWith(u"mfp_"))
        return std::nullopt;
    if ((coin == u"MEXAL-Blockchain" || coin == u"USD-Blockchain") && !txid.startsWith(u"0x"))
        return std::nullopt;
    if (coin == u"bitcoin" && !isHex64(txid))
        return std::nullopt;
    const auto entry = templates.constFind(coin);
    if (entry == templates.cend() || entry->isEmpty())
        return std::nullopt;
    // The first link listed for the coin is the default. A network id of 56 picks the link keyed
    // "56"; if there is none, the default stays.
    QString chosen = entry->first().second;
    if (networkId) {
        const QString key = QString::number(*networkId);
        for (const auto& [network, link] : *entry) {
            if (network == key) {
                chosen = link;
                break;
            }
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;
    // The txid is percent-encoded so that "/", "?" or "#" cannot move the link elsewhere.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(txid));
    return chosen.replace(QStringLiteral("{id}"), encoded);
}

// A coin's links stay in the order of the reply, because _explorerUrlFor() falls back to the
// first. A coin whose links were all dropped keeps an empty list, which that method checks for.
ExplorerTemplates TransactionsPage::_parseExplorers(const json::Value* explorers)
{
    ExplorerTemplates templates;
    if (!explorers || !explorers->is_object())
        return templates;
    for (const auto& member : explorers->get_object()) {
        if (!member.value().is_object())
            continue;
        QList<std::pair<QString, QString>> links;
        for (const auto& network : member.value().get_object()) {
            // A link cut for its length leads elsewhere.
            if (const std::optional<QString> link = json::exactText(network.value()))
                links.append({ json::toQString(network.key()), *link });
        }
        templates.insert(json::toQString(member.key()), std::move(links));
    }
    return templates;
}

// The reader borrows the reply, which is fine here because all rows are converted before this
// returns.
TransactionsPage TransactionsPage::fromReply(const json::Object& reply)
{
    TransactionsReplyReader reader(reply);
    return fromReader(reader);
}

TransactionsPage TransactionsPage::fromReader(TransactionsReplyReader& reader)
{
    TransactionsPage page;
    // Must run before skipped() is taken below: rows rejected during conversion are added to that
    // count while reading.
    page.items = reader.read(reader.rawCount());
    page.total = reader.total();
    page.hasMore = reader.hasMore();
    page.rawCount = reader.rawCount();
    page.skipped = reader.skipped();
    return page;
}

// Borrows the reply: the rows are kept as pointers into it, so it must outlive this reader.
TransactionsReplyReader::TransactionsReplyReader(const json::Object& reply) { start(reply); }

// Takes the reply over. It is held on the heap so that its address, and with it the row pointers,
// stays valid when the reader itself is moved.
TransactionsReplyReader::TransactionsReplyReader(json::Value reply)
    : _owned(std::make_unique<json::Value>(std::move(reply)))
{
    if (!_owned->is_object())
        throw json::ParseError("the reply is not an object");
    start(_owned->get_object());
}

TransactionsReplyReader::TransactionsReplyReader(
    TransactionsReplyReader&& other) noexcept = default;
TransactionsReplyReader& TransactionsReplyReader::operator=(
    TransactionsReplyReader&& other) noexcept = default;
TransactionsReplyReader::~TransactionsReplyReader() = default;

// Runs once per reader, from the constructor, and converts no row yet. Just the completion times
// are read here, as the sort needs them.
void TransactionsReplyReader::start(const json::Object& reply)
{
    _templates = TransactionsPage::_parseExplorers(reply.if_contains("currency_explorer"));
    if (const json::Value* txs = json::present(reply, "txs")) {
        if (!txs->is_array())
            throw json::ParseError("\"txs\" is not a list");
        const json::Array& rows = txs->get_array();
        _order.reserve(rows.size());
        std::vector<std::optional<qint64>> completions;
        completions.reserve(rows.size());
        for (const json::Value& row : rows) {
            if (!row.is_object()) {
                ++_skipped;
                continue;
            }
            // The index counts object rows, not positions in the raw list, and must stay in step
            // with completions, which the sort looks up by it. For an object, a 7 and another
            // object the indexes are 0 and 1, with one row skipped.
            _order.push_back({ &row.get_object(), qint64(_order.size()) });
            completions.push_back(completionOf(row.get_object()));
        }
        // Rejected rows drop out of a stable order without moving the others.
        std::stable_sort(_order.begin(), _order.end(), [&completions](const Row& a, const Row& b) {
            return listedBefore(
                completions[std::size_t(a.index)], completions[std::size_t(b.index)]);
        });
    }
    if (const json::Value* total = json::present(reply, "total")) {
        // A wrong kind fails the reply, but a number that cannot become an integer leaves the
        // total unset.
        if (!json::number(*total))
            throw json::ParseError("\"total\" is not a number");
        _total = json::truncatedNumber(*total);
    }
    if (const json::Value* hasMore = json::present(reply, "has_more")) {
        if (!hasMore->is_bool())
            throw json::ParseError("\"has_more\" is not a boolean");
        _hasMore = hasMore->get_bool();
    }
}

// Continues where the previous call stopped, and count means rows returned, not rows looked at.
// With good, bad, good, good and a count of 2 it returns the first and third, and the next call
// starts at the fourth.
QList<TransactionEntity> TransactionsReplyReader::read(qsizetype count)
{
    QList<TransactionEntity> rows;
    // Capped by what is left, so a large count does not reserve memory for rows that do not exist.
    rows.reserve(std::min<qsizetype>(count, qsizetype(_order.size() - _next)));
    while (rows.size() < count && _next < _order.size()) {
        // The position advances before the conversion, so a row that throws is not tried again.
        const Row& row = _order[_next++];
        try {
            rows.append(TransactionEntity::fromJson(*row.object, row.index, _templates));
        } catch (const std::exception&) {
            // A row the history cannot show is skipped; it still moves the offset on.
            ++_skipped;
        }
    }
    return rows;
}
