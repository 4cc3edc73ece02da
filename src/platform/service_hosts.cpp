/*
 * Holds the base URLs of the service in one process-wide record and builds full URLs from them.
 * The record starts with the build's values; an origin from the environment replaces all three
 * bases at once but leaves the second domain alone. Getters read the record at each call, so a URL
 * built earlier keeps its old host.
 */
#include "platform/service_hosts.h"

#include "build_config.h"

#include <QHostAddress>

namespace {
struct Hosts {
    QUrl web { QStringLiteral(TAVRINO_WEB_HOST) };
    QUrl publicApi { QStringLiteral(TAVRINO_PUBLIC_API_HOST) };
    QUrl serviceApi { QStringLiteral(TAVRINO_SERVICE_API_HOST) };
    QString second { QStringLiteral(TAVRINO_SECOND_DOMAIN) };
};
Hosts& hosts()
{
    static Hosts value;
    return value;
}
// Splits at the first question mark, since setPath would encode it as part of the path: "/a?b=1"
// gives path "/a" and query "b=1".
QUrl withPath(const QUrl& host, const QString& path)
{
    QUrl url = host;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        url.setPath(path.left(query));
        url.setQuery(path.mid(query + 1));
    } else {
        url.setPath(path);
    }
    return url;
}
} // namespace

bool ServiceHosts::isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses only and looks no name up, so any other host name
    // gives a null address and answers false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Both checks throw before the record is touched, so a refused origin leaves the hosts as they
// were.
void ServiceHosts::setOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        throw ServiceHostsException(
            "TAVRINO_SERVICE_ORIGIN must be an origin such as http://127.0.0.1:8765, got: "
            + origin.toStdString());
    if (scheme == QStringLiteral("http") && !isLoopbackHost(url.host()))
        throw ServiceHostsException(
            "TAVRINO_SERVICE_ORIGIN may use plain http only for a loopback address, got: "
            + origin.toStdString());
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    if (url.port() != -1)
        base.setPort(url.port());
    hosts().web = base;
    hosts().publicApi = base;
    hosts().serviceApi = base;
}

void ServiceHosts::loadFromEnvironment()
{
    const QString origin = qEnvironmentVariable(originVariable);
    if (!origin.isEmpty())
        setOrigin(origin);
}

void ServiceHosts::resetToBuildDefaults() { hosts() = Hosts {}; }

QUrl ServiceHosts::webHost() { return hosts().web; }
QUrl ServiceHosts::publicApiHost() { return hosts().publicApi; }
QUrl ServiceHosts::serviceApiHost() { return hosts().serviceApi; }
QString ServiceHosts::webDomain() { return hosts().web.host().toLower(); }
QString ServiceHosts::secondDomain() { return hosts().second.toLower(); }
// Reads the build's value, not the record, so setOrigin does not change this answer as it does
// that of webDomain.
QString ServiceHosts::buildWebDomain()
{
    return QUrl(QStringLiteral(TAVRINO_WEB_HOST)).host().toLower();
}
QString ServiceHosts::uptimeDashboardHost()
{
    return QStringLiteral(TAVRINO_UPTIME_DASHBOARD_HOST).toLower();
}
QUrl ServiceHosts::webUrl(const QString& path) { return withPath(hosts().web, path); }
QUrl ServiceHosts::publicApiUrl(const QString& path) { return withPath(hosts().publicApi, path); }
