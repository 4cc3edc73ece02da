/*
 * Slides a modal panel up from the window's bottom edge, lets the pointer drag it, and slides it
 * out again before deleting it. Two values drive the geometry: _progress, moved by the slide
 * animation, and _dragOffset, moved by the drag; panelRect() combines them with the content's
 * height or the chosen height share. The panel turns pointer moves into dragTo() and endDrag()
 * calls, which do nothing once closing has begun, so a drag cannot disturb the slide out.
 */
#include "presentation/kit/bottom_sheet.h"

#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/modal_overlay.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr int openMs = 250;
constexpr int closeMs = 200;

// The panel swallows clicks so that only clicks on the scrim dismiss the sheet. A press that no
// control inside took (the handle, a title, empty space) may drag the sheet down.
class SheetPanel : public QWidget {
public:
    SheetPanel(const BottomSheetOptions& options, BottomSheet* sheet)
        : QWidget(sheet)
        , _options(options)
        , _sheet(sheet)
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
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
        painter.fillPath(path, _options.background);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        // Global coordinates: the panel moves under the pointer while it is dragged.
        if (event->button() == Qt::LeftButton)
            _pressY = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        event->accept();
        if (!_pressY)
            return;
        const qreal distance = event->globalPosition().y() - *_pressY;
        // A press that wobbles a pixel or two is still a click.
        if (!_dragging && std::abs(distance) < QApplication::startDragDistance())
            return;
        _dragging = true;
        _sheet->dragTo(int(distance));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (event->button() != Qt::LeftButton || !_pressY)
            return;
        // The press state is cleared before endDrag(), which may dismiss the sheet; a press that
        // never became a drag does not reach it.
        const bool dragged = _dragging;
        _pressY.reset();
        _dragging = false;
        if (dragged)
            _sheet->endDrag();
    }

private:
    BottomSheetOptions _options;
    BottomSheet* _sheet;
    std::optional<qreal> _pressY;
    bool _dragging = false;
};
} // namespace

BottomSheet::BottomSheet(QWidget* owner, QWidget* content, BottomSheetOptions options)
    : ModalSurface(content)
    , _options(std::move(options))
    , _slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("bottomSheet"));

    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toDouble();
        layoutPanel();
        update();
    });
    // One animation serves both directions, so only a finish while closing may delete the sheet;
    // the end of the opening slide leaves it in place.
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        if (isClosing())
            deleteLater();
    });

    if (_options.initialHeightFraction)
        _heightFraction = std::clamp(*_options.initialHeightFraction, _options.minHeightFraction,
            _options.maxHeightFraction);
    attach(owner, new SheetPanel(_options, this));
    if (_options.dragHandle) {
        // The handle is added only when the panel's layout is a box layout. Its strip is 10 + 4 +
        // 6 = 20 pixels high, so the panel is laid out again afterwards.
        if (auto* column = qobject_cast<QBoxLayout*>(panel()->layout()))
            column->insertWidget(0, new SheetDragHandle(QSize(40, 4), 10, 6));
        layoutPanel();
    }

    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    _slide->setDuration(UiTiming::scaled(openMs));
    if (_slide->duration() == 0) {
        _progress = 1.0;
        layoutPanel();
    } else {
        _slide->start();
    }
}

void BottomSheet::leave()
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    _slide->stop();
    _slide->setStartValue(_progress);
    _slide->setEndValue(0.0);
    _slide->setDuration(UiTiming::scaled(int(closeMs * _progress)));
    if (_slide->duration() == 0)
        deleteLater();
    else
        _slide->start();
}

bool BottomSheet::holdsKeyboard() const
{
    // Only the top sheet holds the focus; a dialog opened over it takes the keyboard.
    return isTopModal() && !isClosing();
}

