#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

enum class DeepLinkType {
    Server,
    Order,
    Marketplace,
    Wallet,
    Orders,
    Settings,
    Spending,
    Earnings,
    Unknown
};

// "DeepLinkType." followed by the value's name, e.g. "DeepLinkType.server".
QString deepLinkTypeText(DeepLinkType type);

// A parsed link: where to go, an optional id and the link's query parameters (decoded, in link
// order).
struct DeepLinkRoute {
    using Params = QList<std::pair<QString, QString>>;

    DeepLinkType type = DeepLinkType::Unknown;
    std::optional<QString> id;
    Params params;

    std::optional<QString> param(const QString& key) const;
    // "DeepLinkRoute(DeepLinkType.server, id=42, params={coin: btc})", as the log shows it.
    QString toString() const;

    bool operator==(const DeepLinkRoute&) const = default;
};
