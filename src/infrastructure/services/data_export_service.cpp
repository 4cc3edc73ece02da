#include "infrastructure/services/data_export_service.h"

#include "core/utils/number_format.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

double usdRate(const QString& coinKey, const UsdPriceMap& prices)
{
    if (coinKey == u"MEXAL-Blockchain")
        return prices.value(QStringLiteral("mexal"), 0.0);
    if (coinKey == u"bitcoin")
        return prices.value(QStringLiteral("btc"), 0.0);
    if (coinKey == u"USD-Blockchain")
        return 1;
    return 0;
}

// One of the rented server's "specs" values as a cell: numbers as they are, texts quoted,
// anything else "N/A".
QString specCell(const boost::json::object& specs, const char* key, bool commasToSemicolons)
{
    const boost::json::value* value = specs.if_contains(key);
    if (value == nullptr || value->is_null())
        return DataExportService::textCell(QStringLiteral("N/A"));
    if (value->is_string()) {
        QString text
            = QString::fromUtf8(value->get_string().data(), qsizetype(value->get_string().size()));
        if (commasToSemicolons)
            text.replace(u',', u';');
        return DataExportService::textCell(text);
    }
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    if (value->is_double())
        return Format::plain(value->get_double());
    if (value->is_bool())
        return value->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    return DataExportService::textCell(QStringLiteral("N/A"));
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString DataExportService::textCell(const QString& text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
            || first == u'\r')
            cell.prepend(u'\'');
    }
    cell.replace(u'"', QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

QByteArray DataExportService::ordersCsv(const QList<Order>& orders, const UsdPriceMap& usdPrices)
{
    QString out = QStringLiteral("Order ID,Server ID,Status,Image,Currency,Price/Day,"
                                 "Price USD/Day,Spent,Spent USD,GPU,RAM (GB),Max Rental (h),"
                                 "Created,Online,Paused\n");
    for (const Order& order : orders) {
        const double rate = usdRate(order.currency, usdPrices);
        const QStringList cells {
            QString::number(order.id),
            QString::number(order.si),
            textCell(order.status),
            textCell(order.image),
            textCell(order.currency),
            Format::plain(order.price),
            Format::fixed(order.price * rate, 4),
            Format::plain(order.spend),
            Format::fixed(order.spend * rate, 4),
            specCell(order.specs, "gpu", true),
            specCell(order.specs, "ram", false),
            QString::number(order.mrl / 3600),
            QDateTime::fromSecsSinceEpoch(order.ct).toString(Qt::ISODate),
            flag(order.online),
            flag(order.paused),
        };
        out += cells.join(u',') + u'\n';
    }
    return out.toUtf8();
}

QString DataExportService::exportDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        throw DataExportException(QStringLiteral("No folder for exports"));
    const QString path = base + u"/exports";
    if (!QDir().mkpath(path))
        throw DataExportException(u"Cannot create " + path);
    if (!QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw DataExportException(u"Cannot protect " + path);
    return path;
}

QString DataExportService::writeExport(const QString& name, const QByteArray& data)
{
    const QString path = exportDirectory() + u'/' + name;
    if (QFileInfo::exists(path))
        throw DataExportException(u"File exists: " + path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DataExportException(u"Cannot write " + path + u": " + file.errorString());
    // Owner-only before any byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw DataExportException(u"Cannot protect " + path);
    if (file.write(data) != data.size() || !file.commit())
        throw DataExportException(u"Cannot write " + path + u": " + file.errorString());
    return path;
}

QCoro::Task<QString> DataExportService::exportOrders(QList<Order> orders, UsdPriceMap usdPrices)
{
    const QString name
        = u"tavrino_orders_" + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".csv";
    co_return writeExport(name, ordersCsv(orders, usdPrices));
}
