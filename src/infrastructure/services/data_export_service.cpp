#include "infrastructure/services/data_export_service.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/saturating_math.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 secondsPerDay = 86400;
// The last second of the year 9999; later and earlier moments have no date here.
constexpr qint64 lastDatedSecond = 253402300799;

// A text from the service that a spreadsheet would run as a formula gets a leading "'".
QString formulaSafe(const QString& text)
{
    if (!text.isEmpty()) {
        const QChar first = text.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
            || first == u'\r')
            return u'\'' + text;
    }
    return text;
}

QString quoted(QString text)
{
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString specText(const boost::json::value& value)
{
    return QString::fromUtf8(value.get_string().data(), qsizetype(value.get_string().size()));
}

// The GPU model, commas made semicolons, always quoted; "N/A" without one.
QString gpuCell(const Order& order)
{
    const boost::json::value* value = order.specs.if_contains("gpu");
    if (value == nullptr || value->is_null())
        return QStringLiteral("\"N/A\"");
    if (value->is_string())
        return DataExportService::textCell(specText(*value).replace(u',', u';'));
    if (value->is_int64())
        return u'"' + QString::number(value->get_int64()) + u'"';
    if (value->is_uint64())
        return u'"' + QString::number(value->get_uint64()) + u'"';
    if (value->is_double())
        return u'"' + Format::plain(value->get_double()) + u'"';
    return QStringLiteral("\"N/A\"");
}

// The RAM size: a whole number as its digits, a fraction in the plain form, a text as it is.
QString ramCell(const Order& order)
{
    const boost::json::value* value = order.specs.if_contains("ram");
    if (value == nullptr || value->is_null())
        return QStringLiteral("N/A");
    if (value->is_string())
        return DataExportService::bareCell(specText(*value));
    if (value->is_int64())
        return QString::number(value->get_int64());
    if (value->is_uint64())
        return QString::number(value->get_uint64());
    if (value->is_double())
        return Format::plain(value->get_double());
    if (value->is_bool())
        return value->get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("N/A");
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

int orderActiveDays(const Order& order, const QDateTime& now)
{
    return orderActiveDays(order, now.toSecsSinceEpoch());
}

int orderActiveDays(const Order& order, qint64 nowSecs)
{
    const qint64 start = order.ct;
    const qint64 until = std::min(nowSecs, saturatingAdd(start, order.mrl));
    if (until <= start)
        return 1;
    // Exact in unsigned arithmetic: the difference is positive and below 2^64.
    const quint64 days = (quint64(until) - quint64(start)) / quint64(secondsPerDay);
    return int(std::clamp<quint64>(days, 1, 9999));
}

const LocalDays::Day* LocalDays::find(qint64 secs)
{
    if (secs < -lastDatedSecond || secs > lastDatedSecond)
        return nullptr;
    auto it = _days.upper_bound(secs);
    if (it != _days.begin()) {
        --it;
        if (secs < it->second.end)
            return &it->second;
    }
    const QDate date = QDateTime::fromSecsSinceEpoch(secs).date();
    if (!date.isValid())
        return nullptr;
    const QDateTime first = date.startOfDay();
    const QDateTime next = date.addDays(1).startOfDay();
    Day day { next.toSecsSinceEpoch(), date, date.toString(Qt::ISODate) };
    const qint64 start = first.toSecsSinceEpoch();
    if (!first.isValid() || !next.isValid() || secs < start || secs >= day.end) {
        _odd = std::move(day);
        return &_odd;
    }
    return &_days.insert_or_assign(start, std::move(day)).first->second;
}

QDate LocalDays::dateOf(qint64 secs)
{
    const Day* day = find(secs);
    return day ? day->date : QDate();
}

QString LocalDays::textOf(qint64 secs)
{
    const Day* day = find(secs);
    return day ? day->text : QString();
}

double DataExportService::usdValue(
    double amount, const QString& coinKey, const UsdPriceMap& usdPrices)
{
    if (coinKey == CoinKey::mexal)
        return amount * usdPrices.value(QStringLiteral("mexal"), 0.0);
    if (coinKey == CoinKey::bitcoin)
        return amount * usdPrices.value(QStringLiteral("btc"), 0.0);
    if (coinKey == CoinKey::usd)
        return amount;
    return 0;
}

QString DataExportService::bareCell(const QString& text)
{
    const QString cell = formulaSafe(text);
    const bool needsQuotes = std::any_of(cell.begin(), cell.end(),
        [](QChar c) { return c == u',' || c == u'"' || c == u'\r' || c == u'\n'; });
    return needsQuotes ? quoted(cell) : cell;
}

QString DataExportService::textCell(const QString& text) { return quoted(formulaSafe(text)); }

QByteArray DataExportService::ordersCsv(const QList<Order>& orders, const UsdPriceMap& usdPrices)
{
    QString out = QStringLiteral("Order ID,Server ID,Status,Image,Currency,Price/Day,"
                                 "Price USD/Day,Spent,Spent USD,GPU,RAM (GB),Max Rental (h),"
                                 "Created,Online,Paused\n");
    for (const Order& order : orders) {
        const QStringList cells {
            QString::number(order.id),
            QString::number(order.si),
            bareCell(order.status),
            textCell(order.image),
            bareCell(order.currency),
            order.price ? Format::plain(*order.price) : QString(),
            order.price ? Format::fixed(usdValue(*order.price, order.currency, usdPrices), 4)
                        : QString(),
            order.spend ? Format::plain(*order.spend) : QString(),
            order.spend ? Format::fixed(usdValue(*order.spend, order.currency, usdPrices), 4)
                        : QString(),
            gpuCell(order),
            ramCell(order),
            QString::number(order.mrl / 3600),
            QDateTime::fromSecsSinceEpoch(order.ct).toString(
                QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'.000'")),
            flag(order.online),
            flag(order.paused),
        };
        out += cells.join(u',') + u'\n';
    }
    return out.toUtf8();
}

QByteArray DataExportService::spendingCsv(
    const QList<Order>& orders, const UsdPriceMap& usdPrices, const QDateTime& now)
{
    QByteArray out("Date,Order ID,Server ID,GPU,Currency,Daily Cost,Daily Cost USD\n");
    const qint64 nowSecs = now.toSecsSinceEpoch();
    LocalDays days;
    for (const Order& order : orders) {
        // A spend the service sent as nonsense has no daily share to write.
        if (!order.spend)
            continue;
        const int count = orderActiveDays(order, nowSecs);
        const double daily = *order.spend / count;
        // Everything after the date is the same on each of the order's rows.
        const QByteArray rest = (u',' + QString::number(order.id) + u',' + QString::number(order.si)
            + u',' + gpuCell(order) + u',' + bareCell(order.currency) + u','
            + Format::fixed(daily, currencyDecimals(order.currency)) + u','
            + Format::fixed(usdValue(daily, order.currency, usdPrices), 4) + u'\n')
                                    .toUtf8();
        for (int i = 0; i < count; ++i) {
            const qint64 offset = qint64(i) * secondsPerDay;
            // This day lies after now, and so do the later ones.
            if (order.ct > nowSecs - offset)
                break;
            out += days.textOf(order.ct + offset).toLatin1();
            out += rest;
        }
    }
    return out;
}

QString DataExportService::exportDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        throw DataExportException(QStringLiteral("No folder for exports"));
    const QString path = base + u"/exports";
    errno = 0;
    if (!QDir().mkpath(path)) {
        // The system's reason, as the failed mkdir left it.
        const int error = errno;
        throw DataExportException(u"Cannot create " + path
            + (error != 0 ? u": " + QString::fromLocal8Bit(std::strerror(error)) : QString()));
    }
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
    // Unbuffered, so that a short write shows in write()'s answer: the buffered form only meets
    // a full disk when commit() flushes, and commit() does not look at the flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DataExportException(u"Cannot write " + path + u": " + file.errorString());
    // Owner-only before any byte is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw DataExportException(u"Cannot protect " + path);
    // Until commit() the data is in a temporary file, which an uncommitted QSaveFile removes: a
    // failure below leaves no file behind.
    const auto failed = [&file, &path](const QString& reason) {
        file.cancelWriting();
        return DataExportException(u"Cannot write " + path + u": " + reason);
    };
    // A write the disk takes only part of answers the part and leaves no error behind ("Unknown
    // error"); the rest, written again, meets the system's reason.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 part = file.write(data.constData() + written, data.size() - written);
        if (part <= 0)
            throw failed(file.error() == QFileDevice::NoError
                    ? QStringLiteral("the disk took no more of the file")
                    : file.errorString());
        written += part;
    }
    // Some file systems only report a full disk when the data reaches it.
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        throw failed(QString::fromLocal8Bit(std::strerror(error)));
    }
    if (file.size() != data.size())
        throw failed(QStringLiteral("the file on disk is incomplete"));
    if (!file.commit())
        throw DataExportException(u"Cannot write " + path + u": " + file.errorString());
    // Checked once more under its own name: a file cut short is never reported as exported.
    if (QFileInfo(path).size() != data.size()) {
        QFile::remove(path);
        throw DataExportException(u"Cannot write " + path + u": the file on disk is incomplete");
    }
    return path;
}

