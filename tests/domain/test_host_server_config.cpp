/*
 * Checks how server settings, marketplace limits and dates are read from JSON that may hold wrong
 * types, missing keys or absurd numbers. In the two largest tables a row names a JSON text, a
 * field and the text expected of it; the test builds a HostServerConfig from the JSON and the
 * field helper turns the chosen member into text, so one table can compare numbers, flags, lists
 * and optional values alike. A detail reply is laid over a server read from a list row, and the
 * tests pin which values it replaces, resets or leaves.
 */
#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/json_reading.h"
#include "domain/entities/oc_profile_entity.h"
#include "support/json_text.h"

#include <QTest>
#include <QTimeZone>

#include <functional>
#include <map>

namespace {

QString configNumber(double n) { return QString::number(n, 'g', 17); }
QString flag(bool b) { return b ? u"true"_qs : u"false"_qs; }
// The quotes keep an optional that holds an empty text, shown as '', apart from one that holds
// nothing, shown as none.
QString optionalText(const std::optional<QString>& text)
{
    return text ? u"'"_qs + *text + u"'"_qs : u"none"_qs;
}
QString configDate(const std::optional<QDateTime>& when)
{
    return when ? when->toUTC().toString(Qt::ISODateWithMs) : u"none"_qs;
}

// The fields the tables compare, each as text.
QString field(const HostServerConfig& s, const QString& name)
{
    // Built once, on the first call, and then only read. The lookup at the end uses at, which
    // throws std::out_of_range for a name that is not a key, so a misspelt field in a row fails
    // instead of comparing an empty text.
    static const std::map<QString, std::function<QString(const HostServerConfig&)>> fields {
        { u"id"_qs, [](const auto& s) -> QString { return QString::number(s.id); } },
        { u"name"_qs, [](const auto& s) -> QString { return s.name; } },
        { u"displayName"_qs, [](const auto& s) -> QString { return s.displayName(); } },
        { u"gpus"_qs, [](const auto& s) -> QString { return s.gpus.join(u'|'); } },
        { u"online"_qs, [](const auto& s) -> QString { return flag(s.online); } },
        { u"visibility"_qs,
            [](const auto& s) -> QString {
                return s.visibility == ServerVisibility::public_ ? u"public"_qs : u"hidden"_qs;
            } },
        { u"mrl"_qs, [](const auto& s) -> QString { return QString::number(s.mrl); } },
        { u"coins"_qs,
            [](const auto& s) -> QString {
                return flag(s.btcEnabled()) + u' ' + flag(s.usdEnabled());
            } },
        { u"mexalPricing"_qs,
            [](const auto& s) -> QString {
                // On-demand comes before spot in each pair of prices. The pow field is the
                // exception: there the spot multiplier comes first.
                return configNumber(s.mexalPricing.onDemand) + u' '
                    + configNumber(s.mexalPricing.spot);
            } },
        { u"usdPricing"_qs,
            [](const auto& s) -> QString {
                return configNumber(s.usdPricing.onDemand) + u' ' + configNumber(s.usdPricing.spot);
            } },
        { u"autoprice"_qs,
            [](const auto& s) -> QString {
                const AutopriceConfig& a = s.autoprice;
                return flag(a.mexalUsd) + u' ' + flag(a.btcUsd) + u' '
                    + configNumber(a.mexalUsdPricing.onDemand) + u' '
                    + configNumber(a.mexalUsdPricing.spot) + u' '
                    + configNumber(a.btcUsdPricing.onDemand) + u' '
                    + configNumber(a.btcUsdPricing.spot);
            } },
        { u"job"_qs,
            [](const auto& s) -> QString {
                return s.backgroundJobImage + u'|' + s.backgroundJobCommand + u'|'
                    + QString::number(s.backgroundJobOcProfile);
            } },
        { u"ocState"_qs,
            [](const auto& s) -> QString {
                const OcState& o = s.oc;
                return QString::number(o.oc) + u' ' + flag(o.allowOc) + u' ' + o.driverVersion
                    + u'/' + o.driverStatus + u'/' + o.driverLatest;
            } },
        { u"lockTiers"_qs,
            [](const auto& s) -> QString {
                const MfpLockState& m = s.mfpLock;
                return QString::number(m.lockBalanceFirst) + u' '
                    + QString::number(m.lockBalanceSecond) + u' ' + configNumber(m.mfpSectionFirst)
                    + u' ' + configNumber(m.maxFairPriceUsd) + u' ' + configNumber(m.mfpUsd);
            } },
        { u"partner"_qs, [](const auto& s) -> QString { return flag(s.isPartnerEnabled); } },
        { u"pow"_qs,
            [](const auto& s) -> QString {
                return flag(s.powAutoprice) + u' ' + configNumber(s.powSpotMultiplier) + u' '
                    + configNumber(s.powOnDemandMultiplier);
            } },
        { u"rating"_qs,
            [](const auto& s) -> QString {
                return configNumber(s.rating.avg) + u' ' + QString::number(s.rating.cnt);
            } },
        { u"onboardType"_qs,
            [](const auto& s) -> QString { return QString::number(s.onboardType); } },
        { u"grafana"_qs, [](const auto& s) -> QString { return optionalText(s.grafana); } },
        { u"initToken"_qs, [](const auto& s) -> QString { return optionalText(s.initToken); } },
        { u"monitoring"_qs,
            [](const auto& s) -> QString { return QString::number(s.monitoring); } },
        { u"candidates"_qs,
            [](const auto& s) -> QString {
                QStringList out;
                for (const UnlockCandidate& c : s.candidatesList)
                    out.append(configNumber(c.amount) + u'@' + configDate(c.candidateDate));
                return out.join(u',');
            } },
        { u"detailLoaded"_qs, [](const auto& s) -> QString { return flag(s.detailLoaded); } },
    };
    return fields.at(name)(s);
}

QString limitsText(const MarketplaceLimits& l)
{
    // Four min-max ranges in the order MEXAL, bitcoin, USD, mrl. The hyphen also occurs inside
    // exponents, so 9.9999999999999995e-07-0.0050000000000000001 means a minimum of 0.000001 and a
    // maximum of 0.005.
    return configNumber(l.mexal.min) + u'-' + configNumber(l.mexal.max) + u' '
        + configNumber(l.btc.min) + u'-' + configNumber(l.btc.max) + u' ' + configNumber(l.usd.min)
        + u'-' + configNumber(l.usd.max) + u' ' + QString::number(l.mrlMin) + u'-'
        + QString::number(l.mrlMax);
}

} // namespace

