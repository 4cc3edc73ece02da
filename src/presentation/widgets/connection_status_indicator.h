#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QVariantAnimation;
class TopBarPeriod;

enum class ConnectionState { connected, checking, disconnected };

// The top bar's chip that tells whether the service's public API answers and how fast. It probes
// when first shown, every 30 s after that and on a click; each probe turns it amber until the
// probe ends, connected (with the measured time) or offline. It changes nothing else in the client.
class ConnectionStatusIndicator : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int pulseMs = 1500;

    struct Timings {
        std::chrono::milliseconds pollInterval { 30000 };
        std::chrono::milliseconds sendTimeout { 5000 };
        std::chrono::milliseconds receiveTimeout { 5000 };
        // The whole wait for a reply; the request itself runs on after it.
        std::chrono::milliseconds bound { 8000 };
        // Monotonic milliseconds for the measured time; empty means a steady clock.
        std::function<qint64()> clock;
        // When set, the chip probes on this shared period instead of its own poll interval.
        QPointer<TopBarPeriod> period;
    };

    explicit ConnectionStatusIndicator(QWidget* parent = nullptr);
    explicit ConnectionStatusIndicator(Timings timings, QWidget* parent = nullptr);

    // The probe's request: a POST without a body of its own to this path on the public-API host.
    static QString probePath();

    ConnectionState state() const { return _state; }
    // Milliseconds of the last probe that ended connected; kept when a later one fails.
    int latencyMs() const { return _latencyMs; }
    QString statusLabel() const;
    // Whether the latency is drawn as a number; otherwise a dot.
    bool showsLatency() const { return _state == ConnectionState::connected && _latencyMs > 0; }
    bool isPulsing() const;
    // The chip's opacity as drawn now: 1, or the pulse's value while checking.
    double chipOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void stateChanged(ConnectionState state);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct ProbeRun;
    static QCoro::Task<void> _probe(
        QPointer<ConnectionStatusIndicator> self, std::shared_ptr<ProbeRun> run);

    void _checkConnection();
    void _finishProbe(bool connected, qint64 elapsedMs);
    void _setState(ConnectionState state);
    void _startPulse();
    void _stopPulse();
    void _describe();

    Timings _timings;
    ConnectionState _state = ConnectionState::checking;
    int _latencyMs = 0;
    bool _started = false;
    QTimer _pollTimer;
    QVariantAnimation* _pulseController = nullptr;
    double _pulseValue = 0.0;
};
