#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// A grey placeholder shaped like a server card that pulses while the market loads: its boxes
// go from light to dark and back every 1.5 s, starting after its own delay (light until then).
// Every skeleton of the process is driven by one shared timer, which runs only while at least one
// skeleton is visible: a page hidden in a stack, or a closed window, costs nothing.
class SkeletonCard : public QWidget {
    Q_OBJECT

public:
    explicit SkeletonCard(int startDelayMs = 0, QWidget* parent = nullptr);
    ~SkeletonCard() override;

    int startDelay() const { return _startDelay; }
    // Position in the current cycle, from 0 to 1; 0 before the delay has passed.
    double pulseValue() const;
    QColor boxColor() const { return colorAt(pulseValue()); }
    // Light at both ends of a cycle, darkest in the middle.
    static QColor colorAt(double value);

    // Whether the shared timer runs, and for how many visible skeletons.
    static bool isPulseRunning();
    static int pulsingCount();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _startDelay;
    qint64 _shownAt = -1;
};

// The loading body of the Market tab: six skeleton cards, each starting 100 ms after the one
// above it, as wide as the list; those below its bottom edge are cut off.
class SkeletonList : public QWidget {
    Q_OBJECT

public:
    explicit SkeletonList(QWidget* parent = nullptr);

    const QList<SkeletonCard*>& cards() const { return _cards; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<SkeletonCard*> _cards;
};
