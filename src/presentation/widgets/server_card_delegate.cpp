/*
 * Measures, lays out and paints server cards for a list view. A server's texts and widths are
 * measured once and cached by id; row heights, hit rectangles and painting all derive from that
 * measurement and the same layout, so they agree with one another. Painting first asks the
 * entrance clock for a row's opacity and shift, then draws from a cached picture if there is one,
 * or else paints the card directly. The caches are filled from const methods, so clearCaches must
 * be called when server data changes, and setContentWidth when the view's width does.
 */
#include "presentation/widgets/server_card_delegate.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "platform/ui/text_fit.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QAbstractItemView>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr int padding = 14;
constexpr int cornerRadius = 12;
constexpr int tileSize = 34;
constexpr int checkSize = 20;
constexpr int leadGap = 12;
constexpr int markerIconSize = 18;
constexpr int markerBox = 26;
// Four boxes of 26 make 104; the four matches the size of the markers array in Layout.
constexpr int markersWidth = 4 * markerBox;
constexpr int columnGap = 8;
constexpr int lineGap = 2;
constexpr int chipsTopGap = 10;
constexpr int chipHeight = 22;
constexpr int chipPadding = 8;
constexpr int chipIconSize = 12;
constexpr int chipIconGap = 4;
constexpr int chipSpacing = 6;
constexpr int chipRunSpacing = 4;
// Chip texts whose widths are kept.
constexpr qsizetype maxChipTexts = 4096;
} // namespace

// The rectangles of one card, in the same coordinates as the item rectangle it was laid out from.
// The marker boxes are filled in only when showMarkers is set.
struct ServerCardDelegate::Layout {
    QRectF card;
    QRectF topRow;
    QRectF lead;
    QRectF middle;
    std::array<QRectF, 4> markers;
    bool showMarkers = false;
    QRectF price;
    QRectF chips;
};

// The metrics are built from the fonts, so the fonts have to stay declared before them in the
// class. The picture cache gets paintFrame as a callback, which gives cached frames the same
// corner radius and drawing as frames painted directly.
ServerCardDelegate::ServerCardDelegate(QAbstractItemView* view, Clock clock)
    : ServerEntryDelegate(view)
    , _view(view)
    , _nameFont(ThemeTextStyle::textCaption().withWeight(600).font())
    , _smallFont(ThemeTextStyle::textSmall().withSize(11).font())
    , _priceFont(ThemeTextStyle::textMono().withSize(13).withWeight(700).font())
    , _nameMetrics(_nameFont)
    , _smallMetrics(_smallFont)
    , _priceMetrics(_priceFont)
    , _entrance(
          view, std::move(clock), [this](const QRegion& region) { Q_EMIT entranceFrame(region); })
    , _pictures(view, [this](QPainter& painter, const QRectF& box, bool chosen, bool rented) {
        paintFrame(&painter, box, cornerRadius, chosen, rented);
    })
{
}

// ---- texts

FlagLine ServerCardDelegate::idLineParts(const MarketplaceServer& server)
{
    // The flag is kept apart from the text before and after it, so that drawFlagLine receives the
    // three pieces separately.
    return { QLatin1Char('#') + QString::number(server.id()) + QStringLiteral(" · "),
        countryFlag(server.country()),
        QLatin1Char(' ') + server.countryDisplay().toUpper() + QStringLiteral(" · ")
            + QString::number(server.gpuRam()) + QStringLiteral("GB VRAM") };
}

std::optional<QString> ServerCardDelegate::cpuLine(const MarketplaceServer& server)
{
    const QString& cpu = server.cpuNameDisplay();
    if (cpu.isEmpty() || cpu == u"Unknown CPU")
        return std::nullopt;
    // A core count below 1 is treated as not known, and the name stands alone.
    if (server.cpuCores() >= 1)
        return cpu + QStringLiteral(" · ") + QString::number(server.cpuCores())
            + QStringLiteral(" cores");
    return cpu;
}

