/*
 * Checks the text rules behind three host dialogs without opening a window: typed strings go in,
 * and names, settings, prices, amounts or user-facing messages come out. Most checks are table
 * driven, where a slot ending in _data fills rows and Qt Test runs the slot of the same name once
 * per row. The helpers at the top build GPU ranges, filled-in forms and hosting errors. For
 * overclock profiles the path under test runs from ranges and an optional saved profile to initial
 * forms, then through validation of each form to a built profile or one error text.
 */
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/app_exception.h"
#include "presentation/controllers/host_dialogs_logic.h"

#include <QTest>

namespace {

using oc_editor::GpuFormState;

// Each list is {lower, upper} in the units the server reports. For core and mem those are twice
// what the user types, so {-400, 2001} allows -200 to 1000; power limits are compared as typed. An
// empty list leaves that value unbounded.
OcGpuRange range(qint64 index, QList<qint64> core, QList<qint64> mem, QList<qint64> power,
    qint64 defaultPower = 0)
{
    OcGpuRange r;
    r.index = index;
    r.name = u"RTX"_qs;
    r.core = std::move(core);
    r.mem = std::move(mem);
    r.powerLimits = std::move(power);
    r.defaultPowerLimit = defaultPower;
    return r;
}

// The texts stand for what the user typed, before any trimming or parsing. Both locks default to
// empty, which validation takes as "no lock" and not as 0.
GpuFormState form(const OcGpuRange& r, QString core, QString mem, QString pl, QString coreLock = {},
    QString memLock = {})
{
    GpuFormState f;
    f.range = r;
    f.core = std::move(core);
    f.mem = std::move(mem);
    f.pl = std::move(pl);
    f.coreLock = std::move(coreLock);
    f.memLock = std::move(memLock);
    return f;
}

// The error mappers take a std::exception_ptr, so the exception is wrapped directly and nothing
// has to be thrown and caught in the tests.
std::exception_ptr hosting(const QString& code)
{
    return std::make_exception_ptr(ServerManagementException(code));
}

// Turns a build result into one comparable string: the error text, or an empty string when the
// variant holds a profile. Comparing with an empty string therefore checks for success.
QString errorOf(const std::variant<OcProfile, QString>& result)
{
    const QString* text = std::get_if<QString>(&result);
    return text ? *text : QString();
}

} // namespace

class TestHostDialogsLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverName_data();
    void serverName();
    void addErrorsAndTokenMatch();
    void hints_data();
    void hints();
    void validate_data();
    void validate();
    void formsStartFromTheSource();
    void thirtyGpusGiveTwentyFourSettings();
    void prices_data();
    void prices();
    void stockModeSendsZeroPrices();
    void copyFirstToAllIgnoresRanges();
    void ocErrors();
    void dialogTexts();
    void mfpFormats_data();
    void mfpFormats();
    void mfpAmount_data();
    void mfpAmount();
    void mfpErrors_data();
    void mfpErrors();
};

// An empty error column marks a name that must be accepted; the name column then holds the text
// after trimming. In refused rows the name column is not compared.
void TestHostDialogsLogic::serverName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    const QString signs = u"Only letters, numbers, spaces, \"-\" and \"_\" allowed"_qs;
    QTest::newRow("trimmed") << u"  rig one  "_qs << u"rig one"_qs << QString();
    QTest::newRow("all allowed signs") << u"My_rig-2 b"_qs << u"My_rig-2 b"_qs << QString();
    QTest::newRow("empty") << u""_qs << QString() << u"Enter a server name"_qs;
    QTest::newRow("blanks only") << u"   "_qs << QString() << u"Enter a server name"_qs;
    QTest::newRow("number sign") << u"rig#1"_qs << QString() << signs;
    QTest::newRow("full stop") << u"rig.1"_qs << QString() << signs;
    // Trimming removes white space only at the ends, so a line break between other characters is
    // still there when the characters are checked, and it is refused although spaces are allowed.
    QTest::newRow("inner newline") << u"rig\n1"_qs << QString() << signs;
    // The letter é is a letter in Unicode, so this row fails if the check is ever loosened from
    // ASCII letters to a general "is letter" test.
    QTest::newRow("non-ASCII letter") << u"rigé"_qs << QString() << signs;
}

