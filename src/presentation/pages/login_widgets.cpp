/*
 * Paints a round badge around an SVG, a button with a glyph and a label, and a small dot. The
 * button takes its horizontal layout from contentLeft(): glyphBox() and labelArea() both start
 * there, paintEvent() draws into those boxes, and resizeEvent() centres the ring where the glyph
 * would be. setLoading() flips one flag that swaps glyph for ring and makes hitButton() and
 * keyPressEvent() turn input away.
 */
#include "presentation/pages/login_widgets.h"

#include "platform/ui/progress_ring.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

// Q_INIT_RESOURCE has to be used outside any namespace, hence a free function. It registers the
// resources even when they are linked from a static library; calling it again for each badge does
// no harm.
static void initBrandingResources() { Q_INIT_RESOURCE(branding); }

MarkBadge::MarkBadge(QWidget* parent)
    : QWidget(parent)
{
    initBrandingResources();
    setFixedSize(72, 72);
}

void MarkBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget instead of clipping it at
    // the edges.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x1A));
    painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x4D), 1));
    painter.drawEllipse(circle);
    QSvgRenderer mark(QStringLiteral(":/tavrino.svg"));
    constexpr qreal size = 40;
    mark.render(&painter, QRectF((width() - size) / 2, (height() - size) / 2, size, size));
}

OAuthButton::OAuthButton(
    const QString& label, const QString& glyph, const QColor& glyphColor, QWidget* parent)
    : QAbstractButton(parent)
    , _glyph(glyph)
    , _glyphColor(glyphColor)
    , _ring(new ProgressRing(18, TavrinoColors::accent(), this))
{
    paintsOwnFocusRing(this);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _ring->hide();
}

void OAuthButton::setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    _ring->setVisible(loading);
    update();
}

bool OAuthButton::hitButton(const QPoint& pos) const
{
    // A miss here means a mouse press never puts the button down, so no click follows while
    // loading.
    return !_loading && QAbstractButton::hitButton(pos);
}

void OAuthButton::keyPressEvent(QKeyEvent* event)
{
    // Returning without ignoring the event leaves it accepted, so the key does not travel on to
    // the parent.
    if (_loading)
        return;
    QAbstractButton::keyPressEvent(event);
}

void OAuthButton::resizeEvent(QResizeEvent*)
{
    // 9 is half the ring's size of 18, which puts the ring's middle on the glyph's.
    _ring->move(glyphBox().center().toPoint() - QPoint(9, 9));
}

void OAuthButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const bool hovered = isEnabled() && !_loading && underMouse();
    painter.fillPath(path, hovered ? TavrinoColors::white10() : TavrinoColors::white5());
    painter.setPen(
        QPen(showsFocusRing(this) ? TavrinoColors::withAlpha(TavrinoColors::accent(), 0x99)
                                  : TavrinoColors::white10(),
            1));
    painter.drawPath(path);

    if (!_loading) {
        QFont glyphFont = ThemeTextStyle::textB2().withWeight(700).font();
        painter.setFont(glyphFont);
        painter.setPen(_glyphColor);
        painter.drawText(glyphBox(), Qt::AlignCenter, _glyph);
    }
    const TextStyle style
        = ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white());
    painter.setFont(style.font());
    painter.setPen(style.color);
    const QRectF labelBox = labelArea();
    const QString shown
        = painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(labelBox.width()));
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

qreal OAuthButton::contentLeft() const
{
    // Must measure with the same font that paintEvent() uses for the label. At width 240 a label
    // of 100 makes the content 136 wide and starts it at 52; a label of 200 would start at 2, so
    // the side padding of 16 wins.
    const QFontMetrics metrics(ThemeTextStyle::textB4().withWeight(600).font());
    const qreal content = glyphSize + gap + metrics.horizontalAdvance(text());
    return std::max<qreal>(sidePadding, (width() - content) / 2);
}

QRectF OAuthButton::glyphBox() const
{
    return QRectF(contentLeft(), (height() - glyphSize) / 2, glyphSize, glyphSize);
}

QRectF OAuthButton::labelArea() const
{
    const qreal left = contentLeft() + glyphSize + gap;
    // With the content starting at 16 in a width of 240, the label starts at 52 and gets 172;
    // longer text is elided. The floor of 0 covers widths too small for any label.
    return QRectF(left, 0, std::max<qreal>(0, width() - sidePadding - left), height());
}

Dot::Dot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(6, 6);
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::accent());
    painter.drawEllipse(QRectF(rect()));
}