// The GPU, RAM and disk chips are always there, so the list is never empty; the rest appear only
// when the server has a value for them. The order here is the order in which they wrap on the
// card.
std::vector<SpecChip> ServerCardDelegate::specChips(const MarketplaceServer& server)
{
    std::vector<SpecChip> chips;
    chips.push_back({ QStringLiteral("cpu"),
        QString::number(server.gpuCount()) + QStringLiteral("x GPU"), std::nullopt });
    chips.push_back({ QStringLiteral("database"),
        Format::fixed(server.ramGb(), 0) + QStringLiteral("GB RAM"), std::nullopt });
    chips.push_back({ QStringLiteral("hard-drive"),
        server.diskSpeed() >= 1 ? server.diskDisplay() + QStringLiteral(" · ")
                + QString::number(server.diskSpeed()) + QStringLiteral(" MB/s")
                                : server.diskDisplay(),
        std::nullopt });
    // The download rate alone decides: with none, the upload rate is not shown either.
    if (server.netDown() > 0)
        chips.push_back({ QStringLiteral("arrow-up-down"),
            Format::fixed(server.netDown(), 0) + QStringLiteral("↓ ")
                + Format::fixed(server.netUp(), 0) + QStringLiteral("↑ Mb/s"),
            std::nullopt });
    if (server.cudaVersion() && !server.cudaVersion()->isEmpty())
        chips.push_back({ QStringLiteral("zap"),
            QStringLiteral("CUDA ") + display_text::shown(*server.cudaVersion()), std::nullopt });
    if (server.pcieVersion() > 0) {
        QString text = QStringLiteral("PCIe ") + QString::number(server.pcieVersion())
            + QStringLiteral(".0");
        if (server.pcieWidth() >= 1)
            text += QStringLiteral(" x") + QString::number(server.pcieWidth());
        chips.push_back({ QStringLiteral("cable"), text, std::nullopt });
    }
    if (server.mrl() > 0)
        chips.push_back({ QStringLiteral("clock"),
            QStringLiteral("MRL ") + server.maxRentalFormatted(), std::nullopt });
    // A server with ratings but no average shows a dash, as in "- (3)".
    if (server.ratingCount() && *server.ratingCount() > 0) {
        const QString average
            = server.ratingAvg() ? Format::fixed(*server.ratingAvg(), 2) : QStringLiteral("-");
        chips.push_back({ QStringLiteral("star-filled"),
            average + QStringLiteral(" (") + QString::number(*server.ratingCount())
                + QLatin1Char(')'),
            TavrinoColors::accent() });
    }
    // Reliability is a fraction, so 0.95 reads "95%". A present value of 0 still gets a chip; only
    // a missing one is left out.
    if (server.reliability()) {
        chips.push_back({ QStringLiteral("badge-check"),
            Format::fixed(*server.reliability() * 100, 0) + QLatin1Char('%'),
            isHighReliability(server) ? std::optional<QColor>(TavrinoColors::success())
                                      : std::nullopt });
    }
    if (server.rented())
        chips.push_back(
            { QStringLiteral("lock"), QStringLiteral("Rented"), TavrinoColors::warning() });
    return chips;
}

// ---- measuring