void TestHostDialogsLogic::serverName()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, error);
    const add_server::NameCheck check = add_server::checkName(typed);
    QCOMPARE(check.error, error);
    // The name is compared only when the input was accepted, so the rows say nothing about what a
    // refused check leaves in it.
    if (error.isEmpty())
        QCOMPARE(check.name, name);
}

void TestHostDialogsLogic::addErrorsAndTokenMatch()
{
    QCOMPARE(
        add_server::mapError(hosting(u"limited"_qs)), u"Server limit reached for your account"_qs);
    QCOMPARE(add_server::mapError(hosting(u"other_server_already_has_this_name"_qs)),
        u"You already have a server with this name"_qs);
    QCOMPARE(add_server::mapError(hosting(u"not_authenticated"_qs)), u"Please sign in again"_qs);
    QCOMPARE(
        add_server::mapError(hosting(u"network_error"_qs)), u"Network error, please try again"_qs);
    // A hosting code without a text of its own and an exception of an unrelated type both end in
    // the same general message, and neither the code nor "boom" reaches the user.
    QCOMPARE(add_server::mapError(hosting(u"invalid_name"_qs)), u"Request failed"_qs);
    QCOMPARE(add_server::mapError(std::make_exception_ptr(std::runtime_error("boom"))),
        u"Request failed"_qs);

    // Two near matches come first, one differing in case and one in a trailing blank, then two
    // exact ones. A lookup that ignored case or trimmed names would return "wrong-case" or
    // "trailing-blank".
    QList<HostServerConfig> rows(4);
    rows[0].name = u"Rig"_qs;
    rows[0].initToken = u"wrong-case"_qs;
    rows[1].name = u"rig "_qs;
    rows[1].initToken = u"trailing-blank"_qs;
    rows[2].name = u"rig"_qs;
    rows[2].initToken = QString();
    rows[3].name = u"rig"_qs;
    rows[3].initToken = u"later-row"_qs;
    // Exact, case-sensitive, first row only; an empty token is no token.
    QCOMPARE(add_server::tokenFor(rows, u"rig"_qs), std::nullopt);
    // With a token in the third row the same lookup succeeds. The fourth row has the same name,
    // but its token is not used in either case: the search stops at the first match, even when
    // that row's token is empty.
    rows[2].initToken = u"tok"_qs;
    QCOMPARE(add_server::tokenFor(rows, u"rig"_qs), std::optional<QString>(u"tok"_qs));
    QCOMPARE(add_server::tokenFor(rows, u"nope"_qs), std::nullopt);
}

// Offsets are shown at half the server's bounds, rounded towards the inside of the range so that
// doubling a shown limit never leaves it. Power bounds are shown unchanged.
void TestHostDialogsLogic::hints_data()
{
    QTest::addColumn<QList<qint64>>("bounds");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("power");
    QTest::newRow("odd bounds round inward")
        << QList<qint64> { -400, 2001 } << u"-200 … 1000"_qs << u"-400 … 2001"_qs;
    // Halving gives -200.5 and -1.5. The lower end rounds up to -200 and the upper end down to -2;
    // cutting off the fraction would give -1, which doubles to -2 and lies above the bound of -3.
    QTest::newRow("odd negative both")
        << QList<qint64> { -401, -3 } << u"-200 … -2"_qs << u"-401 … -3"_qs;
    // Here 1.5 rounds up and 2.5 rounds down, so both ends meet at 2, the one whole number whose
    // double, 4, lies between 3 and 5.
    QTest::newRow("odd positive lower") << QList<qint64> { 3, 5 } << u"2 … 2"_qs << u"3 … 5"_qs;
    QTest::newRow("third value ignored")
        << QList<qint64> { 100, 300, 999 } << u"50 … 150"_qs << u"100 … 300"_qs;
    QTest::newRow("one value, no hint") << QList<qint64> { 100 } << QString() << QString();
}

