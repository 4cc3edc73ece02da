#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractItemView;
class QPainter;
class QRectF;

// The pictures a card list paints its cards from: each row's card drawn once over the list's
// background, kept while the row shows the same, and the frames and blank cards they start
// from. A card painted again unchanged (scrolling, the page fade, a frame of the entrance) is
// copied from its picture.
class CardPictureCache {
public:
    // What a card's picture was taken of; another entry or size takes it again.
    struct Key {
        qint64 id = 0;
        std::size_t look = 0;
        QSize size;
        qreal ratio = 0;
        unsigned flags = 0;
        QString priceLabel;
        std::optional<QString> priceSubtitle;

        friend bool operator==(const Key&, const Key&) = default;
    };
    // Draws a card's frame (its rounded outline and fill) into `box`.
    using PaintFrame
        = std::function<void(QPainter& painter, const QRectF& box, bool chosen, bool rented)>;

    CardPictureCache(QAbstractItemView* view, PaintFrame paintFrame);

    // The picture of `row` when it was taken of `key`, or null. Otherwise the row's picture is
    // of `key` from now on, and `take` says whether to take it now (the caller paints it on
    // `blankPicture`): a row painted before as it shows now is worth a picture, so it turns
    // true; left false, the row's old image goes.
    const QImage* held(int row, Key key, bool& take);
    // Where the picture of `row`, `size` large, is painted: opaque, the list's background and
    // the card's frame in it already.
    QImage& blankPicture(int row, QSize size, qreal ratio, bool chosen, bool rented);

    // The card's frame, drawn once per size and state: its rounded outline, as tall as a card, is
    // otherwise handed to the thread pool on every card painted.
    const QImage& framePicture(QSize size, qreal ratio, bool chosen, bool rented);
    // What the list paints under its cards, and each picture is taken over.
    QColor listBackground() const;
    // The card images held, pictures and spares.
    qsizetype imagesHeld() const;

private:
    // A card drawn once over the list's background; none until the card is painted a second
    // time unchanged or enters.
    struct Picture {
        Key key;
        QImage image;
    };
    struct FrameKey {
        QSize size;
        qreal ratio = 0;
        bool chosen = false;
        bool rented = false;
        friend bool operator==(const FrameKey&, const FrameKey&) = default;
    };
    struct Blank {
        FrameKey key;
        QRgb under = 0;
        QImage image;
    };

    // The frame over the list's background, opaque: a card's picture starts as a copy of it.
    const QImage& blankCard(QSize size, qreal ratio, bool chosen, bool rented);
    // An image for a new picture from those already held, or a null one.
    QImage reusedImage(QSize pixels);
    void dropPicturesOutOfView();
    void spare(QImage image);

    QAbstractItemView* _view;
    PaintFrame _paintFrame;
    QHash<int, Picture> _pictures;
    // Images of dropped pictures, for new ones of the same size: fresh memory costs page faults.
    std::vector<QImage> _spareImages;
    std::vector<std::pair<FrameKey, QImage>> _frames;
    std::vector<Blank> _blanks;
};
