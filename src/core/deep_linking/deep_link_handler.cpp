/*
 * Reads a link with QUrl, reduces it to a route word, an optional id and query parameters, and
 * passes the resulting route to the registered callbacks. A link that arrives through handleUri
 * goes out at once; one stored with setPendingLink waits until addListener takes it. Both ways run
 * through parse, then _parseUri for the scheme and _matchRoute for the word. The listeners, the id
 * counter and the pending link share one state object without a lock, so calls must stay on one
 * thread.
 */
#include "core/deep_linking/deep_link_handler.h"

#include "platform/logging.h"
#include "platform/service_hosts.h"

#include <QStringList>

#include <vector>

namespace {

struct ListenerEntry {
    int id;
    DeepLinkHandler::Listener listener;
};

struct HandlerState {
    std::vector<ListenerEntry> listeners;
    int nextId = 1;
    std::optional<QString> pendingLink;
};

// Built on the first call, so it is ready whatever the order of static initialisation.
HandlerState& state()
{
    static HandlerState value;
    return value;
}

const Logger& handlerLog()
{
    static const Logger logger(QStringLiteral("DeepLinkHandler"));
    return logger;
}

// Leaves '+' alone; query text has to turn it into a space before it comes here.
QString decodeComponent(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

// Query parameters as a web form decodes them ('+' is a space); a repeated key keeps its last
// value.
DeepLinkRoute::Params queryParameters(const QUrl& uri)
{
    DeepLinkRoute::Params params;
    const QStringList pairs
        = uri.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    // Pairs are split before decoding, so %26 or %3D inside a value does not act as a separator:
    // a=1&b=x%26y&a=3 gives a: 3 and b: x&y, with a keeping its first place.
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // A pair without '=' becomes a key with an empty value. Only the first '=' splits, so
        // a=b=c is key a with value b=c.
        QString key = equals < 0 ? pair : pair.left(equals);
        QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        // The '+' is replaced first; after decoding, a real plus written as %2B would turn into a
        // space too.
        key = decodeComponent(key.replace(QLatin1Char('+'), QLatin1Char(' ')));
        value = decodeComponent(value.replace(QLatin1Char('+'), QLatin1Char(' ')));
        auto existing = std::find_if(
            params.begin(), params.end(), [&key](const auto& entry) { return entry.first == key; });
        if (existing != params.end())
            existing->second = value;
        else
            params.append({ key, value });
    }
    return params;
}

QStringList pathSegments(const QUrl& uri)
{
    QStringList segments;
    // Splitting the encoded path keeps a %2F inside its segment. Empty segments are dropped, so
    // /server//42/ gives server and 42.
    const QStringList encoded = uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (const QString& segment : encoded) {
        const QString decoded = decodeComponent(segment);
        if (!decoded.isEmpty())
            segments.append(decoded);
    }
    return segments;
}

} // namespace

void DeepLinkHandler::handleUri(const QString& link)
{
    const auto route = parse(link);
    if (!route) {
        handlerLog().warning(QStringLiteral("Could not parse deep link: ") + link);
        return;
    }
    handlerLog().info(QStringLiteral("Handling deep link: ") + route->toString());
    // A listener may add or remove listeners while it runs.
    const auto listeners = state().listeners;
    // Works through the copy: a listener removed during the loop is still called for this link,
    // one added is not.
    for (const ListenerEntry& entry : listeners)
        entry.listener(*route);
}

// The replay runs before the id is returned, so a listener called from here cannot know its own id
// yet.
int DeepLinkHandler::addListener(Listener listener)
{
    HandlerState& handler = state();
    const int id = handler.nextId++;
    handler.listeners.push_back({ id, listener });
    if (!handler.pendingLink)
        return id;
    const QString link = *handler.pendingLink;
    // Cleared before the listener runs, so an addListener call made inside it does not replay the
    // link again. A link that does not parse is gone as well.
    handler.pendingLink.reset();
    const auto route = parse(link);
    if (!route) {
        handlerLog().warning(QStringLiteral("Could not parse pending cold-start link: ") + link);
        return id;
    }
    handlerLog().info(QStringLiteral("Replaying cold-start deep link: ") + route->toString());
    // Calls the parameter, not the stored copy, which may move or be destroyed if the listener
    // changes the list.
    listener(*route);
    return id;
}