void TestHostDialogsLogic::hints()
{
    QFETCH(QList<qint64>, bounds);
    QFETCH(QString, offset);
    QFETCH(QString, power);
    QCOMPARE(oc_editor::offsetHint(bounds), offset);
    QCOMPARE(oc_editor::powerHint(bounds), power);
}

// The five texts are core, mem, power limit, core lock and mem lock, in that order. A row either
// names the error or lists the numbers to be sent, and the other column stays empty.
void TestHostDialogsLogic::validate_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<qint64>>("sent"); // core, mem, pl, coreLock (-1 none), memLock
    // Ranges of every row: core -400…2001, mem -1000…3000, power 100…300.
    const QString whole = u"enter whole numbers."_qs;
    // Core 1000 doubles to 2000, just inside 2001, and mem 1500 doubles to exactly 3000, so the
    // upper bound itself is allowed. The sent numbers are the typed ones, not the doubled ones.
    QTest::newRow("upper edge passes") << QStringList { u"1000"_qs, u"1500"_qs, u"300"_qs, u""_qs,
        u""_qs } << QString() << QList<qint64> { 1000, 1500, 300, -1, -1 };
    QTest::newRow("lower edge passes")
        << QStringList { u"-200"_qs, u" -500 "_qs, u"100"_qs, u"1"_qs, u"31999"_qs } << QString()
        << QList<qint64> { -200, -500, 100, 1, 31999 };
    // 1001 doubles to 2002, one more than the bound of 2001. The message gives the halved limits,
    // in the unit the user types.
    QTest::newRow("1001 fails doubled") << QStringList { u"1001"_qs, u"0"_qs, u"200"_qs, {}, {} }
                                        << u"core must be -200…1000."_qs << QList<qint64> {};
    QTest::newRow("-201 fails doubled") << QStringList { u"-201"_qs, u"0"_qs, u"200"_qs, {}, {} }
                                        << u"core must be -200…1000."_qs << QList<qint64> {};
    QTest::newRow("mem after core") << QStringList { u"0"_qs, u"1501"_qs, u"200"_qs, {}, {} }
                                    << u"mem must be -500…1500."_qs << QList<qint64> {};
    // Power is compared without doubling: 301 is over 300, while the 200 used in other rows would
    // fail as 400 if it were doubled.
    QTest::newRow("power not doubled") << QStringList { u"0"_qs, u"0"_qs, u"301"_qs, {}, {} }
                                       << u"power limit must be 100…300W."_qs << QList<qint64> {};
    // Empty core and mem texts also count as 0, which their ranges allow, so the power limit is
    // the first value to fail: 0 is below 100.
    QTest::newRow("empty power counts as 0")
        << QStringList { {}, {}, {}, {}, {} } << u"power limit must be 100…300W."_qs
        << QList<qint64> {};
    QTest::newRow("lone minus") << QStringList { u"-"_qs, u"0"_qs, u"200"_qs, {}, {} } << whole
                                << QList<qint64> {};
    QTest::newRow("two numbers joined")
        << QStringList { u"1-2"_qs, u"0"_qs, u"200"_qs, {}, {} } << whole << QList<qint64> {};
    // Core 5000 is out of range, yet the message is about whole numbers. The core, mem and power
    // texts must all be readable before the first range is compared.
    QTest::newRow("unreadable power before core range")
        << QStringList { u"5000"_qs, u"0"_qs, u"2x"_qs, {}, {} } << whole << QList<qint64> {};
    // Twenty digits do not fit into a qint64, so the text counts as unreadable and not as out of
    // range.
    QTest::newRow("beyond 64 bits") << QStringList { u"99999999999999999999"_qs, u"0"_qs, u"200"_qs,
        {}, {} } << whole << QList<qint64> {};
    // This is the largest qint64 and so still readable. Doubled with wrap-around it would become
    // -2, which lies inside -400…2001, so the range check has to refuse it without relying on a
    // 64-bit product.
    QTest::newRow("doubling would overflow")
        << QStringList { u"9223372036854775807"_qs, u"0"_qs, u"200"_qs, {}, {} }
        << u"core must be -200…1000."_qs << QList<qint64> {};
    // The same trap at the other end: the lowest qint64 doubled with wrap-around is 0, which would
    // pass as a normal offset.
    QTest::newRow("lowest 64-bit offset")
        << QStringList { u"-9223372036854775808"_qs, u"0"_qs, u"200"_qs, {}, {} }
        << u"core must be -200…1000."_qs << QList<qint64> {};
    // A typed 0 is refused although an empty lock is fine; leaving the field empty is how a user
    // asks for no lock.
    QTest::newRow("core lock 0") << QStringList { u"0"_qs, u"0"_qs, u"200"_qs, u"0"_qs, {} }
                                 << u"core lock must be 1…31999."_qs << QList<qint64> {};
    QTest::newRow("core lock 32000") << QStringList { u"0"_qs, u"0"_qs, u"200"_qs, u"32000"_qs, {} }
                                     << u"core lock must be 1…31999."_qs << QList<qint64> {};
    // Locks report their allowed range even for unreadable text, unlike the first three fields.
    // The core lock of 1500 is valid here, so the check gets as far as the mem lock.
    QTest::newRow("mem lock unreadable")
        << QStringList { u"0"_qs, u"0"_qs, u"200"_qs, u"1500"_qs, u"-"_qs }
        << u"mem lock must be 1…31999."_qs << QList<qint64> {};
}

