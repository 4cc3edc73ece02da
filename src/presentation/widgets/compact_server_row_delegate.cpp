/*
 * Paints a server list's entries as single-line rows and tells where each row's markers can be
 * pressed. columnsOf() works out the boxes for one entry, and both paint() and markerRect() go
 * through it, so what is drawn and what reacts to a press stay in the same place. Fixed parts are
 * taken from the two ends of the row, and the texts in the middle share the rest. The static text
 * helpers turn a server into the strings shown, with an empty optional for a value to leave out.
 */
#include "presentation/widgets/compact_server_row_delegate.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QPainter>

namespace {
constexpr int sidePadding = 12;
constexpr int checkSize = 18;
constexpr int chipIconSize = 14;
constexpr int markerSize = 16;
constexpr int markerGap = 6;
constexpr int smallIconSize = 12;
constexpr int columnGap = 10;
constexpr int slotGap = 12;
// 4 * 16 + 3 * 6 = 82 px: the markers with the gaps between them, none at the ends.
constexpr int markersWidth = 4 * markerSize + 3 * markerGap;
} // namespace

// One row's boxes, in the same coordinates as the item's rectangle. Most span the full row height,
// leaving the vertical centring to the drawing. `check` stays empty outside selection mode, and
// `markers` stay empty in it.
struct CompactServerRowDelegate::Columns {
    QRectF row;
    QRectF check;
    QRectF chipIcon;
    QRectF name;
    QRectF memory;
    QRectF details;
    QRectF rating;
    QRectF reliability;
    QRectF price;
    std::array<QRectF, 4> markers;
    bool showMarkers = false;
};

CompactServerRowDelegate::CompactServerRowDelegate(QObject* parent)
    : ServerEntryDelegate(parent)
    , _nameFont(ThemeTextStyle::textCaption().withSize(12).withWeight(600).font())
    , _smallFont(ThemeTextStyle::textSmall().withSize(11).font())
    , _priceFont(ThemeTextStyle::textMono().withSize(12).withWeight(700).font())
    , _nameMetrics(_nameFont)
    , _smallMetrics(_smallFont)
    , _priceMetrics(_priceFont)
{
    // Fixed slots keep the columns of neighbouring rows in line.
    _ratingSlot = smallIconSize + 4 + _smallMetrics.horizontalAdvance(QStringLiteral("0.0"));
    _reliabilitySlot = smallIconSize + 4 + _smallMetrics.horizontalAdvance(QStringLiteral("100%"));
    // A lower bound only: a longer label widens its own row's price column.
    _minPriceWidth = _priceMetrics.horizontalAdvance(QStringLiteral("$0.000/hr"));
}

QString CompactServerRowDelegate::memoryText(const MarketplaceServer& server)
{
    return QString::number(server.gpuRam()) + QStringLiteral("GB · ")
        + Format::fixed(server.ramGb(), 0) + QStringLiteral("GB RAM");
}

// The flag is drawn between two pieces of text, so the line is built in `before` until a country
// turns up and in `after` from then on. 16 cores and a country give "16c · ", the flag, then a
// space and the country's name; without a country everything stays in `before`.
FlagLine CompactServerRowDelegate::details(const MarketplaceServer& server)
{
    static const QString separator = QStringLiteral(" · ");
    FlagLine line;
    QString* text = &line.before;
    if (server.cpuCores() > 0)
        *text += QString::number(server.cpuCores()) + QLatin1Char('c');
    const QString& country = server.country();
    if (!country.isEmpty() && country != u"??") {
        if (!text->isEmpty())
            *text += separator;
        line.flag = countryFlag(country);
        text = &line.after;
        *text += QLatin1Char(' ') + server.countryDisplay().toUpper();
    }
    if (server.cudaVersion() && !server.cudaVersion()->isEmpty()) {
        // After a country `text` points at `after`, which already holds its name, so the separator
        // is added. With neither cores nor country the line starts with "CUDA".
        if (!text->isEmpty())
            *text += separator;
        *text += QStringLiteral("CUDA ") + display_text::shown(*server.cudaVersion());
    }
    return line;
}

// No ratings, or no count at all, gives none; a positive count without an average gives "-".
std::optional<QString> CompactServerRowDelegate::ratingText(const MarketplaceServer& server)
{
    if (!server.ratingCount() || *server.ratingCount() <= 0)
        return std::nullopt;
    return server.ratingAvg() ? Format::fixed(*server.ratingAvg(), 1) : QStringLiteral("-");
}

std::optional<QString> CompactServerRowDelegate::reliabilityText(const MarketplaceServer& server)
{
    if (!server.reliability())
        return std::nullopt;
    // Reliability is held as a fraction: 0.5 shows as "50%".
    return Format::fixed(*server.reliability() * 100, 0) + QLatin1Char('%');
}

QSize CompactServerRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // One height for every row, the spinner row included, so the view can use uniform sizes.
    return QSize(0, rowHeight + rowGap);
}

// Leaves out the gap, which lies at the bottom of the item, so the frame and the press targets
// don't reach into it.
QRect CompactServerRowDelegate::entryRect(const QRect& itemRect) const
{
    return QRect(itemRect.left(), itemRect.top(), itemRect.width(), rowHeight);
}

