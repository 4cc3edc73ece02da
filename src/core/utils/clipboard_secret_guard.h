#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Takes a secret off the clipboard again: after a delay, or at once when cancelled, and only
// while the clipboard still holds exactly that secret, so that whatever the user copied since is
// left alone.
class ClipboardSecretGuard {
public:
    // A one-shot timer; replaceable so that tests control time.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };
    using TimerFactory = std::function<std::unique_ptr<Timer>()>;

    static constexpr std::chrono::milliseconds clearDelay { 30000 };

    // Without a factory the guard uses a QTimer.
    explicit ClipboardSecretGuard(TimerFactory timers = {});
    // The guard of every copied secret that outlives its page (API keys, service passwords,
    // onboarding tokens): the clipboard holds one text, so one guard follows the last secret.
    // Kept until the application object goes.
    static std::shared_ptr<ClipboardSecretGuard> application();
    ~ClipboardSecretGuard();
    ClipboardSecretGuard(const ClipboardSecretGuard&) = delete;
    ClipboardSecretGuard& operator=(const ClipboardSecretGuard&) = delete;

    // Puts `secret` on the clipboard and restarts the delay.
    void copy(const QString& secret);
    // Remembers `secret` as pending and restarts the delay, for a secret already copied.
    void arm(const QString& secret);
    // Empties the clipboard when it holds the pending secret; forgets the secret either way.
    void clearIfPending();
    // Stops the delay and cleans up at once.
    void cancel();
    // What the end of the delay runs in place of `clearIfPending`, so an owner can route it.
    void setOnTimeout(std::function<void()> action) { _onTimeout = std::move(action); }

    const std::optional<QString>& pendingSecret() const { return _pending; }
    bool isTimerActive() const { return _timer && _timer->isActive(); }

private:
    TimerFactory _timers;
    std::function<void()> _onTimeout;
    std::unique_ptr<Timer> _timer;
    std::optional<QString> _pending;
};
