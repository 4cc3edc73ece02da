#include "presentation/widgets/skeleton_card.h"

#include "platform/ui/ui_timing.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/styles/tavrino_colors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int cycleMs = 1500;
constexpr int frameMs = 33;
constexpr int cardCount = 6;
constexpr int delayStepMs = 100;
constexpr int gapBelow = 8;

constexpr int padding = 14;
constexpr int tileSize = 34;
constexpr int topRowHeight = tileSize;
constexpr int chipsGap = 10;
constexpr int chipHeight = 22;
constexpr int cardHeight = 2 * padding + topRowHeight + chipsGap + chipHeight;

// The one clock and timer of all skeletons. It belongs to the application object, so it goes
// with it; the timer runs while the set of visible skeletons is not empty.
class SkeletonPulse : public QObject {
public:
    static SkeletonPulse* instance()
    {
        if (!slot())
            slot() = new SkeletonPulse(QCoreApplication::instance());
        return slot();
    }
    // Without creating one, for destructors that may run during shutdown.
    static SkeletonPulse* existing() { return slot(); }

    void add(SkeletonCard* card)
    {
        _cards.insert(card);
        if (!_timer.isActive())
            _timer.start();
    }
    void remove(SkeletonCard* card)
    {
        _cards.remove(card);
        if (_cards.isEmpty())
            _timer.stop();
    }
    qint64 now() const { return _clock.elapsed(); }
    bool running() const { return _timer.isActive(); }
    int count() const { return int(_cards.size()); }

private:
    explicit SkeletonPulse(QObject* parent)
        : QObject(parent)
    {
        _clock.start();
        _timer.setInterval(frameMs);
        connect(&_timer, &QTimer::timeout, this, [this] {
            for (SkeletonCard* card : std::as_const(_cards))
                card->update();
        });
    }
    static QPointer<SkeletonPulse>& slot()
    {
        static QPointer<SkeletonPulse> pulse;
        return pulse;
    }

    QTimer _timer;
    QElapsedTimer _clock;
    QSet<SkeletonCard*> _cards;
};

// The frame of a server card. Its outline, as tall as the card, goes to the raster engine's
// thread pool when stroked, on every frame of the pulse; drawn once into a picture and copied
// in bands, it stays on this thread. The cards of a list share one size.
const QImage& framePicture(QSize size, qreal ratio)
{
    static QImage picture;
    if (picture.size() != size * ratio || picture.devicePixelRatio() != ratio) {
        picture = paintedPicture(size, ratio, [size](QPainter& painter) {
            painter.setPen(QPen(TavrinoColors::white10(), 1));
            painter.setBrush(TavrinoColors::cardFill());
            painter.drawRoundedRect(
                QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        });
    }
    return picture;
}
} // namespace

SkeletonCard::SkeletonCard(int startDelayMs, QWidget* parent)
    : QWidget(parent)
    , _startDelay(std::max(0, startDelayMs))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

SkeletonCard::~SkeletonCard()
{
    if (SkeletonPulse* pulse = SkeletonPulse::existing())
        pulse->remove(this);
}

double SkeletonCard::pulseValue() const
{
    const SkeletonPulse* pulse = SkeletonPulse::existing();
    const int cycle = UiTiming::scaled(cycleMs);
    if (!pulse || _shownAt < 0 || cycle == 0)
        return 0.0;
    const qint64 running = pulse->now() - _shownAt - UiTiming::scaled(_startDelay);
    if (running <= 0)
        return 0.0;
    return double(running % cycle) / cycle;
}

QColor SkeletonCard::colorAt(double value)
{
    const double t = std::abs(2.0 * std::clamp(value, 0.0, 1.0) - 1.0);
    return TavrinoColors::mix(TavrinoColors::skeletonDark(), TavrinoColors::skeletonLight(), t);
}

bool SkeletonCard::isPulseRunning()
{
    const SkeletonPulse* pulse = SkeletonPulse::existing();
    return pulse && pulse->running();
}

int SkeletonCard::pulsingCount()
{
    const SkeletonPulse* pulse = SkeletonPulse::existing();
    return pulse ? pulse->count() : 0;
}

QSize SkeletonCard::sizeHint() const { return QSize(420, cardHeight); }

QSize SkeletonCard::minimumSizeHint() const { return QSize(2 * padding + tileSize, cardHeight); }

void SkeletonCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SkeletonPulse* pulse = SkeletonPulse::instance();
    // Each showing starts the card's delay and cycle afresh.
    _shownAt = pulse->now();
    pulse->add(this);
}

void SkeletonCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (SkeletonPulse* pulse = SkeletonPulse::existing())
        pulse->remove(this);
}

void SkeletonCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    drawImageInBands(painter, QPointF(0, 0), framePicture(size(), devicePixelRatioF()));

    painter.setPen(Qt::NoPen);
    painter.setBrush(boxColor());
    const auto box = [&painter](double x, double y, double w, double h, double radius) {
        if (w > 0)
            painter.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
    };

    const double left = padding;
    const double right = width() - padding;
    const double top = padding;
    box(left, top, tileSize, tileSize, 8);

    // The right-aligned price bars first; the name bars give way to them on a narrow card.
    const double priceLeft = right - 80;
    box(right - 80, top + 3, 80, 14, 4);
    box(right - 50, top + 3 + 14 + 4, 50, 10, 4);

    const double textLeft = left + tileSize + 12;
    const double textRoom = std::max(0.0, priceLeft - 12 - textLeft);
    box(textLeft, top + 2, std::min(160.0, textRoom), 14, 4);
    box(textLeft, top + 2 + 14 + 6, std::min(100.0, textRoom), 10, 4);

    double x = left;
    const double chipsTop = top + topRowHeight + chipsGap;
    for (const int chipWidth : { 60, 80, 70 }) {
        box(x, chipsTop, std::min<double>(chipWidth, right - x), chipHeight, 4);
        x += chipWidth + 6;
    }
}

SkeletonList::SkeletonList(QWidget* parent)
    : QWidget(parent)
{
    // Cards below the bottom edge are cut off, as in a list that runs past the screen.
    setProperty("clipsChildren", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (int i = 0; i < cardCount; ++i) {
        auto* card = new SkeletonCard(i * delayStepMs, this);
        _cards.append(card);
    }
}

QSize SkeletonList::sizeHint() const
{
    return QSize(
        _cards.first()->sizeHint().width(), cardCount * (cardHeight + gapBelow) - gapBelow);
}

QSize SkeletonList::minimumSizeHint() const { return _cards.first()->minimumSizeHint(); }

void SkeletonList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    int y = 0;
    for (SkeletonCard* card : std::as_const(_cards)) {
        card->setGeometry(0, y, width(), cardHeight);
        y += cardHeight + gapBelow;
    }
}
