#pragma once

#include "domain/entities/marketplace_server.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

enum class ReputationTierLevel { excellent, good, average, belowAverage, poor };

struct ReputationTier {
    ReputationTierLevel level;
    QString label;
    QString icon;
    QColor color;
};

struct ReputationBadge {
    QString text;
    QString icon;
    QColor color;

    friend bool operator==(const ReputationBadge&, const ReputationBadge&) = default;
};

struct ReputationMetric {
    QString label;
    QString icon;
    QString value;
    std::optional<QString> detail;
    double fraction = 0;
    QColor color;
};

// A server's reputation: a score from 0 to 100 worked out from its rental length, reliability
// and ratings, its tier, trust badges and metric rows. Pure; recomputed on every draw.
namespace ServerReputation {

// A weighted average over the factors present; a rating from fewer than 20 reviews is drawn
// towards 50.
double computeScore(qint64 maxRentalHours, std::optional<double> ratingAvg,
    std::optional<qint64> ratingCount, std::optional<double> reliability);
double scoreOf(const MarketplaceServer& server);
// Taken from the exact score; the bounds belong to the higher tier.
ReputationTier tierFor(double score);
// "84 · Good".
QString tierBadgeText(double score);
// "New Server" alone when nothing else holds.
QList<ReputationBadge> trustBadges(const MarketplaceServer& server);
QList<ReputationMetric> metricRows(const MarketplaceServer& server);

} // namespace ServerReputation

// The detail page's reputation card: header with the tier badge, the score gauge, the metric
// rows and the trust badges.
class ServerReputationCard : public QWidget {
    Q_OBJECT

public:
    explicit ServerReputationCard(const MarketplaceServer& server, QWidget* parent = nullptr);
};
