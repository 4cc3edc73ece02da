/*
 * Turns a marketplace server and a table column into a cell description ready for painting, and
 * draws a few small glyphs by hand. MarketplaceTableCell::describe picks a branch by the column's
 * key, formats the server's value and chooses text, style and colour together. Fonts and default
 * colours are looked up by the same CellStyle, while the reliability cell takes its colour from a
 * tier instead. The fonts are built once and shared; apart from them and two constant strings
 * nothing is kept between calls. The glyph functions draw into a given box and put the painter's
 * state back afterwards.
 */
#include "presentation/widgets/marketplace_table_cells.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "platform/json.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Shown where a value is absent or unusable, so that the cell is not left blank.
const QString dash = QStringLiteral("—");
const QString globe = QStringLiteral("🌍");

QString whole(double value) { return Format::fixed(value, 0); }

// A number of the server's specs cut to a whole number, when it is a finite number.
std::optional<qint64> specWhole(const MarketplaceServer& server, const char* key)
{
    const std::optional<double> value = json::getNumber(server.specs(), json::key(key));
    // This check has to come before the cast, because converting NaN, infinity or a double beyond
    // the range of qint64 is undefined. The limit lies just under 2^53 (about 9.007e15), up to
    // which a double holds each whole number exactly.
    if (!value || !std::isfinite(*value) || std::abs(*value) > 9e15)
        return std::nullopt;
    // Truncation goes towards zero: 349.9 gives 349 and -1.5 gives -1.
    return static_cast<qint64>(std::trunc(*value));
}

QString withSeparator(QString first, const QString& second)
{
    return first + QStringLiteral(" · ") + second;
}

QString perSecond(double value, const char* unit)
{
    // Zero, negative values and NaN all fail the comparison and give the dash. The explicit
    // QString gives both arms of the conditional the same type even when the concatenation yields
    // a string builder expression.
    return value > 0 ? QString(whole(value) + QLatin1Char(' ') + QLatin1String(unit)) : dash;
}

} // namespace

ReliabilityTier reliabilityTier(double reliability)
{
    // The comparisons run from the highest tier down and have no upper bound, so 1.2 is still
    // success. NaN fails both and ends as error.
    if (reliability > 0.95)
        return ReliabilityTier::success;
    if (reliability > 0.8)
        return ReliabilityTier::warning;
    return ReliabilityTier::error;
}

QColor reliabilityColor(double reliability)
{
    switch (reliabilityTier(reliability)) {
    case ReliabilityTier::success:
        return TavrinoColors::success();
    case ReliabilityTier::warning:
        return TavrinoColors::warning();
    case ReliabilityTier::error:
        // Leaves the switch for the return below it, which also gives the function a value on the
        // path the compiler sees after the switch.
        break;
    }
    return TavrinoColors::error();
}

// Returns a reference to a static font, so the caller may hold on to it. The fonts are made on the
// first call; a theme text style that changed later would not reach them.
const QFont& cellFont(CellStyle style)
{
    static const auto small = [](int size, int weight, qreal spacing = 0) {
        return ThemeTextStyle::textSmall()
            .withSize(size)
            .withWeight(weight)
            .withLetterSpacing(spacing)
            .font();
    };
    static const QFont base = small(12, 400);
    static const QFont muted = small(11, 400);
    static const QFont gpu = small(12, 600);
    static const QFont price = ThemeTextStyle::textMono().withSize(12).withWeight(700).font();
    static const QFont percent = small(11, 600);
    static const QFont header = small(11, 600, 0.3);
    static const QFont button = small(11, 700);
    switch (style) {
    case CellStyle::base:
        return base;
    case CellStyle::muted:
    case CellStyle::status:
        return muted;
    case CellStyle::gpu:
        return gpu;
    case CellStyle::price:
        return price;
    case CellStyle::percent:
        return percent;
    case CellStyle::header:
        return header;
    case CellStyle::button:
        break;
    }
    return button;
}

