/*
 * Runs table-driven Qt Test checks on the plain functions behind the server management sheets:
 * text formatting, error wording, and the parsing of prices, rental lengths, background jobs and
 * multipliers. For a table test, Qt Test calls the slot ending in _data first and then runs its
 * partner once per row, with QFETCH reading the columns by name and type. Server configs are built
 * from short JSON-like rows, and parse results are reduced to their error text, so an empty text
 * stands for success. No widget is created here, and the test class keeps no state between slots.
 */
#include "infrastructure/repositories/servers_repository_impl.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/widgets/host/autoprice_dialog.h"
#include "presentation/widgets/host/server_actions_sheet.h"
#include "presentation/widgets/host/server_extras_sheet.h"
#include "support/json_text.h"

#include <QTest>

namespace {

// Rows are written with single quotes to stay readable inside C++ strings. Strict JSON doesn't
// allow those, so the text goes through jsObject before fromJson sees it.
HostServerConfig hostConfig(const char* row) { return HostServerConfig::fromJson(jsObject(row)); }

// Packs a hosting failure as an exception_ptr without throwing it, because the error-text
// functions take that type. Plain failures are built in place from AppException instead, as some
// of the functions treat the two kinds differently.
std::exception_ptr failure(const QString& code)
{
    return std::make_exception_ptr(ServerManagementException(code));
}

// Works for any variant that has a QString alternative, which the parsers use for their error.
// When the variant holds the parsed value instead, get_if yields null and the result is a null
// QString, matching the QString() that success rows expect.
QString message(const auto& result)
{
    if (const QString* text = std::get_if<QString>(&result))
        return *text;
    return QString();
}

} // namespace

// Qt Test finds the tests through the private slots, so a new test must be declared here as well
// as defined. A table function must carry its test's exact name plus _data, or its rows aren't
// found.
class TestServerSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fmt_data();
    void fmt();
    void gpuLabel_data();
    void gpuLabel();
    void statusSummaryAndChips();
    void initCommand_data();
    void initCommand();
    void friendlyErrors();
    void pricing_data();
    void pricing();
    void pricingOpensWithTheServersPrices();
    void rentalLength_data();
    void rentalLength();
    void backgroundJob_data();
    void backgroundJob();
    void autoPricing_data();
    void autoPricing();
    void actions();
};

void TestServerSheets::fmt_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole, no separator") << 5 << 75000.0 << u"75000"_qs;
    QTest::newRow("whole with point") << 5 << 3.0 << u"3"_qs;
    QTest::newRow("trailing zeros cut") << 5 << 2.5 << u"2.5"_qs;
    QTest::newRow("rounded") << 5 << 0.123456 << u"0.12346"_qs;
    QTest::newRow("tiny, never exponent") << 8 << 0.000001 << u"0.000001"_qs;
    QTest::newRow("rounds to whole") << 2 << 1.999 << u"2"_qs;
}

void TestServerSheets::fmt()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(server_text::fmt(decimals, value), expected);
}

// A count prefix appears only for repeated cards, so one RTX 4090 has no "1x". The placeholder
// text needs a list that is empty or entirely N/A; next to a real card, an N/A entry is listed
// like any other.
void TestServerSheets::gpuLabel_data()
{
    QTest::addColumn<QStringList>("gpus");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList {} << u"No hardware detected yet"_qs;
    QTest::newRow("all N/A") << QStringList { u"N/A"_qs, u"GPU N/A"_qs }
                             << u"No hardware detected yet"_qs;
    QTest::newRow("grouped in first-seen order") << QStringList { u"RTX 3090"_qs, u"RTX 4090"_qs,
        u"RTX 3090"_qs } << u"2x RTX 3090, RTX 4090"_qs;
    QTest::newRow("one N/A among real") << QStringList { u"N/A"_qs, u"A100"_qs } << u"N/A, A100"_qs;
}

void TestServerSheets::gpuLabel()
{
    QFETCH(QStringList, gpus);
    QFETCH(QString, expected);
    QCOMPARE(server_text::gpuLabel(gpus), expected);
}

