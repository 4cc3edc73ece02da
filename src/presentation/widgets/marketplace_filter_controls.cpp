/*
 * Builds and paints the rows of a filter sheet: range and single sliders, a multi-select row, a
 * drop-down chip, a digits field and a switch, plus section headings and a notice box. A filter
 * takes its value in the constructor, and an edit by the user goes to the change action without
 * being stored here. The owner has to hand the new value back through setCurrent or setSelected,
 * and only then does render update the highlighting. The toggle differs: its switch holds the
 * state itself and has flipped by the time the action runs. Change actions are called without a
 * check, so a callable one must be given. Child widgets are created without a parent and get one
 * when they are added to a layout.
 */
#include "presentation/widgets/marketplace_filter_controls.h"

#include "platform/async.h"
#include "platform/ui/digits_line_edit.h"
#include "platform/ui/text_fit.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/range_slider.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/multi_select_picker.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace filters_detail {

namespace {
    // The label of a range or slider control: bright and bold while its filter is set.
    TextStyle controlLabelStyle(bool set)
    {
        return ThemeTextStyle::textSmall()
            .withSize(12)
            .withColor(set ? TavrinoColors::white() : TavrinoColors::white60())
            .withWeight(set ? 600 : 400);
    }

    // Companion of controlLabelStyle for the value beside the label: same condition, but the
    // accent colour marks a set filter and the weight stays unchanged.
    TextStyle valueTextStyle(bool set)
    {
        return ThemeTextStyle::textSmall().withSize(11).withColor(
            set ? TavrinoColors::accent() : TavrinoColors::white40());
    }

    // Reads the palette the label has now instead of working the colour out again from the
    // filter's state.
    QColor labelColorOf(const QLabel* label)
    {
        return label->palette().color(QPalette::WindowText);
    }

    // The label takes the stretch, so the trailing widget keeps to the right edge at its own
    // width. The line has no parent yet; the caller must add it to a layout, which then owns it
    // together with both widgets.
    QWidget* labelledLine(QLabel* label, QWidget* trailing)
    {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(label, 1);
        layout->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
        return line;
    }
} // namespace

// Adding the controls to the layout makes them children of the section, so they are deleted with
// it and appear in list order.
SheetSection::SheetSection(QString title, const QList<QWidget*>& controls, QWidget* parent)
    : QWidget(parent)
    , _title(std::move(title))
    , _titleLabel(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    ThemeTextStyle::textSmall()
        .withSize(10)
        .withWeight(600)
        .withLetterSpacing(0.8)
        .withColor(TavrinoColors::white40())
        .apply(_titleLabel);
    // Only the label gets the upper-case form; title() still returns the text as it was given.
    _titleLabel->setText(shownTitle());
    layout->addWidget(_titleLabel);
    for (QWidget* control : controls)
        layout->addWidget(control);
}

QString SheetSection::shownTitle() const { return _title.toUpper(); }

// The label is built from _labelText, not from the parameter, which has been moved from by then.
// This relies on _labelText being declared before _label, since members are initialised in
// declaration order.
RangeFilter::RangeFilter(QString label, double lower, double upper,
    std::optional<RangeValues2> current, int decimals, double displayScale, ChangeAction onChanged,
    QWidget* parent)
    : QWidget(parent)
    , _labelText(std::move(label))
    , _lower(lower)
    , _upper(effectiveUpper(lower, upper))
    , _current(current)
    , _decimals(std::max(0, decimals))
    , _scale(displayScale)
    , _onChanged(std::move(onChanged))
    , _label(new QLabel(_labelText))
    , _range(new QLabel)
    , _slider(new RangeSlider)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(labelledLine(_label, _range));
    _slider->setBounds(_lower, _upper);
    // The slider's labels use the same format as the range text, so both show a value with the
    // same scale and decimals.
    _slider->setLabelFormatter([this](double value) { return format(value); });
    layout->addWidget(_slider);
    connect(_slider, &RangeSlider::moved, this, &RangeFilter::onMoved);
    render();
}

// Guarantees a span above zero for the slider bounds and for clamping. Limits 0 and 0 give an
// upper limit of 1, limits 5 and 3 give 6, and an infinite or NaN upper limit also gives lower +
// 1.
double RangeFilter::effectiveUpper(double lower, double upper)
{
    return std::isfinite(upper) && upper > lower ? upper : lower + 1;
}

