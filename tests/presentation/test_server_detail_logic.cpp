/*
 * Checks the calculations behind the server detail, comparison, reputation, context menu and
 * uptime link code without creating a widget. A case names a few fields in a Spec, make() turns it
 * into a MarketplaceServer, and the function under test returns rows, badges, scores or labels
 * that are compared as finished text, numbers and colours. The findRow helpers pick rows by their
 * label, so most checks do not depend on where a row stands. The slots ending in _data fill tables
 * that Qt Test feeds, row by row, to the slot of the same name. The cases are independent of each
 * other, except that the one that moves the service origin has to put it back.
 */
#include "domain/entities/renter_fees.h"
#include "platform/json.h"
#include "platform/service_hosts.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/controllers/server_comparison.h"
#include "presentation/controllers/server_detail_controller.h"
#include "presentation/widgets/server_context_menu.h"
#include "presentation/widgets/server_reputation.h"
#include "presentation/widgets/uptime_chart_dialog.h"
#include "support/json_text.h"

#include <QTest>

namespace {

// A server from the fields a case names; everything else absent or 0.
struct Spec {
    qint64 id = 1;
    qint64 mrl = 0;
    std::optional<double> reliability = {};
    std::optional<double> ratingAvg = {};
    std::optional<qint64> ratingCount = {};
    QStringList coins = {};
    // Specs and price are JSON text in single quotes, read by the json_text helpers, which keeps
    // the literals below free of escaped quotes. The default is an empty object, so each key a
    // case leaves out is absent rather than zero.
    const char* specs = "{}";
    const char* price = "{}";
    // Optional so that a case can tell an unknown state from false: metricRows gives no
    // overclocking row for an unset value but a "Stock" row for false.
    std::optional<bool> oc = {};
    std::optional<QString> cuda = {};
    bool rented = false;
    const char* gpus = nullptr; // the GPU list, which gives the count
};

// Cases call this with designated initialisers, which C++ accepts only in the order the members
// are declared in Spec. A new field therefore belongs where the existing calls stay in order.
MarketplaceServer make(const Spec& s)
{
    MarketplaceServer::Fields f;
    f.id = s.id;
    // The same owner for every server; detailCards expects this 42 in its "Owner ID" row.
    f.owner = 42;
    f.mrl = s.mrl;
    f.reliability = s.reliability;
    f.ratingAvg = s.ratingAvg;
    f.ratingCount = s.ratingCount;
    f.allowedCoins = s.coins;
    f.specs = jsObject(s.specs);
    f.price = jsObject(s.price);
    f.oc = s.oc;
    f.cudaVersion = s.cuda;
    f.rented = s.rented;
    // Without a list the GPU array keeps its default, so a null pointer means "not given" and is
    // not parsed as JSON.
    if (s.gpus)
        f.gpuArray = jsValue(s.gpus).as_array();
    return MarketplaceServer(std::move(f));
}

// Keeps the order trustBadges() returns, so comparing the lists also fixes the order of the
// badges, not just which ones appear.
QStringList badgeTexts(const MarketplaceServer& server)
{
    QStringList texts;
    for (const ReputationBadge& b : ServerReputation::trustBadges(server))
        texts.append(b.text);
    return texts;
}

// Returns the first row with this label, or nullptr when no section has it. The pointer points
// into `sections`, so it is valid only as long as that list; a temporary list lives to the end of
// the full expression, which is enough for the calls that read `->cells` at once.
const ServerComparison::Row* findRow(
    const QList<ServerComparison::Section>& sections, const QString& label)
{
    for (const ServerComparison::Section& section : sections) {
        for (const ServerComparison::Row& row : section.rows) {
            if (row.label == label)
                return &row;
        }
    }
    return nullptr;
}

// The same lookup for the cards of the detail page. A nullptr is a result in its own right here:
// several checks use it to show that a row was left out.
const ServerDetail::Row* findDetailRow(const QList<ServerDetail::Card>& cards, const QString& label)
{
    for (const ServerDetail::Card& card : cards) {
        for (const ServerDetail::Row& row : card.rows) {
            if (row.label == label)
                return &row;
        }
    }
    return nullptr;
}

using OptD = std::optional<double>;
using OptI = std::optional<qint64>;

} // namespace

