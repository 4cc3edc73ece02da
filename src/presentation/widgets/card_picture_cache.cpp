#include "presentation/widgets/card_picture_cache.h"

#include "presentation/kit/banded_paint.h"
#include "presentation/styles/tavrino_colors.h"

#include <QAbstractItemView>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Pictures kept before those of cards out of view are dropped.
constexpr qsizetype maxCardPictures = 16;
// Pictures of cards out of view kept for a scroll back before their images go to new ones.
constexpr int maxCardPicturesOutOfView = 4;
// Images of dropped pictures kept for new ones.
constexpr std::size_t maxSpareCardImages = 4;
// Cards come in a few heights; a resize brings new ones.
constexpr std::size_t maxCardFrames = 16;
// Blank cards are opaque copies of a whole card, a megabyte each at a common width: a few heights
// in view, with and without the rented frame.
constexpr std::size_t maxBlankCards = 4;

} // namespace

CardPictureCache::CardPictureCache(QAbstractItemView* view, PaintFrame paintFrame)
    : _view(view)
    , _paintFrame(std::move(paintFrame))
{
}

const QImage* CardPictureCache::held(int row, Key key, bool& take)
{
    auto found = _pictures.find(row);
    if (found != _pictures.end() && found->key == key) {
        if (!found->image.isNull())
            return &found->image;
        // Painted before as it is: worth a picture from now on.
        take = true;
    }
    if (found == _pictures.end()) {
        if (_pictures.size() >= maxCardPictures)
            dropPicturesOutOfView();
        found = _pictures.insert(row, {});
    }
    found->key = std::move(key);
    if (!take)
        spare(std::move(found->image));
    return nullptr;
}

QImage& CardPictureCache::blankPicture(int row, QSize size, qreal ratio, bool chosen, bool rented)
{
    auto found = _pictures.find(row);
    Q_ASSERT(found != _pictures.end());
    QImage image = std::move(found->image);
    // Opaque, over the list's own background: text keeps its antialiasing, and a settled card
    // is a plain copy.
    const QSize pixels = size * ratio;
    if (image.size() != pixels) {
        spare(std::move(image));
        image = reusedImage(pixels);
        if (image.isNull())
            image = QImage(pixels, QImage::Format_RGB32);
        // Taking an image may have moved the entries of the hash.
        found = _pictures.find(row);
    }
    image.setDevicePixelRatio(ratio);
    // The background and the frame come as one copy, where a fill and the frame's blend would
    // each go over every pixel of the card.
    const QImage& blank = blankCard(size, ratio, chosen, rented);
    Q_ASSERT(blank.format() == image.format() && blank.size() == image.size());
    std::memcpy(image.bits(), blank.constBits(), std::size_t(blank.sizeInBytes()));
    found->image = std::move(image);
    return found->image;
}

const QImage& CardPictureCache::blankCard(QSize size, qreal ratio, bool chosen, bool rented)
{
    const FrameKey key { size, ratio, chosen, rented };
    const QRgb under = listBackground().rgb();
    for (const Blank& blank : _blanks) {
        if (blank.key == key && blank.under == under)
            return blank.image;
    }
    if (_blanks.size() >= maxBlankCards)
        _blanks.erase(_blanks.begin());
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(under);
    QPainter painter(&image);
    drawImageInBands(painter, QPointF(0, 0), framePicture(size, ratio, chosen, rented));
    painter.end();
    _blanks.push_back({ key, under, std::move(image) });
    return _blanks.back().image;
}

QColor CardPictureCache::listBackground() const
{
    return _view ? _view->viewport()->palette().color(_view->viewport()->backgroundRole())
                 : TavrinoColors::pageBackground();
}

const QImage& CardPictureCache::framePicture(QSize size, qreal ratio, bool chosen, bool rented)
{
    const FrameKey key { size, ratio, chosen, rented };
    for (const auto& [frameKey, image] : _frames) {
        if (frameKey == key)
            return image;
    }
    if (_frames.size() >= maxCardFrames)
        _frames.erase(_frames.begin());
    _frames.emplace_back(key, paintedPicture(size, ratio, [&](QPainter& frame) {
        _paintFrame(frame, QRectF(QPointF(0, 0), size), chosen, rented);
    }));
    return _frames.back().second;
}

QImage CardPictureCache::reusedImage(QSize pixels)
{
    const auto same = std::find_if(_spareImages.begin(), _spareImages.end(),
        [&pixels](const QImage& spareImage) { return spareImage.size() == pixels; });
    if (same != _spareImages.end()) {
        QImage image = std::move(*same);
        _spareImages.erase(same);
        return image;
    }
    // A few cards out of view keep their pictures for a scroll back; past those, the one
    // farthest from the view gives its image up. A fresh one would cost a fault per page, and
    // the images freed by the drop at the cap would go back to the system and cost them again.
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model)
        return {};
    const QRect visible = _view->viewport()->rect();
    int outOfView = 0;
    auto farthest = _pictures.end();
    int farthestDistance = -1;
    for (auto it = _pictures.begin(); it != _pictures.end(); ++it) {
        if (it->image.isNull())
            continue;
        const QRect rect = _view->visualRect(model->index(it.key(), 0));
        if (rect.intersects(visible))
            continue;
        ++outOfView;
        const int distance = !rect.isValid() ? std::numeric_limits<int>::max()
            : rect.top() > visible.bottom()  ? rect.top() - visible.bottom()
                                             : visible.top() - rect.bottom();
        if (it->image.size() == pixels && distance > farthestDistance) {
            farthest = it;
            farthestDistance = distance;
        }
    }
    if (outOfView <= maxCardPicturesOutOfView || farthest == _pictures.end())
        return {};
    QImage image = std::move(farthest->image);
    _pictures.erase(farthest);
    return image;
}

qsizetype CardPictureCache::imagesHeld() const
{
    const auto pictures = std::count_if(_pictures.cbegin(), _pictures.cend(),
        [](const Picture& picture) { return !picture.image.isNull(); });
    return qsizetype(pictures) + qsizetype(_spareImages.size());
}

void CardPictureCache::dropPicturesOutOfView()
{
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    const QRect visible = _view ? _view->viewport()->rect() : QRect();
    for (auto it = _pictures.begin(); it != _pictures.end();) {
        if (model && _view->visualRect(model->index(it.key(), 0)).intersects(visible)) {
            ++it;
        } else {
            spare(std::move(it->image));
            it = _pictures.erase(it);
        }
    }
}

void CardPictureCache::spare(QImage image)
{
    if (!image.isNull() && _spareImages.size() < maxSpareCardImages)
        _spareImages.push_back(std::move(image));
}
