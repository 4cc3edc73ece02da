#pragma once

#include <QDBusContext>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A notification daemon on a bus connection of its own, under a bus name of this test process on
// the session bus (run the tests inside dbus-run-session). Records every Notify call; with
// `refuse` set it answers every call with a D-Bus error.
class FakeDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Note {
        QString application;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Note> notes;
    bool refuse = false;
    // Calls answered with an error.
    int refused = 0;

    // `what` makes the bus name unique within the process.
    explicit FakeDaemon(const QString& what = QStringLiteral("Notifications"));
    ~FakeDaemon() override;

    // Whether the daemon owns its name and serves its object.
    bool isServing() const { return _serving; }
    QString serviceName() const { return _serviceName; }
    // The name of the daemon's own bus connection.
    QString connectionName() const { return _connectionName; }
    // A bus name of this process that nobody owns.
    static QString unownedName(const QString& what);

public Q_SLOTS:
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    uint Notify(const QString& application, uint replacesId, const QString& icon,
        const QString& summary, const QString& body, const QStringList& actions,
        const QVariantMap& hints, int expireTimeout);

private:
    QString _serviceName;
    QString _connectionName;
    bool _serving = false;
};
