#pragma once

#include <functional>

#include "domain/entities/order.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

// What an order card shows, derived from the order, the USD prices and "now" (unix seconds, so
// tests pass their own clock). Pure apart from `_launchHttpAutoLogin`.
namespace order_card {

using UsdPrices = QMap<QString, double>;

// The device clock in whole seconds.
qint64 nowSeconds();

// ct + mrl - now, pinned to the ends of the range for absurd values.
qint64 secondsLeft(const Order& order, qint64 now);
// "Closed", "Expiring" (0 < left < one day) or "Active".
QString orderLifecycleStatus(const Order& order, qint64 now);
// The badge text: the container status when known, else the lifecycle status.
QString orderDisplayStatus(const Order& order, qint64 now);
QColor _getStatusColor(const Order& order, qint64 now);
// An icon name of the bundled set.
QString _getStatusIcon(const Order& order, qint64 now);
// "Expired", "5h 7m left" or "3d 4h left".
QString _getTimeLeft(const Order& order, qint64 now);
// 0..100; 100 once the end has passed.
double _calculateProgress(const Order& order, qint64 now);
// "07.03.2025 09:05" in local time.
QString _formatDate(qint64 unixSeconds);

// The amount in USD: by "mexal" or "btc" for those coins, as is for USD, 0 for any other coin.
double _orderAmountToUsd(const QString& coinKey, const UsdPrices& prices, double amount);

// A badge beside the card's title.
struct HeaderBadge {
    QString text;
    QColor color;
    bool operator==(const HeaderBadge&) const = default;
};
// The badges in their shown order: the status, "Online" when online, "Paused" when paused.
QList<HeaderBadge> headerBadges(const Order& order, qint64 now);
// The badges that fit in `room` pixels with `gap` between them, still in their shown order. What
// does not fit goes lowest first: "Online", then "Paused"; the status always stays (the title
// gives way to it).
QList<HeaderBadge> fittingBadges(const QList<HeaderBadge>& badges,
    const std::function<int(const QString&)>& widthOf, int room, int gap);

// The whole card's accessible name: order, server, badge, online state, "paused" when paused,
// price per day, GPU. It names every badge, also those a narrow card leaves out.
QString orderAccessibleLabel(const Order& order, qint64 now);

bool _canShowLogs(const Order& order);
bool _canOverclock(const Order& order);

// The card's buttons in their fixed order.
enum class OrderAction { message, logs, overclock, spotPrice, spotMarket, reboot, cancel };
struct ActionButton {
    OrderAction action;
    QString label;
    QString icon;
    QColor color;
};
// The page passes only some callbacks; the flags tell which were given.
QList<ActionButton> _buildActions(
    const Order& order, bool hasSpotPrice, bool hasSpotMarket, bool hasCancel);

bool _hasConnectionInfo(const Order& order);
bool _isValidHost(const QString& host);
// "https://" + http_pub, or empty.
QString _httpDisplayUrl(const Order& order);
QString _httpUrlFor(const Order& order);
// The URL to open for a public address and a sign-in template, or empty when none may be opened:
// the template may add user information before the host and a path and query after it, never
// another host or port.
QString _buildHttpUrl(const QString& address, const QString& loginTemplate);

// One row of the connection panel.
struct ConnectionRow {
    enum class Kind { http, ssh, port };
    Kind kind = Kind::port;
    // The display URL, the SSH command or the endpoint.
    QString text;
    // The inner port of a port row.
    QString innerPort;
    QString copyLabel;
};
// The rows of the panel in order: HTTP, then one per valid forwarded port; each text as it is
// copied (display_text::copyable).
QList<ConnectionRow> connectionRows(const Order& order);

// Opens an https URL: with user information straight through the platform opener, without it
// through safeLaunchUrl. False when refused or when opening fails.
QCoro::Task<bool> _launchHttpAutoLogin(QString url);

} // namespace order_card
