#pragma once

#include "domain/entities/marketplace_filter_values.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class DigitsLineEdit;
class ElidedLabel;
class QAction;
class QLabel;
class RangeSlider;
class ToggleSwitch;
class ValueSlider;

// The controls of the marketplace filters sheet. Each is drawn from its inputs alone; the sheet
// builds them once, hands them its current values on every change, and gets the user's edits back
// through the change action.
namespace filters_detail {

// A titled group of controls; the title is shown upper-cased.
class SheetSection : public QWidget {
    Q_OBJECT

public:
    SheetSection(QString title, const QList<QWidget*>& controls, QWidget* parent = nullptr);
    QString title() const { return _title; }
    QString shownTitle() const;

private:
    QString _title;
    QLabel* _titleLabel;
};

// Label and range text over a range slider. Reports none when the slider spans its whole range.
class RangeFilter : public QWidget {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(std::optional<RangeValues2>)>;

    RangeFilter(QString label, double lower, double upper, std::optional<RangeValues2> current,
        int decimals, double displayScale, ChangeAction onChanged, QWidget* parent = nullptr);

    // The given upper limit when it is finite and above the lower one, else lower + 1.
    static double effectiveUpper(double lower, double upper);

    void setCurrent(std::optional<RangeValues2> current);
    std::optional<RangeValues2> current() const { return _current; }
    // The current range, or the whole span, clamped to the limits.
    RangeValues2 shownRange() const;
    bool isSet() const { return _current.has_value(); }
    double lowerLimit() const { return _lower; }
    double upperLimit() const { return _upper; }
    QString label() const { return _labelText; }
    // `_fmt`: the value times the display scale with the control's decimals.
    QString format(double value) const;
    QString rangeText() const;
    QColor labelColor() const;
    QColor rangeTextColor() const;
    RangeSlider* slider() const { return _slider; }

private:
    void onMoved(double start, double end);
    void render();

    QString _labelText;
    double _lower;
    double _upper;
    std::optional<RangeValues2> _current;
    int _decimals;
    double _scale;
    ChangeAction _onChanged;
    QLabel* _label;
    QLabel* _range;
    RangeSlider* _slider;
};

// Label and value text over a single slider from 0.
class SliderFilter : public QWidget {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(double)>;

    SliderFilter(QString label, std::optional<QString> suffix, double upper, int decimals,
        double current, ChangeAction onChanged, QWidget* parent = nullptr);

    void setCurrent(double current);
    double current() const { return _current; }
    bool isSet() const { return _current > 0; }
    double upperLimit() const { return _upper; }
    QString label() const { return _labelText; }
    QString valueText() const;
    QColor labelColor() const;
    QColor valueTextColor() const;
    ValueSlider* slider() const { return _slider; }

private:
    QString format(double value) const;
    void render();

    QString _labelText;
    std::optional<QString> _suffix;
    double _upper;
    int _decimals;
    double _current;
    ChangeAction _onChanged;
    QLabel* _label;
    QLabel* _value;
    ValueSlider* _slider;
};

// Label, a summary of the selection and a chevron; a tap opens the multi-select picker. Shows
// nothing when there are no options.
class MultiSelectFilter : public QAbstractButton {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(QStringList)>;

    MultiSelectFilter(QString label, QStringList options, QStringList selected,
        ChangeAction onChanged, QWidget* parent = nullptr);

    void setSelected(QStringList selected);
    QStringList selected() const { return _selected; }
    QStringList options() const { return _options; }
    QString label() const { return _labelText; }
    // "Any", the one item, or "N selected".
    QString summary() const;
    QColor summaryColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> pick();
    void render();

    QString _labelText;
    QStringList _options;
    QStringList _selected;
    ChangeAction _onChanged;
    QLabel* _label;
    ElidedLabel* _summary;
};

// The drop-down chip of a single-select filter.
class SelectChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit SelectChip(QWidget* parent = nullptr);
    void setLook(const QString& text, bool active);
    bool isActive() const { return _active; }
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _active = false;
};

// Label on the left, a drop-down chip on the right; the chip opens a popup list whose first row
// stands for the no-filter value. Shows nothing when there are no options.
class SingleSelectFilter : public QWidget {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(QString)>;

    SingleSelectFilter(QString label, QString noFilterValue, QString noFilterLabel,
        QStringList options, std::optional<QMap<QString, QString>> optionLabels, QString current,
        ChangeAction onChanged, QWidget* parent = nullptr);

    void setCurrent(QString current);
    QString current() const { return _current; }
    bool isSet() const { return _current != _noFilterValue; }
    QString label() const { return _labelText; }
    // `_labelFor`.
    QString labelFor(const QString& value) const;
    // The popup's rows: the no-filter label, then each option's label.
    QStringList menuLabels() const;
    SelectChip* chip() const { return _chip; }
    // Opens the popup list under the chip.
    void openMenu();

private:
    void render();

    QString _labelText;
    QString _noFilterValue;
    QString _noFilterLabel;
    QStringList _options;
    std::optional<QMap<QString, QString>> _optionLabels;
    QString _current;
    ChangeAction _onChanged;
    QLabel* _label;
    SelectChip* _chip;
};

// Label on the left, a small digits-only field on the right. The field follows the value it is
// given, so a value emptied elsewhere ("Clear all") empties the field as well.
class TextInputFilter : public QWidget {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(QString)>;

    TextInputFilter(QString label, QString hint, QString current, ChangeAction onChanged,
        QWidget* parent = nullptr);

    void setCurrent(QString current);
    QString current() const { return _current; }
    bool isSet() const { return !_current.isEmpty(); }
    QString label() const { return _labelText; }
    DigitsLineEdit* field() const { return _field; }
    QAction* clearAction() const { return _clearAction; }
    QColor labelColor() const;

private:
    void render();

    QString _labelText;
    QString _current;
    ChangeAction _onChanged;
    QLabel* _label;
    DigitsLineEdit* _field;
    QAction* _clearAction;
};

// Label filling the row, a switch at its end.
class ToggleFilter : public QWidget {
    Q_OBJECT

public:
    using ChangeAction = std::function<void(bool)>;

    ToggleFilter(QString label, bool current, ChangeAction onChanged, QWidget* parent = nullptr);

    void setCurrent(bool current);
    QString label() const { return _labelText; }
    ToggleSwitch* toggle() const { return _switch; }

private:
    QString _labelText;
    ChangeAction _onChanged;
    ToggleSwitch* _switch;
};

// The accent box saying that the server-id lookup overrides every other filter.
class ServerIdNotice : public QWidget {
    Q_OBJECT

public:
    explicit ServerIdNotice(QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _text;
};

} // namespace filters_detail