// In a window of 1000 by 800 with the default options, content wanting 600 pixels gets 640 by 450
// at x 180; half-way through the slide its top is at 800 - 450 + 225 = 575.
QRect BottomSheet::panelRect() const
{
    const int width = std::min(this->width(), _options.maxWidth);
    const int maxHeight = int(height() * std::clamp(_options.maxHeightFraction, 0.0, 1.0));
    QLayout* layout = panel()->layout();
    int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                             : layout->totalSizeHint().height();
    wanted = std::max(wanted, layout->totalMinimumSize().height());
    int panelHeight = std::min(wanted, maxHeight);
    if (_heightFraction) {
        // Sized: a drag moves the top edge within the limits, beyond the minimum the whole panel.
        const int minHeight = int(height() * _options.minHeightFraction);
        // With a height of 800, a share of 0.5 and a minimum of 0.25, a pull of 250 asks for 150
        // pixels: the height stops at 200 and pulledBelow moves the panel down the other 50. The
        // upper bound is never below minHeight, as std::clamp needs ordered bounds.
        panelHeight = std::clamp(int(height() * *_heightFraction) - _dragOffset, minHeight,
            std::max(minHeight, maxHeight));
        const int pulledBelow
            = std::max(0, minHeight - (int(height() * *_heightFraction) - _dragOffset));
        const int hiddenOffset = int((1.0 - _progress) * panelHeight);
        return QRect((this->width() - width) / 2,
            height() - panelHeight + hiddenOffset + pulledBelow, width, panelHeight);
    }
    const int hiddenOffset = int((1.0 - _progress) * panelHeight);
    return QRect((this->width() - width) / 2, height() - panelHeight + hiddenOffset + _dragOffset,
        width, panelHeight);
}

int BottomSheet::dragDismissDistance() const
{
    // A quarter of the panel, within reach of a short flick on both small and tall sheets.
    return std::clamp(panel()->height() / 4, 40, 120);
}

void BottomSheet::dragTo(int offset)
{
    if (isClosing())
        return;
    // Without a height share the panel cannot grow, so upward pulls count as 0; with one, a
    // negative offset makes it taller.
    if (!_heightFraction)
        offset = std::max(0, offset);
    if (offset == _dragOffset)
        return;
    _dragOffset = offset;
    layoutPanel();
}

void BottomSheet::endDrag()
{
    if (isClosing())
        return;
    if (_heightFraction) {
        const int wanted = int(height() * *_heightFraction) - _dragOffset;
        // At a height of 800 with a minimum of 0.25, the panel has shrunk to 200 and the distance
        // is 50, so a wanted height of 150 or less dismisses.
        if (wanted <= int(height() * _options.minHeightFraction) - dragDismissDistance()) {
            dismiss();
            return;
        }
        // The drag becomes the new share, and the offset is zeroed before the layout, or the same
        // pull would count twice.
        _heightFraction = std::clamp(double(wanted) / std::max(1, height()),
            _options.minHeightFraction, _options.maxHeightFraction);
        _dragOffset = 0;
        layoutPanel();
        return;
    }
    // The offset is kept on dismissal, so the slide out starts where the pointer let go.
    if (_dragOffset >= dragDismissDistance()) {
        dismiss();
        return;
    }
    _dragOffset = 0;
    layoutPanel();
}

namespace bottom_sheet_detail {
// The awaiter is taken by value, so it lives in the coroutine's frame while the task is suspended.
QCoro::Task<std::optional<QVariant>> awaitOutcome(BottomSheetAwaiter awaiter)
{
    co_return co_await awaiter;
}
} // namespace bottom_sheet_detail

SheetDragHandle::SheetDragHandle(QSize bar, int above, int below, QWidget* parent)
    : QWidget(parent)
    , _bar(bar)
    , _above(above)
{
    setObjectName(QStringLiteral("sheetDragHandle"));
    setCursor(Qt::OpenHandCursor);
    // The space below the bar is not stored; it counts only in this height, which sizeHint() reads
    // back.
    setFixedHeight(above + bar.height() + below);
    setMinimumWidth(bar.width());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRect SheetDragHandle::barRect() const
{
    return QRect((width() - _bar.width()) / 2, _above, _bar.width(), _bar.height());
}

QSize SheetDragHandle::sizeHint() const { return QSize(_bar.width(), height()); }

void SheetDragHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::white20());
    const qreal radius = _bar.height() / 2.0;
    painter.drawRoundedRect(QRectF(barRect()), radius, radius);
}