QColor cellColor(CellStyle style)
{
    switch (style) {
    case CellStyle::base:
        return TavrinoColors::white70();
    case CellStyle::muted:
    case CellStyle::header:
    case CellStyle::status:
        return TavrinoColors::white40();
    case CellStyle::gpu:
    case CellStyle::button:
        return TavrinoColors::white();
    // Both leave the switch for the accent colour below. For percent this is only a default:
    // describe replaces it with the colour of the reliability tier.
    case CellStyle::price:
    case CellStyle::percent:
        break;
    }
    return TavrinoColors::accent();
}

// Compares the column's key with the known ones in turn. An unknown key leaves the kind at empty
// with just the alignment set. The price label is taken as it comes and used by the price column
// alone, so the caller has to format it.
MarketplaceTableCell MarketplaceTableCell::describe(
    const MarketplaceColumn& column, const MarketplaceServer& server, const QString& priceLabel)
{
    using Kind = MarketplaceTableCell::Kind;
    MarketplaceTableCell cell;
    cell.align = column.align;
    // Sets kind, text, style and colour in one go. A branch that needs another kind, colour or
    // alignment must set it after this call, or it would be overwritten or keep the wrong default.
    const auto text = [&cell](QString value, CellStyle style) {
        cell.kind = Kind::text;
        cell.text = std::move(value);
        cell.style = style;
        cell.color = cellColor(style);
    };
    const auto muted = [&text](QString value) { text(std::move(value), CellStyle::muted); };
    const QString& key = column.key;

    if (key == QLatin1String("gpu")) {
        text(server.gpuNameDisplay(), CellStyle::gpu);
        cell.kind = Kind::gpu;
    } else if (key == QLatin1String("vram")) {
        text(QString::number(server.gpuRam()) + QStringLiteral(" GB"), CellStyle::base);
    } else if (key == QLatin1String("count")) {
        text(QString::number(server.gpuCount()) + QLatin1Char('x'), CellStyle::base);
    } else if (key == QLatin1String("cpu")) {
        // A core count below 1 is treated as unknown and leaves the name alone; with 64 cores the
        // name is followed by " · 64c".
        muted(server.cpuCores() < 1 ? server.cpuNameDisplay()
                                    : withSeparator(server.cpuNameDisplay(),
                                        QString::number(server.cpuCores()) + u'c'));
    } else if (key == QLatin1String("cpuCores")) {
        muted(server.cpuCores() < 1 ? dash : QString::number(server.cpuCores()));
    } else if (key == QLatin1String("motherboard")) {
        const std::optional<QString> board = json::getString(server.specs(), "mb");
        muted(board && !board->isEmpty() ? display_text::shown(*board) : dash);
    } else if (key == QLatin1String("ram")) {
        text(whole(server.ramGb()) + QStringLiteral(" GB"), CellStyle::base);
    } else if (key == QLatin1String("pcie")) {
        // Without a version the whole cell is a dash, even when width or power is known. Otherwise
        // the parts add up: version 4, width 16 and 350 watts give "PCIe 4.0 x16 · 350W", and a
        // width or power below 1 is left out.
        if (server.pcieVersion() < 1) {
            muted(dash);
        } else {
            QString value = QStringLiteral("PCIe ") + QString::number(server.pcieVersion())
                + QStringLiteral(".0");
            if (server.pcieWidth() >= 1)
                value += QStringLiteral(" x") + QString::number(server.pcieWidth());
            if (server.powerWatts() >= 1)
                value = withSeparator(value, QString::number(server.powerWatts()) + u'W');
            muted(value);
        }
    } else if (key == QLatin1String("powerLimit")) {
        // The spec wins whenever it yields a number, even 0, which then shows the dash instead of
        // falling back to powerWatts(). A spec of 349.7 reads "349 W".
        const qint64 watts = specWhole(server, "power_limit").value_or(server.powerWatts());
        muted(watts < 1 ? dash : QString(QString::number(watts) + QStringLiteral(" W")));
    } else if (key == QLatin1String("cuda")) {
        const std::optional<QString>& cuda = server.cudaVersion();
        muted(cuda && !cuda->isEmpty() ? display_text::shown(*cuda) : dash);
    } else if (key == QLatin1String("agentVersion")) {
        // There is no lower bound here, unlike the power limit: 0 shows as "v0", and 2.9 is cut to
        // "v2".
        const std::optional<qint64> version = specWhole(server, "backend_version");
        muted(version ? QString(u'v' + QString::number(*version)) : dash);
    } else if (key == QLatin1String("country")) {
        const QString& code = server.country();
        if (code.isEmpty() || code == QLatin1String("??")) {
            text(globe, CellStyle::base);
            cell.align = TableColumnAlign::center;
        } else {
            muted(server.countryDisplay().toUpper());
            cell.kind = Kind::country;
            cell.flag = countryFlag(code);
        }
    } else if (key == QLatin1String("rating")) {
        // A missing count is treated as 0 and gives the dash. A positive count is shown even
        // without an average: 12 ratings averaging 4.5 read "4.5 (12)", without the average "-
        // (12)".
        const qint64 count = server.ratingCount().value_or(0);
        if (count > 0) {
            const std::optional<double>& avg = server.ratingAvg();
            text((avg ? Format::fixed(*avg, 1) : QStringLiteral("-")) + QStringLiteral(" (")
                    + QString::number(count) + u')',
                CellStyle::base);
            cell.kind = Kind::rating;
        } else {
            muted(dash);
        }
    } else if (key == QLatin1String("reliability")) {
        const std::optional<double>& reliability = server.reliability();
        // NaN would pass through std::clamp unchanged, since both of its comparisons fail, and
        // would reach the text and the bar.
        if (reliability && std::isfinite(*reliability)) {
            // The source value is a share of one: 0.973 becomes 97.3 for the text and 0.973 again
            // for the bar. Values outside the range are pinned, so the bar cannot overrun its
            // track.
            const double percent = std::clamp(*reliability * 100, 0.0, 100.0);
            text(whole(percent) + u'%', CellStyle::percent);
            cell.kind = Kind::reliability;
            // Replaces the accent colour set by text(). The tier comes from the unrounded value,
            // so 0.9501 is success and 0.95 is warning, however alike they look as whole percents.
            cell.color = reliabilityColor(*reliability);
            cell.fraction = percent / 100;
        } else {
            muted(dash);
        }
    } else if (key == QLatin1String("mrl")) {
        muted(server.maxRentalFormatted().isEmpty() ? dash : server.maxRentalFormatted());
    } else if (key == QLatin1String("network")) {
        // One positive direction is enough to show both, so 900 down and 0 up read "900↓ 0↑ Mb/s".
        if (server.netDown() > 0 || server.netUp() > 0)
            muted(whole(server.netDown()) + QStringLiteral("↓ ") + whole(server.netUp())
                + QStringLiteral("↑ Mb/s"));
        else
            muted(dash);
    } else if (key == QLatin1String("netDown")) {
        muted(perSecond(server.netDown(), "Mb/s"));
    } else if (key == QLatin1String("netUp")) {
        muted(perSecond(server.netUp(), "Mb/s"));
    } else if (key == QLatin1String("disk")) {
        muted(server.diskSpeed() < 1
                ? server.diskDisplay()
                : withSeparator(server.diskDisplay(),
                    QString::number(server.diskSpeed()) + QStringLiteral(" MB/s")));
    } else if (key == QLatin1String("diskSpeed")) {
        muted(server.diskSpeed() < 1
                ? dash
                : QString(QString::number(server.diskSpeed()) + QStringLiteral(" MB/s")));
    } else if (key == QLatin1String("host")) {
        muted(u'#' + QString::number(server.owner()));
    } else if (key == QLatin1String("status")) {
        text(server.rented() ? QStringLiteral("Rented") : QStringLiteral("Available"),
            CellStyle::status);
        // A rented server keeps the dim default of the status style; only an available one is
        // recoloured.
        if (!server.rented())
            cell.color = TavrinoColors::success();
    } else if (key == QLatin1String("marketType")) {
        const std::optional<QString>& type = server.marketType();
        const QString shown = type ? display_text::shown(*type) : QString();
        // Tested after display_text::shown, so a type with nothing left to show also gives the
        // dash. Only the first letter is raised: "on-demand" becomes "On-demand".
        if (!shown.isEmpty())
            muted(shown.left(1).toUpper() + shown.mid(1));
        else
            muted(dash);
    } else if (key == QLatin1String("price")) {
        text(priceLabel, CellStyle::price);
    } else if (key == QLatin1String("actions")) {
        cell.kind = Kind::actions;
        cell.rented = server.rented();
        cell.text = server.rented() ? QStringLiteral("Rented") : QStringLiteral("Rent");
        cell.style = CellStyle::button;
        // Chosen by hand because the button style's default is white, while the label of a rented
        // server has to look inactive.
        cell.color = server.rented() ? TavrinoColors::white40() : TavrinoColors::white();
    }
    return cell;
}

