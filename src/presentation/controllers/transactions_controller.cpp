/*
 * Pages through a transaction history and words its rows for display. _loadFresh empties the list
 * and fetches from offset 0, _loadMore continues at _nextOffset, and both hand the reply to
 * _insert, which appends it in slices so the page can draw in between. _loadCounter ties them
 * together: a fresh load raises it, and older work that wakes up to a different number stops
 * without writing. The static functions at the end depend only on their arguments.
 */
#include "presentation/controllers/transactions_controller.h"

#include "infrastructure/repositories/transactions_repository_impl.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QPointer>

#include <cmath>

TransactionsController::TransactionsController(
    std::shared_ptr<HttpTransactionsRepository> repository, QObject* parent)
    : QObject(parent)
    , _repository(std::move(repository))
{
}

TransactionsController::~TransactionsController() = default;

QCoro::Task<void> TransactionsController::_loadFresh()
{
    const QPointer<TransactionsController> self(this);
    const quint64 load = ++_loadCounter;
    _loading = true;
    // Cleared here because an overtaken _loadMore or _insert returns without resetting its own
    // flag; left set, it would block _loadMore.
    _loadingMore = false;
    _inserting = false;
    _error.reset();
    _nextOffset = 0;
    _rows.clear();
    _moreAvailable = true;
    _total.reset();
    _skipped = 0;
    _expanded.clear();
    Q_EMIT changed();
    std::shared_ptr<HttpTransactionsRepository> repository = _repository;
    std::optional<TransactionsReplyReader> reader;
    try {
        reader = co_await repository->fetchTransactionRows(_filters, 0);
    } catch (...) {
    }
    // The controller is tested first, since reading _loadCounter needs it to be alive. A failed
    // request has left reader empty, which is handled below as the error.
    if (!self || load != _loadCounter)
        co_return;
    _loading = false;
    if (!reader) {
        _error = loadFailedText;
        Q_EMIT changed();
        co_return;
    }
    // These are read before the reader is moved into _insert. The offset comes from the reply's
    // raw count, as _rows is still empty at this point.
    _total = reader->total();
    _moreAvailable = reader->hasMore();
    _nextOffset = reader->rawCount();
    co_await _insert(std::move(*reader), load, 0);
}

QCoro::Task<void> TransactionsController::_loadMore()
{
    // One page at a time: a second request before _nextOffset has moved would fetch the same rows
    // again, and appending during an insert would mix two pages.
    if (_loadingMore || !_moreAvailable || _loading || _inserting)
        co_return;
    const QPointer<TransactionsController> self(this);
    const quint64 load = _loadCounter;
    _loadingMore = true;
    Q_EMIT changed();
    std::shared_ptr<HttpTransactionsRepository> repository = _repository;
    std::optional<TransactionsReplyReader> reader;
    try {
        reader = co_await repository->fetchTransactionRows(_filters, _nextOffset);
    } catch (...) {
        // A failed next page is silent: the button comes back.
    }
    if (!self || load != _loadCounter)
        co_return;
    _loadingMore = false;
    if (!reader) {
        Q_EMIT changed();
        co_return;
    }
    // An empty page ends the paging even if the reply claims more, because the offset would not
    // move and the same request would repeat.
    _moreAvailable = reader->hasMore() && reader->rawCount() > 0;
    _nextOffset += reader->rawCount();
    co_await _insert(std::move(*reader), load, _skipped);
}

QCoro::Task<void> TransactionsController::_insert(
    TransactionsReplyReader reader, quint64 load, int skippedBefore)
{
    const QPointer<TransactionsController> self(this);
    int slice = firstSlice;
    while (true) {
        const int first = int(_rows.size());
        _rows.append(reader.read(slice));
        // Assigned, not added up, because the reader's count is treated as a running total: with 2
        // skipped before and the reader at 1, then 3, the result is 3, then 5.
        _skipped = skippedBefore + reader.skipped();
        _inserting = !reader.atEnd();
        if (_rows.size() > first)
            Q_EMIT rowsAppended(first, int(_rows.size()) - first);
        Q_EMIT changed();
        // Slots connected to the two signals may have deleted the controller or started a fresh
        // load, so both are tested before going on.
        if (!self || load != _loadCounter || !_inserting)
            co_return;
        // The rest on a later turn, after the frame with the rows so far.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || load != _loadCounter)
            co_return;
        slice = nextSlice;
    }
}

QCoro::Task<void> TransactionsController::_applyFilters(TransactionFilters filters)
{
    // Stored first because _loadFresh reads _filters for its request. Raising the counter there
    // also drops any load still running with the old filters.
    _filters = std::move(filters);
    return _loadFresh();
}

void TransactionsController::toggleExpanded(int position)
{
    // Positions are row indexes. Appending pages keeps them valid, while _loadFresh clears the set
    // because its rows are new.
    if (!_expanded.remove(position))
        _expanded.insert(position);
    Q_EMIT changed();
}

