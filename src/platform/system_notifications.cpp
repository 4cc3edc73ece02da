/*
 * Talks to the desktop's notification daemon over D-Bus in coroutines, so the event loop keeps
 * running while a call is pending. initialize and show each build a method call, pass it to _call
 * and read the first value of the reply. _call turns a missing bus or an error reply into
 * SystemNotificationsException. finished bridges Qt's watcher signal to co_await through a
 * CallState that both sides share.
 */
#include "platform/system_notifications.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <coroutine>
#include <memory>

namespace {
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// Held by the awaiter and by the queued lambda, so it lives until the later of them lets go.
struct CallState {
    bool done = false;
    std::coroutine_handle<> waiter;
};

struct CallAwaiter {
    std::shared_ptr<CallState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept { }
};

// Waits for a pending call; resumes from the event loop rather than inside the watcher's signal.
QCoro::Task<void> finished(QDBusPendingCall call)
{
    // A call that has already finished needs no watcher, and its caller goes on without
    // suspending.
    if (call.isFinished())
        co_return;
    auto state = std::make_shared<CallState>();
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [state, watcher] {
        // The watcher is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        watcher->deleteLater();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                // Set before resuming, so an await that has not started yet does not suspend; the
                // exchange empties the handle, so it is resumed once at most.
                state->done = true;
                if (auto handle = std::exchange(state->waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    });
    CallAwaiter awaiter { state };
    co_await awaiter;
}

QString describe(const QDBusMessage& reply)
{
    return QString(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
}
} // namespace

SystemNotifications::SystemNotifications(
    QString service, QDBusConnection bus, QString applicationName)
    : _service(std::move(service))
    , _busName(bus.name())
    , _applicationName(std::move(applicationName))
{
}

QCoro::Task<QDBusMessage> SystemNotifications::_call(QDBusMessage message)
{
    QDBusConnection bus(_busName);
    if (!bus.isConnected())
        throw SystemNotificationsException(
            QString(QStringLiteral("No session bus: ") + bus.lastError().message()).toStdString());
    // A daemon silent for callTimeoutMs yields an error reply, which ends in the second throw
    // below.
    QDBusPendingCall call = bus.asyncCall(message, callTimeoutMs);
    co_await finished(call);
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw SystemNotificationsException(describe(reply).toStdString());
    co_return reply;
}

QCoro::Task<void> SystemNotifications::initialize()
{
    const QDBusMessage reply = co_await _call(QDBusMessage::createMethodCall(
        _service, objectPath, interfaceName, QStringLiteral("GetServerInformation")));
    const QList<QVariant> values = reply.arguments();
    if (values.isEmpty())
        throw SystemNotificationsException("The notification daemon did not say who it is");
    // Reached only with a usable reply: after a throw, isInitialized keeps its earlier value.
    _serverName = values.first().toString();
    _initialized = true;
}

QCoro::Task<quint32> SystemNotifications::show(QString title, QString body)
{
    // In the escaping below & must go first: "a<b" becomes "a&lt;b", while the reverse order would
    // give "a&amp;lt;b".
    QDBusMessage message = QDBusMessage::createMethodCall(
        _service, objectPath, interfaceName, QStringLiteral("Notify"));
    // Daemons may read the body as markup; the text is plain. No replaces_id: an id of ours could
    // replace another application's notification.
    body.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
    // Order and D-Bus types must match Notify's signature, hence the explicit quint32 and qint32;
    // -1 leaves the display time to the daemon.
    message << _applicationName << quint32(0) << QStringLiteral("tavrino") << title << body
            << QStringList() << QVariantMap() << qint32(-1);
    const QDBusMessage reply = co_await _call(std::move(message));
    const QList<QVariant> values = reply.arguments();
    if (values.isEmpty())
        throw SystemNotificationsException("The notification daemon answered without an id");
    co_return values.first().toUInt();
}