const ServerCardDelegate::Measured& ServerCardDelegate::measured(
    const MarketplaceServer& server) const
{
    // A hit is returned without comparing the server's current data, so changes show only after
    // clearCaches. The reference points into the hash, and measuring another server may move the
    // entries, so callers must not hold it across such a call.
    auto found = _measured.find(server.id());
    if (found != _measured.end())
        return *found;
    Measured m;
    m.chips = specChips(server);
    m.chipWidths.reserve(m.chips.size());
    m.chipTextWidths.reserve(m.chips.size());
    for (const SpecChip& chip : m.chips) {
        const qreal textWidth = chipTextWidth(chip.text);
        m.chipTextWidths.push_back(textWidth);
        // The fixed parts add up to 8 + 12 + 4 + 8 = 32, so a text 40.3 wide makes a chip of 73.
        // Rounding up keeps the box from being narrower than its text.
        m.chipWidths.push_back(
            std::ceil(chipPadding + chipIconSize + chipIconGap + textWidth + chipPadding));
    }
    m.cpuLine = cpuLine(server);
    m.idLine = idLineParts(server);
    const qreal nameLine = std::ceil(_nameMetrics.height());
    const qreal smallLine = std::ceil(_smallMetrics.height());
    qreal middle = nameLine + lineGap + smallLine;
    if (m.cpuLine)
        middle += lineGap + smallLine;
    const qreal price = std::ceil(_priceMetrics.height()) + lineGap + smallLine;
    // The tallest of the three columns sets the row, and never less than the 34 of the leading
    // tile. The tile counts even in the modes that show a smaller check mark, so switching modes
    // does not change the height.
    m.topRowHeight = std::max({ qreal(tileSize), middle, price });
    // Part of the key under which the card's picture is cached. Whatever paintCard draws from the
    // server has to be hashed here or in the chip loop below, or an outdated picture would still
    // match. Prices and the entry's flags are left out because pictureOf adds them to the key
    // itself.
    m.look = qHashMulti(0, server.gpuNameDisplay(), server.rented(), m.idLine.before, m.idLine.flag,
        m.idLine.after, m.cpuLine.has_value(), m.cpuLine.value_or(QString()));
    for (const SpecChip& chip : m.chips) {
        // The hash so far seeds the next one, so the order of the chips counts as well as their
        // contents.
        m.look = qHashMulti(m.look, chip.icon, chip.text, chip.color.has_value(),
            chip.color ? chip.color->rgba() : 0U);
    }
    return *_measured.insert(server.id(), std::move(m));
}

qreal ServerCardDelegate::chipTextWidth(const QString& text) const
{
    // Most chips say what many servers share (a GPU count, a PCIe link, a CUDA version).
    auto found = _chipTextWidths.constFind(text);
    if (found != _chipTextWidths.constEnd())
        return *found;
    // Bounds the memory by dropping everything at once; widths still needed are simply measured
    // again.
    if (_chipTextWidths.size() >= maxChipTexts)
        _chipTextWidths.clear();
    const qreal width = _smallMetrics.horizontalAdvance(text_fit::visibleStart(text, 4096));
    _chipTextWidths.insert(text, width);
    return width;
}

// Places chips from left to right and starts a new line when the next one does not fit. In a row
// 200 wide, chips of 90, 80 and 70 land at x 0, x 96 and, since 182 + 70 exceeds 200, at x 0 one
// line down, 26 lower. The row's height is not consulted, so chips can run past its bottom.
std::vector<QRectF> ServerCardDelegate::chipBoxes(const Measured& m, const QRectF& row) const
{
    std::vector<QRectF> boxes;
    boxes.reserve(m.chipWidths.size());
    qreal x = row.left();
    qreal y = row.top();
    for (const qreal chipWidth : m.chipWidths) {
        // A chip longer than its row (a disk named at length) gets the row and cuts its text.
        const qreal width = std::min(chipWidth, row.width());
        // The first chip of a line never wraps, so one as wide as the whole row does not leave an
        // empty line above it.
        if (x > row.left() && x + width > row.right()) {
            x = row.left();
            y += chipHeight + chipRunSpacing;
        }
        boxes.emplace_back(x, y, width, chipHeight);
        x += width + chipSpacing;
    }
    return boxes;
}

std::vector<QRectF> ServerCardDelegate::chipRects(
    const MarketplaceServer& server, const QRectF& row) const
{
    return chipBoxes(measured(server), row);
}

int ServerCardDelegate::chipsHeight(const Measured& m, qreal width) const
{
    if (m.chips.empty())
        return 0;
    // A row of no height is enough, since only its width affects wrapping. The last chip is on the
    // lowest line, so its bottom is the total: two lines give 22 + 4 + 22 = 48.
    return int(std::lround(chipBoxes(m, QRectF(0, 0, width, 0)).back().bottom()));
}

int ServerCardDelegate::rowHeight(const MarketplaceServer& server, int width) const
{
    // At a width of 228 the chips wrap within 200. With a top row of 50 and two chip lines the
    // card is 14 + 50 + 10 + 48 + 14 = 136, and the gap makes the row 144. The padding and gaps
    // must match those in layoutOf, or the chips would not fit the card.
    const Measured& m = measured(server);
    const qreal inner = width - 2 * padding;
    return int(std::ceil(padding + m.topRowHeight + chipsTopGap + chipsHeight(m, inner) + padding))
        + cardGap;
}

