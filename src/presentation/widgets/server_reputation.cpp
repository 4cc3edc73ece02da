/*
 * Turns a marketplace server's figures into a reputation score and builds the card that shows it.
 * The card's constructor gets the score through scoreOf, then a tier whose colour runs through the
 * header icon, gauge and score text. Metric rows and trust badges are read from the server's own
 * fields, not from the score, so a badge can be present whatever the tier. The card keeps no copy
 * of the server: its children are filled once, and a changed server needs a new card.
 */
#include "presentation/widgets/server_reputation.h"

#include "core/utils/number_format.h"
#include "domain/entities/coin_vocabulary.h"
#include "platform/ui/flow_layout.h"
#include "presentation/kit/plain_text.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the top tier and the Top Rated badge. fromRgba reads the alpha byte first, so the
// leading FF makes it opaque.
const QColor gold = QColor::fromRgba(0xFFFFD700);

// The finite test is needed because NaN would pass through std::clamp. Infinity of either sign
// also gives 0, not 1.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// A thin rounded bar filled to a fraction.
class FractionBar : public QWidget {
public:
    // The fraction is clamped once here, so paintEvent can multiply the width by it unchecked.
    FractionBar(double fraction, QColor color, int height, QWidget* parent = nullptr)
        : QWidget(parent)
        , _fraction(clamp01(fraction))
        , _color(std::move(color))
    {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Half the height as radius gives fully round ends at whatever height was asked for.
        const double radius = height() / 2.0;
        painter.setBrush(TavrinoColors::white10());
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // At zero only the faint track is left showing.
        if (_fraction <= 0)
            return;
        painter.setBrush(_color);
        painter.drawRoundedRect(QRectF(0, 0, width() * _fraction, height()), radius, radius);
    }

private:
    double _fraction;
    QColor _color;
};

// Icon and text on a faint tint of the colour with a border of it.
QWidget* tintedPill(const QString& icon, const QString& value, const QColor& color)
{
    // Made without a parent; it gets one when the caller's layout is installed on a widget.
    auto* pill = new QWidget;
    // The style rule selects by this name, which keeps the tint and border off the glyph and label
    // inside.
    pill->setObjectName(QStringLiteral("tintedPill"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(
        QStringLiteral("#tintedPill { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(color, 26)),
                TavrinoTheme::css(TavrinoColors::withAlpha(color, 110))));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(5);
    row->addWidget(new GlyphView(icon, color, 12));
    row->addWidget(plainLabel(value, ThemeTextStyle::textSmall().withWeight(600).withColor(color)));
    return pill;
}

// One metric as a line of icon, label and value above a thin bar. The value text and the bar share
// the metric's colour.
QWidget* metricRow(const ReputationMetric& metric)
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // Top alignment keeps the icon and label level with the value when a detail makes the right
    // side two lines tall.
    line->addWidget(new GlyphView(metric.icon, metric.color, 14), 0, Qt::AlignTop);
    line->addWidget(
        plainLabel(metric.label, ThemeTextStyle::textCaption().withColor(TavrinoColors::white70())),
        0, Qt::AlignTop);
    // Takes up the spare width, which pushes the values to the right edge.
    line->addStretch(1);
    auto* values = new QVBoxLayout;
    values->setSpacing(0);
    QLabel* value = plainLabel(metric.value, ThemeTextStyle::textMono().withColor(metric.color));
    value->setAlignment(Qt::AlignRight);
    values->addWidget(value);
    if (metric.detail) {
        QLabel* detail = plainLabel(
            *metric.detail, ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()));
        detail->setAlignment(Qt::AlignRight);
        values->addWidget(detail);
    }
    line->addLayout(values);
    column->addLayout(line);
    column->addWidget(new FractionBar(metric.fraction, metric.color, 3));
    return row;
}

// Each bound belongs to the better colour: 4.0 is success, 3.9 is info. metricRows passes 0 for a
// missing average, which ends in the error colour.
QColor ratingColor(double average)
{
    if (average >= 4)
        return TavrinoColors::success();
    if (average >= 3)
        return TavrinoColors::info();
    if (average >= 2)
        return TavrinoColors::warning();
    return TavrinoColors::error();
}

} // namespace

