/*
 * Shows a centred badge, title and subtitle, with a button when the content carries an action. The
 * constructor builds the fixed column, and render() fills it from _content, both then and after
 * each setContent(). The button is made the first time an action is present and afterwards only
 * hidden or shown. The first show plays the entry animation once and, on top of it, the badge's
 * own growth.
 */
#include "presentation/widgets/empty_state_widget.h"

#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/state_badge.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int animationMs = 600;
// The badge finishes growing at this share of the animation: 0.7 of 600 ms is 420 ms, before
// scaling.
constexpr double entryShare = 0.7;
constexpr int columnWidth = 360;

StateBadge::Look badgeLook(const QString& icon, const QColor& color)
{
    return StateBadge::Look { icon, 48, 96, color, TavrinoColors::withAlpha(color, 10),
        TavrinoColors::white5(), TavrinoColors::withAlpha(color, 20) };
}
} // namespace

// The badge's initialiser reads _content through effectiveIconColor(), so _content must stay
// declared before _badge. The content parameter has been moved from by then and must not be used.
// The labels start empty and get their text from render().
EmptyStateWidget::EmptyStateWidget(Content content, QWidget* parent)
    : QWidget(parent)
    , _content(std::move(content))
    , _badge(new StateBadge(badgeLook(_content.icon, effectiveIconColor())))
    , _title(new ElidedLabel(QString(),
          ThemeTextStyle::textB4().withSize(18).withWeight(700).withColor(
              TavrinoColors::white60())))
    , _subtitle(new ElidedLabel(QString(),
          ThemeTextStyle::textSmall().withSize(13).withLineHeight(1.5).withColor(
              TavrinoColors::white20())))
    , _column(new QVBoxLayout)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above and below keep the column vertically centred.
    outer->addStretch(1);
    outer->addLayout(_column);
    outer->addStretch(1);
    _column->setSpacing(0);
    _column->addWidget(_badge, 0, Qt::AlignHCenter);
    _column->addSpacing(20);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setMaximumWidth(columnWidth);
    _column->addWidget(_title, 0, Qt::AlignHCenter);
    _column->addSpacing(8);
    _subtitle->setAlignment(Qt::AlignHCenter);
    _subtitle->setMaximumWidth(columnWidth);
    _column->addWidget(_subtitle, 0, Qt::AlignHCenter);
    render();
}

void EmptyStateWidget::setContent(Content content)
{
    _content = std::move(content);
    render();
}

QString EmptyStateWidget::titleText() const { return _title->text(); }

QColor EmptyStateWidget::effectiveIconColor() const
{
    return _content.iconColor.value_or(TavrinoColors::white20());
}

void EmptyStateWidget::render()
{
    _badge->setLook(badgeLook(_content.icon, effectiveIconColor()));
    _title->setText(_content.title);
    _subtitle->setText(_content.subtitle);

    // A label or glyph without an action shows no button.
    const bool wantsButton = bool(_content.onAction);
    // Created at most once; content without an action later hides the button instead of deleting
    // it.
    if (wantsButton && !_button) {
        _button = new QPushButton;
        _button->setCursor(Qt::PointingHandCursor);
        _column->addSpacing(24);
        _column->addWidget(_button, 0, Qt::AlignHCenter);
        // The handler looks up the action at click time, so setContent() can replace it without a
        // new connection.
        connect(_button, &QPushButton::clicked, this, [this] {
            if (_content.onAction)
                _content.onAction();
        });
    }
    if (_button) {
        _button->setVisible(wantsButton);
        _button->setText(_content.actionLabel.value_or(QStringLiteral("Retry")));
        _button->setIcon(
            TavrinoIcons::leadingIcon(_content.actionIcon.value_or(QStringLiteral("refresh-cw")),
                TavrinoColors::white(), 16));
        _button->setIconSize(QSize(16 + 8, 16));
    }
}

void EmptyStateWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as returning to the page, skip the animation.
    if (_animated)
        return;
    _animated = true;
    playEntryAnimation(this, animationMs, entryShare, 1.0);
    const int duration = UiTiming::scaled(animationMs);
    // With animations scaled to zero length the badge is left at the scale it has.
    if (duration == 0)
        return;
    // The badge alone grows from 0.8 with a slight overshoot.
    auto* grow = new QVariantAnimation(this);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setDuration(duration);
    const QEasingCurve curve(QEasingCurve::OutBack);
    connect(grow, &QVariantAnimation::valueChanged, this, [this, curve](const QVariant& value) {
        // The animated value runs linearly and is stretched so that 0.7 already gives t = 1. At
        // 0.35, t is 0.5, OutBack yields about 1.09 and the scale is about 1.02, slightly past
        // full size; from 0.7 on it stays at 1.0.
        const double t = std::min(1.0, value.toDouble() / entryShare);
        _badge->setScale(0.8 + 0.2 * curve.valueForProgress(t));
    });
    connect(grow, &QVariantAnimation::finished, grow, &QObject::deleteLater);
    // Set before the start so that the badge is not painted at full size first.
    _badge->setScale(0.8);
    grow->start();
}