void TestHostDialogsLogic::validate()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, error);
    QFETCH(QList<qint64>, sent);
    const OcGpuRange r = range(2, { -400, 2001 }, { -1000, 3000 }, { 100, 300 });
    const oc_editor::GpuValidationResult result
        = form(r, texts[0], texts[1], texts[2], texts[3], texts[4]).validate();
    QCOMPARE(result.error, error);
    // A result carries either an error or a setting, never both and never neither; callers can
    // decide on one of them alone.
    QCOMPARE(result.setting.has_value(), error.isEmpty());
    if (!result.setting)
        return;
    // The table's number list cannot hold an absent value, so -1 stands for "no lock" and is
    // turned back into an empty optional here. No valid lock is negative.
    auto lock = [](qint64 v) { return v < 0 ? std::nullopt : std::optional<qint64>(v); };
    // The parentheses around the expected value are needed because the preprocessor would
    // otherwise split the macro's arguments at the commas inside the braces.
    QCOMPARE(*result.setting,
        (OcGpuSetting { 2, sent[0], sent[1], sent[2], lock(sent[3]), lock(sent[4]) }));
}

void TestHostDialogsLogic::formsStartFromTheSource()
{
    const OcGpuRange first = range(0, {}, {}, {}, 350);
    const OcGpuRange second = range(1, {}, {}, {}, 0);
    const OcGpuRange third = range(2, {}, {}, {}, 1);
    OcProfile source;
    // Settings are matched to ranges by GPU index, not by position: the first setting fills the
    // second form. Index 9 has no range, so that setting adds no form.
    source.gpus = { OcGpuSetting { 1, 100, -500, 250, 1500, std::nullopt },
        OcGpuSetting { 9, 1, 1, 1, std::nullopt, std::nullopt } };
    const QList<GpuFormState> forms = oc_editor::initialForms({ first, second, third }, source);
    QCOMPARE(forms.size(), 3);
    // No setting: empty, the default power limit when at least 1.
    QCOMPARE((QStringList { forms[0].core, forms[0].mem, forms[0].pl, forms[0].coreLock }),
        (QStringList { {}, {}, u"350"_qs, {} }));
    QCOMPARE((QStringList {
                 forms[1].core, forms[1].mem, forms[1].pl, forms[1].coreLock, forms[1].memLock }),
        (QStringList { u"100"_qs, u"-500"_qs, u"250"_qs, u"1500"_qs, {} }));
    QCOMPARE(forms[2].pl, u"1"_qs);
    // A default power limit of 0 leaves the field empty instead of showing "0", while 1, the
    // smallest default that counts, was shown above.
    QCOMPARE(oc_editor::initialForms({ second }, std::nullopt).first().pl, QString());

    // An edited profile's prices with 2, 2 and 8 decimals; none for a new one or in stock mode.
    source.mexalPrice = 15;
    // These prices have more digits than the editor shows: 0.755 becomes "0.76" and the BTC price
    // is cut to eight decimals. Trailing zeros are dropped too, so 15 stays "15" and not "15.00".
    source.usdPrice = 0.755;
    source.btcPrice = 0.000031234567;
    const oc_editor::PriceTexts prices = oc_editor::initialPrices(source, false);
    QCOMPARE((QStringList { prices.mexal, prices.usd, prices.btc }),
        (QStringList { u"15"_qs, u"0.76"_qs, u"0.00003123"_qs }));
    // Stock mode leaves the price fields empty even though the source has prices, and so does a
    // missing source.
    QVERIFY(oc_editor::initialPrices(source, true).mexal.isEmpty());
    QVERIFY(oc_editor::initialPrices(std::nullopt, false).btc.isEmpty());
}

