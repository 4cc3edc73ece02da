#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractItemView;

// When each card of a list comes in: a row's entrance starts the first time it is painted,
// later rows after a longer delay, and a timer repaints only the rows that are moving, one
// frame at a time. A list loaded again brings in only the cards that were not in view before.
class CardEntranceClock : public QObject {
public:
    static constexpr int entranceMs = 400;

    // Milliseconds on a steady clock; tests pass their own.
    using Clock = std::function<qint64()>;

    // `framePainted` hears of each frame once its region was repainted.
    CardEntranceClock(
        QAbstractItemView* view, Clock clock, std::function<void(const QRegion&)> framePainted);

    static int delayMs(int row);
    // From this long after its start a card's entrance shows as it ends: its last frame.
    static int settledMs();
    // When a row's entrance starts (clock milliseconds); none before its first paint.
    std::optional<qint64> start(int row) const;
    bool isTimerActive() const { return _frameTimer.isActive(); }

    // Every row animates again the next time it is painted.
    void restart();
    // Notes which servers' cards are in view, before the model replaces its rows.
    void noteCardsInView();
    // The list was loaded again: rows now in view that show a server noted in view keep its
    // entrance as it was; every other row animates again the next time it is painted.
    void restartForNewCards();

    // Opacity and downward shift (a fraction of the row's height) of a row's entrance now;
    // starts the entrance on the row's first paint.
    std::pair<qreal, qreal> entranceOf(int row, qint64 serverId);
    // A row caught mid-way was painted at `itemRect` in the view's viewport: its frames repaint
    // it there, as long as the list only scrolls.
    void notePainted(int row, const QRect& itemRect);

    // During the repaint of a frame: the part of the viewport it repaints, made of its moving
    // rows, and those rows with their rectangles. Empty at any other time.
    const QRegion& frameRegion() const { return _frameRegion; }
    const std::vector<std::pair<int, QRect>>& frameRows() const { return _frameRows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A display's frame at 60 Hz: painting more often paints frames that are never shown.
    static constexpr int frameMs = 17;

    struct Start {
        qint64 at = 0;
        qint64 serverId = 0;
    };

    void onFrame();
    // Rows whose items meet the view's viewport now.
    std::vector<int> rowsInView() const;
    // The view's scroll position in pixels; none when it scrolls by items.
    std::optional<QPoint> scrollOffset() const;
    qint64 now() const;

    QAbstractItemView* _view;
    Clock _clock;
    QElapsedTimer _elapsed;
    std::function<void(const QRegion&)> _framePainted;

    QHash<int, Start> _starts;
    // Servers whose cards were in view when the rows were last replaced, with their starts.
    QHash<qint64, qint64> _inViewBefore;
    // Rows whose entrance has not had its last frame, with where each was last painted in the
    // list's content (asking the view costs a size hint per row on every frame).
    QHash<int, std::optional<QRect>> _entering;
    QTimer _frameTimer;
    std::vector<std::pair<int, QRect>> _frameRows;
    QRegion _frameRegion;
};
