/*
 * Draws a small status chip and runs the timed requests behind it. The first show, a click, and
 * either the poll timer or a shared period lead to _checkConnection(), which sets the checking
 * state, starts the pulse, arms an overall time limit and launches the probe coroutine. The limit
 * and the coroutine share one ProbeRun; whichever settles it first calls _finishProbe(), which
 * stores the latency and sets the final state. The colour, glyph, width and tooltip are derived
 * from that state and latency.
 */
#include "presentation/widgets/connection_status_indicator.h"

#include "infrastructure/services/connection_probe.h"
#include "platform/async.h"
#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/top_bar_period.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int glyphSize = 12;
constexpr int dotSize = 6;
constexpr int paddingX = 6;
constexpr int gap = 4;
constexpr int chipHeight = 22;

TextStyle latencyStyle() { return ThemeTextStyle::textSmall().withSize(9).withWeight(600); }

// Offline leaves the switch for the final return, so a value outside the enumerators also gets a
// colour.
QColor stateColor(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connected:
        return TavrinoColors::success();
    case ConnectionState::checking:
        return TavrinoColors::warning();
    case ConnectionState::disconnected:
        break;
    }
    return TavrinoColors::error();
}

QString stateGlyph(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connected:
        return QStringLiteral("cloud-check");
    case ConnectionState::checking:
        return QStringLiteral("cloud-sync");
    case ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("cloud-off");
}

qint64 steadyMilliseconds()
{
    // Started by the first call and shared by later ones, so a result counts from that call and
    // only the difference between two results means anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}
} // namespace

// One probe's outcome, shared by the request and the overall bound: whichever ends first settles
// the probe, the other is ignored.
struct ConnectionStatusIndicator::ProbeRun {
    Timings timings;
    bool settled = false;
};

ConnectionStatusIndicator::ConnectionStatusIndicator(QWidget* parent)
    : ConnectionStatusIndicator(Timings {}, parent)
{
}

