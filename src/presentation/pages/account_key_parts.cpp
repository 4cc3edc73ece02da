/*
 * Provides the widgets from which a key list page is assembled: the failed-load and empty states,
 * a card for one key, a heading with a count and a button that shows progress. They start no work
 * themselves; the owner pushes state in through setters, and clicks leave as signals or through
 * buttons handed back to it. The card and the empty state get their frame from one shared style
 * helper, while text looks come from the theme's text styles.
 */
#include "presentation/pages/account_key_parts.h"

#include "platform/ui/progress_ring.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace account_keys {

namespace {

    // The name is set on the frame and repeated in the selector, so the fill and border reach this
    // frame alone. A bare QFrame rule would also match the labels inside, since QLabel derives
    // from QFrame.
    void styleCard(QFrame* frame, const char* name)
    {
        frame->setObjectName(QLatin1String(name));
        frame->setStyleSheet(
            QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3;"
                           " border-radius: 12px; }")
                .arg(QLatin1String(name), TavrinoTheme::css(TavrinoColors::cardFill()),
                    TavrinoTheme::css(TavrinoColors::white10())));
    }

} // namespace

KeyListErrorState::KeyListErrorState(QWidget* parent)
    : QWidget(parent)
    , _message(new QLabel)
    , _retry(new QPushButton(QStringLiteral("Retry")))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    // This stretch and the equal one at the end keep the group in the vertical middle at any
    // height.
    column->addStretch(1);
    column->addWidget(glyphLabel(QStringLiteral("circle-alert"), TavrinoColors::error(), 48), 0,
        Qt::AlignHCenter);
    _message->setObjectName(QStringLiteral("errorMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    // The message arrives from outside, so it is shown literally; with the automatic format, a
    // text containing tags would be rendered as rich text.
    _message->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()).apply(_message);
    column->addWidget(_message);
    _retry->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The click is only passed on: whoever owns the widget must start the new load.
    connect(_retry, &QPushButton::clicked, this, &KeyListErrorState::retryRequested);
}

void KeyListErrorState::setMessage(const QString& message) { _message->setText(message); }

QString KeyListErrorState::message() const { return _message->text(); }

// Icon and message are fixed at construction, so showing another text takes a new widget.
KeyListEmptyState::KeyListEmptyState(const QString& glyph, const QString& message, QWidget* parent)
    : QFrame(parent)
{
    styleCard(this, "keyListEmpty");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(10);
    column->addWidget(glyphLabel(glyph, TavrinoColors::white40(), 32), 0, Qt::AlignHCenter);
    auto* text = new QLabel(message);
    text->setAlignment(Qt::AlignCenter);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(text);
    column->addWidget(text);
}

// Creates _title in both modes but lays it out only for ordinary titles. A monospaced title goes
// into a separate label, which is why title() answers from _titleText and not from a widget.
KeyCard::KeyCard(const QString& title, bool monospaced, const QString& detail, QWidget* parent)
    : QFrame(parent)
    , _title(new ElidedLabel(this))
{
    styleCard(this, "keyCard");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(glyphLabel(QStringLiteral("key"), TavrinoColors::accent(), 20));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    _titleText = title;
    if (monospaced) {
        // A plain label: the key's underscores sit below the line box the elided label clips to.
        auto* label = new QLabel(title);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("keyTitle"));
        ThemeTextStyle::textMono().withColor(TavrinoColors::white()).apply(label);
        // A long key is cut at the card's edge rather than widening the page.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(label);
        // Already a child of the card but in no layout, the unused label would otherwise be drawn
        // over the corner.
        _title->hide();
    } else {
        _title->setTextStyle(
            ThemeTextStyle::textB4().withColor(TavrinoColors::white()).withWeight(600));
        _title->setMaxLines(1);
        _title->setText(title);
        text->addWidget(_title);
    }
    if (!detail.isEmpty()) {
        auto* second = new ElidedLabel(
            detail, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()), 1);
        second->setObjectName(QStringLiteral("keyDetail"));
        text->addWidget(second);
    }
    // With one stretch after the lines and one inserted before them, one or two lines stay centred
    // beside the icon and buttons.
    text->addStretch(1);
    text->insertStretch(0, 1);
    // The text takes all spare width, which holds buttons added later by addAction() at the right
    // edge.
    row->addLayout(text, 1);
}

QString KeyCard::title() const { return _titleText; }

// Appends to the row, so buttons stand left to right in the order of the calls. The caller
// connects the click and sets the enabled state on the returned button. The cast relies on the
// constructor having installed a QHBoxLayout.
QToolButton* KeyCard::addAction(const QString& glyph, const QString& tooltip, const QColor& color)
{
    auto* button = new QToolButton;
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(TavrinoIcons::icon(glyph, color, 18));
    button->setIconSize(QSize(18, 18));
    static_cast<QHBoxLayout*>(layout())->addWidget(button);
    return button;
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , _text(text)
    , _ring(new ProgressRing(18, TavrinoColors::white()))
{
    setFixedHeight(48);
    auto* inner = new QHBoxLayout(this);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(_ring, 0, Qt::AlignCenter);
    _ring->hide();
}

// Disabling the button keeps a second click from starting the work again. The caption is restored
// from _text, so a text set directly with setText() lasts only until the next call here.
void BusyButton::setBusy(bool busy)
{
    setEnabled(!busy);
    setText(busy ? QString() : _text);
    _ring->setVisible(busy);
}

// Asks about visibility relative to the button, so the answer is right even while the page itself
// is not on screen; isVisible() would then be false.
bool BusyButton::isBusy() const { return _ring->isVisibleTo(this); }

KeyListHeading::KeyListHeading(const QString& title, QWidget* parent)
    : QWidget(parent)
    , _count(new QLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(title);
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(heading);
    row->addWidget(heading, 1);
    _count->setObjectName(QStringLiteral("keyCount"));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(_count);
    row->addWidget(_count);
}

// Both numbers are shown as given, with no clamping: a count of 3 and a limit of 8 read "3 / 8".
// The label is blank until the first call.
void KeyListHeading::setCount(qsizetype count, int limit)
{
    _count->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(limit));
}

QString KeyListHeading::countText() const { return _count->text(); }

} // namespace account_keys
