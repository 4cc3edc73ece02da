#pragma once

#include "domain/entities/marketplace_server.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/controllers/marketplace_column.h"

#include <QColor>
#include <QFont>
#include <QString>

enum class ReliabilityTier { success, warning, error };
// Success above 0.95, warning above 0.8, error otherwise (0.95 and 0.8 fall to the lower tier).
ReliabilityTier reliabilityTier(double reliability);
QColor reliabilityColor(double reliability);

// The text looks of the table; each names a font and a default colour.
enum class CellStyle {
    base, // small text, 12 px, 70 % white
    muted, // small text, 11 px, 40 % white
    gpu, // small text, 12 px, semi-bold, white
    price, // monospaced, 12 px, bold, accent
    status, // small text, 11 px
    percent, // small text, 11 px, semi-bold
    header, // small text, 11 px, semi-bold, letter spacing 0.3, 40 % white
    button, // small text, 11 px, bold
};
const QFont& cellFont(CellStyle style);
QColor cellColor(CellStyle style);

// What one cell of a server's row shows, apart from where. The delegate paints it; the marker
// flags of the actions cell are read when it is painted.
struct MarketplaceTableCell {
    enum class Kind {
        empty,
        text, // `text` in `style` and `color`
        gpu, // chip icon, then `text`
        country, // `flag`, 4 px, then `text` (the upper-cased code) muted
        rating, // star icon, 3 px, then `text` in base style
        reliability, // `text` in `color` over a bar filled to `fraction` in `color`
        actions, // four markers, then the rent button reading `text`
    };

    Kind kind = Kind::empty;
    QString text;
    QString flag;
    CellStyle style = CellStyle::base;
    QColor color;
    TableColumnAlign align = TableColumnAlign::left;
    double fraction = 0;
    // The actions cell of a rented server: the button is a plain "Rented" label.
    bool rented = false;

    static MarketplaceTableCell describe(const MarketplaceColumn& column,
        const MarketplaceServer& server, const QString& priceLabel);
};

class QPainter;
class QRectF;

// Glyphs of the marketplace's lists that the icon set has no form for.
namespace MarketplaceGlyphs {
// A square check box in `box`: filled in `color` with a white tick when checked, else an
// outline in `color`.
void paintCheckBox(QPainter* painter, const QRectF& box, bool checked, const QColor& color);
// The round check of comparison mode: a filled circle with a white tick, or an outline.
void paintRoundCheck(QPainter* painter, const QRectF& box, bool checked, const QColor& color);
// An indeterminate progress arc of `stroke` pixels turned by `degrees`.
void paintSpinner(
    QPainter* painter, const QRectF& box, double degrees, const QColor& color, qreal stroke);
} // namespace MarketplaceGlyphs