void TestServerSheets::statusSummaryAndChips()
{
    // As parsed, this row has no status text yet. Passing it through copyWith, even with no
    // arguments, changes what statusLabel returns, so copyWith isn't a neutral copy. Where the row
    // must stay as parsed, the test uses plain assignment, as for spotOnly.
    const HostServerConfig row = hostConfig(
        "{'id':1,'name':'a','online':true,'mrl':24,'pricing':{'MEXAL-Blockchain':2.5}}");
    QCOMPARE(server_text::statusLabel(row), QString());
    QCOMPARE(server_text::chipLabels(row).size(), 9);
    HostServerConfig detailed = row.copyWith({ .mrl = 24, .initialized = true });
    QCOMPARE(server_text::statusLabel(detailed), u"Online"_qs);
    detailed.online = false;
    QCOMPARE(server_text::statusLabel(detailed), u"Offline"_qs);
    QCOMPARE(server_text::statusLabel(row.copyWith()), u"Not set up"_qs);
    // The second argument adds the trailing "loading…" part. The MRL part shows for the detailed
    // config but not for the parsed row below, although that row's text names mrl 24 too.
    QCOMPARE(
        server_text::summaryLine(detailed, true), u"MRL 24h  ·  MEXAL 2.5/day  ·  loading…"_qs);
    QCOMPARE(server_text::summaryLine(row, false), u"MEXAL 2.5/day"_qs);

    // Only a spot price still shows the on-demand one; the USD peg reads "auto".
    HostServerConfig spotOnly = row;
    // The order is on-demand, then spot, so this replaces the on-demand 2.5 with 0 and sets spot
    // to 4. The line must then show 0 and not fall back to the spot price.
    spotOnly.mexalPricing = { 0, 4 };
    QCOMPARE(server_text::summaryLine(spotOnly, false), u"MEXAL 0/day"_qs);
    spotOnly.autoprice.mexalUsd = true;
    QCOMPARE(server_text::summaryLine(spotOnly, false), u"MEXAL ~$auto/day"_qs);

    // An init token: "Not set up" before the detail, two chips, no info chips, only "loading…".
    HostServerConfig added = detailed;
    added.initToken = u"tok"_qs;
    added.detailLoaded = false;
    QCOMPARE(server_text::statusLabel(added), u"Not set up"_qs);
    QCOMPARE(server_text::chipLabels(added), (QStringList { u"Visibility"_qs, u"Actions"_qs }));
    QCOMPARE(server_text::summaryLine(added, true), u"loading…"_qs);
    // Loading is marked complete and a reliability is set so that the empty chip list can come
    // only from the init token, not from missing data.
    added.detailLoaded = true;
    added.reliability = 90;
    QVERIFY(server_text::infoChips(added).isEmpty());

    // 97.25 is exact in binary, so it is a true tie at one decimal. The expected 97.3 means ties
    // go up; rounding ties to even would give 97.2.
    detailed.reliability = 97.25;
    detailed.rating = { 4.66, 12 };
    detailed.oc.driverStatus = u"outdated"_qs;
    const QList<server_text::InfoChip> chips = server_text::infoChips(detailed);
    // The size is compared first because a failed QCOMPARE leaves the function, which keeps the
    // index accesses below within the list.
    QCOMPARE(chips.size(), 3);
    QCOMPARE(chips[0].text, u"97.3% reliability"_qs);
    QCOMPARE(chips[1].text, u"4.7 (12)"_qs);
    QCOMPARE(
        chips[2], (server_text::InfoChip { u"Driver outdated"_qs, server_text::InfoTone::error }));
}

// The second column is the token as one shell word. Letters, digits and the punctuation in the
// first row pass bare; a space, semicolon, dollar sign or backtick puts the whole token in single
// quotes, where the shell expands nothing. A single quote can't occur inside such quotes, so a'b
// closes them, adds an escaped quote and reopens them. Dropping a newline doesn't cause quoting by
// itself: the token left over is plain "ab".
void TestServerSheets::initCommand_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain token unchanged") << u"aZ09._~+/=:-x"_qs << u"aZ09._~+/=:-x"_qs;
    QTest::newRow("command separator quoted") << u"abc; rm -rf /"_qs << u"'abc; rm -rf /'"_qs;
    QTest::newRow("substitution quoted") << u"$(id)`id`"_qs << u"'$(id)`id`'"_qs;
    QTest::newRow("quote escaped") << u"a'b"_qs << u"'a'\\''b'"_qs;
    // A copyable command carries no control characters.
    QTest::newRow("newline dropped") << u"a\nb"_qs << u"ab"_qs;
}