// These specialise a Qt template, so they must stand at global scope, after the anonymous
// namespace has closed. The _data tables below use the optional types as column types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestServerDetailLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected scores follow from three weights: rental hours 10 (full at 720 h), rating 35
    // and reliability 55. A part that is unknown is left out and the sum is divided by the weights
    // that remain. With 360 h and reliability 0.9 that is 5 + 49.5 = 54.5, divided by 0.10 + 0.55
    // = 0.65, which gives 83.85.
    void reputationScoreAndTier_data()
    {
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<OptD>("average");
        QTest::addColumn<OptI>("count");
        QTest::addColumn<OptD>("reliability");
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("badge");

        QTest::newRow("nothing known, 0 h")
            << qint64(0) << OptD() << OptI() << OptD() << 0.0 << u"0 · Poor"_qs;
        QTest::newRow("half the rental share")
            << qint64(360) << OptD() << OptI() << OptD() << 50.0 << u"50 · Average"_qs;
        QTest::newRow("rental share capped")
            << qint64(5000) << OptD() << OptI() << OptD() << 100.0 << u"100 · Excellent"_qs;
        // 83.85 rounds to 84 but stays Good: the tier reads the exact score.
        QTest::newRow("tier from the exact score")
            << qint64(360) << OptD() << OptI() << OptD(0.9) << 54.5 / 0.65 << u"84 · Good"_qs;
        // All three parts are known, so the weights add up to 1 and nothing is divided: 10 + 35 +
        // 55 = 100.
        QTest::newRow("everything at the top")
            << qint64(720) << OptD(5.0) << OptI(20) << OptD(1.0) << 100.0 << u"100 · Excellent"_qs;
        // One review pulls a 5.0 rating almost all the way to 50.
        QTest::newRow("few reviews drawn to 50")
            << qint64(168) << OptD(5.0) << OptI(1) << OptD()
            << (168.0 / 720 * 10 + 52.5 * 0.35) / 0.45 << u"46 · Below Avg"_qs;
        // A rating of 2.0 is 40 of 100 and with 20 or more reviews it counts in full. Below 20 it
        // moves towards 50 in proportion: the single review above makes 50 + 50 * 1/20 = 52.5 out
        // of a 5.0 rating. Here the sum is 0.33 + 38.5 + 14 = 52.83.
        QTest::newRow("count above 20 counts as 20")
            << qint64(24) << OptD(2.0) << OptI(30) << OptD(0.7)
            << (24.0 / 720 * 10 + 38.5 + 40 * 0.35) << u"53 · Average"_qs;
        // The rating needs both an average and a count above 0. In this row and the next two one
        // of them is missing, so just the rental share is left: 5 / 0.10 = 50, the same as with no
        // rating at all.
        QTest::newRow("count 0 drops the rating")
            << qint64(360) << OptD(5.0) << OptI(0) << OptD() << 50.0 << u"50 · Average"_qs;
        QTest::newRow("average without count drops out")
            << qint64(360) << OptD(1.0) << OptI() << OptD() << 50.0 << u"50 · Average"_qs;
        QTest::newRow("count without average drops out")
            << qint64(360) << OptD() << OptI(40) << OptD() << 50.0 << u"50 · Average"_qs;
        QTest::newRow("reliability above 1 clamped")
            << qint64(720) << OptD() << OptI() << OptD(3.0) << 100.0 << u"100 · Excellent"_qs;
    }
    // The score is compared with an absolute tolerance because the expected values are themselves
    // computed in floating point. The badge is then made from the computed score, so the rounding
    // of the number and the choice of the tier are tested on the real result.
    void reputationScoreAndTier()
    {
        QFETCH(qint64, mrl);
        QFETCH(OptD, average);
        QFETCH(OptI, count);
        QFETCH(OptD, reliability);
        QFETCH(double, score);
        QFETCH(QString, badge);
        const double got = ServerReputation::computeScore(mrl, average, count, reliability);
        QVERIFY2(qAbs(got - score) < 1e-9, qPrintable(QString::number(got, 'f', 6)));
        QCOMPARE(ServerReputation::tierBadgeText(got), badge);
    }

    // The lower bounds are 85, 70, 50 and 30, each inclusive. Each bound is paired with a value
    // just below it, so a `>` in place of a `>=` would fail here.
    void tierBoundsBelongToTheHigherTier()
    {
        using L = ReputationTierLevel;
        const QList<std::pair<double, L>> cases { { 85, L::excellent }, { 84.999, L::good },
            { 70, L::good }, { 69.99, L::average }, { 50, L::average }, { 49.99, L::belowAverage },
            { 30, L::belowAverage }, { 29.99, L::poor } };
        for (const auto& [score, level] : cases)
            QVERIFY2(ServerReputation::tierFor(score).level == level,
                qPrintable(QString::number(score)));
        // fromRgba reads 0xAARRGGBB; the leading FF is full opacity and is part of the comparison.
        QCOMPARE(ServerReputation::tierFor(85).color, QColor::fromRgba(0xFFFFD700));
    }

    void trustBadges()
    {
        QCOMPARE(badgeTexts(make({})), QStringList { u"New Server"_qs });
        // One below both limits: 720 hours bring "Long-Term" and 10 reviews bring the review
        // badge. With neither earned the server still counts as new.
        QCOMPARE(
            badgeTexts(make({ .mrl = 719, .ratingCount = 9 })), QStringList { u"New Server"_qs });
        // Each value sits on its limit or above it, and "New Server" is gone. The expected list
        // has its own parentheses because the preprocessor would otherwise take the commas inside
        // the braces as separators between macro arguments.
        QCOMPARE(badgeTexts(make({ .mrl = 720,
                     .reliability = 0.95,
                     .ratingAvg = 4.5,
                     .ratingCount = 37,
                     .coins = { u"bitcoin"_qs, u"MEXAL-Blockchain"_qs } })),
            (QStringList { u"High Uptime"_qs, u"Top Rated"_qs, u"37+ Reviews"_qs, u"Long-Term"_qs,
                u"Multi-Currency"_qs }));
        // Ten reviews are enough to drop "New Server", even with 0 rental hours.
        QCOMPARE(badgeTexts(make({ .ratingCount = 10 })), QStringList { u"10+ Reviews"_qs });
        // The USD token with bitcoin is not multi-currency: the service coin is needed.
        QCOMPARE(badgeTexts(make({ .coins = { u"USD-Blockchain"_qs, u"bitcoin"_qs } })),
            QStringList { u"New Server"_qs });
    }

    // The rows come in a fixed order that the indexes rely on: rating, reliability, rental length,
    // then overclocking if its state is known. That row comes last, so its absence does not shift
    // the others.
    void metricRows()
    {
        const QList<ReputationMetric> rated = ServerReputation::metricRows(
            make({ .mrl = 200, .reliability = 0.987, .ratingAvg = 4.7, .ratingCount = 1 }));
        QCOMPARE(rated.size(), 3); // no overclocking state: no row
        QCOMPARE(rated[0].value, u"4.7 / 5.0"_qs);
        // The word is not put in the singular: one review reads "1 reviews".
        QCOMPARE(rated[0].detail, std::optional<QString>(u"1 reviews"_qs));
        QCOMPARE(rated[1].value, u"98.7%"_qs);
        QCOMPARE(rated[1].detail, std::optional<QString>(u"Excellent uptime"_qs));
        QCOMPARE(rated[1].color, QColor::fromRgba(0xFF46CA93));
        QCOMPARE(rated[2].detail, std::optional<QString>(u"Weekly rentals OK"_qs));

        // A count without an average: the value says there are no ratings, while the detail still
        // gives the count. The bar is empty and takes the red colour.
        const QList<ReputationMetric> countOnly
            = ServerReputation::metricRows(make({ .ratingCount = 3, .oc = false }));
        QCOMPARE(countOnly[0].value, u"No ratings yet"_qs);
        QCOMPARE(countOnly[0].detail, std::optional<QString>(u"3 reviews"_qs));
        QCOMPARE(countOnly[0].fraction, 0.0);
        QCOMPARE(countOnly[0].color, QColor::fromRgba(0xFFFF4444));
        // Reliability was not given, so the value reads "Unknown" and there is no detail, instead
        // of a misleading 0 %.
        QCOMPARE(countOnly[1].value, u"Unknown"_qs);
        QCOMPARE(countOnly[1].detail, std::nullopt);
        QCOMPARE(countOnly[2].detail, std::optional<QString>(u"Short term only"_qs));
        QCOMPARE(countOnly.size(), 4);
        QCOMPARE(countOnly[3].value, u"Stock"_qs);
        QCOMPARE(countOnly[3].fraction, 0.3);

        // The reverse: an average with count 0 is still shown as a value, just without the review
        // detail. This differs from computeScore(), which drops the rating in that case.
        const QList<ReputationMetric> averageOnly = ServerReputation::metricRows(
            make({ .ratingAvg = 3.2, .ratingCount = 0, .oc = true }));
        QCOMPARE(averageOnly[0].value, u"3.2 / 5.0"_qs);
        QCOMPARE(averageOnly[0].detail, std::nullopt);
        QCOMPARE(averageOnly[3].value, u"Enabled"_qs);
    }

    // A reply becomes a link in steps: trim it, turn away blanks and the two marker words, append
    // the time range, then check scheme, user info and host. Each refused row below breaks one of
    // these rules.
    void safeGrafanaUri_data()
    {
        QTest::addColumn<std::optional<QString>>("reply");
        QTest::addColumn<QString>("timeframe");
        QTest::addColumn<QString>("opened"); // empty: nothing

        using O = std::optional<QString>;
        QTest::newRow("absent") << O() << u"7d"_qs << QString();
        QTest::newRow("blank") << O(u"   "_qs) << u"7d"_qs << QString();
        QTest::newRow("no-graph with blanks") << O(u"  no-graph \n"_qs) << u"7d"_qs << QString();
        QTest::newRow("server-error") << O(u"server-error"_qs) << u"7d"_qs << QString();
        // The blanks around the link are trimmed before the suffix is added; otherwise the
        // trailing one would end up in the middle of the address.
        QTest::newRow("dashboard host, suffix appended")
            << O(u" https://grafana.mexal.example/d/x?var-server=5 "_qs) << u"7d"_qs
            << u"https://grafana.mexal.example/d/x?var-server=5&from=now-7d&to=now"_qs;
        QTest::newRow("another frame")
            << O(u"https://grafana.mexal.example/d/x?a=1"_qs) << u"14d"_qs
            << u"https://grafana.mexal.example/d/x?a=1&from=now-14d&to=now"_qs;
        QTest::newRow("any subdomain, case folded")
            << O(u"https://Stats.EU.Mexal.Example/d?x=1"_qs) << u"6h"_qs
            << u"https://stats.eu.mexal.example/d?x=1&from=now-6h&to=now"_qs;
        // No query part: the suffix is appended blindly and the result still passes.
        QTest::newRow("no query part")
            << O(u"https://grafana.mexal.example/d/x"_qs) << u"24h"_qs
            << u"https://grafana.mexal.example/d/x&from=now-24h&to=now"_qs;
        QTest::newRow("plain http")
            << O(u"http://grafana.mexal.example/d/x?a=1"_qs) << u"7d"_qs << QString();
        // The host is an allowed one, so this row can be refused for its scheme alone.
        QTest::newRow("other scheme")
            << O(u"javascript://grafana.mexal.example/%0aalert(1)"_qs) << u"7d"_qs << QString();
        QTest::newRow("user info on an allowed host")
            << O(u"https://user:pw@grafana.mexal.example/d?a=1"_qs) << u"7d"_qs << QString();
        // A host needs a label and a dot in front of the domain. The bare domain has neither, and
        // in the next row "evil" runs into the name without a dot, so a plain "ends with" test on
        // the domain would let it through.
        QTest::newRow("bare domain")
            << O(u"https://mexal.example/d?a=1"_qs) << u"7d"_qs << QString();
        QTest::newRow("domain inside a longer label")
            << O(u"https://evilmexal.example/d?a=1"_qs) << u"7d"_qs << QString();
        QTest::newRow("domain followed by more")
            << O(u"https://grafana.mexal.example.evil.test/d?a=1"_qs) << u"7d"_qs << QString();
        // Without a scheme the text parses as a relative path, so there is neither an https scheme
        // nor a host to check.
        QTest::newRow("not a link") << O(u"grafana.mexal.example/d"_qs) << u"7d"_qs << QString();
        QTest::newRow("no host") << O(u"https:///d?a=1"_qs) << u"7d"_qs << QString();
    }
    void safeGrafanaUri()
    {
        QFETCH(std::optional<QString>, reply);
        QFETCH(QString, timeframe);
        QFETCH(QString, opened);
        const std::optional<QUrl> uri = UptimeChart::safeGrafanaUri(reply, timeframe);
        // No link is mapped to a null QString, which compares equal to the empty string the table
        // holds for "nothing".
        QCOMPARE(uri ? uri->toString() : QString(), opened);
    }

    void developmentOriginIsNeverAllowed()
    {
        // The allow-list is the build's: pointing the client at a local origin changes nothing.
        ServiceHosts::setOrigin(u"http://127.0.0.1:8765"_qs);
        QVERIFY(!UptimeChart::isAllowedGrafanaHost(u"127.0.0.1"_qs));
        QVERIFY(UptimeChart::isAllowedGrafanaHost(u"grafana.mexal.example"_qs));
        // The origin is shared by the whole process, so it goes back to the build's value before
        // the next test function runs.
        ServiceHosts::resetToBuildDefaults();
    }

    // findBest() answers the indexes of the winning values, ties included. `lower` says that small
    // is good, as for prices. Nothing is marked when all values are equal, because then no server
    // stands out.
    void findBest_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<QList<int>>("marked");

        QTest::newRow("none") << QList<double> {} << false << QList<int> {};
        QTest::newRow("all equal") << QList<double> { 3, 3, 3 } << false << QList<int> {};
        QTest::newRow("all equal lower") << QList<double> { 2, 2 } << true << QList<int> {};
        QTest::newRow("higher, tie at the top")
            << QList<double> { 24, 48, 48 } << false << QList<int> { 1, 2 };
        QTest::newRow("lower skips zero") << QList<double> { 0, 3 } << true << QList<int> { 1 };
        QTest::newRow("lower, nothing above zero")
            << QList<double> { 0, 0, 0 } << true << QList<int> {};
        // For prices a zero means "no price" and is skipped: of 5, 0, 2, 2 the smallest above zero
        // is 2, at the indexes 2 and 3.
        QTest::newRow("lower, zero among several")
            << QList<double> { 5, 0, 2, 2 } << true << QList<int> { 2, 3 };
        // The highest value here is 0, which says nothing good about a server, so it is not marked
        // even though it beats -1.
        QTest::newRow("higher never marks zero")
            << QList<double> { 0, -1 } << false << QList<int> {};
    }
    void findBest()
    {
        QFETCH(QList<double>, values);
        QFETCH(bool, lower);
        QFETCH(QList<int>, marked);
        QCOMPARE(ServerComparison::findBest(values, lower), marked);
    }

    // Three servers with chosen ties and gaps go through sections(), winCounts() and winners().
    // Changing one number in them moves highlights and win counts further down, so recount the
    // tally in the comment there after an edit.
    void comparisonRowsAndSummary()
    {
        const MarketplaceServer a = make({ .id = 1,
            .mrl = 24,
            .reliability = 0.99,
            .specs = "{'gpu':'4x NVIDIA GeForce RTX 4090','gpuram':24,'ram':64,'disk_speed':900,"
                     "'net':{'up':100,'down':500,'cc':'de'}}",
            .price = "{'on_demand':{'MEXAL-Blockchain':8},'spot':{'MEXAL-Blockchain':0}}",
            .gpus = "['RTX 4090','RTX 4090','RTX 4090','RTX 4090']" });
        const MarketplaceServer b = make({ .id = 2,
            .ratingAvg = 4.2,
            .ratingCount = 7,
            .specs = "{'gpu':'RTX 3090','gpuram':48,'ram':64,'net':{'up':900,'down':100}}",
            .price = "{'on_demand':{'MEXAL-Blockchain':4},'spot':{'MEXAL-Blockchain':3}}",
            .rented = true });
        const MarketplaceServer c = make({ .id = 3,
            .specs
            = "{'gpu':'RTX 3090','gpuram':48,'ram':32,'net':{'up':900,'down':100,'cc':'USA'}}",
            .price = "{'on_demand':{'MEXAL-Blockchain':6}}" });
        const std::vector<MarketplaceServer> servers { a, b, c };
        // 0.5 is the USD price of one MEXAL: the on-demand prices 8, 4 and 6 become $4.00, $2.00
        // and $3.00.
        const auto sections = ServerComparison::sections(servers, 0.5);
        QCOMPARE(sections.size(), 5);
        // The maker, the series name and the "4x" are cut from the model; the GPU count has its
        // own row.
        QCOMPARE(findRow(sections, u"Model"_qs)->cells.first(), u"RTX 4090"_qs);
        QCOMPARE(findRow(sections, u"USD/day"_qs)->cells,
            (QStringList { u"$4.00"_qs, u"$2.00"_qs, u"$3.00"_qs }));
        // Per GPU the 4-GPU server is cheapest; only the per-day price counts in the summary.
        QCOMPARE(findRow(sections, u"USD/GPU/day"_qs)->highlights, QList<int> { 0 });
        // The first server's spot price is 0 and the third has none, so the only real price wins,
        // although it is not the smallest number.
        QCOMPARE(findRow(sections, u"Spot Price"_qs)->highlights, QList<int> { 1 });
        QCOMPARE(findRow(sections, u"VRAM"_qs)->highlights, (QList<int> { 1, 2 }));
        // No server reports a CUDA version, so the row is left out instead of showing three times
        // "N/A".
        QCOMPARE(findRow(sections, u"CUDA"_qs), nullptr);
        QCOMPARE(findRow(sections, u"Rating"_qs)->cells,
            (QStringList { u"N/A"_qs, u"4.2/5 (7)"_qs, u"N/A"_qs }));
        QCOMPARE(findRow(sections, u"Reliability"_qs)->cells[0], u"99.0%"_qs);
        QCOMPARE(findRow(sections, u"Location"_qs)->cells[0], countryFlag(u"de"_qs) + u" DE"_qs);
        // A code that is not two letters long has no flag; it gets the globe and is shown as it
        // came.
        QCOMPARE(findRow(sections, u"Location"_qs)->cells[2], u"🌍 USA"_qs);
        QCOMPARE(findRow(sections, u"Status"_qs)->cells,
            (QStringList { u"Available"_qs, u"Rented"_qs, u"Available"_qs }));
        QCOMPARE(findRow(sections, u"Status"_qs)->valueColors[1], QColor::fromRgba(0xFFFFB020));
        // a: count, ram (tie), disk, download, reliability = 5; b: on-demand, spot, vram, ram,
        // upload, rating = 6; c: vram, upload = 2.
        const QList<int> wins = ServerComparison::winCounts(servers);
        QCOMPARE(wins, (QList<int> { 5, 6, 2 }));
        QCOMPARE(ServerComparison::winners(wins), (QList<bool> { false, true, false }));
        // Everyone with the highest count wins, so a tie has two winners. In the next check the
        // highest count is 0, and then there is none.
        QCOMPARE(ServerComparison::winners({ 3, 3, 1 }), (QList<bool> { true, true, false }));
        QCOMPARE(ServerComparison::winners({ 0, 0 }), (QList<bool> { false, false }));

        // No USD price: both USD rows read $0.00 and mark nothing.
        const auto noUsd = ServerComparison::sections(servers, 0);
        QCOMPARE(findRow(noUsd, u"USD/day"_qs)->highlights, QList<int> {});
        QCOMPARE(findRow(noUsd, u"USD/GPU/day"_qs)->cells[0], u"$0.00"_qs);

        // One server with a version is enough to bring the CUDA row back; the other then reads
        // "N/A".
        const std::vector<MarketplaceServer> withCuda { a, make({ .id = 9, .cuda = u"12.2"_qs }) };
        QCOMPARE(findRow(ServerComparison::sections(withCuda, 1), u"CUDA"_qs)->cells,
            (QStringList { u"N/A"_qs, u"12.2"_qs }));
        // Identical servers: nothing marked, nobody wins.
        QCOMPARE(ServerComparison::winCounts({ c, c }), (QList<int> { 0, 0 }));
    }

    void detailCards()
    {
        const RenterFees& fees = RenterFees::defaults(); // 5 %
        // Two GPUs in the list, prices in MEXAL and no review count, network, or disk speed. The
        // missing parts are as important as the given ones, since the checks below cover both the
        // fallback texts and the rows that are left out.
        const MarketplaceServer mexal = make({ .reliability = 0.95,
            .ratingAvg = 4.0,
            .coins = { u"MEXAL-Blockchain"_qs, u"bitcoin"_qs },
            .specs = "{'gpu':'2x RTX 4090','disk':'','mb':'ASUS WRX80'}",
            .price = "{'on_demand':{'MEXAL-Blockchain':10},'spot':{'MEXAL-Blockchain':2}}",
            .gpus = "['RTX 4090','RTX 4090']" });
        const auto cards = ServerDetail::cards(mexal, fees, 50000, 0.5);
        QCOMPARE(cards.size(), 5);
        // The renter's fee is on top of the listed price: 10 * 1.05 = 10.5, and 2 * 1.05 = 2.1 for
        // the spot row.
        QCOMPARE(findDetailRow(cards, u"On-Demand"_qs)->price.pricePerDay, 10.5);
        QCOMPARE(findDetailRow(cards, u"Spot (min bid)"_qs)->price.pricePerDay, 2.1);
        // Bitcoin accepted but not shown: its row even at price 0.
        QCOMPARE(findDetailRow(cards, u"BTC On-Demand"_qs)->value, u"0.00000000 BTC/day"_qs);
        // 10.5 a day over 2 GPUs is 5.25 MEXAL, and at 0.5 USD each 2.625, shown as $2.63.
        QCOMPARE(
            ServerDetail::perGpuLabel(mexal, ServerDisplayPrice::select(mexal, fees, 50000, 0.5)),
            std::optional<QString>(u"Per GPU: 5.25000 MEXAL ($2.63)"_qs));
        // 0.95 is amber here, though the reputation card calls it High Uptime.
        QCOMPARE(findDetailRow(cards, u"Reliability"_qs)->color,
            std::optional<QColor>(QColor::fromRgba(0xFFFFB020)));
        // An unknown review count reads as 0 here; the comparison page prints "N/A" when there is
        // no rating at all.
        QCOMPARE(findDetailRow(cards, u"Rating"_qs)->value, u"4.0/5 (0 reviews)"_qs);
        QCOMPARE(findDetailRow(cards, u"Motherboard"_qs)->value, u"ASUS WRX80"_qs);
        QCOMPARE(findDetailRow(cards, u"Owner ID"_qs)->value, u"42"_qs);
        QCOMPARE(findDetailRow(cards, u"Disk Speed"_qs), nullptr);
        QCOMPARE(findDetailRow(cards, u"Location"_qs)->value, u"🌍 ??"_qs);

        // Shown in bitcoin: no BTC row; USD token price: the per-GPU line still has its USD part.
        const MarketplaceServer btc = make({ .coins = { u"bitcoin"_qs },
            .specs = "{'gpu':'RTX 4090'}",
            .price = "{'on_demand':{'bitcoin':0.001}}" });
        QCOMPARE(findDetailRow(ServerDetail::cards(btc, fees, 50000, 0.5), u"BTC On-Demand"_qs),
            nullptr);
        QCOMPARE(
            findDetailRow(ServerDetail::cards(btc, fees, 50000, 0.5), u"Reliability"_qs), nullptr);
        QCOMPARE(findDetailRow(ServerDetail::cards(btc, fees, 50000, 0.5), u"Spot (min bid)"_qs),
            nullptr);
        const MarketplaceServer usd = make({ .coins = { u"USD-Blockchain"_qs },
            .specs = "{'gpu':'4x RTX 4090'}",
            .price = "{'on_demand':{'USD-Blockchain':4}}",
            .gpus = "['RTX 4090','RTX 4090','RTX 4090','RTX 4090']" });
        // 4 * 1.05 = 4.20 a day, which over 4 GPUs is 1.05. The token counts as one dollar, so the
        // 0.5 for MEXAL plays no part in its USD figure.
        const ServerDisplayPrice usdPrice = ServerDisplayPrice::select(usd, fees, 50000, 0.5);
        QCOMPARE(ServerDetail::perGpuLabel(usd, usdPrice),
            std::optional<QString>(u"Per GPU: 1.05 USD ($1.05)"_qs));
        QCOMPARE(ServerDetail::rentPriceLine(usdPrice), u"4.20 USD/day"_qs);
        // Without a price there is no per-GPU line, rather than one that reads 0.
        QCOMPARE(ServerDetail::perGpuLabel(usd, ServerDisplayPrice::zero()), std::nullopt);
    }

    void contextMenuEntries()
    {
        // Takes the input by value, so each case can write just the flags it sets in braces.
        const auto labels = [](ServerContextMenuInput in) {
            QStringList texts;
            for (const ServerContextEntry& e : serverContextEntries(in))
                texts.append(e.label);
            return texts;
        };
        QCOMPARE(labels({}),
            (QStringList { u"Open details"_qs, u"Add to watchlist"_qs, u"Add to blacklist"_qs,
                u"Add note"_qs, u"Pin to top"_qs, u"Rent (Quick deploy)"_qs }));
        // A rented server loses the rent entry, which leaves five of the six.
        QCOMPARE(labels({ .rented = true }).size(), 5);
        // Each flag swaps an entry for its opposite, but a note changes one entry and adds
        // another: "Edit note" and "Remove note" make seven entries out of six.
        QCOMPARE(
            labels(
                { .hasNote = true, .isBlacklisted = true, .isFavorite = true, .isPinned = true }),
            (QStringList { u"Open details"_qs, u"Remove from watchlist"_qs,
                u"Remove from blacklist"_qs, u"Edit note"_qs, u"Remove note"_qs, u"Unpin"_qs,
                u"Rent (Quick deploy)"_qs }));
        QCOMPARE(serverContextActionName(ServerContextAction::removeNote),
            u"ServerContextAction.removeNote"_qs);
    }

    // Lengths are counted in what a reader sees as one character, so a cut never splits a joined
    // emoji or takes the accent off its letter. The family is three emoji of two units each plus
    // two joiners, eight units but one cluster.
    void graphemeCap()
    {
        const QString family = u"👨‍👩‍👧"_qs; // one cluster, eight UTF-16 units
        QCOMPARE(graphemeClusterCount(family + u"ab"_qs), 3);
        // The letter and its combining accent are the first cluster and x is the second, so a cap
        // of 2 keeps three UTF-16 units.
        QCOMPARE(capGraphemeClusters(u"e\u0301xyz"_qs, 2), u"e\u0301x"_qs);
        QCOMPARE(capGraphemeClusters(family.repeated(3), 2), family.repeated(2));
        QCOMPARE(capGraphemeClusters(u"abc"_qs, 0), QString());
    }
};

// The guiless main creates just a QCoreApplication, so a test that needs a widget cannot go into
// this class. The moc include has to follow because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestServerDetailLogic)
#include "test_server_detail_logic.moc"
