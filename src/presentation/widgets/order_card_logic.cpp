/*
 * Turns an order into what its card shows: status, colours, badges, remaining time, action buttons
 * and connection rows, plus the link that a click opens. The time-dependent functions take the
 * current second as a parameter, so one reading passed to all of them gives a card whose parts
 * agree. Status text, colour and icon rest on the same lifecycle rule, which in turn uses
 * secondsLeft(). For the link, _httpUrlFor() has _buildHttpUrl() join the address with the login
 * template and check the result, and _launchHttpAutoLogin() opens a finished URL. The functions
 * keep no state between calls.
 */
#include "presentation/widgets/order_card_logic.h"

#include "core/utils/display_text.h"
#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"
#include "core/utils/safe_launch.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/json.h"
#include "platform/saturating_math.h"
#include "presentation/styles/tavrino_colors.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace order_card {

namespace {

    constexpr qint64 oneDay = 86400;

    // Matches the whole text, so a colon, slash, space or "@" anywhere makes it fail. A port
    // therefore has to be cut off before a host is tested.
    const QRegularExpression& hostRe()
    {
        static const QRegularExpression re(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.-]+")));
        return re;
    }

    // 1 to 5 ASCII digits, nothing else (no sign, no trailing newline).
    std::optional<int> portNumber(const QString& text)
    {
        static const QRegularExpression re(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
        if (!re.match(text).hasMatch())
            return std::nullopt;
        // Five digits at most, so the conversion cannot overflow; 0 and 70000 pass the pattern and
        // are refused by the range.
        const int port = text.toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        return port;
    }

    bool knownStatus(const QString& status)
    {
        return status == u"Deployed" || status == u"Deploying" || status == u"Failed";
    }

} // namespace

qint64 nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

// With ct 1000, mrl 3600 and now 2800 this gives 1800; a moment past the end gives a negative
// number. Plain + and - on extreme values could overflow a qint64, which is undefined in C++,
// hence the helpers.
qint64 secondsLeft(const Order& order, qint64 now)
{
    return saturatingSub(saturatingAdd(order.ct, order.mrl), now);
}

QString orderLifecycleStatus(const Order& order, qint64 now)
{
    // "Closed" comes from the order's flag alone, not from the clock.
    if (order.expired)
        return QStringLiteral("Closed");
    const qint64 left = secondsLeft(order, now);
    // Both bounds are exclusive: 86399 seconds left is "Expiring", while exactly 86400 is still
    // "Active".
    if (left > 0 && left < oneDay)
        return QStringLiteral("Expiring");
    return QStringLiteral("Active");
}

// A known deployment state wins over the lifecycle, so an expired order with status "Deployed"
// still reads "Deployed". Other statuses fall through to the lifecycle word.
QString orderDisplayStatus(const Order& order, qint64 now)
{
    if (order.status == u"Failed")
        return QStringLiteral("Deployment failed");
    if (knownStatus(order.status))
        return order.status;
    return orderLifecycleStatus(order, now);
}

// Tests in the same order as orderDisplayStatus() and _getStatusIcon(). A new status has to be
// added to all three, or text, colour and icon will disagree.
QColor _getStatusColor(const Order& order, qint64 now)
{
    if (order.status == u"Deployed")
        return TavrinoColors::success();
    if (order.status == u"Deploying")
        return TavrinoColors::info();
    if (order.status == u"Failed")
        return TavrinoColors::error();
    const QString lifecycle = orderLifecycleStatus(order, now);
    if (lifecycle == u"Closed")
        return TavrinoColors::white40();
    if (lifecycle == u"Expiring")
        return TavrinoColors::warning();
    return TavrinoColors::success();
}

QString _getStatusIcon(const Order& order, qint64 now)
{
    if (order.status == u"Deployed")
        return QStringLiteral("circle-check");
    if (order.status == u"Deploying")
        return QStringLiteral("timer");
    if (order.status == u"Failed")
        return QStringLiteral("circle-alert");
    const QString lifecycle = orderLifecycleStatus(order, now);
    if (lifecycle == u"Closed")
        return QStringLiteral("lock");
    if (lifecycle == u"Expiring")
        return QStringLiteral("clock");
    return QStringLiteral("circle-check");
}

QString _getTimeLeft(const Order& order, qint64 now)
{
    const qint64 left = secondsLeft(order, now);
    if (left < 1)
        return QStringLiteral("Expired");
    // Integer division drops the rest: 90000 seconds are 25 hours and read "1d 1h left", while
    // 3599 seconds read "0h 59m left".
    const qint64 h = left / 3600;
    if (h < 24)
        return QString::number(h) + u"h " + QString::number((left % 3600) / 60) + u"m left";
    return QString::number(h / 24) + u"d " + QString::number(h % 24) + u"h left";
}

double _calculateProgress(const Order& order, qint64 now)
{
    // The end is tested first, so an order past it shows 100 even when mrl is zero. The next test
    // then keeps zero out of the division.
    if (now >= saturatingAdd(order.ct, order.mrl))
        return 100;
    if (order.mrl < 1)
        return 0;
    // With ct 1000, mrl 4000 and now 2000 the share is 25. A now before ct gives a negative share,
    // which the clamp turns into 0.
    const double share = double(saturatingSub(now, order.ct)) / double(order.mrl) * 100.0;
    return std::clamp(share, 0.0, 100.0);
}

QString _formatDate(qint64 unixSeconds)
{
    // QDateTime reads the seconds as local time here, so the text follows the user's time zone.
    return Format::dateTime(QDateTime::fromSecsSinceEpoch(unixSeconds), u"dd.MM.yyyy HH:mm");
}

// A coin without an entry in prices counts as 0, and so does an unknown coin key, so a result of 0
// can also mean that no rate was known.
double _orderAmountToUsd(const QString& coinKey, const UsdPrices& prices, double amount)
{
    if (coinKey == u"MEXAL-Blockchain")
        return amount * prices.value(QStringLiteral("mexal"), 0.0);
    if (coinKey == u"bitcoin")
        return amount * prices.value(QStringLiteral("btc"), 0.0);
    if (coinKey == u"USD-Blockchain")
        return amount;
    return 0;
}

QList<HeaderBadge> headerBadges(const Order& order, qint64 now)
{
    // The status badge has to stay first: fittingBadges() never drops index 0.
    QList<HeaderBadge> out { { orderDisplayStatus(order, now), _getStatusColor(order, now) } };
    if (order.online)
        out.append({ QStringLiteral("Online"), TavrinoColors::success() });
    if (order.paused)
        out.append({ QStringLiteral("Paused"), TavrinoColors::warning() });
    return out;
}

QList<HeaderBadge> fittingBadges(const QList<HeaderBadge>& badges,
    const std::function<int(const QString&)>& widthOf, int room, int gap)
{
    QList<HeaderBadge> kept = badges;
    // Captures kept by reference, so each call measures the badges still left, with a gap between
    // neighbours. For widths of 60, 50 and 50, a gap of 6 and a room of 130, the total is 172;
    // dropping "Online" brings it to 116 and "Paused" stays.
    const auto width = [&] {
        int total = 0;
        for (const HeaderBadge& badge : kept)
            total += widthOf(badge.text) + (total > 0 ? gap : 0);
        return total;
    };
    // Lowest first: "Online" says least, the status most.
    for (const QString& dropped : { QStringLiteral("Online"), QStringLiteral("Paused") }) {
        if (width() <= room)
            break;
        // Starts at 1 so that the status survives even when it alone is wider than the room.
        for (qsizetype i = 1; i < kept.size(); ++i) {
            if (kept.at(i).text == dropped) {
                kept.removeAt(i);
                break;
            }
        }
    }
    return kept;
}

QString orderAccessibleLabel(const Order& order, qint64 now)
{
    // A missing "gpu" entry and one that is not a string both read as "unknown GPU".
    const json::Value* gpu = order.specs.if_contains("gpu");
    const QString gpuText = gpu && gpu->is_string()
        ? display_text::shown(json::toQString(gpu->get_string()))
        : QStringLiteral("unknown GPU");
    return u"Order " + QString::number(order.id) + u", Server " + QString::number(order.si) + u", "
        + orderDisplayStatus(order, now) + u", "
        + (order.online ? QStringLiteral("online") : QStringLiteral("offline")) + u", "
        + (order.paused ? QStringLiteral("paused, ") : QString())
        + Format::money(money::shown(order.price), currencyDecimals(order.currency)) + u' '
        + coinTicker(order.currency) + u" per day, " + gpuText;
}

bool _canShowLogs(const Order& order)
{
    if (order.expired || order.paused || order.status == u"unknown")
        return false;
    const auto* version = order.specs.if_contains("backend_version");
    if (version == nullptr)
        return false;
    // Boost.JSON holds an integer as either int64 or uint64, so both are tested. Version 5 gives
    // no logs and 6 does; a version stored as text or as a fraction counts as none.
    if (version->is_int64())
        return version->get_int64() > 5;
    if (version->is_uint64())
        return version->get_uint64() > 5;
    return false;
}

bool _canOverclock(const Order& order)
{
    if (order.expired || order.paused || order.gigaspot)
        return false;
    const auto* oc = order.specs.if_contains("oc");
    // Only a JSON true counts; a 1 or the text "true" does not.
    return oc != nullptr && oc->is_bool() && oc->get_bool();
}

// The buttons come out in the order they are appended. Logs and overclock check for expiry in
// their own helpers, while cancel depends on hasCancel alone, so an expired order yields either
// just "Cancel" or an empty list.
QList<ActionButton> _buildActions(
    const Order& order, bool hasSpotPrice, bool hasSpotMarket, bool hasCancel)
{
    QList<ActionButton> out;
    const bool live = !order.expired;
    if (live)
        out.append({ OrderAction::message, QStringLiteral("Message"),
            QStringLiteral("message-circle"), TavrinoColors::white60() });
    if (_canShowLogs(order))
        out.append({ OrderAction::logs, QStringLiteral("Logs"), QStringLiteral("file-text"),
            TavrinoColors::info() });
    if (_canOverclock(order))
        out.append({ OrderAction::overclock, QStringLiteral("OC"), QStringLiteral("zap"),
            TavrinoColors::accent() });
    if (live && hasSpotPrice)
        out.append({ OrderAction::spotPrice, QStringLiteral("Spot price"),
            QStringLiteral("dollar-sign"), TavrinoColors::info() });
    if (live && hasSpotMarket)
        out.append({ OrderAction::spotMarket, QStringLiteral("Spot market"),
            QStringLiteral("chart-column"), TavrinoColors::info() });
    if (live)
        out.append({ OrderAction::reboot, QStringLiteral("Reboot"), QStringLiteral("refresh-cw"),
            TavrinoColors::warning() });
    if (hasCancel)
        out.append({ OrderAction::cancel, QStringLiteral("Cancel"), QStringLiteral("x"),
            TavrinoColors::error() });
    return out;
}

// Tests only that data is present. connectionRows() judges whether host and ports are usable, and
// can still return no rows.
bool _hasConnectionInfo(const Order& order)
{
    if (order.expired || order.paused)
        return false;
    if (order.httpPub && !order.httpPub->isEmpty())
        return true;
    return !order.tcpPorts.isEmpty() && !order.pubCluster.isEmpty();
}

bool _isValidHost(const QString& host)
{
    if (host.isEmpty() || !hostRe().match(host).hasMatch())
        return false;
    if (host == u"0.0.0.0" || host == u"255.255.255.255")
        return false;
    // The pattern alone would let empty labels through, as in ".a", "a." or "a..b".
    return !host.startsWith(u'.') && !host.endsWith(u'.') && !host.contains(u"..");
}

QString _httpDisplayUrl(const Order& order)
{
    if (!order.httpPub || order.httpPub->isEmpty())
        return {};
    return u"https://" + *order.httpPub;
}

QString _httpUrlFor(const Order& order)
{
    return _buildHttpUrl(order.httpPub.value_or(QString()), order.autoLogin.value_or(QString()));
}

// Returns an empty string as soon as a part fails. With address "node:8443" and template
// "u:p@(URL)/app", the prefix is "u:p@" and the suffix "/app", which gives a URL on host node,
// port 8443, path /app, with u:p as its login.
QString _buildHttpUrl(const QString& address, const QString& loginTemplate)
{
    if (address.isEmpty())
        return {};
    QString host = address;
    QString portText;
    const qsizetype colon = address.indexOf(u':');
    // A text that starts with a colon is not split, and the host check then refuses it because of
    // the colon. A colon with nothing after it means no port.
    if (colon > 0) {
        host = address.left(colon);
        portText = address.mid(colon + 1);
    }
    std::optional<int> port;
    if (!portText.isEmpty()) {
        static const QRegularExpression digits(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
        // Nine digits still fit an int, so toInt() cannot overflow before the range test.
        if (!digits.match(portText).hasMatch() || portText.size() > 9)
            return {};
        const int value = portText.toInt();
        if (value < 1 || value > 65535)
            return {};
        port = value;
    }
    if (!_isValidHost(host))
        return {};

    const QString trimmed = loginTemplate.trimmed();
    const QString marker = QStringLiteral("(URL)");
    QString prefix;
    QString suffix = trimmed;
    // Without the marker, the whole template is appended after the address.
    if (const qsizetype at = trimmed.indexOf(marker); at >= 0) {
        prefix = trimmed.left(at);
        suffix = trimmed.mid(at + marker.size());
    }
    // The template can change what the joined text means: a prefix ending in "/" turns the address
    // into part of a path, and a suffix of ".b" lengthens the host. So the parsed host is compared
    // with the order's own. Strict mode refuses malformed text where the tolerant mode would
    // repair it.
    const QUrl parsed(u"https://" + prefix + address + suffix, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != u"https")
        return {};
    // QUrl lowers the host.
    if (parsed.host().compare(host, Qt::CaseInsensitive) != 0)
        return {};
    // A suffix that begins with digits would run into the port: 80 followed by "80" parses as
    // 8080.
    if (port && parsed.port() != *port)
        return {};

    // The result is put together anew from the parts that are wanted, so a fragment in the
    // template is left out.
    QUrl out;
    out.setScheme(QStringLiteral("https"));
    const QString userInfo = parsed.userInfo(QUrl::FullyEncoded);
    if (!userInfo.isEmpty())
        out.setUserInfo(userInfo);
    out.setHost(host);
    if (port)
        out.setPort(*port);
    const QString path = parsed.path(QUrl::FullyEncoded);
    // The path is already percent-encoded. The default mode of setPath() would encode its percent
    // signs a second time.
    out.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::TolerantMode);
    const QList<std::pair<QString, QString>> items
        = QUrlQuery(parsed).queryItems(QUrl::FullyDecoded);
    if (!items.isEmpty()) {
        // A repeated key keeps its last value, in the place of its first.
        QList<std::pair<QString, QString>> merged;
        // For example, a=1&b=2&a=3 becomes a=3&b=2.
        for (const auto& [key, value] : items) {
            auto it = std::find_if(merged.begin(), merged.end(),
                [&key](const auto& pair) { return pair.first == key; });
            if (it != merged.end())
                it->second = value;
            else
                merged.append({ key, value });
        }
        QUrlQuery query;
        // addQueryItem() reads %XX as an escape, so a literal percent sign has to be escaped
        // first. A decoded value of "%41" would otherwise come out as "A".
        for (const auto& [key, value] : merged)
            query.addQueryItem(QString(key).replace(u'%', QStringLiteral("%25")),
                QString(value).replace(u'%', QStringLiteral("%25")));
        out.setQuery(query);
    }
    if (!out.isValid())
        return {};
    return out.toString(QUrl::FullyEncoded);
}

QList<ConnectionRow> connectionRows(const Order& order)
{
    QList<ConnectionRow> rows;
    const QString display = _httpDisplayUrl(order);
    if (!display.isEmpty())
        rows.append({ ConnectionRow::Kind::http, display, {}, QStringLiteral("URL") });
    const QString host = order.pubCluster.isEmpty() ? QString() : order.pubCluster.first();
    // The web row stands on its own, so an unusable cluster host costs only the port rows.
    if (!_isValidHost(host))
        return rows;
    for (const QString& entry : order.tcpPorts) {
        // An entry reads inner:outer. "22:40022" becomes an ssh command with -p 40022, and
        // "8080:40080" becomes the host followed by :40080. Entries with another shape or an outer
        // port out of range are skipped.
        const QStringList parts = entry.split(u':');
        if (parts.size() != 2 || !portNumber(parts[1]))
            continue;
        const QString& inner = parts[0];
        const QString& outer = parts[1];
        if (inner == u"22")
            rows.append({ ConnectionRow::Kind::ssh, u"ssh root@" + host + u" -p " + outer, inner,
                QStringLiteral("SSH command") });
        else
            rows.append({ ConnectionRow::Kind::port, host + u':' + outer, inner,
                QStringLiteral("Endpoint") });
    }
    // What the panel shows is what a click copies: no control or bidi character in either.
    for (ConnectionRow& row : rows)
        row.text = display_text::copyable(row.text);
    return rows;
}

// The url is taken by value because the coroutine can suspend, and a reference might no longer be
// valid when it resumes. A URL that carries a login goes straight to the desktop's handler, any
// other through safeLaunchUrl().
QCoro::Task<bool> _launchHttpAutoLogin(QString url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != u"https" || parsed.host().isEmpty())
        co_return false;
    if (!parsed.userInfo().isEmpty())
        co_return QDesktopServices::openUrl(parsed);
    const bool opened = co_await safeLaunchUrl(url);
    co_return opened;
}

} // namespace order_card
