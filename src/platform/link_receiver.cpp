/*
 * Makes a launch either the listener on a local socket or a client of the one that already
 * listens. start tries for the lock, probes the server name and calls _listen only when nobody
 * answered; _listen relies on that order, since it may remove the socket file it finds. On the
 * listening side each connection gathers bytes until readLinkFrame recognises a frame, which
 * becomes one signal. Both sides share one format: UTF-8 bytes ended by a newline.
 */
#include "platform/link_receiver.h"

#include "platform/preferences_store.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <chrono>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

// Both waits start anew for each signal awaited, so they bound a pause and not the whole exchange.
constexpr auto connectTimeout = 1000ms;
constexpr auto writeTimeout = 2000ms;
constexpr int lockTimeout = 5000;

// QCoro resumes inside the socket's own signal: the socket must outlive that emission.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using SocketPtr = std::unique_ptr<QLocalSocket, DeleteLater>;

enum class ProbeResult { NoInstance, Running, Delivered };
enum class Connection { Connected, Absent, Busy };

// Refused or missing means nobody listens (a crashed instance leaves its socket file behind);
// a listener too slow to take the connection still counts as a running instance.
QCoro::Task<Connection> connectSocket(QLocalSocket* socket, QString serverName)
{
    socket->connectToServer(serverName);
    while (socket->state() == QLocalSocket::ConnectingState) {
        // The result is empty when the wait timed out. A state change need not be the final one,
        // so the loop tests the state again.
        const auto changed = co_await qCoro(socket, &QLocalSocket::stateChanged, connectTimeout);
        if (!changed) {
            socket->abort();
            co_return Connection::Busy;
        }
    }
    co_return socket->state() == QLocalSocket::ConnectedState ? Connection::Connected
                                                              : Connection::Absent;
}

QCoro::Task<bool> sendLine(QLocalSocket* socket, QByteArray data)
{
    data.append('\n');
    if (socket->write(data) != data.size())
        co_return false;
    // write may only have queued the bytes, so success is judged by the queue running empty, not
    // by write's count.
    socket->flush();
    while (socket->bytesToWrite() > 0 && socket->state() == QLocalSocket::ConnectedState) {
        const auto written = co_await qCoro(socket, &QLocalSocket::bytesWritten, writeTimeout);
        if (!written)
            co_return false;
    }
    co_return socket->bytesToWrite() == 0;
}

// The running instance refuses what does not fit on one line of the allowed length.
bool canHandOver(const QByteArray& link)
{
    // An empty link would read as a request for the window, and a carriage return at its end would
    // be dropped by readLinkFrame. The limit counts UTF-8 bytes: 8192 still pass.
    return !link.isEmpty() && link.size() <= LinkReceiver::maxLinkBytes && !link.contains('\n')
        && !link.contains('\r');
}

QCoro::Task<ProbeResult> probeRunningInstance(QString serverName, std::optional<QString> link)
{
    SocketPtr socket(new QLocalSocket);
    const Connection connection = co_await connectSocket(socket.get(), serverName);
    if (connection == Connection::Absent)
        co_return ProbeResult::NoInstance;
    if (connection == Connection::Busy)
        co_return ProbeResult::Running;
    // Without a link the array is empty, canHandOver refuses it, and control falls through to the
    // empty line below.
    const QByteArray data = link ? link->toUtf8() : QByteArray();
    if (canHandOver(data)) {
        const bool delivered = co_await sendLine(socket.get(), data);
        if (delivered) {
            socket->disconnectFromServer();
            co_return ProbeResult::Delivered;
        }
        // The link may have broken off halfway: ask for the window on a fresh connection.
        socket.reset(new QLocalSocket);
        const Connection again = co_await connectSocket(socket.get(), serverName);
        // The first connection showed that an instance runs, so a failed second one must not lead
        // to listening.
        if (again != Connection::Connected)
            co_return ProbeResult::Running;
    }
    // An empty line asks the running instance to show its window.
    co_await sendLine(socket.get(), QByteArray());
    socket->disconnectFromServer();
    co_return ProbeResult::Running;
}

QString lockFilePath(const QString& serverName)
{
    const QString name = serverName + QStringLiteral(".lock");
    // An absolute server name puts the lock beside the socket; a bare one puts it in the temporary
    // directory.
    return QDir::isAbsolutePath(name) ? name : QDir::temp().filePath(name);
}

} // namespace

