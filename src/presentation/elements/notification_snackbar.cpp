/*
 * Builds an error card, drops it into the window's overlay and lets it remove itself. One
 * animation runs forward for the entry and backward for the exit, and its progress drives both the
 * opacity and the vertical offset. The position depends on the host's width, so place() is called
 * on insertion, on each resize of the host and on each animation tick. The toast deletes itself
 * once the backward run has finished.
 */
#include "presentation/elements/notification_snackbar.h"

#include "platform/ui/overlay_layer.h"
#include "platform/ui/rounded_panel.h"
#include "platform/ui/soft_shadow.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Empty margin around the card inside the widget, where the shadow can be painted without being
// cut off. place() takes it off again so the card itself keeps the intended margins.
constexpr int shadowRoom = 20;

// The alert icon on a faint tile: 20 pixels centred in 36, hence the inset of 8, over the error
// colour at about a tenth of full opacity (26 of 255).
class GlyphTile : public QWidget {
public:
    explicit GlyphTile(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, TavrinoColors::withAlpha(TavrinoColors::error(), 26));
        TavrinoIcons::paint(&painter, QRectF(8, 8, 20, 20), QStringLiteral("circle-alert"),
            QBrush(TavrinoColors::error()));
    }
};
} // namespace

void NotificationSnackbar::show(QWidget* context, const QString& message)
{
    // Without an overlay for this context the message is dropped silently.
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer)
        return;
    auto* toast = new AnimatedNotification(message);
    layer->insert(toast, OverlayLayer::Placement::Free);
    // The toast is the connection's context object, so the lambda stops being called once the
    // toast is gone.
    QObject::connect(layer, &OverlayLayer::hostResized, toast,
        [toast, layer] { toast->place(layer->host()->width()); });
    // Until this call the toast knows a host width of 0, and animation ticks would place it by
    // that.
    toast->place(layer->host()->width());
}

AnimatedNotification::AnimatedNotification(const QString& message, QWidget* parent)
    : QWidget(parent)
    , _card(new RoundedPanel(16, TavrinoColors::raised(), TavrinoColors::white10()))
    , _message(new ElidedLabel(
          message, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()), 3))
    , _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("notificationToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom);
    outer->addWidget(_card);

    auto* row = new QHBoxLayout(_card);
    row->setContentsMargins(14, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new GlyphTile, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* heading = new QLabel(QStringLiteral("Error"));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::error()).withWeight(600).apply(heading);
    column->addWidget(heading);
    column->addWidget(_message);
    row->addLayout(column, 1);

    auto* fade = new QGraphicsOpacityEffect(this);
    // Starts invisible, so a paint before the first tick shows nothing.
    fade->setOpacity(0.0);
    setGraphicsEffect(fade);

    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    // A duration scaled down to 0 is raised to 1 ms, so entry and exit remain real runs.
    _animation->setDuration(std::max(1, UiTiming::scaled(animationMs)));
    connect(_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setProgress(value.toDouble()); });
    // Both runs end here; the direction tells the exit from the entry.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_animation->direction() == QAbstractAnimation::Backward)
            deleteLater();
    });
    // The stay is counted from here, so the entry's 300 ms are part of the 4000, while the exit
    // comes on top.
    _animation->start();
    // The stay timer belongs to the toast: a toast removed earlier takes its timer along.
    QTimer::singleShot(UiTiming::scaled(stayMs), this, [this] { leave(); });
}

QString AnimatedNotification::message() const { return _message->text(); }

void AnimatedNotification::leave()
{
    // start() does nothing on a running animation, so it is stopped first. Started backward, it
    // begins at the end value and fades from fully shown.
    _animation->stop();
    _animation->setDirection(QAbstractAnimation::Backward);
    _animation->start();
}

void AnimatedNotification::setProgress(double progress)
{
    _progress = progress;
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
        fade->setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(progress));
    // Reuses the last known host width, since a tick changes only the offset.
    place(_hostWidth);
}

QRect AnimatedNotification::cardGeometry() const
{
    // The card's geometry is relative to the toast, so the toast's position is added; during a
    // slide the offset is included.
    return _card->geometry().translated(geometry().topLeft());
}

void AnimatedNotification::place(int hostWidth)
{
    _hostWidth = hostWidth;
    // For a host 400 wide the card gets 368 and the widget 408; placed at x = 16 - 20 = -4, the
    // card then starts at 16.
    const int width = std::max(0, hostWidth - 2 * sideMargin) + 2 * shadowRoom;
    // The message wraps, so the height has to be asked for at this very width.
    const int height = layout()->totalHeightForWidth(width);
    const int cardHeight = height - 2 * shadowRoom;
    // Slides down from 30 % of its own height above its place.
    const double slide = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_progress);
    // A card 80 high starts 24 pixels above its place at progress 0 and reaches offset 0 at
    // progress 1.
    const int offset = int((1.0 - slide) * -0.3 * cardHeight);
    setGeometry(sideMargin - shadowRoom, topDistance - shadowRoom + offset, width, height);
}

void AnimatedNotification::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A widget holds one graphics effect, and the fade takes it, so the shadow is painted by hand.
    // A parent paints before its children, which puts it under the card.
    paintSoftShadow(painter, QRectF(_card->geometry()), 16,
        TavrinoColors::withAlpha(TavrinoColors::black(), 150), 12, 6);
}