void ServerCardDelegate::setContentWidth(int width)
{
    if (width == _contentWidth)
        return;
    _contentWidth = width;
    // Only the heights depend on the width; the measured texts and chips stay valid.
    _heights.clear();
}

void ServerCardDelegate::clearCaches()
{
    // Pictures stay: each is checked against what its row shows now, so that a refresh that
    // brings a card back unchanged does not paint it again.
    _measured.clear();
    // Chip text widths are kept too, as they depend only on the text and the font, not on a
    // server.
    _heights.clear();
}

QSize ServerCardDelegate::sizeHint(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MarketplaceServer* server = serverOf(index);
    if (!server)
        return QSize(0, spinnerRowHeight);
    const int width = _contentWidth > 0 ? _contentWidth : option.rect.width();
    // The height cache holds values for _contentWidth alone, so a height for the fallback width is
    // worked out each time and not stored.
    if (width != _contentWidth)
        return QSize(0, rowHeight(*server, width));
    auto found = _heights.constFind(server->id());
    if (found == _heights.constEnd())
        found = _heights.insert(server->id(), rowHeight(*server, width));
    return QSize(0, *found);
}

// ---- layout

QRect ServerCardDelegate::entryRect(const QRect& itemRect) const
{
    // Cards span the list; the page gives it the edge its header and bars share.
    return QRect(itemRect.left(), itemRect.top(), itemRect.width(), itemRect.height() - cardGap);
}

// Works inwards from both edges: the leading mark on the left, then price and markers from the
// right, and the middle column takes what remains. On a card 400 wide with a price 60 wide, the
// middle starts at 14 + 34 + 12 = 60 and ends at 386 - 68 - 112 = 206, which leaves 146 for the
// name.
ServerCardDelegate::Layout ServerCardDelegate::layoutOf(
    const QRect& itemRect, const ServerEntry& entry, const Measured& m) const
{
    Layout l;
    l.card = entryRect(itemRect);
    const QRectF inner = l.card.adjusted(padding, padding, -padding, -padding);
    l.topRow = QRectF(inner.left(), inner.top(), inner.width(), m.topRowHeight);
    const qreal top = l.topRow.top();
    const qreal height = l.topRow.height();

    const bool checkMark = entry.selectionMode || entry.comparisonMode;
    const qreal leadSize = checkMark ? checkSize : tileSize;
    l.lead = QRectF(inner.left(), top + (height - leadSize) / 2, leadSize, leadSize);
    qreal left = l.lead.right() + leadGap;
    qreal right = inner.right();

    const ServerPriceTexts* prices = entry.prices;
    qreal priceWidth = 0;
    if (prices) {
        priceWidth = _priceMetrics.horizontalAdvance(prices->label);
        if (prices->subtitle)
            priceWidth = std::max(priceWidth, _smallMetrics.horizontalAdvance(*prices->subtitle));
    }
    priceWidth = std::ceil(priceWidth);
    l.price = QRectF(right - priceWidth, top, priceWidth, height);
    right -= priceWidth + columnGap;

    l.showMarkers = !entry.selectionMode && !entry.comparisonMode;
    if (l.showMarkers) {
        qreal x = right - markersWidth;
        const qreal y = top + (height - markerBox) / 2;
        for (auto& box : l.markers) {
            box = QRectF(x, y, markerBox, markerBox);
            x += markerBox;
        }
        right -= markersWidth + columnGap;
    }
    // On a narrow card the two sides can meet or cross; the width then stops at zero instead of
    // going negative.
    l.middle = QRectF(left, top, std::max(0.0, right - left), height);
    l.chips = QRectF(inner.left(), l.topRow.bottom() + chipsTopGap, inner.width(),
        std::max(0.0, inner.bottom() - l.topRow.bottom() - chipsTopGap));
    return l;
}