void DeepLinkHandler::removeListener(int id)
{
    std::erase_if(state().listeners, [id](const ListenerEntry& entry) { return entry.id == id; });
}

int DeepLinkHandler::listenerCount() { return int(state().listeners.size()); }

std::optional<DeepLinkRoute> DeepLinkHandler::parse(const QString& link)
{
    const QUrl uri(link, QUrl::StrictMode);
    if (!uri.isValid()) {
        handlerLog().warning(
            QStringLiteral("Failed to parse deep link: ") + link, uri.errorString());
        return std::nullopt;
    }
    return _parseUri(uri);
}

std::optional<QString> DeepLinkHandler::pendingLink() { return state().pendingLink; }

void DeepLinkHandler::setPendingLink(const QString& link) { state().pendingLink = link; }

void DeepLinkHandler::clearPendingLink() { state().pendingLink.reset(); }

std::optional<DeepLinkRoute> DeepLinkHandler::_parseUri(const QUrl& uri)
{
    const QStringList segments = pathSegments(uri);
    const QString scheme = uri.scheme().toLower();
    QString routeWord;
    std::optional<QString> id;
    if (scheme == QStringLiteral("mexal")) {
        routeWord = uri.host(QUrl::FullyDecoded);
        if (!segments.isEmpty())
            id = segments.first();
    } else if (scheme == QStringLiteral("https")) {
        const QString host = uri.host().toLower();
        const QString domain = ServiceHosts::webDomain();
        if (host != domain && host != QStringLiteral("www.") + domain)
            return std::nullopt;
        if (segments.isEmpty())
            return std::nullopt;
        routeWord = segments.first();
        if (segments.size() >= 2)
            id = segments.at(1);
    } else {
        return std::nullopt;
    }
    return _matchRoute(routeWord, std::move(id), queryParameters(uri));
}

// Only server, order and unknown words keep the id; elsewhere it is dropped, so the word Market
// with id 7 gives Marketplace without an id. The parameters go along in every case.
DeepLinkRoute DeepLinkHandler::_matchRoute(
    const QString& routeWord, std::optional<QString> id, DeepLinkRoute::Params params)
{
    const QString word = routeWord.toLower();
    DeepLinkRoute route;
    route.params = std::move(params);
    if (word == QStringLiteral("server")) {
        route.type = DeepLinkType::Server;
        route.id = std::move(id);
    } else if (word == QStringLiteral("order")) {
        route.type = DeepLinkType::Order;
        route.id = std::move(id);
    } else if (word == QStringLiteral("marketplace") || word == QStringLiteral("market")) {
        route.type = DeepLinkType::Marketplace;
    } else if (word == QStringLiteral("wallet") || word == QStringLiteral("wallets")) {
        route.type = DeepLinkType::Wallet;
    } else if (word == QStringLiteral("orders")) {
        route.type = DeepLinkType::Orders;
    } else if (word == QStringLiteral("settings")) {
        route.type = DeepLinkType::Settings;
    } else if (word == QStringLiteral("spending") || word == QStringLiteral("dashboard")) {
        route.type = DeepLinkType::Spending;
    } else if (word == QStringLiteral("earnings") || word == QStringLiteral("host")) {
        route.type = DeepLinkType::Earnings;
    } else {
        handlerLog().info(QStringLiteral("Unknown deep link route: ") + routeWord);
        // An unknown word still gives a route, not nullopt, so listeners are called and have to
        // cope with this type.
        route.type = DeepLinkType::Unknown;
        route.id = std::move(id);
    }
    return route;
}
