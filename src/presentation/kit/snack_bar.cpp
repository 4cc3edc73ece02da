/*
 * Shows short messages in a window one at a time, fading each in, holding it and fading it out.
 * SnackBarHost::show queues a message and showNext turns the front one into a SnackBarView in the
 * overlay layer. From there a single animation drives the cycle: it runs forward, its end starts
 * the stay timer, the timeout runs it backward, and that end deletes the view and calls showNext
 * again. The _leaving flag tells the two ends apart, so it must be set before a backward run and
 * reset before a forward one.
 */
#include "presentation/kit/snack_bar.h"

#include "platform/ui/overlay_layer.h"
#include "platform/ui/rounded_panel.h"
#include "platform/ui/soft_shadow.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace {
const char* const hostName = "tavrino-snack-bar-host";
constexpr int bottomMargin = 24;
constexpr int sideMargin = 16;
constexpr int maxWidth = 560;
// Transparent rim round the card that holds its shadow. The view is larger than the visible card
// by this much on each side, which place() and paintEvent both account for.
constexpr int shadowMargin = 12;
constexpr int fadeMs = 250;

constexpr int fillAlpha = 220;

// The colour the bar is filled with: the feedback colour of its kind, or the one the message
// names; a plain message keeps the theme's snack background.
std::optional<QColor> tintOf(const SnackBarMessage& message)
{
    // A named colour wins over the kind, while the icon still follows the kind.
    if (message.fill)
        return message.fill;
    switch (message.kind) {
    case SnackBarKind::Success:
        return TavrinoColors::success();
    case SnackBarKind::Warning:
        return TavrinoColors::warning();
    case SnackBarKind::Error:
        return TavrinoColors::error();
    case SnackBarKind::Info:
        break;
    }
    return std::nullopt;
}

// The tint at alpha 220 at most, laid over the opaque card colour. A colour that is translucent
// already (the neutral dim) keeps its own alpha, or it would be a white bar under white text.
QColor filled(const std::optional<QColor>& tint)
{
    const QColor base = TavrinoColors::raised();
    if (!tint)
        return base;
    // An opaque tint gets a = 220 / 255, about 0.86, so a tint channel of 1.0 over a base channel
    // of 0.1 gives about 0.88. A tint of alpha 0.2 stays at 0.2. The result itself is opaque.
    const qreal a = std::min<qreal>(tint->alphaF(), fillAlpha / 255.0);
    return QColor::fromRgbF(tint->redF() * a + base.redF() * (1 - a),
        tint->greenF() * a + base.greenF() * (1 - a), tint->blueF() * a + base.blueF() * (1 - a));
}
} // namespace

SnackBarView::SnackBarView(const SnackBarMessage& message, QWidget* parent)
    : QWidget(parent)
    , _message(message)
    , _label(new QLabel)
{
    setObjectName(QStringLiteral("snackBar"));
    _message.glyph = snackGlyphOf(message.kind);
    // Snack bars carry no actions; clicks go to the page below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    _fill = filled(tintOf(message));
    auto* card = new RoundedPanel(12, _fill, TavrinoColors::white10());
    outer->addWidget(card);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    auto* glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("snackBarGlyph"));
    glyph->setPixmap(
        TavrinoIcons::pixmap(_message.glyph, TavrinoColors::white(), 18, devicePixelRatioF()));
    glyph->setFixedSize(18, 18);
    // Held at the top, so the icon stays beside the first line when the text wraps.
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addSpacing(8);
    _label->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white()).apply(_label);
    // A snack is a few lines: a longer text (a service's error of kilobytes) is cut, so that
    // wrapping it stays quick.
    _label->setText(text_fit::visibleStart(message.text, 1000));
    // Markup characters in a message are shown as they are instead of being rendered.
    _label->setTextFormat(Qt::PlainText);
    row->addWidget(_label);
}

// The text as shown, after the constructor's cut; message().text keeps the whole.
QString SnackBarView::text() const { return _label->text(); }

QColor SnackBarView::textColor() const { return _label->palette().color(QPalette::WindowText); }

// Paints only the shadow; the card is a child widget drawn on top. The rectangle matches the
// layout's margins, so both must use shadowMargin.
void SnackBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF card
        = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    paintSoftShadow(painter, card, 12, TavrinoColors::withAlpha(TavrinoColors::black(), 140), 8, 4);
}

