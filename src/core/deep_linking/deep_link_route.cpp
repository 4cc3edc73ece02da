/*
 * Looks up a route's query parameters and builds the text that DeepLinkHandler logs for it, with
 * deepLinkTypeText supplying the type.
 */
#include "core/deep_linking/deep_link_route.h"

#include <QStringList>

QString deepLinkTypeText(DeepLinkType type)
{
    // Also covers a value outside the enumeration; a new enumerator needs its own case or it shows
    // as unknown.
    const char* name = "unknown";
    switch (type) {
    case DeepLinkType::Server:
        name = "server";
        break;
    case DeepLinkType::Order:
        name = "order";
        break;
    case DeepLinkType::Marketplace:
        name = "marketplace";
        break;
    case DeepLinkType::Wallet:
        name = "wallet";
        break;
    case DeepLinkType::Orders:
        name = "orders";
        break;
    case DeepLinkType::Settings:
        name = "settings";
        break;
    case DeepLinkType::Spending:
        name = "spending";
        break;
    case DeepLinkType::Earnings:
        name = "earnings";
        break;
    case DeepLinkType::Unknown:
        break;
    }
    return QStringLiteral("DeepLinkType.") + QLatin1String(name);
}

// Case-sensitive search. A key that came without a value gives an empty text, a missing key gives
// nullopt.
std::optional<QString> DeepLinkRoute::param(const QString& key) const
{
    for (const auto& [name, value] : params) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

// Nothing is escaped, and a missing id looks the same as the id "null", so the text cannot be
// parsed back.
QString DeepLinkRoute::toString() const
{
    QStringList entries;
    for (const auto& [name, value] : params)
        entries.append(name + QStringLiteral(": ") + value);
    return QStringLiteral("DeepLinkRoute(") + deepLinkTypeText(type) + QStringLiteral(", id=")
        + id.value_or(QStringLiteral("null")) + QStringLiteral(", params={")
        + entries.join(QStringLiteral(", ")) + QStringLiteral("})");
}
