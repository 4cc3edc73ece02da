/*
 * Supplies what the server list delegates have in common: reading a row, finding what a press hit,
 * choosing marker looks and painting the shared pieces. Subclasses provide the geometry through
 * entryRect and markerRect, and hitTest works purely from those. Row data comes from a model that
 * also implements ServerEntrySource. Icons pass through a per-delegate pixmap cache, while flag
 * images come from flag_images. Text runs from drawFlagLine to drawLine, which shortens it, and on
 * to drawFittingLine, which places the baseline. The paint helpers leave their pen, brush and font
 * set on the painter, so callers must not count on earlier settings.
 */
#include "presentation/widgets/server_entry_delegate.h"

#include "platform/ui/text_fit.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/flag_images.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

ServerEntryHit hitOf(ServerMarker marker)
{
    switch (marker) {
    case ServerMarker::pin:
        return ServerEntryHit::pin;
    case ServerMarker::note:
        return ServerEntryHit::note;
    case ServerMarker::favorite:
        return ServerEntryHit::favorite;
    case ServerMarker::blacklist:
        return ServerEntryHit::blacklist;
    }
    // Reached only by a value outside the enum. Leaving out a default case lets compilers that
    // check enum switches point at a marker added later.
    return ServerEntryHit::none;
}

ServerEntryDelegate::ServerEntryDelegate(QObject* parent)
    : QAbstractItemDelegate(parent)
{
}

std::optional<ServerEntry> ServerEntryDelegate::entryOf(const QModelIndex& index)
{
    // The source interface is not part of QAbstractItemModel, so a cross cast finds it. A model
    // that does not implement it, or the null model of an invalid index, yields null and so no
    // entry.
    const auto* source = dynamic_cast<const ServerEntrySource*>(index.model());
    if (!source || !index.isValid())
        return std::nullopt;
    return source->serverEntry(index.row());
}

// Takes the same checks as entryOf but asks for the server alone, which spares building a whole
// entry when a row is just being measured. The result may be null and must be tested.
const MarketplaceServer* ServerEntryDelegate::serverOf(const QModelIndex& index)
{
    const auto* source = dynamic_cast<const ServerEntrySource*>(index.model());
    if (!source || !index.isValid())
        return nullptr;
    return source->serverAt(index.row());
}

ServerEntryHit ServerEntryDelegate::hitTest(
    const QRect& itemRect, const QPoint& pos, const ServerEntry& entry) const
{
    // Markers are tried before the body, so a press on one that lies over the body goes to the
    // marker. A hidden marker has an empty rectangle, which contains no point and cannot be hit. A
    // press in the padding around the entry gives none.
    for (const ServerMarker marker : allServerMarkers) {
        if (markerRect(itemRect, entry, marker).contains(pos))
            return hitOf(marker);
    }
    return entryRect(itemRect).contains(pos) ? ServerEntryHit::body : ServerEntryHit::none;
}

bool ServerEntryDelegate::isSet(const ServerEntry& entry, ServerMarker marker)
{
    switch (marker) {
    case ServerMarker::pin:
        return entry.isPinned;
    case ServerMarker::note:
        return entry.hasNote;
    case ServerMarker::favorite:
        return entry.isFavorite;
    case ServerMarker::blacklist:
        return entry.isBlacklisted;
    }
    return false;
}

bool ServerEntryDelegate::isHighReliability(const MarketplaceServer& server)
{
    // The limit itself does not count: 0.95 is not high, 0.951 is. A server without a reliability
    // value is not high either.
    return server.reliability() && *server.reliability() > 0.95;
}

QString ServerEntryDelegate::markerIconName(ServerMarker marker, bool set)
{
    switch (marker) {
    case ServerMarker::pin:
        return set ? QStringLiteral("pin-filled") : QStringLiteral("pin");
    case ServerMarker::note:
        return set ? QStringLiteral("sticky-note-filled") : QStringLiteral("sticky-note");
    case ServerMarker::favorite:
        return set ? QStringLiteral("heart-filled") : QStringLiteral("heart");
    case ServerMarker::blacklist:
        return set ? QStringLiteral("ban-filled") : QStringLiteral("ban");
    }
    return {};
}