void RangeFilter::setCurrent(std::optional<RangeValues2> current)
{
    // Stored as given, even outside the limits: current() returns it unchanged, and clamping
    // happens only in shownRange.
    _current = current;
    render();
}

// Display only. With limits 0 to 100 a stored range of 20 to 150 is shown as 20 to 100, while
// isSet() and current() still go by the stored one.
RangeValues2 RangeFilter::shownRange() const
{
    return _current.value_or(RangeValues2 { _lower, _upper }).clampTo(_lower, _upper);
}

QString RangeFilter::format(double value) const
{
    // The scale affects text alone; the slider and the change action work with unscaled values.
    // For example 1500 with scale 0.001 and one decimal reads "1.5".
    return QString::number(value * _scale, 'f', _decimals);
}

QString RangeFilter::rangeText() const
{
    const RangeValues2 shown = shownRange();
    return format(shown.start) + u" \u2013 " + format(shown.end);
}

QColor RangeFilter::labelColor() const { return labelColorOf(_label); }

QColor RangeFilter::rangeTextColor() const { return labelColorOf(_range); }

// Reports the move without touching _current; the owner's setCurrent completes the change. With
// limits 0 to 100, a move to 0 and 100 reports none, while 0 and 60 reports that range, although
// its lower end sits on the limit.
void RangeFilter::onMoved(double start, double end)
{
    // The whole span is no filter at all.
    if (start <= _lower && end >= _upper)
        _onChanged(std::nullopt);
    else
        _onChanged(RangeValues2 { start, end });
}

void RangeFilter::render()
{
    // Whether the filter counts as set depends on a range being stored, not on its width. A stored
    // range that covers the whole span is therefore still highlighted.
    controlLabelStyle(isSet()).apply(_label);
    valueTextStyle(isSet()).apply(_range);
    _range->setText(rangeText());
    const RangeValues2 shown = shownRange();
    _slider->setValues(shown.start, shown.end);
}

// An upper limit that is zero, negative, infinite or NaN becomes 1, so the bounds 0 to _upper are
// in order for the slider and for the clamp in valueText.
SliderFilter::SliderFilter(QString label, std::optional<QString> suffix, double upper, int decimals,
    double current, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent)
    , _labelText(std::move(label))
    , _suffix(std::move(suffix))
    , _upper(std::isfinite(upper) && upper > 0 ? upper : 1)
    , _decimals(std::max(0, decimals))
    , _current(current)
    , _onChanged(std::move(onChanged))
    , _label(new QLabel(_labelText))
    , _value(new QLabel)
    , _slider(new ValueSlider)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(labelledLine(_label, _value));
    _slider->setBounds(0, _upper);
    _slider->setLabelFormatter([this](double value) { return format(value); });
    layout->addWidget(_slider);
    // There is no separate "none" here as in RangeFilter: moving back to 0 reports 0, which
    // isSet() treats as no filter.
    connect(_slider, &ValueSlider::moved, this, [this](double value) { _onChanged(value); });
    render();
}

void SliderFilter::setCurrent(double current)
{
    _current = current;
    render();
}

QString SliderFilter::format(double value) const
{
    // The suffix follows the number directly, so any space between them has to be part of the
    // suffix.
    return QString::number(value, 'f', _decimals) + _suffix.value_or(QString());
}

QString SliderFilter::valueText() const
{
    // NaN is caught first because std::clamp would pass it through and the text would show it.
    // Otherwise the value is held within the limits: with an upper limit of 50, a current value of
    // 80 reads as 50 and -3 reads as 0.
    return format(std::isnan(_current) ? 0 : std::clamp(_current, 0.0, _upper));
}

QColor SliderFilter::labelColor() const { return labelColorOf(_label); }

QColor SliderFilter::valueTextColor() const { return labelColorOf(_value); }

void SliderFilter::render()
{
    // A NaN value is not greater than 0, so it gets the unset look, in line with the 0 that
    // valueText shows for it.
    controlLabelStyle(isSet()).apply(_label);
    valueTextStyle(isSet()).apply(_value);
    _value->setText(valueText());
    _slider->setValue(_current);
}