// Full weights are 0.1 for rental length, 0.55 for reliability and 0.35 for rating. With 360
// hours, reliability 0.9 and an average of 4.5 from 10 reviews the parts are 5, 49.5 and 24.5, so
// the score is 79.
double ServerReputation::computeScore(qint64 maxRentalHours, std::optional<double> ratingAvg,
    std::optional<qint64> ratingCount, std::optional<double> reliability)
{
    const double rental = clamp01(double(maxRentalHours) / 720.0);
    double sum = rental * 100 * 0.1;
    // Rental length counts in every case, so the weight is never zero at the division. On its own
    // it decides the score: 72 hours give 10.
    double weight = 0.1;
    if (reliability) {
        sum += clamp01(*reliability) * 100 * 0.55;
        // Set, not added: 0.1 for rental plus 0.55 for reliability.
        weight = 0.65;
    }
    // An average without a count, or with a count of 0, stays out of both sum and weight, so an
    // unrated server is not marked down for it.
    if (ratingAvg && ratingCount && *ratingCount >= 1) {
        const double r = clamp01(*ratingAvg / 5);
        const double n = double(std::clamp<qint64>(*ratingCount, 0, 20));
        // Scales the distance from 50 by n / 20: a perfect average from 5 reviews counts as 62.5,
        // from 20 or more as 100.
        const double part = (r * 100 - 50) * n / 20 + 50;
        sum += part * 0.35;
        weight += 0.35;
    }
    // Dividing by the weight present brings the result back to a scale of 100. With 720 hours,
    // reliability 0.9 and no rating it is 59.5 / 0.65, about 91.5.
    const double score = sum / weight;
    return std::isfinite(score) ? std::clamp(score, 0.0, 100.0) : 0.0;
}

double ServerReputation::scoreOf(const MarketplaceServer& server)
{
    return computeScore(
        server.mrl(), server.ratingAvg(), server.ratingCount(), server.reliability());
}

// Tested from the highest bound down, so the order of the checks matters: the first one met wins,
// and whatever is left is poor.
ReputationTier ServerReputation::tierFor(double score)
{
    if (score >= 85)
        return { ReputationTierLevel::excellent, QStringLiteral("Excellent"),
            QStringLiteral("sparkles"), gold };
    if (score >= 70)
        return { ReputationTierLevel::good, QStringLiteral("Good"), QStringLiteral("badge-check"),
            TavrinoColors::success() };
    if (score >= 50)
        return { ReputationTierLevel::average, QStringLiteral("Average"),
            QStringLiteral("circle-check"), TavrinoColors::info() };
    if (score >= 30)
        return { ReputationTierLevel::belowAverage, QStringLiteral("Below Avg"),
            QStringLiteral("circle-alert"), TavrinoColors::warning() };
    return { ReputationTierLevel::poor, QStringLiteral("Poor"), QStringLiteral("x"),
        TavrinoColors::error() };
}

QString ServerReputation::tierBadgeText(double score)
{
    // The tier is looked up with the unformatted score, so shortening the number for display
    // cannot move it across a bound.
    return Format::fixed(score, 0) + QStringLiteral(" · ") + tierFor(score).label;
}

// The tests are independent, so a server can collect several badges, listed in this order. A
// missing optional value fails its test.
QList<ReputationBadge> ServerReputation::trustBadges(const MarketplaceServer& server)
{
    QList<ReputationBadge> badges;
    if (server.reliability() && *server.reliability() >= 0.95)
        badges.append(
            { QStringLiteral("High Uptime"), QStringLiteral("shield"), TavrinoColors::success() });
    if (server.ratingAvg() && *server.ratingAvg() >= 4.5)
        badges.append({ QStringLiteral("Top Rated"), QStringLiteral("star"), gold });
    if (server.ratingCount() && *server.ratingCount() >= 10)
        badges.append({ QString::number(*server.ratingCount()) + QStringLiteral("+ Reviews"),
            QStringLiteral("users"), TavrinoColors::info() });
    // The same 720 hours that fill the rental part of the score and the Max Rental bar.
    if (server.mrl() >= 720)
        badges.append(
            { QStringLiteral("Long-Term"), QStringLiteral("calendar"), TavrinoColors::accent() });
    // Both coins must be allowed; one of them alone earns nothing.
    if (server.allowedCoins().contains(CoinKey::mexal)
        && server.allowedCoins().contains(CoinKey::bitcoin))
        badges.append({ QStringLiteral("Multi-Currency"), QStringLiteral("arrow-left-right"),
            TavrinoColors::warning() });
    // Keeps the list from being empty. It means that no test above held; the server's age is not
    // looked at.
    if (badges.isEmpty())
        badges.append(
            { QStringLiteral("New Server"), QStringLiteral("info"), TavrinoColors::white40() });
    return badges;
}