namespace MarketplaceGlyphs {

namespace {
    // The points are fractions of the width, used for the height too, so the box must be square.
    // In a 16 px box the tick runs from (4.48, 8.32) through (7.04, 10.72) to (11.68, 5.76).
    void paintTick(QPainter* painter, const QRectF& box)
    {
        const qreal s = box.width();
        QPainterPath tick;
        tick.moveTo(box.left() + s * 0.28, box.top() + s * 0.52);
        tick.lineTo(box.left() + s * 0.44, box.top() + s * 0.67);
        tick.lineTo(box.left() + s * 0.73, box.top() + s * 0.36);
        QPen pen(TavrinoColors::white(), std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap,
            Qt::RoundJoin);
        // strokePath takes its pen as an argument, so the Qt::NoPen set by the callers does not
        // hide the tick.
        painter->strokePath(tick, pen);
    }
} // namespace

void paintCheckBox(QPainter* painter, const QRectF& box, bool checked, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The glyph's square sits inside its box with an eighth of margin, like the icon font's.
    const qreal inset = box.width() / 8;
    const QRectF square = box.adjusted(inset, inset, -inset, -inset);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawRoundedRect(square, 2, 2);
        paintTick(painter, square);
    } else {
        const qreal pen = std::max(1.5, box.width() / 12);
        painter->setPen(QPen(color, pen));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the pen width to keep the
        // outline's outer edge where the filled square has its edge. In a 16 px box the square is
        // 12 px, the pen 1.5 px and the path 10.5 px wide.
        painter->drawRoundedRect(square.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 2, 2);
    }
    painter->restore();
}

void paintRoundCheck(QPainter* painter, const QRectF& box, bool checked, const QColor& color)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The margin is thinner than the check box's: a 24 px box leaves 2 px on each side and a 20 px
    // circle.
    const qreal inset = box.width() / 12;
    const QRectF circle = box.adjusted(inset, inset, -inset, -inset);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(circle);
        paintTick(painter, circle);
    } else {
        const qreal pen = std::max(1.5, box.width() / 12);
        painter->setPen(QPen(color, pen));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(circle.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    }
    painter->restore();
}

// Holds no animation state: the caller advances the angle and repaints. The start angle is
// negated, so growing degrees turn the arc clockwise; at 90 it starts at six o'clock. The arc
// covers three quarters of the ring.
void paintSpinner(
    QPainter* painter, const QRectF& box, double degrees, const QColor& color, qreal stroke)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Moved in by half the stroke so that the line stays inside the box.
    const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
    painter->drawArc(ring, int(-degrees * 16), 270 * 16);
    painter->restore();
}

} // namespace MarketplaceGlyphs