void TestHostDialogsLogic::thirtyGpusGiveTwentyFourSettings()
{
    QList<OcGpuRange> ranges;
    OcProfile existing;
    for (int i = 0; i < 30; ++i) {
        // Index and position are the same here, so a last index of 23 proves that the first 24
        // GPUs were kept and the last six dropped.
        ranges.append(range(i, {}, {}, {}, 200));
        existing.gpus.append(OcGpuSetting { i, 10, 20, 200, std::nullopt, std::nullopt });
    }
    const QList<GpuFormState> forms = oc_editor::initialForms(ranges, existing);
    QCOMPARE(forms.size(), 24);
    QCOMPARE(forms.last().range.index, 23);
    // The limit is already applied when the forms are made, so building the profile from them
    // gives 24 settings as well.
    const auto built = oc_editor::buildProfile(forms, { u"1"_qs, u"1"_qs, u"0"_qs }, false);
    const OcProfile profile = std::get<OcProfile>(built);
    QCOMPARE(profile.gpus.size(), 24);
    QCOMPARE(profile.gpus.last().index, 23);
    // buildProfile is given forms, prices and the mode but no source profile, so its result has no
    // id even when the forms came from an existing one.
    QVERIFY(!profile.id);
}

void TestHostDialogsLogic::prices_data()
{
    QTest::addColumn<QStringList>("texts"); // MEXAL, USD, BTC
    QTest::addColumn<QString>("error");
    const QString required = u"MEXAL, USD and BTC prices are all required (use 0 to disable)."_qs;
    // A comma is read as the decimal sign and blanks around a number are ignored, so " 0,25 " is
    // 0.25.
    QTest::newRow("decimal comma")
        << QStringList { u"1,5"_qs, u" 0,25 "_qs, u"0,00001"_qs } << QString();
    QTest::newRow("zero allowed") << QStringList { u"0"_qs, u"0"_qs, u"0"_qs } << QString();
    // An empty price is an error, unlike an empty core or mem offset, which counts as 0; a price
    // is disabled only by typing 0.
    QTest::newRow("one empty") << QStringList { u"1"_qs, u""_qs, u"0"_qs } << required;
    QTest::newRow("not a number") << QStringList { u"1"_qs, u"1"_qs, u"abc"_qs } << required;
    QTest::newRow("negative") << QStringList { u"1"_qs, u"-0.5"_qs, u"0"_qs }
                              << u"Prices cannot be negative."_qs;
    // All three texts must be readable before signs are looked at: the unreadable USD text decides
    // the message although the negative MEXAL price comes first.
    QTest::newRow("unreadable wins over negative")
        << QStringList { u"-1"_qs, u"x"_qs, u"0"_qs } << required;
}

