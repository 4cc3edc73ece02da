#include "presentation/widgets/card_entrance_clock.h"

#include "presentation/kit/banded_paint.h"
#include "presentation/widgets/server_entry_delegate.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

// The curve of the entrance: a cubic ease-out, (0, 0) (0.58, 1) to (1, 1).
const QEasingCurve& cardEntranceCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

} // namespace

CardEntranceClock::CardEntranceClock(
    QAbstractItemView* view, Clock clock, std::function<void(const QRegion&)> framePainted)
    : _view(view)
    , _clock(std::move(clock))
    , _framePainted(std::move(framePainted))
{
    _elapsed.start();
    _frameTimer.setTimerType(Qt::PreciseTimer);
    _frameTimer.setInterval(frameMs);
    connect(&_frameTimer, &QTimer::timeout, this, &CardEntranceClock::onFrame);
    if (_view)
        _view->installEventFilter(this);
}

qint64 CardEntranceClock::now() const { return _clock ? _clock() : _elapsed.elapsed(); }

int CardEntranceClock::delayMs(int row) { return std::clamp(row * 50, 0, 300); }

int CardEntranceClock::settledMs()
{
    // The curve's tail changes less than a fade can show: its frames would repaint the same
    // pixels, each for a wake-up and a frame's work.
    static const int settled = [] {
        int ms = entranceMs;
        while (ms > 0
            && fadeLevel(cardEntranceCurve().valueForProgress(qreal(ms - 1) / entranceMs)) >= 256)
            --ms;
        return ms;
    }();
    return settled;
}

std::optional<qint64> CardEntranceClock::start(int row) const
{
    auto found = _starts.constFind(row);
    if (found == _starts.constEnd())
        return std::nullopt;
    return found->at;
}

void CardEntranceClock::restart()
{
    _starts.clear();
    _entering.clear();
    _inViewBefore.clear();
    _frameTimer.stop();
}

std::vector<int> CardEntranceClock::rowsInView() const
{
    std::vector<int> rows;
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model)
        return rows;
    const QRect visible = _view->viewport()->rect();
    const QModelIndex first = _view->indexAt(QPoint(visible.center().x(), visible.top()));
    for (int row = first.isValid() ? first.row() : 0; row < model->rowCount(); ++row) {
        const QRect rect = _view->visualRect(model->index(row, 0));
        if (rect.top() > visible.bottom())
            break;
        if (rect.intersects(visible))
            rows.push_back(row);
    }
    return rows;
}

void CardEntranceClock::noteCardsInView()
{
    _inViewBefore.clear();
    // The servers are those the rows entered with: the model may already read the new list.
    for (const int row : rowsInView()) {
        const auto found = _starts.constFind(row);
        if (found != _starts.constEnd())
            _inViewBefore.insert(found->serverId, found->at);
    }
}

void CardEntranceClock::restartForNewCards()
{
    const QHash<qint64, qint64> before = std::exchange(_inViewBefore, {});
    restart();
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (before.isEmpty() || !model)
        return;
    const qint64 current = now();
    for (const int row : rowsInView()) {
        const MarketplaceServer* server = ServerEntryDelegate::serverOf(model->index(row, 0));
        const auto found = server ? before.constFind(server->id()) : before.constEnd();
        if (found == before.constEnd())
            continue;
        _starts.insert(row, { *found, server->id() });
        // One caught mid-way goes on from where it was.
        if (current < *found + settledMs())
            _entering.insert(row, std::nullopt);
    }
    if (!_entering.isEmpty() && _view->isVisible())
        _frameTimer.start(frameMs);
}

