/*
 * Shows a failed load as a badge, title, optional message box, retry button and hint, stacked in
 * one centred column. The constructor settles everything: it drops a message equal to the title,
 * hides a hint the message already contains at its end, and builds the box only if a message is
 * left. Afterwards the widget only forwards clicks to the retry callback and plays its entry
 * animation on the first show.
 */
#include "presentation/widgets/error_state_widget.h"

#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/rounded_panel.h"
#include "presentation/kit/elided_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/state_badge.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int animationMs = 500;
constexpr int columnWidth = 400;

// Ignores case, surrounding spaces and one final full stop: "Timed out. check your connection and
// try again." counts as repeating the hint. Only one stop is removed, so a message ending in
// "again..." does not match.
bool hintRepeats(const QString& message, const QString& hint)
{
    QString text = message.trimmed();
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.endsWith(hint, Qt::CaseInsensitive);
}

} // namespace

ErrorStateWidget::ErrorStateWidget(
    QString title, std::optional<QString> message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , _onRetry(std::move(onRetry))
    , _title(new ElidedLabel(std::move(title),
          ThemeTextStyle::textB4().withSize(18).withWeight(700).withColor(
              TavrinoColors::white60())))
    , _retry(new QPushButton(QStringLiteral("Try Again")))
    , _hint(new ElidedLabel(QStringLiteral("Check your connection and try again"),
          ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white20())))
{
    const QColor error = TavrinoColors::error();
    auto* badge = new StateBadge(StateBadge::Look { QStringLiteral("cloud-off"), 44, 88, error,
        TavrinoColors::withAlpha(error, 15), TavrinoColors::withAlpha(error, 15),
        TavrinoColors::withAlpha(error, 30) });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // The stretches on both sides share the spare height, which centres the column.
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    outer->addLayout(column);
    outer->addStretch(1);

    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setMaximumWidth(columnWidth);
    column->addWidget(_title, 0, Qt::AlignHCenter);

    // Nothing is said twice: a message that only repeats the title is left out, and so is the
    // hint when the message already ends with it.
    if (message && message->trimmed() == _title->text())
        message.reset();
    if (message && hintRepeats(*message, _hint->text()))
        _hint->hide();
    // Without a message _messageBox and _message stay nullptr, which is what messageBox() and
    // messageLabel() then return. The title is read back from its label above because the title
    // parameter was moved into it.
    if (message) {
        _messageBox = new RoundedPanel(8, TavrinoColors::withAlpha(TavrinoColors::error(), 8),
            TavrinoColors::withAlpha(TavrinoColors::error(), 20));
        _messageBox->setMaximumWidth(columnWidth);
        auto* boxLayout = new QVBoxLayout(_messageBox);
        boxLayout->setContentsMargins(12, 10, 12, 10);
        _message = new ElidedLabel(*message,
            ThemeTextStyle::textSmall().withSize(12).withLineHeight(1.4).withColor(
                TavrinoColors::withAlpha(error, 180)),
            4);
        _message->setAlignment(Qt::AlignHCenter);
        // The box's left and right margins of 12 px leave 400 - 24 = 376 px for the text; change
        // these together.
        _message->setMaximumWidth(columnWidth - 24);
        boxLayout->addWidget(_message);
        column->addSpacing(12);
        column->addWidget(_messageBox, 0, Qt::AlignHCenter);
    }

    column->addSpacing(24);
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setIcon(
        TavrinoIcons::leadingIcon(QStringLiteral("refresh-cw"), TavrinoColors::white(), 18));
    _retry->setIconSize(QSize(18 + 8, 18));
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    // An empty callback is allowed and makes the click do nothing, since calling an empty
    // std::function would throw.
    connect(_retry, &QPushButton::clicked, this, [this] {
        if (_onRetry)
            _onRetry();
    });

    column->addSpacing(12);
    _hint->setAlignment(Qt::AlignHCenter);
    _hint->setMaximumWidth(columnWidth);
    // The hint is added even when hidden above: an explicit hide() survives being placed in the
    // layout.
    column->addWidget(_hint, 0, Qt::AlignHCenter);
}

QString ErrorStateWidget::titleText() const { return _title->text(); }

// isHidden() reports the explicit hide() from the constructor, not whether the widget is on
// screen, so the hint's text is returned before the first show too. An empty result means the
// message already said it.
QString ErrorStateWidget::hintText() const { return _hint->isHidden() ? QString() : _hint->text(); }

void ErrorStateWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events repeat when the page is hidden and shown again; the flag limits the animation to
    // the first.
    if (_animated)
        return;
    _animated = true;
    playEntryAnimation(this, animationMs, 1.0, 0.9);
}