void TestHostDialogsLogic::prices()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, error);
    // The range has no bounds, so the GPU part passes whatever the offsets are and only the prices
    // can decide the result.
    const QList<GpuFormState> forms { form(range(0, {}, {}, {}), u"1"_qs, u"2"_qs, u"3"_qs) };
    const auto built = oc_editor::buildProfile(forms, { texts[0], texts[1], texts[2] }, false);
    QCOMPARE(errorOf(built), error);
    if (!error.isEmpty())
        return;
    const OcProfile& profile = std::get<OcProfile>(built);
    // The expected numbers come from the parser itself, so these comparisons check that each text
    // reaches its own price field. Dereferencing is fine because only rows with readable prices
    // get this far.
    QCOMPARE(profile.mexalPrice, *oc_editor::parsePrice(texts[0]));
    QCOMPARE(profile.usdPrice, *oc_editor::parsePrice(texts[1]));
    QCOMPARE(profile.btcPrice, *oc_editor::parsePrice(texts[2]));
}

void TestHostDialogsLogic::stockModeSendsZeroPrices()
{
    const OcGpuRange r = range(1, {}, {}, { 100, 300 });
    // A GPU error names the GPU's index and comes before the prices.
    QCOMPARE(errorOf(oc_editor::buildProfile({ form(r, u"-"_qs, {}, u"200"_qs) }, {}, false)),
        u"GPU 1: enter whole numbers."_qs);
    // The empty price list would be an error too, but having no GPUs is reported first.
    QCOMPARE(
        errorOf(oc_editor::buildProfile({}, {}, false)), u"No GPUs available to configure."_qs);
    // Outside stock mode each of these price texts would be refused. In stock mode they are not
    // read, and the profile gets 0 for all three.
    const auto stock = oc_editor::buildProfile(
        { form(r, u"5"_qs, {}, u"200"_qs) }, { u"x"_qs, u"-1"_qs, {} }, true);
    const OcProfile profile = std::get<OcProfile>(stock);
    QCOMPARE(profile.mexalPrice, 0.0);
    QCOMPARE(profile.usdPrice, 0.0);
    QCOMPARE(profile.btcPrice, 0.0);
    // Core is stored as the typed 5, not as the doubled 10 used for the range check, and the empty
    // mem text is stored as 0.
    QCOMPARE(profile.gpus,
        (QList<OcGpuSetting> { OcGpuSetting { 1, 5, 0, 200, std::nullopt, std::nullopt } }));
}

void TestHostDialogsLogic::copyFirstToAllIgnoresRanges()
{
    GpuFormState first = form(range(0, {}, {}, {}), u"900"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u""_qs);
    // This form starts with a mem lock while the source has none, so the copy must also overwrite
    // a filled field with an empty one.
    GpuFormState other
        = form(range(5, { -10, 10 }, {}, {}), u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"7"_qs);
    other.copyFrom(first);
    QCOMPARE(other.range.index, 5);
    QCOMPARE((QStringList { other.core, other.mem, other.pl, other.coreLock, other.memLock }),
        (QStringList { u"900"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u""_qs }));
    // Copying does not check the values against the target's range. The bounds -10…10 allow -5…5
    // as typed, so the copied 900 shows up as an error only when this form is validated.
    QCOMPARE(other.validate().error, u"core must be -5…5."_qs);
}

void TestHostDialogsLogic::ocErrors()
{
    // The last row has a code that the add-server dialog gives a text of its own; here it falls
    // back to the general message. The two mappers are separate, and their texts differ even in
    // the final full stop.
    const QList<std::pair<QString, QString>> table {
        { u"maximum_10_profiles"_qs, u"You can keep at most 10 profiles."_qs },
        { u"invalid_input"_qs, u"Some values are outside the allowed range."_qs },
        { u"no_server"_qs, u"Server not found."_qs },
        { u"no_servers"_qs, u"Server not found."_qs },
        { u"database_error"_qs, u"Could not save, please try again."_qs },
        { u"not_authenticated"_qs, u"Please sign in again."_qs },
        { u"network_error"_qs, u"Network error, please try again."_qs },
        { u"limited"_qs, u"Request failed"_qs },
    };
    for (const auto& [code, text] : table)
        QCOMPARE(oc_editor::ocError(hosting(code)), text);
    // An exception that is not a hosting error gets the general message, and its own text is not
    // passed on to the user.
    QCOMPARE(oc_editor::ocError(std::make_exception_ptr(
                 AppException(u"Server management request failed: boom"_qs))),
        u"Request failed"_qs);
}