QColor ServerEntryDelegate::markerColor(ServerMarker marker, bool set)
{
    // Unset markers share one faint colour; the kind of marker matters only once it is set.
    if (!set)
        return TavrinoColors::white20();
    switch (marker) {
    case ServerMarker::pin:
    case ServerMarker::note:
        return TavrinoColors::accent();
    case ServerMarker::favorite:
        return TavrinoColors::accentRed();
    case ServerMarker::blacklist:
        return TavrinoColors::error();
    }
    return TavrinoColors::white20();
}

// The returned reference points into the hash, and a later insert may move its entries, so use it
// before asking for another icon.
const QPixmap& ServerEntryDelegate::icon(
    QPainter* painter, const QString& name, const QColor& color, int size) const
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Everything that changes the pixels is in the key, with alpha as part of the hex colour. An
    // opaque black "pin" of size 16 at ratio 2 has the key "pin:ff000000:16:2". A window moved to
    // a screen with another ratio thus gets new pixmaps instead of scaled ones.
    const QString key = name + QLatin1Char(':') + QString::number(color.rgba(), 16)
        + QLatin1Char(':') + QString::number(size) + QLatin1Char(':') + QString::number(ratio);
    auto found = _icons.find(key);
    if (found == _icons.end())
        found = _icons.insert(key, TavrinoIcons::pixmap(name, color, size, ratio));
    return *found;
}

void ServerEntryDelegate::drawIcon(
    QPainter* painter, const QRectF& box, const QString& name, const QColor& color, int size) const
{
    // Centred in the box, then rounded to whole logical coordinates, since a pixmap drawn at a
    // fractional position can blur. A centre at 20.5 with size 16 gives 12.5, drawn at 13.
    const QPointF topLeft(
        std::round(box.center().x() - size / 2.0), std::round(box.center().y() - size / 2.0));
    painter->drawPixmap(topLeft, icon(painter, name, color, size));
}

void ServerEntryDelegate::paintFrame(
    QPainter* painter, const QRectF& box, qreal radius, bool chosen, bool rented) const
{
    QColor fill = TavrinoColors::cardFill();
    QColor border = TavrinoColors::white10();
    qreal borderWidth = 1;
    // Being chosen takes precedence over being rented, so a server that is both shows the accent
    // border alone.
    if (chosen) {
        border = TavrinoColors::withAlpha(TavrinoColors::accent(), 80);
        borderWidth = 1.5;
    } else if (rented) {
        border = TavrinoColors::withAlpha(TavrinoColors::warning(), 40);
    }
    // A pen is centred on its path, so the outline moves in by half its width to keep the stroke
    // within the box: 0.75 for a width of 1.5. The corner radius shrinks by the same amount so
    // that the curves stay parallel.
    const qreal inset = borderWidth / 2;
    const QRectF edge = box.adjusted(inset, inset, -inset, -inset);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius, radius);
    if (chosen) {
        // The faint accent tint over the card colour.
        painter->setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 10));
        painter->drawRoundedRect(box, radius, radius);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(border, borderWidth));
    painter->drawRoundedRect(edge, radius - inset, radius - inset);
}

void ServerEntryDelegate::paintMarker(
    QPainter* painter, const QRectF& box, ServerMarker marker, bool set, int size) const
{
    drawIcon(painter, box, markerIconName(marker, set), markerColor(marker, set), size);
}

void ServerEntryDelegate::paintCheckBox(QPainter* painter, const QRectF& box, bool checked) const
{
    // The largest square that fits, centred in the box: a box of 24 by 20 gives a side of 20 with
    // 2 left free on each side. The check icon is then 15.
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(TavrinoColors::accent());
        painter->drawRoundedRect(square, 4, 4);
        drawIcon(painter, square, QStringLiteral("check"), TavrinoColors::white(),
            int(std::lround(side * 0.75)));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(TavrinoColors::white20(), 1.5));
        // Drawn 1 inside the square; half of the 1.5 pen reaches out 0.75, so the outline stays
        // within the filled form's area.
        painter->drawRoundedRect(square.adjusted(1, 1, -1, -1), 3.5, 3.5);
    }
}

// The round counterpart of paintCheckBox, with the same centring. Its check is a little smaller,
// 14 for a side of 20, as a circle leaves less room towards the corners.
void ServerEntryDelegate::paintRoundCheck(QPainter* painter, const QRectF& box, bool checked) const
{
    const qreal side = std::min(box.width(), box.height());
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(TavrinoColors::accent());
        painter->drawEllipse(circle);
        drawIcon(painter, circle, QStringLiteral("check"), TavrinoColors::white(),
            int(std::lround(side * 0.7)));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(TavrinoColors::white20(), 1.5));
        painter->drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

