/*
 * Hands web links to the system browser; safeLaunchUrl parses the text and passes it to
 * safeLaunchUri, which applies isSafeLaunchUri before opening.
 */
#include "core/utils/safe_launch.h"

#include <QDesktopServices>

bool isSafeLaunchUri(const QUrl& uri)
{
    if (!uri.isValid())
        return false;
    const QString scheme = uri.scheme().toLower();
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return false;
    return uri.userInfo().isEmpty() && !uri.host().isEmpty();
}

QCoro::Task<bool> safeLaunchUri(QUrl uri)
{
    if (!isSafeLaunchUri(uri))
        co_return false;
    co_return QDesktopServices::openUrl(uri);
}

QCoro::Task<bool> safeLaunchUrl(QString link)
{
    // Strict parsing turns a malformed link into an invalid URL, which the isValid check then
    // refuses.
    const QUrl uri(link, QUrl::StrictMode);
    co_return co_await safeLaunchUri(uri);
}