void TestHostDialogsLogic::dialogTexts()
{
    HostServerConfig server;
    server.id = 42;
    // The title falls back in steps: the public name if there is one, else the private name, else
    // "#" and the id. The three comparisons climb these steps from the last to the first.
    QCOMPARE(oc_editor::serverTitle(server), u"#42"_qs);
    server.name = u"rig"_qs;
    server.publicName = QString();
    QCOMPARE(oc_editor::serverTitle(server), u"rig"_qs);
    server.publicName = u"Public"_qs;
    QCOMPARE(oc_editor::serverTitle(server), u"Public"_qs);

    QCOMPARE(oc_editor::countText(3), u"3/10"_qs);
    OcProfile profile;
    profile.mexalPrice = 15;
    profile.usdPrice = 0.5;
    profile.btcPrice = 0.00003;
    // Small prices must appear in plain decimals. Qt's default number format would turn 0.00003
    // into "3e-05".
    QCOMPARE(oc_editor::priceLine(profile), u"MEXAL 15  ·  USD $0.5  ·  BTC 0.00003"_qs);
    // Lock parts appear only when the setting has them, with "clk" for the core lock and "mclk"
    // for the mem lock; the offsets are printed even when they are 0.
    QCOMPARE(oc_editor::gpuLine(OcGpuSetting { 0, 100, 500, 250, 1500, std::nullopt }),
        u"GPU 0:  core 100  mem 500  pl 250W  clk 1500"_qs);
    QCOMPARE(oc_editor::gpuLine(OcGpuSetting { 3, -5, 0, 90, std::nullopt, 7000 }),
        u"GPU 3:  core -5  mem 0  pl 90W  mclk 7000"_qs);

    OcState oc;
    oc.driverStatus = u"update_available"_qs;
    oc.driverVersion = u"550"_qs;
    oc.driverLatest = u"555"_qs;
    oc_editor::DriverLine line = oc_editor::driverLine(oc);
    QCOMPARE(line.status, u"Driver update available"_qs);
    QCOMPARE(line.detail, u"550 · latest 555"_qs);
    // An unlisted status gets a neutral text and tone instead of an error. The latest version now
    // equals the installed one, and the detail line no longer repeats it.
    oc.driverStatus = u"weird"_qs;
    oc.driverLatest = u"550"_qs;
    line = oc_editor::driverLine(oc);
    QCOMPARE(line.status, u"Driver status unknown"_qs);
    QCOMPARE(line.detail, u"550"_qs);
    QCOMPARE(line.tone, oc_editor::DriverTone::unknown);
}

// The formatted texts are computed while the table is filled, so the test itself only compares two
// strings. A new format needs just another row.
void TestHostDialogsLogic::mfpFormats_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("thousands") << mfp_sheet::fmtMexal(12345) << u"12,345"_qs;
    QTest::newRow("three decimals") << mfp_sheet::fmtMexal(0.1234) << u"0.123"_qs;
    QTest::newRow("zeros dropped") << mfp_sheet::fmtMexal(1500.5) << u"1,500.5"_qs;
    QTest::newRow("usd") << mfp_sheet::fmtUsd(0.5) << u"$0.50"_qs;
    QTest::newRow("tier with capacity") << mfp_sheet::tierValue(40, 100) << u"40 / 100 MEXAL"_qs;
    // A capacity of 0 means that none is known, so the slash and the second number are left out.
    QTest::newRow("tier without capacity") << mfp_sheet::tierValue(40, 0) << u"40 MEXAL"_qs;
    QTest::newRow("max fair price 0") << mfp_sheet::maxFairPrice(0) << u"Not set yet"_qs;
    QTest::newRow("max fair price") << mfp_sheet::maxFairPrice(0.5) << u"$0.50"_qs;
    QTest::newRow("fee reduction") << mfp_sheet::feeReduction(12) << u"12%"_qs;
    // A half is rounded up: 12.5 gives 13, where rounding halves to the even number would give 12.
    QTest::newRow("fee reduction rounded") << mfp_sheet::feeReduction(12.5) << u"13%"_qs;
    QTest::newRow("no date") << mfp_sheet::fmtDate(std::nullopt) << u"—"_qs;
    // The time is given as local time, so the expected text does not depend on the time zone of
    // the machine running the test.
    QTest::newRow("date") << mfp_sheet::fmtDate(QDateTime(QDate(2025, 3, 5), QTime(14, 7),
        Qt::LocalTime)) << u"Mar 5, 2025 · 14:07"_qs;
    // Two tiers at the qint64 maximum of about 9.2e18 add up to about 1.8e19. A 64-bit sum would
    // overflow, so the total must be formed in a wider type; the row turns the comparison into "1"
    // for true.
    MfpLockState huge;
    huge.lockBalanceFirst = std::numeric_limits<qint64>::max();
    huge.lockBalanceSecond = std::numeric_limits<qint64>::max();
    QTest::newRow("tiers beyond 64 bits still add up")
        << QString::number(mfp_sheet::totalLocked(huge) > 1e19) << u"1"_qs;
}

