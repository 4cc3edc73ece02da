#pragma once

#include "core/deep_linking/deep_link_route.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Turns links of the "mexal" scheme and web links on the service's domain into routes and hands
// them to its listeners. Process-wide and static; everything runs on the GUI thread.
class DeepLinkHandler {
public:
    using Listener = std::function<void(const DeepLinkRoute&)>;

    DeepLinkHandler() = delete;

    // Parses, logs and tells every listener; with no listener the link is dropped.
    static void handleUri(const QString& link);
    // Appends the listener and replays the pending launch link to it (only the first one gets it).
    // Returns an id for removeListener.
    static int addListener(Listener listener);
    static void removeListener(int id);
    static int listenerCount();
    static std::optional<DeepLinkRoute> parse(const QString& link);

    // The link that launched the application, held until the first listener arrives.
    static std::optional<QString> pendingLink();
    static void setPendingLink(const QString& link);
    // The per-user wipe forgets a launch link nobody has seen yet.
    static void clearPendingLink();

private:
    static std::optional<DeepLinkRoute> _parseUri(const QUrl& uri);
    static DeepLinkRoute _matchRoute(
        const QString& routeWord, std::optional<QString> id, DeepLinkRoute::Params params);
};