void TestServerSheets::initCommand()
{
    QFETCH(QString, token);
    QFETCH(QString, word);
    QCOMPARE(server_text::hostingInitCommand(token),
        u"/opt/mexal-hosting/mexal.sh --init-token "_qs + word);
    // Only the two ends of the install command are fixed: it must fetch over https, and the
    // process substitution opened by "<(" must be closed, or bash would refuse the line.
    QVERIFY(server_text::hostingInstallCommand().startsWith(u"bash <(curl -s https://"_qs));
    QVERIFY(server_text::hostingInstallCommand().endsWith(u")"_qs));
}

// Each sheet has its own wording, so the same code can give different texts: oc_error is
// "Overclock profile error." in server_text but "Request failed" in extrasError. A code that a
// function doesn't know ends in that function's general message.
void TestServerSheets::friendlyErrors()
{
    QCOMPARE(server_text::friendlyError(failure(u"incomplete_data_bg_job"_qs)),
        u"Missing required information."_qs);
    QCOMPARE(server_text::friendlyError(failure(u"network_error"_qs)),
        u"Network error, please try again."_qs);
    QCOMPARE(server_text::friendlyError(failure(u"whatever"_qs)),
        u"Something went wrong, please try again."_qs);
    // A plain failure is matched by its text form.
    QCOMPARE(server_text::friendlyError(std::make_exception_ptr(AppException(u"oc_error"_qs))),
        u"Overclock profile error."_qs);
    // The text is matched as a whole, not searched. This one ends in network_error, which as a
    // code gives the network message above, yet it falls through to the general message.
    QCOMPARE(server_text::friendlyError(std::make_exception_ptr(
                 AppException(u"Failed to fetch server configs: network_error"_qs))),
        u"Something went wrong, please try again."_qs);
    QCOMPARE(
        extrasError(failure(u"method_unavailable"_qs)), u"Benchmark not available right now"_qs);
    QCOMPARE(extrasError(failure(u"not_authenticated"_qs)),
        u"Your session has expired, please sign in again."_qs);
    QCOMPARE(extrasError(failure(u"oc_error"_qs)), u"Request failed"_qs);
    QCOMPARE(autoprice::friendlyError(failure(u"not_online"_qs)),
        u"Server must be online to enable automated pricing."_qs);
    // The auto-pricing table reads codes of hosting failures only.
    QCOMPARE(autoprice::friendlyError(std::make_exception_ptr(AppException(u"network_error"_qs))),
        u"Request failed"_qs);
    QCOMPARE(server_actions::mapError(failure(u"server_dont_exist"_qs)), u"Server not found"_qs);
    QCOMPARE(server_actions::mapError(std::make_exception_ptr(AppException(u"rename_failed"_qs))),
        u"Rename failed"_qs);
}

// Each row needs exactly six texts, as pricing() indexes 0 to 5: on-demand then spot for MEXAL,
// BTC and USD. The two flags say whether BTC and USD are ticked. MEXAL has no flag and is checked
// in every row.
void TestServerSheets::pricing_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("btc");
    QTest::addColumn<bool>("usd");
    QTest::addColumn<QString>("error");
    const QStringList good { u"1"_qs, u"2"_qs, u"0.0001"_qs, u"0.0002"_qs, u"1"_qs, u"2"_qs };
    // The "x" sits in the BTC on-demand field. With BTC unticked it must not be parsed, so
    // leftover text in a disabled field can't block saving.
    QTest::newRow("only MEXAL checked") << QStringList { u"1"_qs, u"2"_qs, u""_qs, u"x"_qs, u""_qs,
        u""_qs } << false << false << QString();
    QTest::newRow("comma is a point")
        << QStringList { u"1,5"_qs, u" 2,25 "_qs, {}, {}, {}, {} } << false << false << QString();
    QTest::newRow("one empty") << QStringList { u"1"_qs, u""_qs, {}, {}, {}, {} } << false << false
                               << u"MEXAL requires both on-demand and spot prices"_qs;
    QTest::newRow("inf is no number") << QStringList { u"inf"_qs, u"1"_qs, {}, {}, {},
        {} } << false << false << u"MEXAL requires both on-demand and spot prices"_qs;
    QTest::newRow("nan is no number") << QStringList { u"1"_qs, u"nan"_qs, {}, {}, {},
        {} } << false << false << u"MEXAL requires both on-demand and spot prices"_qs;
    QTest::newRow("exponent is no number") << QStringList { u"1e2"_qs, u"1"_qs, {}, {}, {},
        {} } << false << false << u"MEXAL requires both on-demand and spot prices"_qs;
    QTest::newRow("bounds inclusive")
        << QStringList { u"0.1"_qs, u"75000"_qs, u"0.000001"_qs, u"0.005"_qs, u"0.1"_qs, u"200"_qs }
        << true << true << QString();
    QTest::newRow("MEXAL above") << QStringList { u"75000.01"_qs, u"1"_qs, {}, {}, {}, {} } << false
                                 << false << u"MEXAL must be between 0.1 and 75000"_qs;
    // The lower limit must be printed as 0.000001; default general formatting would show it as
    // 1e-06.
    QTest::newRow("BTC below, written in full") << QStringList { u"1"_qs, u"1"_qs, u"0.0000009"_qs,
        u"0.001"_qs, {}, {} } << true << false << u"BTC must be between 0.000001 and 0.005"_qs;
    QTest::newRow("USD checked after BTC") << good.mid(0, 4) + QStringList { u"0"_qs, u"1"_qs }
                                           << true << true << u"USD must be between 0.1 and 200"_qs;
}

