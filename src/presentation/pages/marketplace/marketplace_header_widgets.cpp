/*
 * Paints an icon button, a check toggle with a text label and a background strip directly with
 * QPainter. Setters store the state that the next paintEvent() reads, then ask for a repaint. The
 * toggle's sizeHint() and paintEvent() share the same font size and offsets, so they have to be
 * changed together.
 */
#include "presentation/pages/marketplace/marketplace_header_widgets.h"

#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"

#include <QPainter>

HeaderAction::HeaderAction(const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , _icon(icon)
{
    paintsOwnFocusRing(this);
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(32, 32);
}

void HeaderAction::setIconName(const QString& icon)
{
    // An unchanged name costs no repaint.
    if (_icon == icon)
        return;
    _icon = icon;
    update();
}

void HeaderAction::setLabel(const QString& label)
{
    // paintEvent() never draws this text, so the tooltip and the accessible name are what carry it
    // to the user; all three are kept equal.
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
}

void HeaderAction::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    update();
}

void HeaderAction::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_active) {
        p.setPen(Qt::NoPen);
        p.setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 38));
        // The active tint takes precedence over the hover fill, so an active button looks the same
        // under the mouse.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(TavrinoColors::white5());
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    const QColor color = _active ? TavrinoColors::accent() : TavrinoColors::white40();
    // An 18-pixel icon centred in the 32-pixel button leaves 7 on each side.
    const QRectF box((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
    TavrinoIcons::paint(&p, box, _icon, color);
    if (showsFocusRing(this)) {
        p.setPen(QPen(TavrinoColors::white40(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

void HeaderAction::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // The hover fill depends on underMouse(), so entering and leaving each need a repaint.
    update();
}

void HeaderAction::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

SelectAllToggle::SelectAllToggle(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SelectAllToggle::setAllChosen(bool on)
{
    // There is no early return for an unchanged value: the constructor sets no text, so even a
    // first call with false must run to give the toggle its label. The two labels differ in width,
    // hence updateGeometry().
    _on = on;
    const QString label = on ? QStringLiteral("Deselect all") : QStringLiteral("Select all");
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize SelectAllToggle::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(13);
    // A box of 20, a gap of 8, the text and 4 spare: text 60 wide gives 92. The 28 at which
    // paintEvent() starts the text is the same 20 + 8.
    return { 20 + 8 + QFontMetrics(f).horizontalAdvance(text()) + 4, 32 };
}

void SelectAllToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = _on ? TavrinoColors::accent() : TavrinoColors::white40();
    const QRectF box(0, (height() - 20) / 2.0, 20, 20);
    TavrinoIcons::paint(&p, box,
        _on ? TavrinoIcons::nameOr(QStringLiteral("square-check"), QStringLiteral("check"))
            : TavrinoIcons::nameOr(QStringLiteral("square"), QStringLiteral("check")),
        color);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(_on ? TavrinoColors::accent() : TavrinoColors::white70());
    p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

BottomBar::BottomBar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void BottomBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, 8);
    shade.setColorAt(0, TavrinoColors::withAlpha(TavrinoColors::black(), 90));
    shade.setColorAt(1, TavrinoColors::withAlpha(TavrinoColors::black(), 0));
    // The order matters: the bar colour covers everything, the shade darkens the top and fades out
    // by y = 8, and the rule fills row 0, which the shade leaves free.
    p.fillRect(rect(), TavrinoColors::bar());
    p.fillRect(QRect(0, 1, width(), 8), shade);
    p.fillRect(QRect(0, 0, width(), 1), TavrinoColors::white10());
}