// The whole row is one button, with the labels as mere decoration on top. The options are fixed at
// construction; only the selection can change later.
MultiSelectFilter::MultiSelectFilter(QString label, QStringList options, QStringList selected,
    ChangeAction onChanged, QWidget* parent)
    : QAbstractButton(parent)
    , _labelText(std::move(label))
    , _options(std::move(options))
    , _selected(std::move(selected))
    , _onChanged(std::move(onChanged))
    , _label(new QLabel(_labelText))
    , _summary(new ElidedLabel)
{
    paintsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    // Styled once, as render never touches this label; a selection shows only in the colour of the
    // summary.
    controlLabelStyle(false).withColor(TavrinoColors::white70()).apply(_label);
    layout->addWidget(_label);
    _summary->setMaxLines(1);
    _summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The summary takes all the width left over, so a long single item is confined to one line
    // between label and chevron.
    layout->addWidget(_summary, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("chevron-right"), TavrinoColors::white40(), 16, devicePixelRatioF()));
    layout->addWidget(chevron);
    // Mouse events pass through the children, so a press anywhere on the row reaches the button
    // itself. The casts give the list one common element type.
    for (QWidget* child : { static_cast<QWidget*>(_label), static_cast<QWidget*>(_summary),
             static_cast<QWidget*>(chevron) })
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A signal handler cannot await, so the picker's coroutine is started here and left to run on
    // its own.
    connect(this, &QAbstractButton::clicked, this, [this] { runDetached(pick()); });
    // Hidden explicitly, so showing the sheet does not bring the row back. The selection is kept
    // and still readable.
    if (_options.isEmpty())
        setVisible(false);
    render();
}

void MultiSelectFilter::setSelected(QStringList selected)
{
    _selected = std::move(selected);
    render();
}

QString MultiSelectFilter::summary() const
{
    if (_selected.isEmpty())
        return QStringLiteral("Any");
    if (_selected.size() == 1)
        return _selected.first();
    return QString::number(_selected.size()) + u" selected";
}

QColor MultiSelectFilter::summaryColor() const { return _summary->color(); }

void MultiSelectFilter::render()
{
    // The size of 12 replaces the 11 that valueTextStyle sets, matching the label on the same row.
    _summary->setTextStyle(valueTextStyle(!_selected.isEmpty()).withSize(12));
    _summary->setText(summary());
}

// Waits for the picker, then reports its result. The new selection is not stored here; it arrives
// through setSelected.
QCoro::Task<> MultiSelectFilter::pick()
{
    // The row may be deleted while the picker is open, and the coroutine then resumes with a
    // dangling this. No member may be used after the await until this guard has been checked.
    QPointer<MultiSelectFilter> self(this);
    const std::optional<QStringList> chosen
        = co_await showMultiSelectPicker(this, _labelText, _options, _selected, false);
    // No result means no report, which is different from an empty list: an empty list would be
    // reported as a selection of nothing.
    if (!self || !chosen)
        co_return;
    _onChanged(*chosen);
}

void MultiSelectFilter::paintEvent(QPaintEvent*)
{
    // At rest nothing is painted; the fill appears under the pointer and also stands in for a
    // focus ring.
    if (!underMouse() && !showsFocusRing(this))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::white5());
    painter.drawRoundedRect(QRectF(rect()).adjusted(-4, 0, 4, 0), 8, 8);
}

SelectChip::SelectChip(QWidget* parent)
    : QAbstractButton(parent)
{
    paintsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // With a fixed policy the chip takes exactly its size hint, so the layout cannot stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set on the widget itself, so that sizeHint measures with the font that paintEvent draws
    // with.
    QFont chipFont = font();
    chipFont.setPixelSize(11);
    setFont(chipFont);
}

// The text is kept on the button and read back by sizeHint and paintEvent. A new text changes the
// width, so the layout must be told; the explicit repaint covers a change of state with the text
// unchanged.
void SelectChip::setLook(const QString& text, bool active)
{
    _active = active;
    setPlainText(this, text);
    updateGeometry();
    update();
}

QColor SelectChip::textColor() const
{
    return _active ? TavrinoColors::accent() : TavrinoColors::white60();
}

QSize SelectChip::sizeHint() const
{
    // Rounded up with a pixel to spare, so the painted text is never cut by rounding.
    const int textWidth
        = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(plainTextOf(this)))) + 1;
    // Left padding, text, gap, arrow and right padding. A text 40.2 px wide is counted as 42,
    // which gives a width of 78. paintEvent uses the same numbers, so change them together.
    return QSize(10 + textWidth + 4 + 14 + 8, 28);
}

void SelectChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1 px outline is centred within the edge pixels and is
    // neither blurred nor cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(_active ? TavrinoColors::accentAt(80) : TavrinoColors::white10(), 1));
    painter.setBrush(_active ? TavrinoColors::accentAt(25) : TavrinoColors::white5());
    painter.drawRoundedRect(box, 8, 8);
    if (showsFocusRing(this))
        paintFocusRing(&painter, box, 8);
    painter.setPen(textColor());
    // What remains after the paddings, gap and arrow of sizeHint: a 78 px chip leaves 42 px for
    // the text. The text is elided only if the chip ends up narrower than its hint.
    const QRect textBox = rect().adjusted(10, 0, -(8 + 14 + 4), 0);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
        text_fit::elidedLine(fontMetrics(), plainTextOf(this), textBox.width()));
    const QRectF arrow(width() - 8 - 14, (height() - 14) / 2.0, 14, 14);
    TavrinoIcons::paint(&painter, arrow, QStringLiteral("chevron-down"), QBrush(textColor()));
}

// The no-filter value is passed separately from the options, because menuLabels puts a row for it
// in front of them.
SingleSelectFilter::SingleSelectFilter(QString label, QString noFilterValue, QString noFilterLabel,
    QStringList options, std::optional<QMap<QString, QString>> optionLabels, QString current,
    ChangeAction onChanged, QWidget* parent)
    : QWidget(parent)
    , _labelText(std::move(label))
    , _noFilterValue(std::move(noFilterValue))
    , _noFilterLabel(std::move(noFilterLabel))
    , _options(std::move(options))
    , _optionLabels(std::move(optionLabels))
    , _current(std::move(current))
    , _onChanged(std::move(onChanged))
    , _label(new QLabel(_labelText))
    , _chip(new SelectChip)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_label, 1);
    layout->addWidget(_chip);
    connect(_chip, &QAbstractButton::clicked, this, &SingleSelectFilter::openMenu);
    if (_options.isEmpty())
        setVisible(false);
    render();
}

void SingleSelectFilter::setCurrent(QString current)
{
    _current = std::move(current);
    render();
}

// The no-filter value is tested first, so an entry for it in the label map has no effect. A value
// without a label is shown as it is, which also covers a current value that is not among the
// options.
QString SingleSelectFilter::labelFor(const QString& value) const
{
    if (value == _noFilterValue)
        return _noFilterLabel;
    if (_optionLabels && _optionLabels->contains(value))
        return _optionLabels->value(value);
    return value;
}

// Row 0 is the no-filter row, so the option at index i sits in row i + 1. openMenu relies on this
// offset in both directions.
QStringList SingleSelectFilter::menuLabels() const
{
    QStringList labels { _noFilterLabel };
    for (const QString& option : _options)
        labels.append(labelFor(option));
    return labels;
}

void SingleSelectFilter::openMenu()
{
    // Stays at -1 when the current value is neither the no-filter value nor one of the options, so
    // no row is given as current. With options A, B and C and B current, the index is 1 and the
    // row is 2.
    int currentRow = -1;
    if (_current == _noFilterValue)
        currentRow = 0;
    else if (const qsizetype at = _options.indexOf(_current); at >= 0)
        currentRow = int(at) + 1;
    PopupList* popup = PopupList::open(_chip, menuLabels(), currentRow);
    // Undoes the offset: row 2 reports the option at index 1. The filter is the context object, so
    // the connection ends if the filter is deleted before the popup.
    connect(popup, &PopupList::chosen, this,
        [this](int row) { _onChanged(row == 0 ? _noFilterValue : _options.value(row - 1)); });
}

void SingleSelectFilter::render()
{
    controlLabelStyle(isSet()).apply(_label);
    _chip->setLook(labelFor(_current), isSet());
}

