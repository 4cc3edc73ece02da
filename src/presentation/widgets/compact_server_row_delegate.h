#pragma once

#include "presentation/widgets/server_entry_delegate.h"

#include <optional>

// Paints a server as one line of the compact list: 44 px high with 4 px below.
class CompactServerRowDelegate : public ServerEntryDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 44;
    static constexpr int rowGap = 4;

    explicit CompactServerRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QRect entryRect(const QRect& itemRect) const override;
    QRect markerRect(
        const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const override;

    // "24GB · 64GB RAM".
    static QString memoryText(const MarketplaceServer& server);
    // Cores, flag and country, CUDA, joined by " · ", each only when known.
    static QString detailsText(const MarketplaceServer& server) { return details(server).text(); }
    static FlagLine details(const MarketplaceServer& server);
    // The average with one decimal or "-"; none while the server has no ratings.
    static std::optional<QString> ratingText(const MarketplaceServer& server);
    // "95%"; none without a reliability.
    static std::optional<QString> reliabilityText(const MarketplaceServer& server);

protected:
    const QFont& flagFont() const override { return _smallFont; }

private:
    struct Columns;
    Columns columnsOf(const QRect& itemRect, const ServerEntry& entry) const;

    QFont _nameFont;
    QFont _smallFont;
    QFont _priceFont;
    QFontMetricsF _nameMetrics;
    QFontMetricsF _smallMetrics;
    QFontMetricsF _priceMetrics;
    qreal _ratingSlot = 0;
    qreal _reliabilitySlot = 0;
    qreal _minPriceWidth = 0;
};