ConnectionStatusIndicator::ConnectionStatusIndicator(Timings timings, QWidget* parent)
    : QAbstractButton(parent)
    , _timings(std::move(timings))
{
    setObjectName(QStringLiteral("ConnectionStatusIndicator"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only the interval is set here; showEvent() starts either this timer or the shared period.
    _pollTimer.setInterval(_timings.pollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, &ConnectionStatusIndicator::_checkConnection);
    // If the period is destroyed before the first show, the QPointer is null by then and
    // showEvent() falls back to the chip's own timer.
    if (_timings.period)
        connect(_timings.period, &TopBarPeriod::tick, this,
            &ConnectionStatusIndicator::_checkConnection);
    // Covers the keyboard too: with Tab focus, Space emits the same signal.
    connect(this, &QAbstractButton::clicked, this, &ConnectionStatusIndicator::_checkConnection);
    // No state has been set through _setState() yet, so the texts for the initial checking state
    // are filled in directly.
    _describe();
}

QString ConnectionStatusIndicator::probePath() { return ConnectionProbe::path(); }

QString ConnectionStatusIndicator::statusLabel() const
{
    switch (_state) {
    case ConnectionState::connected:
        return QStringLiteral("Connected");
    case ConnectionState::checking:
        return QStringLiteral("Checking...");
    case ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("Offline");
}

bool ConnectionStatusIndicator::isPulsing() const
{
    // Can be false while checking: the animation does not exist before the first show and is not
    // started when its scaled duration is zero.
    return _pulseController && _pulseController->state() == QAbstractAnimation::Running;
}

double ConnectionStatusIndicator::chipOpacity() const
{
    if (_state != ConnectionState::checking)
        return 1.0;
    // A triangle wave: pulse value 0 gives 0.5, 0.25 gives 0.75, 0.5 gives 1.0, and 1 gives 0.5
    // again. Both ends match, so the endless loop has no visible jump.
    return 0.5 + 0.5 * (1.0 - std::abs(2.0 * _pulseValue - 1.0));
}

QSize ConnectionStatusIndicator::sizeHint() const
{
    // With the dot the width is 6 + 12 + 4 + 6 + 6 = 34 px; with a latency the text's advance
    // replaces the dot's 6. The string and font must stay the same as in paintEvent(), or the
    // number would not fit its chip.
    const int content = showsLatency()
        ? QFontMetrics(latencyStyle().font())
              .horizontalAdvance(QString::number(_latencyMs) + QStringLiteral("ms"))
        : dotSize;
    return QSize(paddingX + glyphSize + gap + content + paddingX, chipHeight);
}

void ConnectionStatusIndicator::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    // Show events come again whenever the chip is hidden and shown; without the flag each would
    // add another animation and probe.
    if (_started)
        return;
    _started = true;
    // Created before the first _checkConnection() below, because _startPulse() does nothing
    // without it.
    _pulseController = new QVariantAnimation(this);
    _pulseController->setStartValue(0.0);
    _pulseController->setEndValue(1.0);
    _pulseController->setLoopCount(-1);
    connect(
        _pulseController, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _pulseValue = value.toDouble();
            update();
        });
    _checkConnection();
    // The period counts from here, not from the end of a probe.
    if (_timings.period)
        _timings.period->start();
    else
        _pollTimer.start();
}

void ConnectionStatusIndicator::_checkConnection()
{
    _setState(ConnectionState::checking);
    _startPulse();
    // A new run per probe, with its own copy of the timings, so the coroutine reads its timeouts
    // and clock without touching the widget.
    auto run = std::make_shared<ProbeRun>();
    run->timings = _timings;
    // The bound ends the wait; the request runs on and its late reply finds the probe settled.
    QTimer::singleShot(_timings.bound, this, [this, run] {
        if (run->settled)
            return;
        run->settled = true;
        _finishProbe(false, 0);
    });
    // The request may outlive the widget, hence a QPointer instead of this. The timer above needs
    // none: its context object cancels the call when destroyed.
    runDetached(_probe(QPointer<ConnectionStatusIndicator>(this), run));
}

QCoro::Task<void> ConnectionStatusIndicator::_probe(
    QPointer<ConnectionStatusIndicator> self, std::shared_ptr<ProbeRun> run)
{
    // Captures the coroutine's own run parameter, which lives in its frame across the co_await.
    const auto now
        = [&run] { return run->timings.clock ? run->timings.clock() : steadyMilliseconds(); };
    const qint64 started = now();
    const bool connected
        = co_await ConnectionProbe::probe(run->timings.sendTimeout, run->timings.receiveTimeout);
    const qint64 elapsed = now() - started;
    // The widget may have been destroyed during the wait, or the limit may have reported offline
    // already; in both cases the reply is dropped.
    if (!self || run->settled)
        co_return;
    run->settled = true;
    self->_finishProbe(connected, elapsed);
}

void ConnectionStatusIndicator::_finishProbe(bool connected, qint64 elapsedMs)
{
    // Must precede _setState(), which builds the tooltip and size from the latency. A clock that
    // ran backwards counts as 0, and 0 is drawn as the dot.
    if (connected)
        _latencyMs = int(std::max<qint64>(0, elapsedMs));
    _stopPulse();
    _setState(connected ? ConnectionState::connected : ConnectionState::disconnected);
}

void ConnectionStatusIndicator::_setState(ConnectionState state)
{
    // The chip starts out as checking, so the first probe's switch to checking emits nothing; the
    // signal first fires when a probe ends.
    const bool changed = state != _state;
    _state = state;
    _describe();
    // The width changes with the state and the number of digits, so the layout has to ask for
    // sizeHint() again; a repaint alone would keep the old width.
    updateGeometry();
    update();
    if (changed)
        Q_EMIT stateChanged(state);
}

void ConnectionStatusIndicator::_startPulse()
{
    if (!_pulseController)
        return;
    // A probe begun while the pulse is running restarts it from the dimmest point, opacity 0.5.
    _pulseController->stop();
    _pulseValue = 0.0;
    const int duration = UiTiming::scaled(pulseMs);
    // Tests run animations at zero length; an endless loop of nothing would spin.
    if (duration <= 0)
        return;
    _pulseController->setDuration(duration);
    _pulseController->start();
}

void ConnectionStatusIndicator::_stopPulse()
{
    if (_pulseController)
        _pulseController->stop();
    _pulseValue = 0.0;
}

void ConnectionStatusIndicator::_describe()
{
    const QString latency = QString::number(_latencyMs);
    if (_state == ConnectionState::connected) {
        setToolTip(QStringLiteral("API connected (") + latency + QStringLiteral("ms)"));
        setAccessibleName(QStringLiteral("API connection: ") + statusLabel()
            + QStringLiteral(", latency ") + latency + QStringLiteral(" milliseconds"));
    } else {
        setToolTip(statusLabel());
        setAccessibleName(QStringLiteral("API connection: ") + statusLabel());
    }
}

void ConnectionStatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(chipOpacity());
    const QColor color = stateColor(_state);
    const QSize hint = sizeHint();
    // The half-pixel inset centres the 1 px outline on pixel rows: at a height of 22 the box runs
    // from 0.5 to 21.5 and its stroke covers 0 to 22. In a taller widget the chip keeps its height
    // and is centred.
    const QRectF box(
        0.5, (height() - hint.height()) / 2.0 + 0.5, width() - 1.0, hint.height() - 1.0);
    QPainterPath outline;
    outline.addRoundedRect(box, 4, 4);
    painter.fillPath(outline, TavrinoColors::withAlpha(color, 15));
    painter.setPen(QPen(TavrinoColors::withAlpha(color, 40), 1));
    painter.drawPath(outline);

    const double middle = box.center().y();
    TavrinoIcons::paint(&painter, QRectF(paddingX, middle - glyphSize / 2.0, glyphSize, glyphSize),
        stateGlyph(_state), QBrush(color));
    const double left = paddingX + glyphSize + gap;
    if (showsLatency()) {
        painter.setFont(latencyStyle().font());
        painter.setPen(color);
        painter.drawText(QRectF(left, box.top(), width() - left, box.height()),
            Qt::AlignLeft | Qt::AlignVCenter, QString::number(_latencyMs) + QStringLiteral("ms"));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(left, middle - dotSize / 2.0, dotSize, dotSize));
    }
}
