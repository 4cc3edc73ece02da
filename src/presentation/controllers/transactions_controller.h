#pragma once

#include "domain/entities/transaction_entity.h"
#include "platform/paged_list.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QSet>

#include <memory>
#include <optional>

class HttpTransactionsRepository;

// The history page without its widgets: fresh loads, next pages, filters and expanded rows.
// Fresh loads are counted; an answer of an older load (fresh or next page) is dropped.
class TransactionsController : public QObject {
    Q_OBJECT

public:
    static inline const QString loadFailedText
        = QStringLiteral("Failed to load transactions. Please try again.");

    explicit TransactionsController(
        std::shared_ptr<HttpTransactionsRepository> repository, QObject* parent = nullptr);
    ~TransactionsController() override;

    QCoro::Task<void> _loadFresh();
    QCoro::Task<void> _loadMore();
    QCoro::Task<void> _applyFilters(TransactionFilters filters);
    // Rows are keyed by their position in the list: ids repeat across pages.
    void toggleExpanded(int position);

    const TransactionFilters& filters() const { return _filters; }
    // Held page by page: a next page never moves the rows already shown.
    const PagedList<TransactionEntity>& rows() const { return _rows; }
    qint64 nextOffset() const { return _nextOffset; }
    std::optional<qint64> total() const { return _total; }
    // Rows of the loaded pages left out because they could not be read; the page says so.
    int skipped() const { return _skipped; }
    bool moreAvailable() const { return _moreAvailable; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    // The rows of the last reply are still going into the list, a slice per turn of the event
    // loop; a next page waits for them.
    bool inserting() const { return _inserting; }
    const std::optional<QString>& error() const { return _error; }
    bool isExpanded(int position) const { return _expanded.contains(position); }
    int expandedCount() const { return int(_expanded.size()); }
    const QSet<int>& expandedRows() const { return _expanded; }
    // Counts fresh loads: a new number means a new list.
    quint64 loadNumber() const { return _loadCounter; }

    // The tile's texts.
    // 8, 5 and 2 decimals for bitcoin, MEXAL and USD; otherwise 8, trailing zeros dropped.
    static QString _formatAmount(const QString& coin, double value);
    // "Not yet", or local time as "dd.MM.yyyy | HH:mm:ss".
    static QString _formatDate(std::optional<qint64> completedAt);
    // Sign ("+" above 0, else "-"), amount and currency.
    static QString amountText(const TransactionEntity& row);
    static QRgb _accentColor(const TransactionEntity& row);
    static QString categoryTitle(TransactionCategory category);
    static QString categoryIcon(TransactionCategory category);
    // The expanded row's lines in order: label, value and whether it can be copied.
    struct DetailLine {
        QString label;
        QString value;
        bool copyable = false;
    };
    static QList<DetailLine> detailLines(const TransactionEntity& row);
    // The explorer link when the row offers one.
    static std::optional<QString> explorerLink(const TransactionEntity& row);

Q_SIGNALS:
    void changed();
    // Rows were added below the list (a next page, or the next slice of a long reply).
    void rowsAppended(int first, int count);

public:
    // Rows of a reply that go into the list at once; the rest follow a slice per turn, so a long
    // reply shows its first screenful without waiting for the whole list.
    static constexpr int firstSlice = 100;
    static constexpr int nextSlice = 1000;

private:
    // Puts the reply's rows below the list, the first slice now and the rest on later turns,
    // while the load `load` is the current one.
    QCoro::Task<void> _insert(TransactionsReplyReader reader, quint64 load, int skippedBefore);

    std::shared_ptr<HttpTransactionsRepository> _repository;
    TransactionFilters _filters;
    PagedList<TransactionEntity> _rows;
    qint64 _nextOffset = 0;
    std::optional<qint64> _total;
    int _skipped = 0;
    bool _moreAvailable = true;
    bool _loading = false;
    bool _loadingMore = false;
    bool _inserting = false;
    std::optional<QString> _error;
    QSet<int> _expanded;
    quint64 _loadCounter = 0;
};