QRect ServerCardDelegate::markerRect(
    const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const
{
    if (entry.selectionMode || entry.comparisonMode)
        return {};
    const Layout l = layoutOf(itemRect, entry, measured(*entry.server));
    // The marker's enum value is its index, here and in paintCard, so the rectangle returned is
    // the one the marker is drawn in. The entry must have a server.
    return l.markers[static_cast<std::size_t>(marker)].toAlignedRect();
}

// ---- painting

bool ServerCardDelegate::paintEntranceRows(
    QImage& canvas, const QTransform& transform, const QRegion& clip) const
{
    // A frame only fades pictures already taken: no painter, no options, no region of rows
    // painted. A card at its end fades at full opacity, which copies its picture.
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model || _entrance.frameRows().empty())
        return false;
    const QColor background = _pictures.listBackground();
    // False can come after earlier rows were already written to the canvas, so the caller has to
    // repaint the whole region and not just the remaining rows.
    for (const auto& [row, rect] : _entrance.frameRows()) {
        const std::optional<ServerEntry> entry = entryOf(model->index(row, 0));
        if (!entry)
            return false;
        const auto [opacity, shift] = _entrance.entranceOf(row, entry->server->id());
        if (opacity <= 0)
            return false;
        const QImage* picture = pictureOf(row, canvas.devicePixelRatio(), rect, *entry, true);
        if (!picture)
            return false;
        // The shift is a share of the row's height: 0.1 of a row of 150 moves the card down by 15.
        // Rounding matches paint, so both paths put the card in the same place.
        const int drop = int(std::round(shift * rect.height()));
        const QRectF target(
            entryRect(rect).topLeft() + QPoint(0, drop), picture->deviceIndependentSize());
        if (!fadeInto(canvas, transform, clip, target, *picture, picture->rect(), opacity,
                background, rect))
            return false;
    }
    return true;
}

void ServerCardDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<ServerEntry> found = entryOf(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A view that leaves the background to its rows: each row fills what its card leaves bare,
    // so a frame of the entrance writes each pixel once.
    const bool ownBackground = _view && painter->device() == _view->viewport()
        && _view->viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
    if (ownBackground)
        _rowsPainted += option.rect;
    // Fills the row except for the covered part; an empty rectangle covers nothing, so the whole
    // row is filled.
    const auto fillAround = [&](const QRect& covered) {
        if (!ownBackground)
            return;
        for (const QRect& part : QRegion(option.rect) - covered)
            fillRectInBands(*painter, part, _pictures.listBackground());
    };
    if (!found) {
        fillAround({});
        paintSpinner(painter, option.rect);
        painter->restore();
        return;
    }
    const auto [opacity, shift] = _entrance.entranceOf(index.row(), found->server->id());
    // Only paints into the viewport are reported to the entrance clock; rendering the view into
    // some other device is not.
    if (opacity < 1 && _view && painter->device() == _view->viewport())
        _entrance.notePainted(index.row(), option.rect);
    // The card is still invisible, but its row must be filled when the view leaves the background
    // to its rows.
    if (opacity <= 0) {
        fillAround({});
        painter->restore();
        return;
    }
    const int row = index.row();
    // A picture is requested only while the card is fading. A settled card uses one that is
    // already held and is otherwise painted directly below.
    const QImage* picture
        = pictureOf(row, painter->device() ? painter->device()->devicePixelRatioF() : 1.0,
            option.rect, *found, opacity < 1);
    if (!picture) {
        fillAround({});
        paintCard(painter, option.rect, *found);
        painter->restore();
        return;
    }
    // An entering card fades as one layer. Its picture lands pixel for pixel, where the smooth
    // path would only make every frame's blend slower. The picture is opaque over the list's
    // background, so its fade is written over that colour rather than blended where it can be,
    // with what the card leaves bare of its row in the same pass.
    const int drop = int(std::round(shift * option.rect.height()));
    const QRectF target(
        entryRect(option.rect).topLeft() + QPoint(0, drop), picture->deviceIndependentSize());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (opacity >= 1) {
        // At full opacity the picture covers its own rectangle, so only the rest of the row needs
        // filling.
        fillAround(target.toRect());
        drawImageInBands(*painter, target.topLeft(), *picture);
    } else if (!drawFadedOver(*painter, target, *picture, picture->rect(), opacity,
                   _pictures.listBackground(), ownBackground ? option.rect : QRect())) {
        // The fade could not be written straight over the background, so the whole row is filled
        // first and the picture is blended on top.
        fillAround({});
        painter->setOpacity(opacity);
        drawImageInBands(*painter, target.topLeft(), *picture);
    }
    painter->restore();
}

