/*
 * Paints a checkable push button entirely by itself, as an icon, a label and, while checked, a
 * line under the label. The size hint, labelRect and underlineRect share the same paddings and
 * font measure, so a change to one must be carried through the others.
 */
#include "presentation/kit/underline_tab.h"

#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"

#include <QPainter>

namespace {
constexpr int paddingX = 18;
constexpr int paddingTop = 10;
// The line's room stays below the label, so checking a tab moves nothing.
constexpr int paddingBottom = 12;
constexpr int glyphSize = 16;
constexpr int iconGap = 6;
constexpr int lineHeight = 2;
} // namespace

UnderlineTab::UnderlineTab(const QIcon& icon, QWidget* parent)
    : QPushButton(parent)
{
    paintsOwnFocusRing(this);
    setCheckable(true);
    setIcon(icon);
    setIconSize(QSize(glyphSize, glyphSize));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize UnderlineTab::sizeHint() const
{
    // Applies a pending style first, since it may change the font measured next.
    ensurePolished();
    const QFontMetrics metrics(font());
    // A label 50 wide and 17 high gives 36 + 16 + 6 + 50 = 108 by 10 + 17 + 12 = 39.
    return QSize(2 * paddingX + glyphSize + iconGap + metrics.horizontalAdvance(text()),
        paddingTop + std::max(glyphSize, metrics.height()) + paddingBottom);
}

QRect UnderlineTab::labelRect() const
{
    const int left = paddingX + glyphSize + iconGap;
    return QRect(left, paddingTop, QFontMetrics(font()).horizontalAdvance(text()),
        height() - paddingTop - paddingBottom);
}

QRect UnderlineTab::underlineRect() const
{
    const QRect label = labelRect();
    // Lies in the lowest 2 pixels of the bottom padding: at a height of 39 it starts at y = 37,
    // while the label ends above y = 27.
    return QRect(label.left(), height() - lineHeight, label.width(), lineHeight);
}

void UnderlineTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect label = labelRect();
    const int middle = label.center().y();
    // Painted in the icon's default mode and state, so checking the tab leaves the icon unchanged.
    icon().paint(&painter, QRect(paddingX, middle - glyphSize / 2, glyphSize, glyphSize));
    painter.setFont(font());
    painter.setPen(isChecked() ? TavrinoColors::white() : TavrinoColors::white60());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (isChecked())
        painter.fillRect(underlineRect(), TavrinoColors::accent());
    if (showsFocusRing(this))
        paintFocusRing(&painter, QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8);
}
