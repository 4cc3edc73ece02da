#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// A horizontal track with round handles over continuous values (no steps: a handle may rest on
// 57.5). The handles never pass each other. User moves (pointer and keyboard) are reported by the
// subclasses' `moved` signal; values set from code are not. While a handle is dragged its value
// label floats above it.
class ContinuousSlider : public QWidget {
    Q_OBJECT

public:
    using LabelFormatter = std::function<QString(double)>;

    // Bounds with `minimum` below `maximum`; otherwise the span becomes minimum to minimum + 1.
    void setBounds(double minimum, double maximum);
    double minimum() const { return _minimum; }
    double maximum() const { return _maximum; }
    // The keyboard's arrow step; 0 (the default) means a hundredth of the span. Page keys move
    // ten steps.
    void setSingleStep(double step);
    double singleStep() const;
    // The text of a value's label; the default writes the value with up to 2 decimals.
    void setLabelFormatter(LabelFormatter formatter);
    QString labelFor(double value) const;

    int handleCount() const { return int(_values.size()); }
    double handleValue(int index) const { return _values.at(std::size_t(index)); }
    // The handle the keyboard moves: the one last pressed or tabbed to.
    int activeHandle() const { return _active; }
    void setActiveHandle(int index);
    // Centre of a handle in widget coordinates.
    QPointF handleCenter(int index) const;
    // Where on the track a value lies, in widget coordinates.
    qreal positionOf(double value) const;
    // The label floating above the dragged handle, or nullptr while nothing is dragged.
    QWidget* valueBubble() const { return _bubble; }
    QString valueBubbleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    ContinuousSlider(int handles, QWidget* parent);
    ~ContinuousSlider() override;

    // Puts the handles at `values` (clamped into the bounds and into order) without reporting.
    void setHandleValues(std::vector<double> values);
    // Called after the user moved a handle.
    virtual void reportMove() = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    double valueAt(qreal x) const;
    qreal trackLeft() const;
    qreal trackRight() const;
    // Moves one handle, kept between its neighbours; reports when the value changed.
    void moveHandle(int index, double value);
    void showBubble();
    void placeBubble();
    void hideBubble();

    double _minimum = 0;
    double _maximum = 1;
    double _singleStep = 0;
    std::vector<double> _values;
    int _active = 0;
    int _dragging = -1;
    // Coincident handles: which one a press takes is decided by the first move's direction.
    bool _pendingTie = false;
    qreal _pressX = 0;
    LabelFormatter _formatter;
    QPointer<QWidget> _bubble;
};

// Two handles: a start and an end, start never above end.
class RangeSlider : public ContinuousSlider {
    Q_OBJECT

public:
    explicit RangeSlider(QWidget* parent = nullptr);

    void setValues(double start, double end);
    double start() const { return handleValue(0); }
    double end() const { return handleValue(1); }

Q_SIGNALS:
    // The user moved a handle; both ends are given, unrounded.
    void moved(double start, double end);

protected:
    void reportMove() override { Q_EMIT moved(start(), end()); }
};

// One handle; the track is filled from the minimum to it.
class ValueSlider : public ContinuousSlider {
    Q_OBJECT

public:
    explicit ValueSlider(QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return handleValue(0); }

Q_SIGNALS:
    // The user moved the handle; the value is unrounded.
    void moved(double value);

protected:
    void reportMove() override { Q_EMIT moved(value()); }
};