void ServerEntryDelegate::paintSpinner(QPainter* painter, const QRect& itemRect) const
{
    const QRectF ring(itemRect.center().x() - 9.5, itemRect.center().y() - 9.5, 19, 19);
    painter->setBrush(Qt::NoBrush);
    QPen pen(TavrinoColors::withAlpha(TavrinoColors::accent(), 128), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // Qt measures arcs in sixteenths of a degree, and a negative span runs clockwise. The arc
    // starts at twelve o'clock and covers 270 degrees to nine o'clock, leaving the upper left
    // quarter open. No angle is passed in, so each paint draws the same position.
    painter->drawArc(ring, 90 * 16, -270 * 16);
}

// Prepares with flagFont(), whereas drawFlagLine looks flags up with the font and device ratio it
// is given. Both must match for the drawing to ask for the images prepared here.
void ServerEntryDelegate::prepareFlags(const QStringList& flags, qreal ratio) const
{
    flag_images::prepare(flags, flagFont(), ratio);
}

void ServerEntryDelegate::drawFlagLine(QPainter* painter, const QRectF& box, const QFont& font,
    const QFontMetricsF& metrics, const QColor& color, const FlagLine& line) const
{
    if (line.flag.isEmpty()) {
        drawLine(painter, box, font, metrics, color, line.before + line.after);
        return;
    }
    const flag_images::Flag& flag = flag_images::flag(
        line.flag, font, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    const qreal beforeWidth
        = metrics.horizontalAdvance(text_fit::visibleStart(line.before, box.width()));
    // The flag is drawn whole or not at all. In a box 100 wide, a leading text of 90 and a flag of
    // 20 do not fit, so just the leading text is drawn; with a leading text of 50, the trailing
    // text gets the remaining 30.
    if (beforeWidth + flag.advance > box.width()) {
        drawLine(painter, box, font, metrics, color, line.before);
        return;
    }
    QRectF rest = box;
    drawLine(painter, rest, font, metrics, color, line.before);
    rest.setLeft(rest.left() + beforeWidth);
    // The top of the text when its ascent and descent are centred in the box, matching
    // drawFittingLine. The image starts flag.margin above it. Its position is rounded, but the
    // text after it advances from the unrounded edge, so the rounding does not shift that text.
    const qreal top
        = std::round(rest.top() + (rest.height() - (metrics.ascent() + metrics.descent())) / 2);
    painter->drawImage(QPointF(std::round(rest.left()), top - flag.margin), flag.image);
    rest.setLeft(rest.left() + flag.advance);
    drawLine(painter, rest, font, metrics, color, line.after);
}

void ServerEntryDelegate::drawLine(QPainter* painter, const QRectF& box, const QFont& font,
    const QFontMetricsF& metrics, const QColor& color, const QString& text,
    Qt::Alignment horizontal)
{
    if (text.isEmpty() || box.width() <= 0)
        return;
    // Only a cut text placed by its right edge is measured again.
    qreal shownWidth = -1;
    const QString shown = text_fit::elidedLine(metrics, text, box.width(), &shownWidth);
    // The width stays at -1 unless elidedLine fills it in, and left-aligned text never needs it.
    if ((horizontal & Qt::AlignRight) && shownWidth < 0)
        shownWidth = metrics.horizontalAdvance(shown);
    // Right alignment puts the text's end on the box's right edge: a box from 10 to 110 and a text
    // of 40 start at 70. Any alignment without the AlignRight flag is treated as left.
    const qreal x = horizontal & Qt::AlignRight ? box.right() - shownWidth : box.left();
    drawFittingLine(
        painter, QRectF(x, box.top(), box.right() - x, box.height()), font, metrics, color, shown);
}

void ServerEntryDelegate::drawFittingLine(QPainter* painter, const QRectF& box, const QFont& font,
    const QFontMetricsF& metrics, const QColor& color, const QString& text)
{
    // drawText with a point expects the baseline, not the top. For a box at 0 with height 20,
    // ascent 12 and descent 4, that is (20 - 16) / 2 + 12 = 14. Nothing is cut or clipped here, so
    // a text that is too wide runs past the box.
    const qreal baseline = box.top() + (box.height() - (metrics.ascent() + metrics.descent())) / 2
        + metrics.ascent();
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(QPointF(box.left(), std::round(baseline)), text);
}
