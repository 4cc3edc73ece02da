/*
 * Makes a read-only QTextEdit behave like a label that wraps, reporting its height for a given
 * width to the layout. The measuring methods lay out clones of the document, so asking for a size
 * does not disturb the layout on screen.
 */
#include "presentation/kit/wrapping_text.h"

#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QFontMetrics>
#include <QTextDocument>

#include <cmath>
#include <memory>

WrappingText::WrappingText(const QString& text, const TextStyle& style, QWidget* parent)
    : QTextEdit(parent)
    , _lineHeight(QFontMetrics(style.font()).lineSpacing())
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; }")
                      .arg(TavrinoTheme::css(style.color)));
    setFont(style.font());
    // The document's own margin would add to each measured size and shift the text from the
    // widget's edge.
    document()->setDocumentMargin(0);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingText::setTextAlignment(Qt::Alignment alignment)
{
    // Changes a copy of the current option, which keeps the wrap mode set in the constructor.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

int WrappingText::heightForWidth(int width) const
{
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    // A width of 0 or less is raised to 1, as a negative one would mean no wrapping. Empty text
    // still gets the height of one line.
    laidOut->setTextWidth(std::max(1, width));
    return std::max(_lineHeight, int(std::ceil(laidOut->size().height())));
}

QSize WrappingText::sizeHint() const
{
    // The whole text on one line; layouts narrow it as they must.
    const std::unique_ptr<QTextDocument> oneLine(document()->clone());
    oneLine->setTextWidth(-1);
    // Rounded up with a pixel to spare, so that the last word does not wrap: 120.3 becomes 122.
    const int width = int(std::ceil(oneLine->idealWidth())) + 1;
    return QSize(width, heightForWidth(width));
}

QSize WrappingText::minimumSizeHint() const
{
    // Lets layouts squeeze the text to 40 pixels, or less if it is shorter than that.
    return QSize(std::min(sizeHint().width(), 40), _lineHeight);
}
