#pragma once

#include "domain/entities/order.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/app_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <map>

// The export could not be written.
class DataExportException : public AppException {
public:
    using AppException::AppException;
};

// Whole days an order counts as running at `now`: from its creation to the earlier of `now` and its
// end, truncated, at least 1 and at most 9999.
int orderActiveDays(const Order& order, const QDateTime& now);
// The same with now in seconds since the epoch: reading a local time's seconds asks the C library
// for the zone each time, which a loop over thousands of orders cannot afford.
int orderActiveDays(const Order& order, qint64 nowSecs);

// Local calendar dates of moments, each day's bounds remembered: converting a moment to local time
// is slow, and an export or a daily series converts hundreds of thousands.
class LocalDays {
public:
    // The local date of `secs` since the epoch; an invalid date when it has none.
    QDate dateOf(qint64 secs);
    // The same as "yyyy-MM-dd".
    QString textOf(qint64 secs);

private:
    struct Day {
        qint64 end;
        QDate date;
        QString text;
    };
    const Day* find(qint64 secs);
    // By the day's first second.
    std::map<qint64, Day> _days;
    // A day whose bounds did not hold its moment, kept out of the map.
    Day _odd {};
};

// Writes the user's data to CSV files in a private per-user folder (created 0700, files 0600):
// the order history is not left readable by others in a shared temporary directory.
class DataExportService {
public:
    static inline const QString ordersPrefix = QStringLiteral("tavrino_orders_");
    static inline const QString spendingPrefix = QStringLiteral("tavrino_spending_");
    static constexpr qint64 staleAfterSeconds = 86400;

    // Writes "tavrino_orders_<unix ms>.csv" and answers its full path; throws
    // DataExportException when the folder or the file cannot be written.
    static QCoro::Task<QString> exportOrders(QList<Order> orders, UsdPriceMap usdPrices);
    // Writes "tavrino_spending_<unix ms>.csv": one row per order and active day up to now.
    static QCoro::Task<QString> exportSpending(QList<Order> orders, UsdPriceMap usdPrices);
    // Deletes this application's exports older than a day, from the export folder and from the
    // temporary directory where earlier versions wrote them. Never fails.
    static QCoro::Task<void> cleanupStaleExports();

    // The header line and one line per order, each ending in "\n"; a price or spend that is no
    // amount leaves its cells empty.
    static QByteArray ordersCsv(const QList<Order>& orders, const UsdPriceMap& usdPrices);
    // The header line and one line per order and day, days after `now` left out, and orders
    // whose spend is no amount too.
    static QByteArray spendingCsv(
        const QList<Order>& orders, const UsdPriceMap& usdPrices, const QDateTime& now);
    // `amount` in the order's coin `coinKey` as US dollars; 0 for a coin without a price.
    static double usdValue(double amount, const QString& coinKey, const UsdPriceMap& usdPrices);

    // A text cell: in double quotes with inner quotes doubled, and a leading "'" when a
    // spreadsheet would read the text as a formula.
    static QString textCell(const QString& text);
    // The same guard, but quoted only when the text holds a comma, a quote or a line break.
    static QString bareCell(const QString& text);
    // Removes stale exports from `directory`: direct regular files with either prefix modified
    // before `cutoff`; with `ownOnly`, only files of this user. Stops at the first failure and
    // answers false.
    static bool removeStaleExports(const QString& directory, const QDateTime& cutoff, bool ownOnly);
    // AppLocalDataLocation/exports, created owner-only when missing.
    static QString exportDirectory();
    // Writes `data` to a new file `name` in the export folder, whole or not at all: a file that
    // could not be written completely (a full disk, a file size limit) is removed and the call
    // throws. Never replaces a file.
    static QString writeExport(const QString& name, const QByteArray& data);
};