// A slot that ends in _data fills the table for the slot of the same name without that ending, and
// Qt Test runs the latter once per row. Each run builds its own servers, so rows do not depend on
// their order.
class TestHostServerConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listRow_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* tag, const char* json, const char* f, const char* e) {
            QTest::newRow(tag) << QByteArray(json) << QString::fromLatin1(f)
                               << QString::fromUtf8(e);
        };
        row("gigaspot is public", "{'visibility':'gigaspot'}", "visibility", "public");
        row("public", "{'visibility':'public'}", "visibility", "public");
        row("Public is hidden", "{'visibility':'Public'}", "visibility", "hidden");
        row("no visibility", "{}", "visibility", "hidden");
        // The partner flag is on by default and the boolean false turns it off; the text 'false'
        // is a wrong type and leaves the default. For online the default is off, so there the text
        // 'true' reads as false.
        row("partner absent", "{}", "partner", "true");
        row("partner false", "{'is_partner_enabled':false}", "partner", "false");
        row("partner text false", "{'is_partner_enabled':'false'}", "partner", "true");
        row("online text", "{'online':'true'}", "online", "false");
        row("online", "{'online':true}", "online", "true");
        row("gpu list", "{'gpu_array':['RTX 4090','RTX 4090',null,'',3]}", "gpus",
            "RTX 4090|RTX 4090|3");
        row("gpu not a list", "{'gpu_array':'RTX 4090'}", "gpus", "");
        row("fractional id", "{'id':12.7}", "id", "12");
        row("null id", "{'id':null}", "id", "0");
        row("price as text is 0",
            "{'pricing':{'MEXAL-Blockchain':'5'},'min_spot_pricing':{'MEXAL-Blockchain':2.5}}",
            "mexalPricing", "0 2.5");
        row("prices", "{'pricing':{'USD-Blockchain':0.4},'min_spot_pricing':{'USD-Blockchain':1}}",
            "usdPricing", "0.40000000000000002 1");
        row("pricing not an object", "{'pricing':[1],'min_spot_pricing':null}", "mexalPricing",
            "0 0");
        // A price that is no amount reads as a wrong type does.
        row("negative price is 0",
            "{'pricing':{'MEXAL-Blockchain':-5},'min_spot_pricing':{'MEXAL-Blockchain':2.5}}",
            "mexalPricing", "0 2.5");
        // The limit for a plausible price lies between the 999999999999.5 accepted in the next row
        // and the 1e15 refused here. 1e308 is still a finite double, so a test for infinity alone
        // would let it through.
        row("309-digit price is 0",
            "{'pricing':{'USD-Blockchain':1e308},'min_spot_pricing':{'USD-Blockchain':1e15}}",
            "usdPricing", "0 0");
        row("large plausible price",
            "{'pricing':{'USD-Blockchain':999999999999.5},'min_spot_pricing':{}}", "usdPricing",
            "999999999999.5 0");
        row("absurd usd pricing is 0",
            "{'autoprice':{'bitcoin':'usd'},'usd_pricing':{'bitcoin':{'on_demand':-1,"
            "'spot':1e300}}}",
            "autoprice", "false true 0 0 0 0");
        // monitoring takes a number or a text that is a whole number. A number loses its fraction,
        // 12.9 to 12, but a fraction makes a text unreadable, '12.5' to 0. 1e300 does not fit into
        // 64 bits and gives 0 as well.
        row("monitoring text", "{'monitoring':'12'}", "monitoring", "12");
        row("monitoring fraction", "{'monitoring':12.9}", "monitoring", "12");
        row("monitoring no number", "{'monitoring':'twelve'}", "monitoring", "0");
        row("monitoring decimal text", "{'monitoring':'12.5'}", "monitoring", "0");
        row("monitoring beyond 64 bits", "{'monitoring':1e300}", "monitoring", "0");
        row("init token", "{'init_token':'abc'}", "initToken", "'abc'");
        row("null init token", "{'init_token':null}", "initToken", "none");
        row("empty public name", "{'name':'rig-1','public_name':''}", "displayName", "rig-1");
        row("public name", "{'name':'rig-1','public_name':'Fast One'}", "displayName", "Fast One");
        // U+202E would make the text after it display from right to left; displayName drops it and
        // keeps the rest. In the next row the newline turns into a space, which keeps the two
        // words apart, and the bell character at the end vanishes.
        row("override in a name", "{'name':'rig-\\u202e1-gir'}", "displayName", "rig-1-gir");
        row("controls in a public name", "{'name':'x','public_name':'Fast\\nOne\\u0007'}",
            "displayName", "Fast One");
        row("coins", "{'allowed_currencies':['bitcoin','MEXAL-Blockchain']}", "coins",
            "true false");
        row("usd coin", "{'allowed_currencies':['USD-Blockchain']}", "coins", "false true");
        // The value 'usd' sets the flag of a coin and 'pow' leaves it false, yet the bitcoin
        // prices 3 and 4 are still read. The spot price '2' is a text and gives 0.
        row("autoprice",
            "{'autoprice':{'MEXAL-Blockchain':'usd','bitcoin':'pow'},'usd_pricing':{"
            "'MEXAL-Blockchain':{'on_demand':1.5,'spot':'2'},'bitcoin':{'on_demand':3,'spot':4}}}",
            "autoprice", "true false 1.5 0 3 4");
        // Without an autoprice object the prices in usd_pricing do not count either: the 3 and 4
        // given here end as 0.
        row("autoprice not an object",
            "{'autoprice':'usd','usd_pricing':{'bitcoin':{'on_demand':3,'spot':4}}}", "autoprice",
            "false false 0 0 0 0");
        row("usd pricing entry not an object",
            "{'autoprice':{'bitcoin':'usd'},'usd_pricing':{'bitcoin':[3,4]}}", "autoprice",
            "false true 0 0 0 0");
        // Texts are accepted here, where the prices above refuse them. The whole-number fields
        // take '250' and cut 250.9 to 250. max_fair_price_usd is null, so maxFairPriceUsd takes
        // the 2.5 of mfp_usd. In the next row it is readable as 3 and wins, while '250.5' is no
        // whole number and gives 0.
        row("lock tiers lenient",
            "{'lock_balance_first':'250','lock_balance_second':250.9,'mfp_section_first':'1.25',"
            "'max_fair_price_usd':null,'mfp_usd':2.5}",
            "lockTiers", "250 250 1.25 2.5 2.5");
        row("max fair price wins",
            "{'max_fair_price_usd':'3','mfp_usd':2.5,'lock_balance_first':'250.5'}", "lockTiers",
            "0 0 0 3 2.5");
        // The C function strtod would take inf, nan and 0x10 as numbers. The reader refuses all
        // three, and in the row below it also refuses 1e400, which overflows a double, both as a
        // number and as a text.
        row("no texts beyond decimals",
            "{'mfp_section_first':'inf','max_fair_price_usd':'nan','mfp_usd':'0x10'}", "lockTiers",
            "0 0 0 0 0");
        row("infinite number", "{'mfp_section_first':1e400,'mfp_usd':'1e400'}", "lockTiers",
            "0 0 0 0 0");
        row("oc state",
            "{'oc':'3','allow_oc':true,'driver':{'version':'550.54','status':'update_available',"
            "'latest':'555.42'}}",
            "ocState", "3 true 550.54/update_available/555.42");
        row("oc state defaults", "{'allow_oc':'true','driver':'550'}", "ocState", "-2 false //");
        // Some keys take effect only in a detail. In a list row mrl stays 0 in spite of the 48,
        // and the profile of the job stays -2 in spite of the 5, although the same oc key does
        // reach OcState above.
        row("list row holds no detail", "{'mrl':48,'oc':5}", "job", "||-2");
        row("list row mrl", "{'mrl':48}", "mrl", "0");
        row("not loaded", "{}", "detailLoaded", "false");
    }
    void listRow()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const HostServerConfig server = HostServerConfig::fromJson(jsObject(row.constData()));
        // The leading :: reaches the helper function, since the QFETCH above declares a local
        // QString named field that hides it.
        QCOMPARE(::field(server, field), expected);
    }

    // A missing or null id gives 0 and a fraction is cut off, but a text, flag, list or number
    // beyond 64 bits makes the whole read throw ReadError. Even '12' is refused, though monitoring
    // accepts such a text.
    void anIdOfAnotherTypeFailsTheRead_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("text") << QByteArray("{'id':'12'}");
        QTest::newRow("flag") << QByteArray("{'id':true}");
        QTest::newRow("list") << QByteArray("{'id':[12]}");
        QTest::newRow("beyond 64 bits") << QByteArray("{'id':1e300}");
    }
    void anIdOfAnotherTypeFailsTheRead()
    {
        QFETCH(QByteArray, row);
        QVERIFY_THROWS_EXCEPTION(
            jsonread::ReadError, HostServerConfig::fromJson(jsObject(row.constData())));
    }

    // The first detail is applied to a list row, then the second on top of it.
    void detail_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* tag, const char* first, const char* second, const char* f,
                             const char* e) {
            QTest::newRow(tag) << QByteArray(first) << QByteArray(second) << QString::fromLatin1(f)
                               << QString::fromUtf8(e);
        };
        row("mrl", "{'mrl':48}", "{}", "mrl", "48");
        // mrl is rounded to the nearest whole number, halves away from zero: 23.5 gives 24 and
        // -23.5 gives -24. The rating count and the onboard type are cut off instead, 12.9 to 12
        // and 2.9 to 2.
        row("mrl half rounds up", "{'mrl':48}", "{'mrl':23.5}", "mrl", "24");
        row("mrl negative half rounds away", "{'mrl':48}", "{'mrl':-23.5}", "mrl", "-24");
        row("mrl below half", "{'mrl':48}", "{'mrl':23.4}", "mrl", "23");
        row("mrl text", "{'mrl':48}", "{'mrl':'36'}", "mrl", "36");
        // An mrl that cannot be read leaves the 48 of the first detail in place. A flag, null and
        // a number beyond 64 bits are treated in the same way.
        row("mrl decimal text keeps", "{'mrl':48}", "{'mrl':'36.5'}", "mrl", "48");
        row("mrl flag keeps", "{'mrl':48}", "{'mrl':true}", "mrl", "48");
        row("mrl null keeps", "{'mrl':48}", "{'mrl':null}", "mrl", "48");
        row("mrl beyond 64 bits keeps", "{'mrl':48}", "{'mrl':1e300}", "mrl", "48");
        row("oc text", "{}", "{'oc':'3'}", "ocState", "3 false //");
        row("oc text job", "{}",
            "{'oc':'3','background_job':{'image':'ubuntu:22.04','command':'sleep 1'}}", "job",
            "ubuntu:22.04|sleep 1|3");
        // Unlike mrl, the job values are set anew by each detail: the second one has no oc key, so
        // the 7 of the first gives way to -2. A background_job of a wrong type likewise clears the
        // image set before.
        row("oc missing", "{'oc':7}", "{}", "job", "||-2");
        row("job not an object", "{'background_job':{'image':'a'}}", "{'background_job':'b'}",
            "job", "||-2");
        // An empty text or null keeps the earlier grafana value, so neither of them can be used to
        // clear it.
        row("grafana empty keeps", "{'grafana':'https://g.example/1'}", "{'grafana':''}", "grafana",
            "'https://g.example/1'");
        row("grafana null keeps", "{'grafana':'https://g.example/1'}", "{'grafana':null}",
            "grafana", "'https://g.example/1'");
        row("grafana replaced", "{'grafana':'a'}", "{'grafana':'b'}", "grafana", "'b'");
        // The 't0' comes from the init_token of the list row that detail() builds. A detail
        // carries the same value under init_communication_token, and a missing key or null keeps
        // the token.
        row("init token kept", "{}", "{}", "initToken", "'t0'");
        row("init token null keeps", "{}", "{'init_communication_token':null}", "initToken",
            "'t0'");
        row("init token replaced", "{}", "{'init_communication_token':'t1'}", "initToken", "'t1'");
        row("rating", "{}", "{'server_rating':{'avg':4.5,'cnt':12.9}}", "rating", "4.5 12");
        row("rating text count", "{}", "{'server_rating':{'avg':'4.5','cnt':'12'}}", "rating",
            "0 0");
        row("rating not an object", "{'server_rating':{'avg':4,'cnt':2}}",
            "{'server_rating':[4,2]}", "rating", "0 0");
        row("pow", "{}", "{'autoprice':'pow','multipliers':{'spot':1.2,'on_demand':'1.5'}}", "pow",
            "true 1.2 0");
        row("pow is a text", "{'autoprice':'pow'}", "{'autoprice':{'x':'pow'}}", "pow",
            "false 0 0");
        row("onboard type text", "{'onboard_type':2}", "{'onboard_type':'3'}", "onboardType", "0");
        row("onboard type fraction", "{}", "{'onboard_type':2.9}", "onboardType", "2");
        // A detail does change the partner flag: the wrong type puts it back to its default of
        // true, over the false set by the first detail.
        row("partner text", "{'is_partner_enabled':false}", "{'is_partner_enabled':'false'}",
            "partner", "true");
        row("candidates", "{}",
            "{'candidates_list':[{'amount':'120','candidate_date':'2026-03-04T05:06:07Z'},7,"
            "{'amount':80.5}]}",
            "candidates", "120@2026-03-04T05:06:07.000Z,80.5@none");
        row("candidates not a list", "{'candidates_list':[{'amount':1}]}",
            "{'candidates_list':{'amount':1}}", "candidates", "");
        row("lock tiers", "{}", "{'lock_balance_third':'9','max_fair_price_usd':'4.25'}",
            "lockTiers", "0 0 0 4.25 0");
        row("loaded", "{}", "{}", "detailLoaded", "true");
    }
    void detail()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const HostServerConfig listed
            = HostServerConfig::fromJson(jsObject("{'id':5,'name':'rig-5','init_token':'t0'}"));
        // withDetail leaves the const server as it is and returns a new one, so the calls chain
        // and the second works on the result of the first.
        const HostServerConfig server = listed.withDetail(jsObject(first.constData()))
                                            .withDetail(jsObject(second.constData()));
        QCOMPARE(::field(server, field), expected);
        QCOMPARE(server.name, u"rig-5"_qs);
        QCOMPARE(server.id, qint64(5));
    }

    // The list columns survive a detail that carries them with other values.
    void theDetailLeavesTheListColumns()
    {
        const HostServerConfig listed = HostServerConfig::fromJson(
            jsObject("{'id':5,'name':'rig-5','online':true,'visibility':'public','pricing':{"
                     "'MEXAL-Blockchain':10},'allowed_currencies':['bitcoin']}"));
        // The values here differ from those in the list row, so a column taken over by mistake
        // changes a result below.
        const HostServerConfig merged = listed.withDetail(
            jsObject("{'id':6,'name':'other','online':false,'visibility':'hidden','pricing':{"
                     "'MEXAL-Blockchain':99},'allowed_currencies':[]}"));
        QCOMPARE(merged.id, qint64(5));
        QCOMPARE(merged.name, u"rig-5"_qs);
        QVERIFY(merged.online);
        QCOMPARE(merged.visibility, ServerVisibility::public_);
        QCOMPARE(merged.mexalPricing.onDemand, 10.0);
        QVERIFY(merged.btcEnabled());
    }

    void copyWithNothingOnlyMarksTheDetail()
    {
        const HostServerConfig listed = HostServerConfig::fromJson(
            jsObject("{'id':5,'name':'rig-5','init_token':'t0','monitoring':3,'oc':4}"));
        HostServerConfig copy = listed.copyWith();
        QVERIFY(copy.detailLoaded);
        QCOMPARE(copy.initToken, listed.initToken);
        QCOMPARE(copy.monitoring, qint64(3));
        QCOMPARE(copy.oc, listed.oc);
        // Two members are given and the others left empty. An empty member means keep, so the
        // token is still t0.
        const HostServerConfig changed = listed.copyWith({ .mrl = 72, .grafana = u"g"_qs });
        QCOMPARE(changed.mrl, qint64(72));
        QCOMPARE(changed.grafana, std::optional<QString>(u"g"_qs));
        QCOMPARE(changed.initToken, std::optional<QString>(u"t0"_qs));
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("defaults") << QByteArray("{}")
                                  << u"0.10000000000000001-75000 "
                                     u"9.9999999999999995e-07-0.0050000000000000001 "
                                     u"0.10000000000000001-200 6-3000"_qs;
        QTest::newRow("bitcoin min only")
            << QByteArray("{'pricing_limits':{'bitcoin':{'min':0.00001}}}")
            << u"0.10000000000000001-75000 1.0000000000000001e-05-0.0050000000000000001 "
               u"0.10000000000000001-200 6-3000"_qs;
        QTest::newRow("all") << QByteArray(
            "{'pricing_limits':{'MEXAL-Blockchain':{'min':1,'max':500},"
            "'bitcoin':{'min':0.5,'max':2},'USD-Blockchain':{'min':2,'max':300}},"
            "'mrl':{'min':12,'max':720.9}}")
                             << u"1-500 0.5-2 2-300 12-720"_qs;
        // Numbers written as text are refused here, unlike for the mrl of a detail. Each bound
        // falls back to its own default, as it does for null.
        QTest::newRow("texts are not read")
            << QByteArray("{'pricing_limits':{'MEXAL-Blockchain':{'min':'1','max':null}},"
                          "'mrl':{'min':'6','max':'10'}}")
            << u"0.10000000000000001-75000 9.9999999999999995e-07-0.0050000000000000001 "
               u"0.10000000000000001-200 6-3000"_qs;
        QTest::newRow("entries not objects")
            << QByteArray("{'pricing_limits':{'bitcoin':[1,2]},'mrl':[1,2]}")
            << u"0.10000000000000001-75000 9.9999999999999995e-07-0.0050000000000000001 "
               u"0.10000000000000001-200 6-3000"_qs;
        // Converting 1e300 to a 64-bit integer is undefined in C++, so the range has to be checked
        // before the conversion. Both bounds then stay at 6-3000.
        QTest::newRow("mrl beyond 64 bits") << QByteArray("{'mrl':{'min':-1e300,'max':1e300}}")
                                            << u"0.10000000000000001-75000 "
                                               u"9.9999999999999995e-07-0.0050000000000000001 "
                                               u"0.10000000000000001-200 6-3000"_qs;
    }
    void limits()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QCOMPARE(limitsText(MarketplaceLimits::fromJson(jsObject(reply.constData()))), expected);
    }

    void parseDate_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // A date without a zone is local time, so its UTC text depends on the machine. Computing
        // it here instead of writing it down lets the rows "iso local" and "space separator" pass
        // in any time zone.
        const QDateTime localNoon(QDate(2026, 3, 4), QTime(12, 0), Qt::LocalTime);
        const QString localNoonUtc = localNoon.toUTC().toString(Qt::ISODateWithMs);
        QTest::newRow("milliseconds")
            << QByteArray("[1772625967123]") << u"2026-03-04T12:06:07.123Z"_qs;
        QTest::newRow("fractional milliseconds")
            << QByteArray("[1772625967123.9]") << u"2026-03-04T12:06:07.123Z"_qs;
        QTest::newRow("iso with zone")
            << QByteArray("['2026-03-04T05:06:07+02:00']") << u"2026-03-04T03:06:07.000Z"_qs;
        QTest::newRow("iso utc with fraction")
            << QByteArray("['2026-03-04T05:06:07.250Z']") << u"2026-03-04T05:06:07.250Z"_qs;
        QTest::newRow("iso local") << QByteArray("['2026-03-04T12:00:00']") << localNoonUtc;
        QTest::newRow("space separator") << QByteArray("['2026-03-04 12:00:00']") << localNoonUtc;
        QTest::newRow("space separator utc")
            << QByteArray("['2026-03-04 05:06:07Z']") << u"2026-03-04T05:06:07.000Z"_qs;
        QTest::newRow("no date") << QByteArray("['soon']") << u"none"_qs;
        QTest::newRow("empty") << QByteArray("['']") << u"none"_qs;
        QTest::newRow("null") << QByteArray("[null]") << u"none"_qs;
        QTest::newRow("flag") << QByteArray("[true]") << u"none"_qs;
        QTest::newRow("beyond 64 bits") << QByteArray("[1e300]") << u"none"_qs;
        QTest::newRow("infinite") << QByteArray("[1e400]") << u"none"_qs;
    }
    void parseDate()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        const json::Value list = jsValue(input.constData());
        const auto read = mfp_lock::_parseDate(&list.as_array().at(0));
        QCOMPARE(configDate(read), expected);
        // The second character tells a number from a quoted text. A date read from a number must
        // come back in local time, which configDate cannot show because it converts to UTC first.
        // Rows that give no date skip this check.
        if (read && input.startsWith('[') && input.at(1) != '\'')
            QCOMPARE(read->timeSpec(), Qt::LocalTime);
        QCOMPARE(configDate(mfp_lock::_parseDate(nullptr)), u"none"_qs);
    }
};

// moc has to process a Q_OBJECT class declared in a .cpp, so its output is included after the
// class. The generated main runs without a GUI.
QTEST_GUILESS_MAIN(TestHostServerConfig)
#include "test_host_server_config.moc"
