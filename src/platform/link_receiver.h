#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one running instance per user: the first launch listens on a local socket, a later launch
// that carries a link hands it to the running instance and ends. The local socket lives in the
// user's private runtime directory and accepts only the same user.
class LinkReceiver : public QObject {
    Q_OBJECT

public:
    enum class StartResult {
        // This instance receives the links of later launches.
        Listening,
        // Another instance runs and took the link: this launch should end.
        Forwarded,
        // Another instance runs; this launch had no link for it (or could not hand it over).
        OtherInstanceRunning,
        // Neither listening nor forwarding worked; the application runs without the link stream.
        Unavailable,
    };

    // One link per connection, at most this long in UTF-8.
    static constexpr qsizetype maxLinkBytes = 8192;

    // "tavrino-<uid>" in the user's runtime directory.
    static QString defaultServerName();

    explicit LinkReceiver(QString serverName, QObject* parent = nullptr);
    ~LinkReceiver() override;

    const QString& serverName() const { return _serverName; }
    bool isListening() const;

    // Looks for a running instance first: hands it `link` when there is one, else listens.
    QCoro::Task<StartResult> start(std::optional<QString> link);

Q_SIGNALS:
    // A link handed over by a later launch.
    void linkReceived(const QString& link);
    // Something arrived on the link stream that is not a link, or the stream failed.
    void streamError(const QString& message);

private:
    bool _listen();
    void _acceptConnections();

    QString _serverName;
    QLocalServer* _server = nullptr;
};

// The launch link: the first argument after the program name that reads as a "mexal:" or
// "https:" URL.
std::optional<QString> launchLinkFromArguments(const QStringList& arguments);
