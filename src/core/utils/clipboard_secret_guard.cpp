/*
 * Puts a secret on the clipboard and takes it off again when a one-shot timer fires or the guard
 * is cancelled. copy() leads into arm(), which stores the pending text and restarts the timer. The
 * timeout and cancel() both end in clearIfPending(), except that an action set by the owner
 * replaces it on timeout.
 */
#include "core/utils/clipboard_secret_guard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace {
class QtTimer final : public ClipboardSecretGuard::Timer {
public:
    QtTimer() { _timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        // Drops the connection made by the previous start; otherwise each restart would add a
        // callback and one timeout would run them all.
        _timer.disconnect();
        QObject::connect(&_timer, &QTimer::timeout, std::move(onTimeout));
        _timer.start(delay);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

// Keeps the application's guard until the application object goes.
class GuardOwner : public QObject {
public:
    explicit GuardOwner(QObject* parent)
        : QObject(parent)
        , guard(std::make_shared<ClipboardSecretGuard>())
    {
    }
    std::shared_ptr<ClipboardSecretGuard> guard;
};

QClipboard* clipboard()
{
    // Without a GUI application the callers get null and skip the clipboard.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
}
} // namespace

ClipboardSecretGuard::ClipboardSecretGuard(TimerFactory timers)
    : _timers(timers ? std::move(timers) : [] { return std::unique_ptr<Timer>(new QtTimer); })
{
}

ClipboardSecretGuard::~ClipboardSecretGuard() = default;

std::shared_ptr<ClipboardSecretGuard> ClipboardSecretGuard::application()
{
    static QPointer<GuardOwner> owner;
    // The pointer turns null when the application object deletes its child, so a later call builds
    // a new guard instead of using a dangling one.
    if (!owner)
        owner = new GuardOwner(QCoreApplication::instance());
    return owner->guard;
}

void ClipboardSecretGuard::copy(const QString& secret)
{
    if (QClipboard* board = clipboard())
        board->setText(secret);
    arm(secret);
}

void ClipboardSecretGuard::arm(const QString& secret)
{
    if (_timer)
        _timer->stop();
    else
        _timer = _timers();
    _pending = secret;
    // The bare `this` relies on the guard owning the timer.
    _timer->start(clearDelay, [this] {
        if (_onTimeout)
            _onTimeout();
        else
            clearIfPending();
    });
}

void ClipboardSecretGuard::clearIfPending()
{
    if (!_pending)
        return;
    QClipboard* board = clipboard();
    if (board && board->text() == *_pending)
        board->setText(QString());
    _pending.reset();
}

void ClipboardSecretGuard::cancel()
{
    if (_timer)
        _timer->stop();
    clearIfPending();
}