void TestServerSheets::pricing()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, btc);
    QFETCH(bool, usd);
    QFETCH(QString, error);
    const server_sheets::PricingTexts input { texts[0], texts[1], texts[2], texts[3], texts[4],
        texts[5], btc, usd };
    const auto result = server_sheets::parsePricing(input, defaultMarketplaceLimits);
    QCOMPARE(message(result), error);
    if (error.isEmpty()) {
        // Reached only when the parser returned no error, as the comparison above has already left
        // the function otherwise. std::get would throw if the variant held the error text.
        const auto& prices = std::get<server_sheets::PricingResult>(result);
        // An unticked currency must be absent from the result, not present with a zero price.
        QCOMPARE(prices.btc.has_value(), btc);
        QCOMPARE(prices.usd.has_value(), usd);
        QCOMPARE(prices.mexal,
            (CoinPricing {
                *server_sheets::parseDecimal(texts[0]), *server_sheets::parseDecimal(texts[1]) }));
    }
}

// Covers the opposite direction, from a stored config to the field texts. A server without prices
// gives empty fields, not "0". The texts must also be readable by parsePricing, which refuses
// exponents, so 0.0001 has to be written in full.
void TestServerSheets::pricingOpensWithTheServersPrices()
{
    const auto none = server_sheets::pricingTexts(hostConfig("{'id':1,'name':'a'}"));
    QVERIFY(none.mexalOnDemand.isEmpty() && none.btcSpot.isEmpty());
    QVERIFY(!none.btcEnabled && !none.usdEnabled);
    const auto priced = server_sheets::pricingTexts(
        hostConfig("{'id':1,'name':'a','allowed_currencies':['bitcoin'],"
                   "'pricing':{'MEXAL-Blockchain':75000,'bitcoin':0.0001}}"));
    QCOMPARE(priced.mexalOnDemand, u"75000"_qs);
    QCOMPARE(priced.btcOnDemand, u"0.0001"_qs);
    QVERIFY(priced.btcEnabled && !priced.usdEnabled);
}

// Both limits are inclusive, and the message tells bad text from a bad range. The sign row matters
// because Qt's integer conversion would accept "+8". The 20-digit text overflows 64 bits and
// counts as no number, while 9223372036854775807 is the largest signed 64-bit value, so it parses
// and is then refused by the range check.
void TestServerSheets::rentalLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("min") << u"6"_qs << QString();
    QTest::newRow("max") << u" 3000 "_qs << QString();
    QTest::newRow("below") << u"5"_qs << u"Must be between 6 and 3000"_qs;
    QTest::newRow("above") << u"3001"_qs << u"Must be between 6 and 3000"_qs;
    QTest::newRow("empty") << u""_qs << u"Enter a number"_qs;
    QTest::newRow("sign") << u"+8"_qs << u"Enter a number"_qs;
    QTest::newRow("beyond 64 bits") << u"99999999999999999999"_qs << u"Enter a number"_qs;
    QTest::newRow("fits 64 bits, out of range")
        << u"9223372036854775807"_qs << u"Must be between 6 and 3000"_qs;
}

