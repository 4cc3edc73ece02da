#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

class ServiceHostsException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service's hosts: fixed at build time, or all pointed at one local origin through the
// environment variable TAVRINO_SERVICE_ORIGIN (development and tests).
class ServiceHosts {
public:
    static constexpr const char* originVariable = "TAVRINO_SERVICE_ORIGIN";

    // Reads TAVRINO_SERVICE_ORIGIN; throws ServiceHostsException for an unusable origin.
    static void loadFromEnvironment();
    // Points every host at `origin` (scheme, host and port); plain http only for loopback.
    static void setOrigin(const QString& origin);
    // Back to the build-time hosts.
    static void resetToBuildDefaults();

    static QUrl webHost();
    static QUrl publicApiHost();
    static QUrl serviceApiHost();
    // D: the host name of the web host, lower case.
    static QString webDomain();
    // D2: the service's second domain.
    static QString secondDomain();
    // The build's web domain and uptime-dashboard host, whatever the origin: links from the
    // network are checked against these, never against a development origin.
    static QString buildWebDomain();
    static QString uptimeDashboardHost();

    // An absolute URL on the web host, e.g. webUrl("/webapi/login").
    static QUrl webUrl(const QString& path);
    static QUrl publicApiUrl(const QString& path);

    static bool isLoopbackHost(const QString& host);
};
