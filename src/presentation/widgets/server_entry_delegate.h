#pragma once

#include "domain/entities/marketplace_server.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPixmap>
#include <QString>

#include <array>
#include <optional>

class QPainter;

// The price texts of one server for the current display choices.
struct ServerPriceTexts {
    QString label;
    std::optional<QString> subtitle;
    double usdPerDay = 0;
};

// What a card or a compact row shows: the server, its prices, its markers and the page's modes.
struct ServerEntry {
    const MarketplaceServer* server = nullptr;
    const ServerPriceTexts* prices = nullptr;
    bool isFavorite = false;
    bool isBlacklisted = false;
    bool isPinned = false;
    bool hasNote = false;
    bool comparisonMode = false;
    bool isCompareSelected = false;
    bool selectionMode = false;
    bool isRentSelected = false;
};

// The marker buttons in the order they are drawn.
enum class ServerMarker { pin, note, favorite, blacklist };
inline constexpr std::array<ServerMarker, 4> allServerMarkers { ServerMarker::pin,
    ServerMarker::note, ServerMarker::favorite, ServerMarker::blacklist };

// A line of text with a flag emoji inside it, kept in parts so that the flag can be drawn from
// a cached image: colour emoji glyphs are bitmaps that the font engine decodes on every draw.
struct FlagLine {
    QString before;
    QString flag; // empty: no flag
    QString after;

    QString text() const { return before + flag + after; }
};

// Where a press on an entry landed.
enum class ServerEntryHit { none, body, pin, note, favorite, blacklist };
ServerEntryHit hitOf(ServerMarker marker);

// A model the server delegates draw from: an entry per row, none for the trailing spinner row.
class ServerEntrySource {
public:
    virtual ~ServerEntrySource() = default;
    virtual std::optional<ServerEntry> serverEntry(int row) const = 0;
    // Just the server of a row, for measuring.
    virtual const MarketplaceServer* serverAt(int row) const = 0;
};

// What the card and the compact row delegates share: the frame, markers, check marks, the
// spinner row and a cache of recoloured icons.
class ServerEntryDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    static constexpr int spinnerRowHeight = 48;

    explicit ServerEntryDelegate(QObject* parent = nullptr);

    // The entry of a row of `index`'s model, none for a spinner row or another model.
    static std::optional<ServerEntry> entryOf(const QModelIndex& index);
    static const MarketplaceServer* serverOf(const QModelIndex& index);
    // The box an entry is drawn in inside its item rectangle (padding and gap taken off).
    virtual QRect entryRect(const QRect& itemRect) const = 0;
    // The marker's tap target inside an item rectangle; empty while the marker is hidden.
    virtual QRect markerRect(
        const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const = 0;
    ServerEntryHit hitTest(
        const QRect& itemRect, const QPoint& pos, const ServerEntry& entry) const;

    static bool isSet(const ServerEntry& entry, ServerMarker marker);
    // Reliability above 95 % is shown in the success colour.
    static bool isHighReliability(const MarketplaceServer& server);
    static QString markerIconName(ServerMarker marker, bool set);
    static QColor markerColor(ServerMarker marker, bool set);
    // Draws the flags aside, ahead of the entries that will show them.
    void prepareFlags(const QStringList& flags, qreal ratio) const;

protected:
    // A recoloured icon at the painter device's pixel ratio, cached per delegate.
    const QPixmap& icon(
        QPainter* painter, const QString& name, const QColor& color, int size) const;
    void drawIcon(QPainter* painter, const QRectF& box, const QString& name, const QColor& color,
        int size) const;
    void paintFrame(
        QPainter* painter, const QRectF& box, qreal radius, bool chosen, bool rented) const;
    void paintMarker(
        QPainter* painter, const QRectF& box, ServerMarker marker, bool set, int size) const;
    void paintCheckBox(QPainter* painter, const QRectF& box, bool checked) const;
    void paintRoundCheck(QPainter* painter, const QRectF& box, bool checked) const;
    void paintSpinner(QPainter* painter, const QRect& itemRect) const;

    // One line of text at `box`'s left or right edge, vertically centred, with an ellipsis when
    // it does not fit.
    static void drawLine(QPainter* painter, const QRectF& box, const QFont& font,
        const QFontMetricsF& metrics, const QColor& color, const QString& text,
        Qt::Alignment horizontal = Qt::AlignLeft);
    // Like drawLine at the left edge, for a text known to fit: measuring it again would shape
    // it a second time.
    static void drawFittingLine(QPainter* painter, const QRectF& box, const QFont& font,
        const QFontMetricsF& metrics, const QColor& color, const QString& text);

    // Like drawLine; the flag comes from a cache. When the whole line does not fit, the part
    // after the flag is cut, or, if even the flag does not fit, the part before it alone.
    void drawFlagLine(QPainter* painter, const QRectF& box, const QFont& font,
        const QFontMetricsF& metrics, const QColor& color, const FlagLine& line) const;

    // The font the entries' flags are drawn in.
    virtual const QFont& flagFont() const = 0;

private:
    mutable QHash<QString, QPixmap> _icons;
};
