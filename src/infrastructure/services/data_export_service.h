#pragma once

#include "domain/entities/order.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "platform/app_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

// The export could not be written.
class DataExportException : public AppException {
public:
    using AppException::AppException;
};

// Writes the user's data to CSV files in a private per-user folder (created 0700, files 0600):
// the order history is not left readable by others in a shared temporary directory.
class DataExportService {
public:
    // Writes "tavrino_orders_<unix ms>.csv" and answers its full path; throws
    // DataExportException when the folder or the file cannot be written.
    static QCoro::Task<QString> exportOrders(QList<Order> orders, UsdPriceMap usdPrices);

    // The header line and one line per order, each ending in "\n".
    static QByteArray ordersCsv(const QList<Order>& orders, const UsdPriceMap& usdPrices);
    // A text cell: in double quotes with inner quotes doubled, and a leading "'" when a
    // spreadsheet would read the text as a formula.
    static QString textCell(const QString& text);
    // AppLocalDataLocation/exports, created owner-only when missing.
    static QString exportDirectory();
    // Writes `data` to a new file `name` in the export folder; never replaces a file.
    static QString writeExport(const QString& name, const QByteArray& data);
};