const QImage* ServerCardDelegate::pictureOf(
    int row, qreal ratio, const QRect& itemRect, const ServerEntry& entry, bool take) const
{
    const QRect card = entryRect(itemRect);
    // The key names everything that can alter the picture: server, look, size, pixel ratio, price
    // texts and eight flags packed one per bit. A favourite with a note gives 1 + 8 = 9. A new
    // flag that paintCard draws needs a bit of its own, or toggling it would leave the old picture
    // showing.
    CardPictureCache::Key key { entry.server->id(), measured(*entry.server).look, card.size(),
        ratio,
        unsigned(entry.isFavorite) | unsigned(entry.isBlacklisted) << 1
            | unsigned(entry.isPinned) << 2 | unsigned(entry.hasNote) << 3
            | unsigned(entry.comparisonMode) << 4 | unsigned(entry.isCompareSelected) << 5
            | unsigned(entry.selectionMode) << 6 | unsigned(entry.isRentSelected) << 7,
        entry.prices ? entry.prices->label : QString(),
        entry.prices ? entry.prices->subtitle : std::nullopt };
    if (const QImage* held = _pictures.held(row, std::move(key), take))
        return held;
    if (!take)
        return nullptr;
    // The blank already carries the frame for this chosen and rented state, which is why paintCard
    // is called without one.
    QImage& image = _pictures.blankPicture(row, card.size(), ratio,
        entry.isCompareSelected || entry.isRentSelected, entry.server->rented());
    QPainter picture(&image);
    picture.setRenderHint(QPainter::Antialiasing);
    // Moves the card's corner to the image's origin: a row at y 300 is painted as if it were at y
    // 0.
    paintCard(&picture, itemRect.translated(-card.topLeft()), entry, false);
    picture.end();
    return &image;
}

