#pragma once

#include "presentation/kit/bottom_sheet.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

// One month of days to pick a day from, painted in the theme: the month's name between two arrows,
// the weekday initials, then the days, every weekday in the same white. The chosen day sits on an
// accent disc, today's number is in the accent, days outside the allowed range are faint and take
// no pick. Arrow keys move the keyboard's day (Page Up and Page Down a month), Enter picks it.
class DatePicker : public QWidget {
    Q_OBJECT

public:
    DatePicker(QDate minimum, QDate maximum, QDate selected, QWidget* parent = nullptr);

    // The first day of the month on show.
    QDate shownMonth() const { return _month; }
    // Shows the month of `date`, kept within the allowed months.
    void showMonth(QDate date);
    QDate selectedDate() const { return _selected; }
    // The day the keyboard or the pointer is on.
    QDate activeDate() const { return _active; }
    bool isPickable(QDate date) const;
    // Where `date` is drawn; empty when its month is not on show.
    QRect dayRect(QDate date) const;
    QColor dayColor(QDate date) const;
    QRect previousMonthRect() const;
    QRect nextMonthRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(QDate date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QDate dateAt(const QPoint& position) const;
    // The column of `date` in its week, from the locale's first weekday.
    int columnOf(QDate date) const;
    void setActive(QDate date);
    bool canShow(QDate month) const;

    QDate _minimum;
    QDate _maximum;
    QDate _selected;
    QDate _active;
    QDate _month;
    QDate _pressed;
    Qt::DayOfWeek _firstDay;
};

// A date picker in the window's overlay layer, placed under its anchor as a popup list is (above it
// when there is no room below) on the same rounded surface. Picking a day closes it with that day;
// a click outside, Esc or the anchor's destruction closes it without one.
class DatePickerPopup : public QWidget {
    Q_OBJECT

public:
    static DatePickerPopup* open(QWidget* anchor, QDate minimum, QDate maximum, QDate selected);
    ~DatePickerPopup() override;

    DatePicker* picker() const { return _picker; }
    QWidget* panel() const { return _panel; }
    bool isClosing() const { return _outcome->finished; }
    void dismiss();

    BottomSheetAwaiter result() const { return BottomSheetAwaiter { _outcome }; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool) override { return true; }

private:
    DatePickerPopup(QWidget* anchor, QDate minimum, QDate maximum, QDate selected);
    void layoutPanel();
    void finish(std::optional<QDate> date);

    QPointer<QWidget> _anchor;
    QPointer<QWidget> _previousFocus;
    QWidget* _panel;
    DatePicker* _picker;
    std::shared_ptr<BottomSheetOutcome> _outcome;
};

// Opens a date picker under `anchor` and yields the picked day; nothing when it was dismissed.
QCoro::Task<std::optional<QDate>> pickDate(
    QWidget* anchor, QDate minimum, QDate maximum, QDate selected);
