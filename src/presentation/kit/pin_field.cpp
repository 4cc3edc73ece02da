/*
 * Draws a row of boxes and fills them with ASCII digits from keys, pastes, input methods or
 * setText. Typed, pasted and committed input goes through append, which filters and clips it;
 * append, Backspace, setText and clear end in changeText, the one place that alters the text, runs
 * the pop animation and emits the signals. Painting derives the boxes, the active edge and the
 * digit scale from the stored state, so a change stores its values and asks for a repaint. The
 * next box to fill is simply the text's length.
 */
#include "presentation/kit/pin_field.h"

#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {
constexpr int margin = 2;
constexpr qreal popFrom = 0.6;

// QChar::isDigit would also let through digits of other scripts, hence the plain range test:
// "12-3a4" gives "1234".
QString digitsOf(const QString& input)
{
    QString digits;
    for (const QChar c : input) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}
} // namespace

PinField::PinField(int length, QWidget* parent)
    : QWidget(parent)
    , _length(std::max(1, length))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
}

QChar PinField::obscuringCharacter() { return QChar(0x25CF); }

// Filtering comes before the cut: with 4 boxes "12-34" gives "1234", where cutting first would
// lose the 4. Unlike append, this works on a disabled field too.
void PinField::setText(const QString& text) { changeText(digitsOf(text).left(_length)); }

void PinField::clear() { changeText(QString()); }

void PinField::setObscured(bool obscured)
{
    _obscured = obscured;
    update();
}

QString PinField::displayedText(int index) const
{
    if (index < 0 || index >= _text.size())
        return QString();
    return _obscured ? QString(obscuringCharacter()) : QString(_text.at(index));
}

void PinField::setBoxGeometry(QSize box, int spacing)
{
    _boxSize = box;
    _boxSpacing = std::max(0, spacing);
    updateGeometry();
    update();
}

void PinField::setErrorShown(bool shown)
{
    if (shown == _errorShown)
        return;
    _errorShown = shown;
    update();
}

qreal PinField::digitScale(int index) const { return index == _popIndex ? _popScale : 1.0; }

// Expects digits already filtered and cut to the length. An unchanged text returns early, so no
// signal repeats.
void PinField::changeText(const QString& text)
{
    if (text == _text)
        return;
    // Both sizes are read before _text is replaced. completed needs the step from not full to
    // full, so swapping one full code for another emits textChanged alone.
    const bool wasFull = _text.size() == _length;
    const qsizetype previous = _text.size();
    _text = text;
    const int duration = UiTiming::scaled(_popMs);
    if (_text.size() > previous && duration > 0) {
        if (!_pop) {
            _pop = new QVariantAnimation(this);
            _pop->setStartValue(popFrom);
            _pop->setEndValue(1.0);
            _pop->setEasingCurve(QEasingCurve::OutBack);
            connect(_pop, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                _popScale = value.toReal();
                update();
            });
        }
        // start() does nothing on a running animation, so a digit typed during the last one's pop
        // stops it first. The earlier digit then draws at full size, as digitScale follows one
        // index.
        _pop->stop();
        _pop->setDuration(duration);
        _popIndex = int(_text.size()) - 1;
        _popScale = popFrom;
        _pop->start();
    } else if (_popIndex >= _text.size()) {
        // The popping digit was removed: with _popIndex 2, Backspace from 3 digits to 2 lands
        // here. Left running, the animation would go on repainting for an empty box.
        if (_pop)
            _pop->stop();
        _popIndex = -1;
        _popScale = 1.0;
    }
    update();
    Q_EMIT textChanged(_text);
    // The size is read again after textChanged: a directly connected handler that clears the field
    // there keeps completed from being sent.
    if (!wasFull && _text.size() == _length)
        Q_EMIT completed(_text);
}

void PinField::append(const QString& input)
{
    if (!isEnabled())
        return;
    const QString digits = digitsOf(input);
    if (digits.isEmpty() || _text.size() >= _length)
        return;
    changeText(QString(_text + digits).left(_length));
}

QSize PinField::sizeHint() const
{
    // With the defaults: 4 * 52 + 3 * 12 + 2 * 2 = 248 wide and 60 + 2 * 2 = 64 high.
    return QSize(_length * _boxSize.width() + (_length - 1) * _boxSpacing + 2 * margin,
        _boxSize.height() + 2 * margin);
}

QRectF PinField::boxRect(int index) const
{
    // Centres the row in whatever width the widget has: at the default 248 the left edge is 2 and
    // box 1 starts at 2 + 64 = 66.
    const qreal left = (width() - (sizeHint().width() - 2 * margin)) / 2.0;
    return QRectF(left + index * (_boxSize.width() + _boxSpacing),
        (height() - _boxSize.height()) / 2.0, _boxSize.width(), _boxSize.height());
}

QVariant PinField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return boxRect(std::min(int(_text.size()), _length - 1)).toRect();
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void PinField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        append(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (!_text.isEmpty())
            changeText(_text.left(_text.size() - 1));
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9')) {
        append(typed);
        event->accept();
        return;
    }
    // Tab, Esc, Enter and shortcuts go on to the parents.
    QWidget::keyPressEvent(event);
}

void PinField::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text counts; a composition in progress is not shown.
    append(event->commitString());
    event->accept();
}

void PinField::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void PinField::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void PinField::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void PinField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void PinField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // The box awaiting input is edged wherever typing goes once the window is in front: a window
    // waiting in the background keeps its focus widget.
    const bool awaitsInput = isEnabled() && (hasFocus() || window()->focusWidget() == this);
    const int active = awaitsInput ? std::min(int(_text.size()), _length - 1) : -1;
    const QFont digitFont = ThemeTextStyle::textB1().font();
    const QFont dotFont = ThemeTextStyle::textB3().font();
    for (int index = 0; index < _length; ++index) {
        const QRectF box = boxRect(index);
        const bool filled = index < _text.size();
        // A full field has no active box: with 4 of 4 digits, active is clamped to 3 and this test
        // rules that box out.
        const bool isActive = index == active && !(filled && _text.size() == _length);
        QPainterPath path;
        path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, TavrinoColors::white5());
        const QColor activeEdge = _errorShown ? TavrinoColors::error() : TavrinoColors::accent();
        const QColor edge = isActive ? activeEdge
            : filled                 ? TavrinoColors::white20()
                                     : TavrinoColors::inputBorder();
        painter.setPen(QPen(edge, isActive ? 1.5 : 1.0));
        painter.drawPath(path);
        if (filled) {
            painter.setFont(_obscured ? dotFont : digitFont);
            painter.setPen(TavrinoColors::white());
            const qreal scale = digitScale(index);
            // Scales about the box's centre; save and restore keep the transform out of the next
            // box.
            painter.save();
            painter.translate(box.center());
            painter.scale(scale, scale);
            painter.translate(-box.center());
            painter.drawText(box, Qt::AlignCenter, displayedText(index));
            painter.restore();
        }
    }
}