void TestServerSheets::rentalLength()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QCOMPARE(message(server_sheets::parseMrl(text, defaultMarketplaceLimits)), error);
    // These checks don't depend on the row. The subtitle takes its 6 and 3000 from the same limits
    // object as the parser, and a length of 0 leaves the field empty.
    QCOMPARE(server_sheets::mrlSubtitle(defaultMarketplaceLimits),
        u"Hours your server can be rented for (6–3000)"_qs);
    QCOMPARE(server_sheets::mrlText(0), QString());
    QCOMPARE(server_sheets::mrlText(48), u"48"_qs);
}

// The profile column is a QVariant because the expected value is either a number or false. Error
// rows leave it invalid, since backgroundJob() returns before reading it. The typed image counts
// only with the custom preset; a menu preset is itself the image.
void TestServerSheets::backgroundJob_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVariant>("profile");
    const QString custom = server_sheets::customPreset;
    const QVariant own = QVariant::fromValue(qint64(5));
    // The command is expected back with its outer spaces, unlike a typed image name, which is
    // trimmed.
    QTest::newRow("jupyter keeps own profile")
        << u"mexalhub/jupyter:ubuntu24.04-v2"_qs << QString() << u"  run  "_qs << QString() << own;
    QTest::newRow("flightsheet from menu") << server_sheets::flightsheetImage << QString()
                                           << QString() << QString() << QVariant(false);
    // The typed name must be trimmed before it is compared with the flightsheet image. Either way
    // of choosing that image gives false in place of the server's own profile 5.
    QTest::newRow("flightsheet typed") << custom << u"  mexalhub/hive-use-flightsheet "_qs
                                       << QString() << QString() << QVariant(false);
    QTest::newRow("length 4") << custom << u"_a:b"_qs << QString() << QString() << own;
    QTest::newRow("length 128") << custom << QString(128, u'a') << QString() << QString() << own;
    QTest::newRow("length 3") << custom << u"abc"_qs << QString()
                              << u"Enter a valid Docker image name"_qs << QVariant();
    QTest::newRow("length 129") << custom << QString(129, u'a') << QString()
                                << u"Enter a valid Docker image name"_qs << QVariant();
    QTest::newRow("space") << custom << u"my image"_qs << QString()
                           << u"Enter a valid Docker image name"_qs << QVariant();
    // Each name here is six characters long, well within the 4 to 128 allowed, so only its first
    // character can cause the refusal. An underscore is accepted in first place, as the "length 4"
    // row shows.
    for (const char* lead : { ".", "-", "/", ":", "@" }) {
        QTest::addRow("starts with %s", lead)
            << custom << QString::fromLatin1(lead) + u"image"_qs << QString()
            << u"Enter a valid Docker image name"_qs << QVariant();
    }
    QTest::newRow("empty custom") << custom << QString() << QString()
                                  << u"Enter a valid Docker image name"_qs << QVariant();
    QTest::newRow("command 4096") << custom << u"ubuntu"_qs << QString(4096, u'x') << QString()
                                  << own;
    QTest::newRow("command 4097") << custom << u"ubuntu"_qs << QString(4097, u'x')
                                  << u"Command is too long"_qs << QVariant();
}

void TestServerSheets::backgroundJob()
{
    QFETCH(QString, preset);
    QFETCH(QString, image);
    QFETCH(QString, command);
    QFETCH(QString, error);
    QFETCH(QVariant, profile);
    HostServerConfig host = hostConfig("{'id':1,'name':'a'}");
    // Must equal the value of "own" in backgroundJob_data(), which rows expecting the server's
    // profile compare against.
    host.backgroundJobOcProfile = 5;
    const auto result = server_sheets::parseBackgroundJob({ preset, image, command }, host);
    QCOMPARE(message(result), error);
    if (!error.isEmpty())
        return;
    const auto& job = std::get<server_sheets::BackgroundJobResult>(result);
    QCOMPARE(job.command, command);
    // The stored type decides, not the value: reading false as qint64 would give 0. Comparing
    // whole variants also checks which alternative is held, so a job carrying the number 0 would
    // not pass for false.
    if (profile.metaType() == QMetaType::fromType<bool>())
        QCOMPARE(job.ocProfile, (std::variant<qint64, bool>(false)));
    else
        QCOMPARE(job.ocProfile, (std::variant<qint64, bool>(profile.value<qint64>())));
}

