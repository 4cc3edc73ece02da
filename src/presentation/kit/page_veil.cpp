#include "presentation/kit/page_veil.h"

#include "platform/kept_blocks.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/styles/tavrino_colors.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {

// A picture in a block that the picture of the next refresh takes again while the Market holds
// such blocks, instead of faulting in a fresh one (platform/kept_blocks.h).
QImage keptPicture(QSize size)
{
    if (size.isEmpty())
        return QImage(size, QImage::Format_RGB32);
    const qsizetype line = qsizetype(size.width()) * 4;
    auto* block = new kept_blocks::Block;
    try {
        *block = kept_blocks::take(std::size_t(line) * std::size_t(size.height()));
    } catch (...) {
        delete block;
        throw;
    }
    const auto giveBack = [](void* info) {
        auto* kept = static_cast<kept_blocks::Block*>(info);
        kept_blocks::give(*kept);
        delete kept;
    };
    return QImage(static_cast<uchar*>(block->data), size.width(), size.height(), line,
        QImage::Format_RGB32, giveBack, block);
}

} // namespace

PageVeil::PageVeil(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void PageVeil::setCover(double cover)
{
    // A frozen veil blends its picture in 256 levels: a step of less than one (the end of an
    // ease-out) would paint the same pixels again.
    const bool unseen = isFrozen() && isVisible() && cover > 0.0 && _stale.isEmpty()
        && std::abs(cover - _paintedCover) * 256 < 1;
    _cover = cover;
    if (cover <= 0.0)
        thaw();
    setVisible(cover > 0.0);
    if (unseen)
        return;
    _paintedCover = cover;
    update();
}

void PageVeil::freeze(QWidget* page)
{
    _page = page;
    _picture = QImage();
    _stale = rect();
    // Covered, the widgets below get no paint events while the veil changes.
    setAttribute(Qt::WA_OpaquePaintEvent, page != nullptr);
    update();
}

void PageVeil::thaw()
{
    if (!isFrozen() && _picture.isNull())
        return;
    _page = nullptr;
    _picture = QImage();
    _stale = QRegion();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // What lies below shows again as it is now.
    update();
}

void PageVeil::pageChanged(const QRegion& region)
{
    if (!isFrozen())
        return;
    const QPoint offset = _page->mapTo(window(), QPoint()) - mapTo(window(), QPoint());
    // Taken with the next step of the fade, which repaints the whole veil anyway.
    _stale += (region.isEmpty() ? QRegion(rect()) : region.translated(offset)) & rect();
}

void PageVeil::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isFrozen()) {
        _picture = QImage();
        _stale = rect();
    }
}

void PageVeil::takeStale()
{
    const qreal ratio = devicePixelRatioF();
    if (_picture.isNull() || _picture.size() != size() * ratio) {
        // Opaque: the page is taken over its background.
        _picture = keptPicture(size() * ratio);
        _picture.setDevicePixelRatio(ratio);
        _stale = rect();
    }
    if (_stale.isEmpty())
        return;
    const QPoint offset = _page->mapTo(window(), QPoint()) - mapTo(window(), QPoint());
    // What the page leaves unpainted shows the page background, as it does on screen. A page
    // with an opaque background of its own paints all of its part.
    QRegion unpainted = _stale;
    if (_page->palette().brush(_page->backgroundRole()).isOpaque())
        unpainted -= _page->rect().translated(offset);
    if (!unpainted.isEmpty()) {
        QPainter painter(&_picture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& part : unpainted)
            painter.fillRect(part, TavrinoColors::pageBackground());
    }
    const QRegion source = _stale.translated(-offset) & _page->rect();
    if (!source.isEmpty())
        _page->render(&_picture, source.boundingRect().topLeft() + offset, source,
            QWidget::DrawWindowBackground | QWidget::DrawChildren);
    _stale = QRegion();
}

void PageVeil::paintEvent(QPaintEvent* event)
{
    if (isFrozen())
        takeStale();
    QPainter painter(this);
    if (isFrozen()) {
        // The picture at what the veil leaves of it over the background, in one pass where the
        // painter allows; else a plain fill and one blend, where the picture and a translucent
        // fill over it would be two blends.
        const qreal ratio = _picture.devicePixelRatio();
        const QColor background = TavrinoColors::pageBackground();
        for (const QRect& part : event->region()) {
            const QRectF source(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio);
            if (drawFadedOver(
                    painter, QRectF(part), _picture, source.toRect(), 1.0 - _cover, background))
                continue;
            fillRectInBands(painter, part, background);
            painter.setOpacity(1.0 - _cover);
            drawImageInBands(painter, QRectF(part), _picture, source);
            painter.setOpacity(1.0);
        }
        return;
    }
    QColor colour = TavrinoColors::pageBackground();
    colour.setAlphaF(float(_cover));
    for (const QRect& part : event->region())
        fillRectInBands(painter, part, colour);
}