void TestHostDialogsLogic::mfpFormats()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestHostDialogsLogic::mfpAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("amount"); // 0: refused
    QTest::newRow("leading zeros") << u"0012"_qs << qint64(12);
    QTest::newRow("blanks around") << u" 7 "_qs << qint64(7);
    QTest::newRow("largest") << u"9223372036854775807"_qs << qint64(9223372036854775807LL);
    // One more than the largest qint64. It must be refused, not wrapped or capped to the row
    // above.
    QTest::newRow("too large") << u"9223372036854775808"_qs << qint64(0);
    QTest::newRow("empty") << u""_qs << qint64(0);
    QTest::newRow("zero") << u"000"_qs << qint64(0);
    QTest::newRow("plus sign") << u"+5"_qs << qint64(0);
    QTest::newRow("point") << u"1.5"_qs << qint64(0);
    // These are decimal digits in Unicode, so a check based on QChar::isDigit would let them
    // through; only 0 to 9 are accepted.
    QTest::newRow("other script digit") << u"١٢"_qs << qint64(0);
}

void TestHostDialogsLogic::mfpAmount()
{
    QFETCH(QString, text);
    QFETCH(qint64, amount);
    // A refused text has no value and becomes 0 here. That cannot hide an accepted amount, since
    // the table treats 0 itself as refused.
    QCOMPARE(mfp_sheet::parseAmount(text).value_or(0), amount);
}

void TestHostDialogsLogic::mfpErrors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("balance") << u"not_enough_balance"_qs << u"Not enough MEXAL balance"_qs;
    QTest::newRow("amount") << u"invalid_amount"_qs << u"Invalid amount"_qs;
    QTest::newRow("mfp") << u"mfp_not_exist"_qs << u"Server has no max fair price yet"_qs;
    QTest::newRow("age") << u"lock_period_still_active"_qs << u"Lock is younger than 24h"_qs;
    QTest::newRow("timeout") << u"transaction_timeout"_qs
                             << u"Lock is taking longer than expected, check back shortly"_qs;
    // Being signed out or offline has no text of its own in this dialog, although the other two
    // mappers name both cases.
    QTest::newRow("signed out") << u"not_authenticated"_qs << u"Request failed"_qs;
    QTest::newRow("network") << u"network_error"_qs << u"Request failed"_qs;
}

void TestHostDialogsLogic::mfpErrors()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(mfp_sheet::errorMessage(hosting(code)), text);
    // A plain failure counts as the empty code, whatever its text.
    QCOMPARE(
        mfp_sheet::errorMessage(std::make_exception_ptr(AppException(code))), u"Request failed"_qs);
}

// Uses a QCoreApplication only, so the test runs without a display; a check that creates a widget
// would not work under this main.
QTEST_GUILESS_MAIN(TestHostDialogsLogic)
#include "test_host_dialogs_logic.moc"
