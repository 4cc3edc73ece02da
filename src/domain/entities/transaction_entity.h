#pragma once

#include "platform/json.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The history's filter set; a field that is none does not filter.
struct TransactionFilters {
    std::optional<QString> type;
    std::optional<QString> coin;
    std::optional<QString> network;
    std::optional<QString> asset;
    std::optional<QString> bucket;
    std::optional<QDate> dateFrom;
    std::optional<QDate> dateTo;

    // The filter set with every field none.
    static const TransactionFilters& none();

    bool isEmpty() const;
    // "offset" first, then the set fields in order; the dates as epoch seconds of the from day's
    // local midnight and of 23:59:59 local on the to day.
    json::Object toRequestBody(qint64 offset) const;

    // A field argument left out keeps its value; one given (none included) replaces it.
    struct Keep { };
    template <typename T> using Change = std::variant<Keep, std::optional<T>>;
    TransactionFilters copyWith(Change<QString> type = Keep {}, Change<QString> coin = Keep {},
        Change<QString> network = Keep {}, Change<QString> asset = Keep {},
        Change<QString> bucket = Keep {}, Change<QDate> dateFrom = Keep {},
        Change<QDate> dateTo = Keep {}) const;

    friend bool operator==(const TransactionFilters&, const TransactionFilters&) = default;
};

// What a row is; the order is the one of the history's icon and title tables.
enum class TransactionCategory {
    airdropCompetition,
    airdropPoints,
    airdropPoh,
    providerReimbursement,
    referralReward,
    mfpReward,
    payout,
    withdrawal,
    deposit,
};

// Explorer URL templates by coin key, then by network key; each coin's map keeps reply order.
using ExplorerTemplates = QMap<QString, QList<std::pair<QString, QString>>>;

// A row of the service's history that was accepted.
struct TransactionEntity {
    QString id; // txid, "-", index among the reply's object rows
    double amount = 0; // signed; cents for "usd" and "usd-earnings"
    QString coin;
    QString type;
    QString txid;
    std::optional<double> fee;
    std::optional<QString> evmNetworkName;
    std::optional<QString> asset;
    std::optional<QString> address;
    std::optional<qint64> completedAt;
    bool isCompleted = false;
    std::optional<QString> confirming;
    std::optional<QString> withdrawalStatus;
    TransactionCategory category = TransactionCategory::deposit;
    std::optional<QString> explorerUrl;

    bool isUsd() const;
    double displayAmount() const;
    QString displayCurrency() const;
    std::optional<QString> displayAsset() const;
    QString statusLabel() const;
    bool isRealHash() const;

    // Throws json::ParseError "Invalid transaction row" for a row the history does not show,
    // among them one whose amount is no money figure or whose fee is no amount.
    static TransactionEntity fromJson(
        const json::Object& row, qint64 index, const ExplorerTemplates& templates);

    static TransactionCategory _categoryFor(
        const QString& txid, const QString& type, const QString& coin);
    static std::optional<QString> _explorerUrlFor(const QString& txid, const QString& coin,
        std::optional<qint64> networkId, const ExplorerTemplates& templates);
};

// Moved as bytes when a long history grows.
Q_DECLARE_TYPEINFO(TransactionEntity, Q_RELOCATABLE_TYPE);

class TransactionsReplyReader;

// One reply of the history.
struct TransactionsPage {
    QList<TransactionEntity> items; // sorted: no completion time first, then latest first
    std::optional<qint64> total;
    bool hasMore = false;
    qint64 rawCount = 0; // object rows of the reply, rejected ones included
    int skipped = 0; // rows left out: not objects, or rejected

    // Reads an "ok" reply object; throws json::ParseError for a wrong "txs", "total" or
    // "has_more". Bad rows are skipped and counted.
    static TransactionsPage fromReply(const json::Object& reply);
    // Every row a reader still holds.
    static TransactionsPage fromReader(TransactionsReplyReader& reader);
    static ExplorerTemplates _parseExplorers(const json::Value* explorers);
};

// One reply of the history read a slice at a time. The rows' order (those without a completion
// time first, then the latest first, ties in reply order) is settled at once from their completion
// times alone; each slice then builds only its own rows, so a long reply can show its first rows
// before the rest is read.
class TransactionsReplyReader {
public:
    // Over a reply object the caller keeps alive while reading.
    explicit TransactionsReplyReader(const json::Object& reply);
    // Over a reply the reader keeps; throws json::ParseError when it is no object.
    explicit TransactionsReplyReader(json::Value reply);
    TransactionsReplyReader(TransactionsReplyReader&& other) noexcept;
    TransactionsReplyReader& operator=(TransactionsReplyReader&& other) noexcept;
    TransactionsReplyReader(const TransactionsReplyReader&) = delete;
    TransactionsReplyReader& operator=(const TransactionsReplyReader&) = delete;
    ~TransactionsReplyReader();

    std::optional<qint64> total() const { return _total; }
    bool hasMore() const { return _hasMore; }
    qint64 rawCount() const { return qint64(_order.size()); }
    // Rows left out so far: those that are not objects, and the rejected ones read until now.
    int skipped() const { return _skipped; }
    bool atEnd() const { return _next == _order.size(); }
    // The next rows in list order, up to `count` accepted ones (fewer only at the end); rejected
    // rows on the way are counted in skipped().
    QList<TransactionEntity> read(qsizetype count);

private:
    struct Row {
        const json::Object* object;
        qint64 index;
    };
    void start(const json::Object& reply);

    // Holds the reply when the reader owns it; rows point into it.
    std::unique_ptr<json::Value> _owned;
    ExplorerTemplates _templates;
    std::vector<Row> _order;
    std::size_t _next = 0;
    std::optional<qint64> _total;
    bool _hasMore = false;
    int _skipped = 0;
};
