#include "presentation/kit/elided_label.h"

#include "platform/ui/text_fit.h"
#include "presentation/styles/theme_text_style.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTextStyle(ThemeTextStyle::textCaption());
}

ElidedLabel::ElidedLabel(const QString& text, const TextStyle& style, int maxLines, QWidget* parent)
    : ElidedLabel(parent)
{
    setTextStyle(style);
    _maxLines = maxLines;
    setText(text);
}

void ElidedLabel::forgetLayout()
{
    _laidOut.clear();
    _natural = { -1, 0 };
}

void ElidedLabel::setText(const QString& text)
{
    _text = text;
    setAccessibleName(text);
    forgetLayout();
    updateGeometry();
    update();
}

void ElidedLabel::setTextStyle(const TextStyle& style)
{
    _font = style.font();
    _color = style.color;
    _lineSpacing = std::max(style.lineSpacingPixels(), QFontMetrics(_font).height());
    forgetLayout();
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int lines)
{
    _maxLines = std::max(0, lines);
    forgetLayout();
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

const ElidedLabel::Layout& ElidedLabel::layoutFor(int width) const
{
    for (qsizetype index = 0; index < _laidOut.size(); ++index) {
        if (_laidOut.at(index).first == width) {
            if (index > 0)
                _laidOut.move(index, 0);
            return _laidOut.first().second;
        }
    }
    // A layout pass asks for the natural width, the width given and a few in between.
    if (_laidOut.size() == 4)
        _laidOut.removeLast();
    _laidOut.prepend({ width, Layout {} });
    Layout& result = _laidOut.first().second;
    if (_text.isEmpty() || width <= 0)
        return result;
    const QFontMetrics metrics(_font);
    // A few lines show only so much of a long text; the rest is never laid out.
    const QString text
        = _maxLines > 0 ? text_fit::visibleStart(_text, qreal(_maxLines) * width) : _text;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < paragraphs.size(); ++index) {
        const QString& paragraph = paragraphs.at(index);
        if (paragraph.isEmpty()) {
            result.lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, _font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (_maxLines > 0 && result.lines.size() == _maxLines - 1) {
                // The last line allowed takes everything left, cut to fit.
                QStringList restParts { paragraph.mid(line.textStart()) };
                restParts.append(paragraphs.mid(index + 1));
                // Only what the line can show of the rest is measured.
                const QString rest
                    = text_fit::visibleStart(restParts.join(QLatin1Char(' ')).trimmed(), width);
                result.elided = metrics.horizontalAdvance(rest) > width;
                result.lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return result;
            }
            result.lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return result;
}

int ElidedLabel::widthBound() const
{
    // What lies past its screens' width and its window's never shows, so it is not laid out: a
    // row beside a sibling that asks for a long text's width offers tens of thousands of pixels.
    const QScreen* shownOn = screen();
    const int screensWidth = shownOn ? shownOn->virtualGeometry().width() : 8192;
    return std::min({ maximumWidth(), std::max(screensWidth, window()->width()), 8192 });
}

QStringList ElidedLabel::visibleLines() const
{
    return layoutFor(std::min(width(), widthBound())).lines;
}

bool ElidedLabel::isElided() const { return layoutFor(std::min(width(), widthBound())).elided; }

int ElidedLabel::heightForWidth(int width) const
{
    // Layouts ask with the width they have, which may exceed what this label will take.
    const int lines = int(layoutFor(std::min(width, widthBound())).lines.size());
    if (lines == 0)
        return 0;
    return lines * _lineSpacing;
}

int ElidedLabel::naturalWidth() const
{
    const QFontMetrics metrics(_font);
    const int widthBound = this->widthBound();
    if (_natural.first == widthBound)
        return std::min(_natural.second, maximumWidth());
    int widest = 0;
    for (const QString& paragraph : _text.split(QLatin1Char('\n')))
        widest = std::max(
            widest, metrics.horizontalAdvance(text_fit::visibleStart(paragraph, widthBound)));
    // The natural width is the longest paragraph on one line; layouts narrow it as they must.
    _natural = { widthBound, widest + 1 };
    return std::min(widest + 1, maximumWidth());
}

QSize ElidedLabel::sizeHint() const
{
    const int width = naturalWidth();
    return QSize(width, heightForWidth(width));
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(std::min(naturalWidth(), 40), _text.isEmpty() ? 0 : _lineSpacing);
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole text shows on hover only when some of it is cut; a tooltip the owner set wins.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text_fit::visibleStart(_text, 4000), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(_font);
    painter.setPen(_color);
    const QFontMetrics metrics(_font);
    const QStringList& lines = layoutFor(std::min(width(), widthBound())).lines;
    const int offset = (_lineSpacing - metrics.height()) / 2;
    for (int index = 0; index < lines.size(); ++index) {
        const QRect lineBox(0, index * _lineSpacing + offset, width(), metrics.height());
        painter.drawText(lineBox, int(_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
            lines.at(index));
    }
}