void ServerCardDelegate::paintCard(
    QPainter* painter, const QRect& itemRect, const ServerEntry& entry, bool withFrame) const
{
    const MarketplaceServer& server = *entry.server;
    const Measured& m = measured(server);
    const Layout l = layoutOf(itemRect, entry, m);

    const bool chosen = entry.isCompareSelected || entry.isRentSelected;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The card's corner in device pixels. The cached frame is used only when the painter does no
    // more than translate and this point is whole; otherwise the frame is drawn afresh, since an
    // image would be resampled. At a ratio of 1.5, a card at y 3 lands on 4.5 and takes the second
    // path.
    const QPointF at = painter->transform().map(l.card.topLeft()) * ratio;
    if (withFrame) {
        if (painter->transform().type() <= QTransform::TxTranslate
            && at == QPointF(std::round(at.x()), std::round(at.y())))
            drawImageInBands(*painter, l.card.topLeft(),
                _pictures.framePicture(l.card.size().toSize(), ratio, chosen, server.rented()));
        else
            paintFrame(painter, l.card, cornerRadius, chosen, server.rented());
    }

    // Leading mark.
    if (entry.selectionMode) {
        paintCheckBox(painter, l.lead, entry.isRentSelected);
    } else if (entry.comparisonMode) {
        paintRoundCheck(painter, l.lead, entry.isCompareSelected);
    } else {
        QLinearGradient tint(l.lead.topLeft(), l.lead.bottomRight());
        tint.setColorAt(0, TavrinoColors::withAlpha(TavrinoColors::accent(), 0x33));
        tint.setColorAt(1, TavrinoColors::withAlpha(TavrinoColors::accentRed(), 0x33));
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(l.lead, 8, 8);
        drawIcon(painter, l.lead, QStringLiteral("cpu"), TavrinoColors::accent(), 18);
    }

    // Middle column, centred in the top row.
    const qreal nameLine = std::ceil(_nameMetrics.height());
    const qreal smallLine = std::ceil(_smallMetrics.height());
    const qreal middleHeight
        = nameLine + lineGap + smallLine + (m.cpuLine ? lineGap + smallLine : 0);
    // Rounding the offset keeps the text lines at a whole distance from the top of the row. A
    // server without a CPU line has a shorter column, which is centred by its own height.
    qreal y = l.middle.top() + std::round((l.middle.height() - middleHeight) / 2);
    drawLine(painter, QRectF(l.middle.left(), y, l.middle.width(), nameLine), _nameFont,
        _nameMetrics, TavrinoColors::white(), server.gpuNameDisplay());
    y += nameLine + lineGap;
    drawFlagLine(painter, QRectF(l.middle.left(), y, l.middle.width(), smallLine), _smallFont,
        _smallMetrics, TavrinoColors::white40(), m.idLine);
    if (m.cpuLine) {
        y += smallLine + lineGap;
        drawLine(painter, QRectF(l.middle.left(), y, l.middle.width(), smallLine), _smallFont,
            _smallMetrics, TavrinoColors::white40(), *m.cpuLine);
    }

    if (l.showMarkers) {
        for (const ServerMarker marker : allServerMarkers) {
            paintMarker(painter, l.markers[static_cast<std::size_t>(marker)], marker,
                isSet(entry, marker), markerIconSize);
        }
    }

    // Price column, right-aligned and centred in the top row.
    if (entry.prices) {
        const qreal labelLine = std::ceil(_priceMetrics.height());
        // A price without a subtitle is centred alone, with no room kept for the missing line.
        const qreal columnHeight = labelLine + (entry.prices->subtitle ? lineGap + smallLine : 0);
        qreal py = l.price.top() + std::round((l.price.height() - columnHeight) / 2);
        drawLine(painter, QRectF(l.price.left(), py, l.price.width(), labelLine), _priceFont,
            _priceMetrics, TavrinoColors::accent(), entry.prices->label, Qt::AlignRight);
        if (entry.prices->subtitle) {
            py += labelLine + lineGap;
            drawLine(painter, QRectF(l.price.left(), py, l.price.width(), smallLine), _smallFont,
                _smallMetrics, TavrinoColors::white40(), *entry.prices->subtitle, Qt::AlignRight);
        }
    }

    // Spec chips, wrapping.
    const std::vector<QRectF> boxes = chipBoxes(m, l.chips);
    // There is one box and one text width per chip, in the same order, so a single index serves
    // all three.
    for (std::size_t i = 0; i < m.chips.size(); ++i) {
        const SpecChip& chip = m.chips[i];
        const QRectF& box = boxes[i];
        const qreal cy = box.top();
        painter->setPen(Qt::NoPen);
        painter->setBrush(TavrinoColors::white5());
        painter->drawRoundedRect(box, 4, 4);
        const QColor iconColor = chip.color.value_or(TavrinoColors::white40());
        const QColor textColor = chip.color.value_or(TavrinoColors::white60());
        drawIcon(painter, QRectF(box.left() + chipPadding, cy, chipIconSize, chipHeight), chip.icon,
            iconColor, chipIconSize);
        const qreal textLeft = box.left() + chipPadding + chipIconSize + chipIconGap;
        // The extra 1 gives the text some slack. For the text 40.3 wide in a chip of 73, the box
        // is 73 - 8 - 24 + 1 = 42, so it fits; a chip cut down to its row can fall short and goes
        // through drawLine instead.
        const QRectF textBox(textLeft, cy, box.right() - chipPadding - textLeft + 1, chipHeight);
        // The chip was made as wide as its text.
        const QString shown = text_fit::visibleStart(chip.text, textBox.width());
        if (m.chipTextWidths[i] <= textBox.width() && shown == chip.text)
            drawFittingLine(painter, textBox, _smallFont, _smallMetrics, textColor, shown);
        else
            drawLine(painter, textBox, _smallFont, _smallMetrics, textColor, chip.text);
    }
}