// The minimum is a column because on-demand and spot have different ones, 1.2 and 1.05, under the
// shared maximum of 200. The limits are inclusive: 1.2 passes and 1.19 fails. The "spot min" row
// still says "On-demand" because autoPricing() passes that label for every row.
void TestServerSheets::autoPricing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<QString>("error");
    QTest::newRow("comma") << u"1,5"_qs << 1.2 << QString();
    QTest::newRow("min") << u"1.2"_qs << 1.2 << QString();
    QTest::newRow("max") << u"200"_qs << 1.2 << QString();
    QTest::newRow("two points") << u"1.2.3"_qs << 1.2 << u"On-demand must be a number"_qs;
    QTest::newRow("empty") << u""_qs << 1.2 << u"On-demand must be a number"_qs;
    QTest::newRow("below") << u"1.19"_qs << 1.2 << u"On-demand must be between 1.2 and 200"_qs;
    QTest::newRow("above") << u"200.01"_qs << 1.2 << u"On-demand must be between 1.2 and 200"_qs;
    QTest::newRow("spot min") << u"1.04"_qs << 1.05 << u"On-demand must be between 1.05 and 200"_qs;
}

void TestServerSheets::autoPricing()
{
    QFETCH(QString, text);
    QFETCH(double, minimum);
    QFETCH(QString, error);
    QCOMPARE(message(autoprice::parseMultiplier(text, u"On-demand"_qs, minimum)), error);
    QCOMPARE(autoprice::fmt(1.234), u"1.23"_qs);
    // A stored multiplier of 0 counts as unset, so the field opens with the minimum, which
    // parseMultiplier accepts. Other values are shown as they are: 1.1 stays "1.1" with a minimum
    // of 1.05.
    QCOMPARE(autoprice::initialText(0, 1.2), u"1.2"_qs);
    QCOMPARE(autoprice::initialText(0, 1.05), u"1.05"_qs);
    QCOMPARE(autoprice::initialText(2, 1.2), u"2"_qs);
    QCOMPARE(autoprice::initialText(1.1, 1.05), u"1.1"_qs);
}

void TestServerSheets::actions()
{
    using server_actions::RenameCheck;
    // Validity is decided before sameness: the name equals the current one, but its inner space
    // still makes it invalid rather than unchanged. Outer spaces are trimmed first, so " rig_1 "
    // counts as unchanged.
    QCOMPARE(server_actions::checkRename(u"rig 1"_qs, u"rig 1"_qs), RenameCheck::invalid);
    QCOMPARE(server_actions::checkRename(u""_qs, u"x"_qs), RenameCheck::invalid);
    QCOMPARE(server_actions::checkRename(u" rig_1 "_qs, u"rig_1"_qs), RenameCheck::unchanged);
    QCOMPARE(server_actions::checkRename(u"rig-2"_qs, u"rig_1"_qs), RenameCheck::send);
    QCOMPARE(server_actions::checkRename(u"rigé"_qs, u"x"_qs), RenameCheck::invalid);

    // A server can be removed if it was never initialised, or if it is both hidden and not rented.
    // The steps change one field at a time: initialising blocks removal, hiding alone isn't enough
    // while rented is true, ending the rental allows it, and going public blocks it again.
    HostServerConfig host = hostConfig("{'id':1,'name':'a','visibility':'public','rented':true}");
    QVERIFY(server_actions::removable(host)); // never initialised
    host.initialized = true;
    QVERIFY(!server_actions::removable(host));
    host.visibility = ServerVisibility::hidden;
    QVERIFY(!server_actions::removable(host)); // still rented
    host.rented = false;
    QVERIFY(server_actions::removable(host));
    host.visibility = ServerVisibility::public_;
    QVERIFY(!server_actions::removable(host));
}

// QTEST_MAIN supplies main(). Because the Q_OBJECT class is defined in a .cpp file, its generated
// moc code has to be included here, after the class definition, or the meta-object would be
// missing at link time.
QTEST_MAIN(TestServerSheets)
#include "test_server_sheets.moc"