std::pair<qreal, qreal> CardEntranceClock::entranceOf(int row, qint64 serverId)
{
    const qint64 current = now();
    auto found = _starts.find(row);
    if (found == _starts.end()) {
        found = _starts.insert(row, { current + delayMs(row), serverId });
        _entering.insert(row, std::nullopt);
        // At its start the card still shows nothing: its first frame is one frame later. A timer
        // asleep until a later start wakes for this one.
        const int firstFrame = delayMs(row) + frameMs;
        if ((!_frameTimer.isActive() || _frameTimer.remainingTime() > firstFrame)
            && (!_view || _view->isVisible()))
            _frameTimer.start(firstFrame);
    } else if (found->serverId != serverId) {
        // A refilter put another server in the row; it shows settled as the row is.
        found->serverId = serverId;
    }
    if (current - found->at >= settledMs())
        return { 1.0, 0.0 };
    const qreal t = std::clamp(qreal(current - found->at) / entranceMs, 0.0, 1.0);
    const qreal eased = cardEntranceCurve().valueForProgress(t);
    return { eased, 0.05 * (1 - eased) };
}

void CardEntranceClock::notePainted(int row, const QRect& itemRect)
{
    const auto entering = _entering.find(row);
    const std::optional<QPoint> offset = scrollOffset();
    if (entering != _entering.end() && offset)
        *entering = itemRect.translated(*offset);
}

void CardEntranceClock::onFrame()
{
    const qint64 current = now();
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model) {
        _entering.clear();
        _frameTimer.stop();
        return;
    }
    // Only cards that are moving repaint: a card waiting for its delay shows nothing yet, and
    // one whose entrance is over gets its settled frame and leaves.
    QRegion dirty;
    _frameRows.clear();
    const QRect visible = _view->viewport()->rect();
    qint64 nextStart = std::numeric_limits<qint64>::max();
    bool moving = false;
    const std::optional<QPoint> offset = scrollOffset();
    for (auto it = _entering.begin(); it != _entering.end();) {
        const qint64 start = _starts.value(it.key()).at;
        // A card at its very start shows nothing yet.
        if (current <= start) {
            nextStart = std::min(nextStart, start);
            ++it;
            continue;
        }
        std::optional<QRect>& painted = it.value();
        const QRect row = painted && offset ? painted->translated(-*offset)
                                            : _view->visualRect(model->index(it.key(), 0));
        if (!painted && offset)
            painted = row.translated(*offset);
        if (const QRect rect = row & visible; !rect.isEmpty()) {
            dirty += rect;
            _frameRows.emplace_back(it.key(), row);
        }
        if (current >= start + settledMs()) {
            it = _entering.erase(it);
        } else {
            moving = true;
            ++it;
        }
    }
    if (_entering.isEmpty()) {
        _frameTimer.stop();
    } else {
        // While every card waits for its delay, sleep until the first one's first frame. A
        // timer whose interval is set again is started again, so only a new one is set.
        const int interval = moving
            ? frameMs
            : int(std::clamp<qint64>(nextStart + frameMs - current, frameMs, delayMs(6) + frameMs));
        if (_frameTimer.interval() != interval)
            _frameTimer.setInterval(interval);
    }
    if (dirty.isEmpty())
        return;
    // Painted now rather than on the next turn of the event loop: a frame then costs one
    // wake-up instead of two.
    _frameRegion = dirty;
    _view->viewport()->repaint(dirty);
    _frameRows.clear();
    _frameRegion = QRegion();
    if (_framePainted)
        _framePainted(dirty);
}

std::optional<QPoint> CardEntranceClock::scrollOffset() const
{
    if (!_view || _view->verticalScrollMode() != QAbstractItemView::ScrollPerPixel)
        return std::nullopt;
    const QScrollBar* across = _view->horizontalScrollBar();
    if (across->maximum() == across->minimum())
        return QPoint(0, _view->verticalScrollBar()->value());
    if (_view->horizontalScrollMode() != QAbstractItemView::ScrollPerPixel)
        return std::nullopt;
    return QPoint(across->value(), _view->verticalScrollBar()->value());
}

bool CardEntranceClock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view) {
        if (event->type() == QEvent::Hide)
            _frameTimer.stop();
        else if (event->type() == QEvent::Show && !_entering.isEmpty())
            _frameTimer.start(frameMs);
    }
    return QObject::eventFilter(watched, event);
}