// Rating, reliability and rental length come first and are present even without data; overclocking
// follows only when the server states it. Fractions are filled in raw and clamped together at the
// end.
QList<ReputationMetric> ServerReputation::metricRows(const MarketplaceServer& server)
{
    QList<ReputationMetric> rows;

    const std::optional<double> average = server.ratingAvg();
    const std::optional<qint64> count = server.ratingCount();
    // The bar shows the average as a share of five, so 4.2 fills 0.84 of it; without an average it
    // is empty.
    ReputationMetric rating { QStringLiteral("User Rating"), QStringLiteral("star"),
        average ? Format::fixed(*average, 1) + QStringLiteral(" / 5.0")
                : QStringLiteral("No ratings yet"),
        std::nullopt, average ? *average / 5 : 0, ratingColor(average.value_or(0)) };
    if (count && *count >= 1)
        rating.detail = QString::number(*count) + QStringLiteral(" reviews");
    rows.append(rating);

    const std::optional<double> reliability = server.reliability();
    // Starts as the unknown case, an empty bar in the error colour, and is overwritten below when
    // a figure exists.
    ReputationMetric uptime { QStringLiteral("Reliability"), QStringLiteral("clock"),
        QStringLiteral("Unknown"), std::nullopt, 0, TavrinoColors::error() };
    if (reliability) {
        const double r = *reliability;
        uptime.value = Format::fixed(r * 100, 1) + QStringLiteral("%");
        // Wording and colour follow different bounds: 0.92 reads "Good uptime" in the info colour,
        // 0.82 "Fair uptime" in the warning colour.
        uptime.detail = r >= 0.99 ? QStringLiteral("Outstanding uptime")
            : r >= 0.95           ? QStringLiteral("Excellent uptime")
            : r >= 0.90           ? QStringLiteral("Good uptime")
            : r >= 0.80           ? QStringLiteral("Fair uptime")
                                  : QStringLiteral("Needs improvement");
        uptime.fraction = r;
        uptime.color = r >= 0.95 ? TavrinoColors::success()
            : r >= 0.85          ? TavrinoColors::info()
            : r >= 0.70          ? TavrinoColors::warning()
                                 : TavrinoColors::error();
    }
    rows.append(uptime);

    const qint64 hours = server.mrl();
    // The bounds are 30 days, a week and a day in hours. A limit of 360 hours reads "Weekly
    // rentals OK" over a half-full bar.
    rows.append(
        { QStringLiteral("Max Rental"), QStringLiteral("clock"), server.maxRentalFormatted(),
            hours >= 720       ? QStringLiteral("Long-term available")
                : hours >= 168 ? QStringLiteral("Weekly rentals OK")
                : hours >= 24  ? QStringLiteral("Daily rentals")
                               : QStringLiteral("Short term only"),
            double(hours) / 720.0, TavrinoColors::info() });

    // No value means no row, while false still adds one, as "Stock". The fractions 0.8 and 0.3 are
    // fixed bar lengths, not measurements.
    if (server.oc()) {
        if (*server.oc())
            rows.append({ QStringLiteral("Overclocking"), QStringLiteral("gauge"),
                QStringLiteral("Enabled"), std::nullopt, 0.8, TavrinoColors::warning() });
        else
            rows.append({ QStringLiteral("Overclocking"), QStringLiteral("gauge"),
                QStringLiteral("Stock"), std::nullopt, 0.3, TavrinoColors::white40() });
    }
    // A rental limit above 720 hours gives a fraction over 1, such as 2 for 1440, so callers rely
    // on this step for the range 0 to 1.
    for (ReputationMetric& row : rows)
        row.fraction = clamp01(row.fraction);
    return rows;
}

ServerReputationCard::ServerReputationCard(const MarketplaceServer& server, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ServerReputationCard"));
    // Worked out once, so the badge, gauge and score text agree.
    const double score = ServerReputation::scoreOf(server);
    const ReputationTier tier = ServerReputation::tierFor(score);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GlyphView(QStringLiteral("badge-check"), tier.color, 18));
    header->addWidget(plainLabel(QStringLiteral("Server Reputation"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    header->addStretch(1);
    QWidget* tierBadge = tintedPill(tier.icon, ServerReputation::tierBadgeText(score), tier.color);
    tierBadge->setObjectName(QStringLiteral("reputationTierBadge"));
    // The new object name no longer matches the pill's style rule, so the selector is renamed with
    // it; otherwise the badge would lose its tint and border.
    tierBadge->setStyleSheet(tierBadge->styleSheet().replace(
        QStringLiteral("#tintedPill"), QStringLiteral("#reputationTierBadge")));
    header->addWidget(tierBadge);
    column->addLayout(header);

    // The bar takes 0 to 1, so a score of 79 becomes 0.79.
    column->addWidget(new FractionBar(score / 100, tier.color, 8));
    auto* scoreLine = new QHBoxLayout;
    scoreLine->addWidget(plainLabel(QStringLiteral("Reputation Score"),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
    scoreLine->addStretch(1);
    QLabel* scoreText = plainLabel(Format::fixed(score, 0) + QStringLiteral(" / 100"),
        ThemeTextStyle::textSmall().withWeight(600).withColor(tier.color));
    scoreText->setObjectName(QStringLiteral("reputationScore"));
    scoreLine->addWidget(scoreText);
    column->addLayout(scoreLine);

    for (const ReputationMetric& metric : ServerReputation::metricRows(server))
        column->addWidget(metricRow(metric));

    auto* badges = new QWidget;
    auto* flow = new FlowLayout(badges, 6, 6);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const ReputationBadge& badge : ServerReputation::trustBadges(server))
        flow->addWidget(tintedPill(badge.icon, badge.text, badge.color));
    column->addWidget(badges);
}