QString LinkReceiver::defaultServerName()
{
#ifdef Q_OS_UNIX
    const QString base = QStringLiteral("tavrino-") + QString::number(::getuid());
#else
    const QString base = QStringLiteral("tavrino-") + qEnvironmentVariable("USERNAME");
#endif
    QString name = base;
    if (qEnvironmentVariableIsSet("TAVRINO_CONFIG_DIR")) {
        const QByteArray path
            = QFileInfo(PreferencesStore::defaultFilePath()).absoluteFilePath().toUtf8();
        // The first 16 of the digest's 64 hex digits, so user 1000 on Unix gets tavrino-1000-
        // followed by 16 digits.
        name += QLatin1Char('-')
            + QString::fromLatin1(
                QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

LinkReceiver::LinkReceiver(QString serverName, QObject* parent)
    : QObject(parent)
    , _serverName(std::move(serverName))
{
}

LinkReceiver::~LinkReceiver() = default;

bool LinkReceiver::isListening() const { return _server && _server->isListening(); }

QCoro::Task<LinkReceiver::StartResult> LinkReceiver::start(std::optional<QString> link)
{
    // The object may be destroyed while the probe is suspended; the pointer then turns null. The
    // probe gets its own copy of the name, so it does not touch the receiver.
    QPointer<LinkReceiver> self(this);
    // Held until this launch listens or has handed over, so two launches never both listen. A lock
    // left by a process that died is taken over; when the lock cannot be had the launch goes on.
    QLockFile lock(lockFilePath(_serverName));
    // Blocks this thread for up to 5 seconds while another launch holds the lock.
    lock.tryLock(lockTimeout);
    const ProbeResult probe = co_await probeRunningInstance(_serverName, std::move(link));
    if (probe == ProbeResult::Delivered)
        co_return StartResult::Forwarded;
    if (probe == ProbeResult::Running)
        co_return StartResult::OtherInstanceRunning;
    if (!self)
        co_return StartResult::Unavailable;
    co_return _listen() ? StartResult::Listening : StartResult::Unavailable;
}

bool LinkReceiver::_listen()
{
    if (isListening())
        return true;
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &LinkReceiver::_acceptConnections);
    }
    if (_server->listen(_serverName))
        return true;
    // Nobody answered on the name, so what is left there is from an instance that died.
    if (_server->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    QLocalServer::removeServer(_serverName);
    return _server->listen(_serverName);
}

void LinkReceiver::_acceptConnections()
{
    // One newConnection may stand for several waiting sockets, so the loop takes them until none
    // is left.
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by the copies of the lambda, which outlives this pass of the loop. A link may
        // come in several pieces, and each read parses all the bytes gathered so far.
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto read = [this, socket, buffer, done] {
            // Bytes after the first frame are ignored, so a connection raises at most one signal.
            if (*done)
                return;
            buffer->append(socket->readAll());
            const LinkFrame frame = readLinkFrame(*buffer);
            if (frame.kind == LinkFrame::Kind::Incomplete)
                return;
            *done = true;
            socket->disconnectFromServer();
            switch (frame.kind) {
            case LinkFrame::Kind::Incomplete:
                break;
            case LinkFrame::Kind::TooLong:
                Q_EMIT streamError(QStringLiteral("A forwarded link is too long"));
                break;
            case LinkFrame::Kind::NotUtf8:
                Q_EMIT streamError(QStringLiteral("A forwarded link is not valid UTF-8"));
                break;
            case LinkFrame::Kind::Activation:
                Q_EMIT activationRequested();
                break;
            case LinkFrame::Kind::Link:
                Q_EMIT linkReceived(frame.link);
                break;
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Bytes that came before readyRead was connected would not announce themselves again.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

LinkFrame readLinkFrame(const QByteArray& received)
{
    const qsizetype newline = received.indexOf('\n');
    if (newline < 0 && received.size() <= LinkReceiver::maxLinkBytes)
        return {};
    // The newline's index is the line's length, a carriage return included: 8192 passes, 8193 is
    // too long. Without a newline, 8193 bytes are enough to give up waiting.
    if (newline < 0 || newline > LinkReceiver::maxLinkBytes)
        return { LinkFrame::Kind::TooLong, {} };
    QByteArray raw = received.left(newline);
    if (raw.endsWith('\r'))
        raw.chop(1);
    // Stateless: a sequence left open at the line's end is an error, not kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString link = decoder(raw);
    // The decoder runs when its result becomes a QString, so hasError is asked only afterwards.
    if (decoder.hasError())
        return { LinkFrame::Kind::NotUtf8, {} };
    // A lone newline and a carriage return with a newline both end here.
    if (link.isEmpty())
        return { LinkFrame::Kind::Activation, {} };
    return { LinkFrame::Kind::Link, std::move(link) };
}

std::optional<QString> launchLinkFromArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // The argument is returned as given, not as QUrl would rewrite it. Options and plain file
        // paths have neither scheme and are passed over.
        const QUrl url(arguments.at(i));
        const QString scheme = url.scheme().toLower();
        if (url.isValid()
            && (scheme == QStringLiteral("mexal") || scheme == QStringLiteral("https")))
            return arguments.at(i);
    }
    return std::nullopt;
}