QCoro::Task<QString> DataExportService::exportOrders(QList<Order> orders, UsdPriceMap usdPrices)
{
    const QByteArray data = ordersCsv(orders, usdPrices);
    // The name's time is read once the rows are built.
    const QString name
        = ordersPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".csv";
    co_return writeExport(name, data);
}

QCoro::Task<QString> DataExportService::exportSpending(QList<Order> orders, UsdPriceMap usdPrices)
{
    const QByteArray data = spendingCsv(orders, usdPrices, QDateTime::currentDateTime());
    const QString name
        = spendingPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".csv";
    co_return writeExport(name, data);
}

bool DataExportService::removeStaleExports(
    const QString& directory, const QDateTime& cutoff, bool ownOnly)
{
    const QDir dir(directory);
    if (directory.isEmpty() || !dir.exists())
        return true;
    const QFileInfoList entries = dir.entryInfoList({ ordersPrefix + u'*', spendingPrefix + u'*' },
        QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System, QDir::NoSort);
    const uint user = ::getuid();
    for (const QFileInfo& entry : entries) {
        // Links are never followed nor removed; in a shared folder only the user's own files go.
        if (entry.isSymLink() || !entry.isFile() || (ownOnly && entry.ownerId() != user))
            continue;
        const QString name = entry.fileName();
        if (!name.startsWith(ordersPrefix) && !name.startsWith(spendingPrefix))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified >= cutoff)
            continue;
        if (!QFile::remove(entry.filePath()))
            return false;
    }
    return true;
}

QCoro::Task<void> DataExportService::cleanupStaleExports()
{
    try {
        const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-staleAfterSeconds);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const bool done = base.isEmpty() || removeStaleExports(base + u"/exports", cutoff, false);
        // Earlier versions wrote their exports to the shared temporary directory.
        if (done)
            removeStaleExports(QDir::tempPath(), cutoff, true);
    } catch (...) {
        // Start-up goes on whatever happens here.
    }
    co_return;
}
