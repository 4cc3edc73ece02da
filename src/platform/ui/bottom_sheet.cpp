/*
 * Slides a content widget up from the bottom edge over a scrim and delivers one outcome to whoever
 * awaits it. Closing, dismissal, the owner's death and the destructor all go through settle, which
 * keeps the first outcome and wakes the waiting coroutine. finish adds the closed signal and the
 * exit animation, after which the sheet deletes itself. _progress, from 0 (hidden) to 1 (open),
 * sets both the panel's position and the scrim's opacity.
 */
#include "platform/ui/bottom_sheet.h"

#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {
constexpr int openMs = 250;
constexpr int closeMs = 200;

// The panel swallows clicks so that only clicks on the scrim dismiss the sheet.
class SheetPanel : public QWidget {
public:
    SheetPanel(const BottomSheetOptions& options, QWidget* parent)
        : QWidget(parent)
        , _options(options)
    {
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_options.background.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = _options.cornerRadius;
        // Rounded top corners only: extend the rounded rectangle below the panel's bottom edge.
        QPainterPath path;
        // With radius 16 a panel 300 high gets a path 316 high; the widget clips the last 16,
        // where the bottom corners curve.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
        painter.fillPath(path, _options.background);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    BottomSheetOptions _options;
};
} // namespace

// The sheet deletes itself after closing, so the returned pointer must not be relied on beyond
// that.
BottomSheet* BottomSheet::open(QWidget* owner, QWidget* content, BottomSheetOptions options)
{
    return new BottomSheet(owner, content, std::move(options));
}

BottomSheet* BottomSheet::of(const QWidget* widget)
{
    // Starts at the parent, so a sheet passed in finds the sheet around it, not itself.
    for (QWidget* current = widget ? widget->parentWidget() : nullptr; current;
         current = current->parentWidget()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(current))
            return sheet;
    }
    return nullptr;
}

BottomSheet::BottomSheet(QWidget* owner, QWidget* content, BottomSheetOptions options)
    : _owner(owner)
    , _panel(new SheetPanel(options, this))
    , _content(content)
    , _options(std::move(options))
    , _outcome(std::make_shared<BottomSheetOutcome>())
    , _slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("bottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the panel, so it is destroyed with the sheet.
    layout->addWidget(content);

    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toDouble();
        layoutPanel();
        update();
    });
    // One animation serves opening and closing; its end means deletion only once an outcome is
    // settled.
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        if (_outcome->finished)
            deleteLater();
    });

    // An owner that dies takes its sheet along, without a result and without an exit animation.
    connect(owner, &QObject::destroyed, this, [this] {
        // Uses settle rather than finish, so closed is not emitted on this path.
        settle(std::nullopt);
        hide();
        deleteLater();
    });
    // Keeps keyboard focus inside the top sheet, so that Esc reaches it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A sheet beneath another or on its way out leaves the focus alone; otherwise two stacked
        // sheets would keep pulling it from each other.
        if (!now || now->window() != window() || !isTopSheet() || _outcome->finished)
            return;
        if (now != this && !isAncestorOf(now))
            setFocus(Qt::OtherFocusReason);
    });

    OverlayLayer::of(owner)->insert(this);
    layoutPanel();
    // Content that wants the first focus names the widget as its focus proxy.
    if (_content->focusProxy())
        _content->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);

    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    _slide->setDuration(UiTiming::scaled(openMs));
    // With the duration scaled to zero no animation runs, so the open position is set directly.
    if (_slide->duration() == 0) {
        _progress = 1.0;
        layoutPanel();
    } else {
        _slide->start();
    }
}

BottomSheet::~BottomSheet()
{
    // A sheet torn down with its window still owes its awaiter an answer.
    settle(std::nullopt);
}

void BottomSheet::closeWith(const QVariant& result) { finish(result); }

void BottomSheet::dismiss() { finish(std::nullopt); }

// Records the first outcome and returns whether this call was the one to do so; later calls change
// nothing.
bool BottomSheet::settle(std::optional<QVariant> value)
{
    if (_outcome->finished)
        return false;
    _outcome->finished = true;
    _outcome->value = std::move(value);
    // Taking the handle out ensures a single resume. The timer's context is qApp, not the sheet,
    // because settle also runs in the destructor.
    if (const std::coroutine_handle<> waiter = std::exchange(_outcome->waiter, nullptr)) {
        // Resume from the event loop; the awaiter keeps the outcome alive meanwhile.
        QTimer::singleShot(0, qApp, [waiter] { waiter.resume(); });
    }
    return true;
}

void BottomSheet::finish(std::optional<QVariant> value)
{
    if (!settle(std::move(value)))
        return;
    // Emitted after settling, so a handler that calls dismiss again returns early. The flag tells
    // a dismissal (false) from closeWith with an invalid QVariant (true). Handlers must not delete
    // the sheet directly, as the lines below still use it.
    Q_EMIT closed(_outcome->value.has_value(), _outcome->value.value_or(QVariant()));
    // Clicks during the exit pass through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    // stop does not emit finished, so a sheet closed while still opening is not deleted at this
    // point.
    _slide->stop();
    _slide->setStartValue(_progress);
    _slide->setEndValue(0.0);
    _slide->setDuration(UiTiming::scaled(int(closeMs * _progress)));
    // With nothing to animate the sheet goes without the finished handler; deleteLater keeps it
    // valid for the mouse or key handler that may be calling.
    if (_slide->duration() == 0)
        deleteLater();
    else
        _slide->start();
}

// The last entry that is an open sheet wins, so the layer's entries are taken as running from
// bottom to top. A closing sheet gives up its place at once to the one below.
bool BottomSheet::isTopSheet() const
{
    const QWidget* top = nullptr;
    OverlayLayer* layer = OverlayLayer::of(const_cast<BottomSheet*>(this));
    for (QWidget* entry : layer->entries()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(entry); sheet && !sheet->isClosing())
            top = sheet;
    }
    return top == this;
}

// Centres the panel and pushes it down by its hidden part. In a sheet 1000 x 800 with maxWidth
// 600, a panel 300 high at _progress 0.25 gets x 200, offset 225 and y 725, so 75 pixels show.
QRect BottomSheet::panelRect() const
{
    const int width = std::min(this->width(), _options.maxWidth);
    const int maxHeight = int(height() * std::clamp(_options.maxHeightFraction, 0.0, 1.0));
    QLayout* layout = _panel->layout();
    // Content such as wrapped text is measured at the width it will really get.
    int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                             : layout->totalSizeHint().height();
    // The minimum raises the wanted height, but maxHeight below still has the last word.
    wanted = std::max(wanted, layout->totalMinimumSize().height());
    const int panelHeight = std::min(wanted, maxHeight);
    const int hiddenOffset = int((1.0 - _progress) * panelHeight);
    return QRect(
        (this->width() - width) / 2, height() - panelHeight + hiddenOffset, width, panelHeight);
}

void BottomSheet::layoutPanel() { _panel->setGeometry(panelRect()); }

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor scrim = TavrinoColors::scrim();
    // Scales the scrim's own alpha: 0.5 becomes 0.25 halfway through the slide.
    scrim.setAlphaF(scrim.alphaF() * _progress);
    painter.fillRect(rect(), scrim);
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // The geometry is the current one, so during the slide a press above the partly raised panel
    // also dismisses.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

namespace bottom_sheet_detail {
// The awaiter is taken by value, so it lives in the coroutine's frame while that is suspended.
QCoro::Task<std::optional<QVariant>> awaitOutcome(BottomSheetAwaiter awaiter)
{
    co_return co_await awaiter;
}
} // namespace bottom_sheet_detail