// `left` and `right` close in on each other as columns are placed, so the order of the steps is
// the order on screen, read from each end. A column placed earlier pushes the later ones inwards.
CompactServerRowDelegate::Columns CompactServerRowDelegate::columnsOf(
    const QRect& itemRect, const ServerEntry& entry) const
{
    Columns c;
    c.row = entryRect(itemRect);
    const qreal top = c.row.top();
    const qreal height = c.row.height();
    qreal left = c.row.left() + sidePadding;
    qreal right = c.row.right() + 1 - sidePadding;

    if (entry.selectionMode) {
        c.check = QRectF(left, top, checkSize, height);
        left += checkSize + columnGap;
    }
    c.chipIcon = QRectF(left, top, chipIconSize, height);
    left += chipIconSize + columnGap;

    c.showMarkers = !entry.selectionMode;
    if (c.showMarkers) {
        qreal x = right - markersWidth;
        // With x at 100 the first box runs from 97 to 119 and the next from 119 to 141: they touch
        // without overlapping.
        for (auto& box : c.markers) {
            // Tap targets reach into the gaps so that a press between two markers hits one.
            box = QRectF(x - markerGap / 2.0, top, markerSize + markerGap, height);
            x += markerSize + markerGap;
        }
        right -= markersWidth + slotGap;
    }

    const QString& label = entry.prices ? entry.prices->label : QString();
    const qreal priceWidth = std::max(_minPriceWidth, _priceMetrics.horizontalAdvance(label));
    c.price = QRectF(right - priceWidth, top, priceWidth, height);
    right -= priceWidth + slotGap;
    // The slot is reserved even when the server has no reliability, and likewise for the rating
    // below, so a missing value leaves a blank and the other columns stay put.
    c.reliability = QRectF(right - _reliabilitySlot, top, _reliabilitySlot, height);
    right -= _reliabilitySlot + slotGap;
    c.rating = QRectF(right - _ratingSlot, top, _ratingSlot, height);
    right -= _ratingSlot + slotGap;

    // The name, memory and details share what is left 4 : 3 : 3.
    const qreal free = std::max(0.0, right - left - 2 * columnGap);
    // With 400 px free a share is 40, giving 160, 120 and 120. In a row too narrow for the fixed
    // columns `free` is 0 and the three have no width.
    const qreal share = free / 10;
    c.name = QRectF(left, top, 4 * share, height);
    c.memory = QRectF(c.name.right() + columnGap, top, 3 * share, height);
    c.details = QRectF(c.memory.right() + columnGap, top, 3 * share, height);
    return c;
}

QRect CompactServerRowDelegate::markerRect(
    const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const
{
    // No markers are shown while selecting, so the empty rectangle matches no press.
    if (entry.selectionMode)
        return {};
    const Columns c = columnsOf(itemRect, entry);
    // The marker's enum value is its index in the array, here and in paint(), so the values have
    // to stay within 0 to 3.
    return c.markers[static_cast<std::size_t>(marker)].toAlignedRect();
}

void CompactServerRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<ServerEntry> found = entryOf(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // An index without an entry is the spinner row. The painter is restored on this way out too,
    // as the view goes on using it for other rows.
    if (!found) {
        paintSpinner(painter, option.rect);
        painter->restore();
        return;
    }
    const ServerEntry& entry = *found;
    // Dereferenced unchecked: an entry that is found must carry a server.
    const MarketplaceServer& server = *entry.server;
    const Columns c = columnsOf(option.rect, entry);

    // Comes first, as the frame lies under everything else in the row.
    paintFrame(painter, c.row, 8, entry.isRentSelected, server.rented());
    if (entry.selectionMode)
        paintCheckBox(painter, c.check, entry.isRentSelected);
    drawIcon(painter, c.chipIcon, QStringLiteral("cpu"), TavrinoColors::accent(), chipIconSize);

    drawLine(
        painter, c.name, _nameFont, _nameMetrics, TavrinoColors::white(), server.gpuNameDisplay());
    drawLine(
        painter, c.memory, _smallFont, _smallMetrics, TavrinoColors::white40(), memoryText(server));
    drawFlagLine(
        painter, c.details, _smallFont, _smallMetrics, TavrinoColors::white40(), details(server));

    if (const auto rating = ratingText(server)) {
        drawIcon(painter, QRectF(c.rating.left(), c.rating.top(), smallIconSize, c.rating.height()),
            QStringLiteral("star-filled"), TavrinoColors::accent(), smallIconSize);
        // Moves only the left edge, past the icon and its 4 px gap, the same sum the slot's width
        // was measured with.
        drawLine(painter, c.rating.adjusted(smallIconSize + 4, 0, 0, 0), _smallFont, _smallMetrics,
            TavrinoColors::white60(), *rating);
    }
    if (const auto reliability = reliabilityText(server)) {
        const QColor badge
            = isHighReliability(server) ? TavrinoColors::success() : TavrinoColors::white40();
        drawIcon(painter,
            QRectF(
                c.reliability.left(), c.reliability.top(), smallIconSize, c.reliability.height()),
            QStringLiteral("badge-check"), badge, smallIconSize);
        drawLine(painter, c.reliability.adjusted(smallIconSize + 4, 0, 0, 0), _smallFont,
            _smallMetrics, TavrinoColors::white60(), *reliability);
    }
    if (entry.prices)
        drawLine(painter, c.price, _priceFont, _priceMetrics, TavrinoColors::accent(),
            entry.prices->label, Qt::AlignRight);

    if (c.showMarkers) {
        for (const ServerMarker marker : allServerMarkers) {
            paintMarker(painter, c.markers[static_cast<std::size_t>(marker)], marker,
                isSet(entry, marker), markerSize);
        }
    }
    painter->restore();
}