SnackBarHost::SnackBarHost(QWidget* window)
    : QObject(window)
    , _window(window)
    , _stayTimer(new QTimer(this))
    , _fade(new QVariantAnimation(this))
{
    setObjectName(QString::fromLatin1(hostName));
    _stayTimer->setSingleShot(true);
    connect(_stayTimer, &QTimer::timeout, this, &SnackBarHost::startLeaving);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (_view) {
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_view->graphicsEffect()))
                effect->setOpacity(value.toDouble());
        }
    });
    // Runs at the end of either fade. A stop() midway does not get here, which lets hideCurrent
    // break off a fade without starting the timer or a second showNext.
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        if (!_view)
            return;
        if (_leaving) {
            delete _view.data();
            _leaving = false;
            showNext();
            return;
        }
        _stayTimer->start(UiTiming::scaled(int(_view->message().duration)));
    });
}

// Finds the window's host by type and object name, or creates one owned by the window. Only direct
// children are searched, so a host belonging to a dialog inside this window is not taken for the
// window's own.
SnackBarHost* SnackBarHost::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    if (auto* existing = window->findChild<SnackBarHost*>(
            QString::fromLatin1(hostName), Qt::FindDirectChildrenOnly))
        return existing;
    return new SnackBarHost(window);
}

// A message waits as long as a view exists, even one already fading out. Equal messages are not
// merged: with unscaled times, a second four-second bar starts after 250 + 4000 + 250 = 4500 ms.
void SnackBarHost::show(const SnackBarMessage& message)
{
    _queue.enqueue(message);
    if (!_view)
        showNext();
}

void SnackBarHost::showNext()
{
    // An empty queue ends the cycle; listeners learn from the null that no bar is left.
    if (_queue.isEmpty() || !_window) {
        Q_EMIT currentChanged(nullptr);
        return;
    }
    auto* view = new SnackBarView(_queue.dequeue());
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0.0);
    view->setGraphicsEffect(effect);
    _view = view;
    OverlayLayer* layer = OverlayLayer::of(_window);
    layer->insert(view, OverlayLayer::Placement::Free);
    // The view is the connection's context, so the connection goes with the bar and does not pile
    // up over a long queue.
    connect(layer, &OverlayLayer::hostResized, view, [this] { place(); });
    place();
    _leaving = false;
    _fade->stop();
    _fade->setDirection(QAbstractAnimation::Forward);
    // At least 1 ms: an animation of length 0 ends inside start(), which would run the finished
    // handler before currentChanged names this bar.
    _fade->setDuration(std::max(1, UiTiming::scaled(fadeMs)));
    _fade->start();
    Q_EMIT currentChanged(view);
}

void SnackBarHost::startLeaving()
{
    if (!_view || _leaving)
        return;
    _leaving = true;
    _stayTimer->stop();
    _fade->stop();
    // Started backward, the animation runs from 1 to 0 with the duration showNext set.
    _fade->setDirection(QAbstractAnimation::Backward);
    _fade->start();
}

void SnackBarHost::hideCurrent()
{
    _stayTimer->stop();
    _fade->stop();
    _leaving = false;
    if (_view)
        delete _view.data();
    showNext();
}

void SnackBarHost::clear()
{
    // Emptied first, or hideCurrent would bring up the next queued bar.
    _queue.clear();
    hideCurrent();
}

// Sizes the view so that the card, not its rim, keeps the margins. In a window 400 wide the view
// is 400 - 32 + 24 = 392 at x = 4, so the card is 368 wide at x = 16. In one 1000 wide it stops at
// 584, a card of 560. The height follows from the width because the text wraps.
void SnackBarHost::place()
{
    if (!_view || !_window)
        return;
    const int available = _window->width() - 2 * sideMargin + 2 * shadowMargin;
    const int width = std::min(available, maxWidth + 2 * shadowMargin);
    const int height = _view->layout()->hasHeightForWidth()
        ? _view->layout()->totalHeightForWidth(width)
        : _view->sizeHint().height();
    _view->setGeometry((_window->width() - width) / 2,
        _window->height() - bottomMargin - height + shadowMargin, width, height);
}

void showSnackBar(
    QWidget* context, const QString& text, SnackBarKind kind, SnackBarDuration duration)
{
    // A null context gives no host, and the message is dropped.
    if (SnackBarHost* host = SnackBarHost::of(context))
        host->show(SnackBarMessage { text, kind, duration, std::nullopt, QString() });
}
