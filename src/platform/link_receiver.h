#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one running instance per preferences file: the first launch listens on a local socket, a
// later launch hands its link to the running instance, or asks it to come to the front, and ends.
// The local socket lives in the user's private runtime directory and accepts only the same user.
// Each connection carries one line: a link, or an empty line that asks for the window.
class LinkReceiver : public QObject {
    Q_OBJECT

public:
    enum class StartResult {
        // This instance receives the links of later launches.
        Listening,
        // Another instance runs and took the link: this launch should end.
        Forwarded,
        // Another instance runs; this launch had no link for it (or could not hand it over) and
        // asked it to come to the front instead. This launch should end.
        OtherInstanceRunning,
        // Neither listening nor forwarding worked; the application runs without the link stream.
        Unavailable,
    };

    // One link per connection, at most this long in UTF-8.
    static constexpr qsizetype maxLinkBytes = 8192;

    // "tavrino-<uid>" in the user's runtime directory; with a preferences directory of its own
    // (TAVRINO_CONFIG_DIR) a suffix from that path, so each preferences file has one instance.
    static QString defaultServerName();

    explicit LinkReceiver(QString serverName, QObject* parent = nullptr);
    ~LinkReceiver() override;

    const QString& serverName() const { return _serverName; }
    bool isListening() const;

    // Looks for a running instance first: hands it `link` (or a request to come to the front) when
    // there is one, else listens. Launches that start together are serialised by a lock file
    // next to the socket, so only one of them listens.
    QCoro::Task<StartResult> start(std::optional<QString> link);

Q_SIGNALS:
    // A link handed over by a later launch.
    void linkReceived(const QString& link);
    // A later launch asks this instance to show its window.
    void activationRequested();
    // Something arrived on the link stream that is not a link, or the stream failed.
    void streamError(const QString& message);

private:
    bool _listen();
    void _acceptConnections();

    QString _serverName;
    QLocalServer* _server = nullptr;
};

// What the bytes a connection has sent so far amount to: nothing yet (no line end and still within
// the allowed length), a stream error, a request for the window (an empty line) or a link. Only the
// first line counts; a "\r" before its end is dropped.
struct LinkFrame {
    enum class Kind { Incomplete, TooLong, NotUtf8, Activation, Link };
    Kind kind = Kind::Incomplete;
    QString link;
};
LinkFrame readLinkFrame(const QByteArray& received);

// The launch link: the first argument after the program name that reads as a "mexal:" or
// "https:" URL.
std::optional<QString> launchLinkFromArguments(const QStringList& arguments);