TextInputFilter::TextInputFilter(
    QString label, QString hint, QString current, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent)
    , _labelText(std::move(label))
    , _current(std::move(current))
    , _onChanged(std::move(onChanged))
    , _label(new QLabel(_labelText))
    , _field(new DigitsLineEdit)
    , _clearAction(new QAction(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_label, 1);
    _field->setFixedSize(130, 34);
    _field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _field->setPlaceholderText(hint);
    _field->setText(_current);
    _clearAction->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white60(), 14));
    _clearAction->setToolTip(QStringLiteral("Clear"));
    _field->addAction(_clearAction, QLineEdit::TrailingPosition);
    layout->addWidget(_field);
    // textEdited fires for the user's edits but not for setText, so a value written by setCurrent
    // is not reported back as an edit.
    connect(
        _field, &QLineEdit::textEdited, this, [this](const QString& text) { _onChanged(text); });
    // Clearing from code does not emit textEdited, so the empty value has to be reported
    // explicitly.
    connect(_clearAction, &QAction::triggered, this, [this] {
        _field->clear();
        _onChanged(QString());
    });
    render();
}

// While the user types, the edit comes back here as the current value. Skipping an equal text
// matters then, because setText would move the cursor to the end of the field.
void TextInputFilter::setCurrent(QString current)
{
    _current = std::move(current);
    // Refilled from the value, so the field never shows digits that no longer apply.
    if (_field->text() != _current)
        _field->setText(_current);
    render();
}

QColor TextInputFilter::labelColor() const { return labelColorOf(_label); }

void TextInputFilter::render()
{
    // Goes by the stored value, not by the field's text, so the clear icon and the highlight
    // appear once the owner has passed the edit back.
    const bool set = isSet();
    ThemeTextStyle::textSmall()
        .withSize(12)
        .withColor(set ? TavrinoColors::white() : TavrinoColors::white70())
        .withWeight(set ? 600 : 400)
        .apply(_label);
    _clearAction->setVisible(set);
    const QString look
        = QStringLiteral("QLineEdit { background-color: %1; border: 1px solid %2;"
                         " border-radius: 8px; padding: 0px 8px; font-size: 12px;"
                         " color: %3; }"
                         "QLineEdit:focus { border: 1px solid %4; padding: 0px 8px; }")
              .arg(TavrinoTheme::css(set ? TavrinoColors::accentAt(25) : TavrinoColors::white5()),
                  TavrinoTheme::css(set ? TavrinoColors::accentAt(80) : TavrinoColors::white10()),
                  TavrinoTheme::css(TavrinoColors::white()),
                  TavrinoTheme::css(TavrinoColors::accent()));
    // The look has just two variants, set and unset, while render can run after every keystroke.
    // The comparison spares Qt from parsing and applying the same style sheet again.
    if (_field->styleSheet() != look)
        _field->setStyleSheet(look);
}

// No copy of the value is kept. The switch holds it and has already flipped when the action is
// called, so an owner that rejects the flip must call setCurrent with the old value.
ToggleFilter::ToggleFilter(QString label, bool current, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent)
    , _labelText(std::move(label))
    , _onChanged(std::move(onChanged))
    , _switch(new ToggleSwitch)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* text = new QLabel(_labelText);
    ThemeTextStyle::textSmall().withSize(12).withColor(TavrinoColors::white70()).apply(text);
    layout->addWidget(text, 1);
    layout->addWidget(_switch);
    _switch->setChecked(current);
    // Only the user's flips are reported; setCurrent moves the switch silently.
    connect(_switch, &QAbstractButton::clicked, this, [this](bool on) { _onChanged(on); });
}

void ToggleFilter::setCurrent(bool current)
{
    if (_switch->isChecked() != current)
        _switch->setChecked(current);
}

// Display only: it states the rule about the server ID but does not apply it, so the owner decides
// when to show it.
ServerIdNotice::ServerIdNotice(QWidget* parent)
    : QWidget(parent)
    , _text(new QLabel(QStringLiteral("Server ID filter is active. The matching server is shown "
                                      "regardless of all other filters.")))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    auto* glyph = new QLabel;
    glyph->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("info"), TavrinoColors::accent(), 14, devicePixelRatioF()));
    // Top alignment keeps the icon beside the first line when the text wraps onto several.
    layout->addWidget(glyph, 0, Qt::AlignTop);
    _text->setWordWrap(true);
    ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::accent()).apply(_text);
    layout->addWidget(_text, 1);
}

QString ServerIdNotice::text() const { return _text->text(); }

// The box is painted before the child widgets, so icon and text appear on top of it. The
// half-pixel inset keeps the outline sharp.
void ServerIdNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrinoColors::accentAt(80), 1));
    painter.setBrush(TavrinoColors::accentAt(20));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace filters_detail