QString TransactionsController::_formatAmount(const QString& coin, double value)
{
    if (coin == u"bitcoin")
        return Format::fixed(value, 8);
    if (coin == u"MEXAL-Blockchain")
        return Format::fixed(value, 5);
    if (coin == u"USD-Blockchain")
        return Format::fixed(value, 2);
    QString text = Format::fixed(value, 8);
    // Trims padding only after a decimal point: "1.50000000" becomes "1.5" and "2.00000000"
    // becomes "2", while a text like "100" keeps its zeros.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString TransactionsController::_formatDate(std::optional<qint64> completedAt)
{
    if (!completedAt)
        return QStringLiteral("Not yet");
    return Format::dateTime(
        QDateTime::fromSecsSinceEpoch(*completedAt).toLocalTime(), u"dd.MM.yyyy | HH:mm:ss");
}

QString TransactionsController::amountText(const TransactionEntity& row)
{
    // The sign follows the raw amount, so zero gets the minus.
    QString text
        = (row.amount > 0 ? u"+ "_qs : u"- "_qs) + _formatAmount(row.coin, row.displayAmount());
    const QString currency = row.displayCurrency();
    if (!currency.isEmpty())
        text += u' ' + currency;
    return text;
}

QRgb TransactionsController::_accentColor(const TransactionEntity& row)
{
    // Failure outranks direction: a failed row is red whatever its amount. Otherwise incoming is
    // green and the rest amber; the leading FF makes each colour opaque.
    if (row.statusLabel() == u"Failed")
        return 0xFFFF4444;
    return row.amount > 0 ? 0xFF46CA93 : 0xFFFFB020;
}

QString TransactionsController::categoryTitle(TransactionCategory category)
{
    // There is no default, so compilers that check enum switches can point out a category added
    // without a title. Deposit shares the final return with any value outside the enum.
    switch (category) {
    case TransactionCategory::airdropCompetition:
        return QStringLiteral("Airdrop Reward: Competition");
    case TransactionCategory::airdropPoints:
        return QStringLiteral("Airdrop Reward: Points");
    case TransactionCategory::airdropPoh:
        return QStringLiteral("Airdrop Reward: PoH");
    case TransactionCategory::providerReimbursement:
        return QStringLiteral("GPU provider failure reimbursement");
    case TransactionCategory::referralReward:
        return QStringLiteral("Referral reward");
    case TransactionCategory::mfpReward:
        return QStringLiteral("MFP lock reward");
    case TransactionCategory::payout:
        return QStringLiteral("Payout");
    case TransactionCategory::withdrawal:
        return QStringLiteral("Withdrawal");
    case TransactionCategory::deposit:
        break;
    }
    return QStringLiteral("Deposit");
}

QString TransactionsController::categoryIcon(TransactionCategory category)
{
    switch (category) {
    case TransactionCategory::airdropCompetition:
    case TransactionCategory::airdropPoints:
    case TransactionCategory::airdropPoh:
        return QStringLiteral("gift");
    case TransactionCategory::providerReimbursement:
        return QStringLiteral("rotate-ccw");
    case TransactionCategory::referralReward:
        return QStringLiteral("users");
    case TransactionCategory::mfpReward:
        return QStringLiteral("lock");
    case TransactionCategory::payout:
    case TransactionCategory::withdrawal:
        return QStringLiteral("arrow-up-right");
    case TransactionCategory::deposit:
        break;
    }
    return QStringLiteral("arrow-down-left");
}

QList<TransactionsController::DetailLine> TransactionsController::detailLines(
    const TransactionEntity& row)
{
    QList<DetailLine> lines;
    if (const std::optional<QString> asset = row.displayAsset())
        lines.append({ QStringLiteral("Asset"), display_text::shown(*asset) });
    if (row.evmNetworkName && !row.evmNetworkName->isEmpty())
        lines.append({ QStringLiteral("Network"), display_text::shown(*row.evmNetworkName) });
    if (row.type == u"deposit" && !row.isCompleted) {
        const bool known = row.confirming && !row.confirming->isEmpty();
        lines.append({ QStringLiteral("Confirmations"),
            known ? display_text::shown(*row.confirming) : u"Pending"_qs });
    }
    // Addresses and ids are shown as they are copied: nothing hidden can reorder them.
    if (row.address && !row.address->isEmpty())
        lines.append({ QStringLiteral("Address"), display_text::copyable(*row.address), true });
    const bool failed = row.withdrawalStatus == u"failed";
    if (!failed) {
        // Until a withdrawal has a real hash, a placeholder stands in for its id; explorerLink
        // holds back the link on the same condition. Other rows with an empty id get no line.
        if (row.type == u"withdraw" && !row.isRealHash())
            lines.append({ QStringLiteral("Transaction ID"), QStringLiteral("Generating...") });
        else if (!row.txid.isEmpty())
            lines.append(
                { QStringLiteral("Transaction ID"), display_text::copyable(row.txid), true });
    } else {
        lines.append({ QStringLiteral("Reason"), QStringLiteral("Not enough money") });
    }
    if (row.type == u"withdraw" && row.fee && *row.fee > 0) {
        // Cent-denominated rows show both lines in dollars, like the header.
        const double scale = row.isUsd() ? 100 : 1;
        const QString currency = row.displayCurrency();
        // Divides by scale before formatting: on a cent row with fee 150 and amount -1000, the fee
        // is 1.5 dollars and the final amount (1000 - 150) / 100 = 8.5. The absolute value is
        // needed because the amount may be negative.
        const auto withCurrency = [&](double value) {
            const QString amount = _formatAmount(row.coin, value / scale);
            return currency.isEmpty() ? amount : amount + u' ' + currency;
        };
        lines.append({ QStringLiteral("Fee"), withCurrency(*row.fee) });
        lines.append(
            { QStringLiteral("Final amount"), withCurrency(std::fabs(row.amount) - *row.fee) });
    }
    return lines;
}

std::optional<QString> TransactionsController::explorerLink(const TransactionEntity& row)
{
    if (!row.explorerUrl || row.withdrawalStatus == u"failed")
        return std::nullopt;
    if (row.type == u"withdraw" && !row.isRealHash())
        return std::nullopt;
    return row.explorerUrl;
}
