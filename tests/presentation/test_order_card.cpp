#include "presentation/widgets/order_card_logic.h"

#include "platform/json.h"
#include "support/task_runner.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

using namespace order_card;

namespace {

constexpr qint64 now = 1'700'000'000;

Order orderEndingIn(qint64 left, qint64 mrl = 7 * 86400)
{
    Order o;
    o.id = 7;
    o.mrl = mrl;
    o.ct = now + left - mrl;
    return o;
}

// Records what the platform opener was handed, instead of starting a browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class TestOrderCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lifecycleAndTimeLeft_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("lifecycle");
        QTest::addColumn<QString>("timeLeft");
        QTest::newRow("one day") << qint64(86400) << false << "Active"
                                 << "1d 0h left";
        QTest::newRow("a second short") << qint64(86399) << false << "Expiring"
                                        << "23h 59m left";
        QTest::newRow("ended, not marked") << qint64(0) << false << "Active"
                                           << "Expired";
        QTest::newRow("long past") << qint64(-5000) << false << "Active"
                                   << "Expired";
        QTest::newRow("1d1h1m1s") << qint64(90061) << false << "Active"
                                  << "1d 1h left";
        QTest::newRow("1h1m1s") << qint64(3661) << false << "Expiring"
                                << "1h 1m left";
        QTest::newRow("59 s") << qint64(59) << false << "Expiring"
                              << "0h 0m left";
        QTest::newRow("expired wins") << qint64(3600) << true << "Closed"
                                      << "1h 0m left";
    }
    void lifecycleAndTimeLeft()
    {
        QFETCH(qint64, left);
        QFETCH(bool, expired);
        Order o = orderEndingIn(left);
        o.expired = expired;
        QFETCH(QString, lifecycle);
        QFETCH(QString, timeLeft);
        QCOMPARE(orderLifecycleStatus(o, now), lifecycle);
        QCOMPARE(_getTimeLeft(o, now), timeLeft);
    }

    void displayStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("color");
        QTest::newRow("deployed, expired")
            << "Deployed" << qint64(-10) << true << "Deployed" << QColor::fromRgba(0xFF46CA93);
        QTest::newRow("deploying")
            << "Deploying" << qint64(500) << false << "Deploying" << QColor::fromRgba(0xFF4DA6FF);
        QTest::newRow("failed") << "Failed" << qint64(500000) << false << "Deployment failed"
                                << QColor::fromRgba(0xFFFF4444);
        QTest::newRow("unknown closed")
            << "unknown" << qint64(-10) << true << "Closed" << QColor::fromRgba(0x66FFFFFF);
        QTest::newRow("unknown expiring")
            << "unknown" << qint64(500) << false << "Expiring" << QColor::fromRgba(0xFFFFB020);
        QTest::newRow("unknown active")
            << "unknown" << qint64(500000) << false << "Active" << QColor::fromRgba(0xFF46CA93);
    }
    void displayStatus()
    {
        QFETCH(QString, status);
        QFETCH(qint64, left);
        QFETCH(bool, expired);
        QFETCH(QString, badge);
        QFETCH(QColor, color);
        Order o = orderEndingIn(left);
        o.status = status;
        o.expired = expired;
        QCOMPARE(orderDisplayStatus(o, now), badge);
        QCOMPARE(_getStatusColor(o, now), color);
        QVERIFY(!_getStatusIcon(o, now).isEmpty());
    }

    void accessibleLabel_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("gpu");
        QTest::addColumn<QString>("label");
        QTest::newRow("deployed, online, bitcoin")
            << "Deployed" << true << false << "bitcoin" << 0.0002 << "RTX 4090"
            << "Order 7, Server 31, Deployed, online, 0.00020000 BTC per day, RTX 4090";
        QTest::newRow("closed, offline, no GPU")
            << "unknown" << false << true << "MEXAL-Blockchain" << 12.5 << QString()
            << "Order 7, Server 31, Closed, offline, 12.50000 MEXAL per day, unknown GPU";
    }
    void accessibleLabel()
    {
        QFETCH(QString, status);
        QFETCH(bool, online);
        QFETCH(bool, expired);
        QFETCH(QString, currency);
        QFETCH(double, price);
        QFETCH(QString, gpu);
        Order o = orderEndingIn(3 * 86400);
        o.si = 31;
        o.status = status;
        o.online = online;
        o.expired = expired;
        o.currency = currency;
        o.price = price;
        if (!gpu.isEmpty())
            o.specs["gpu"] = json::fromQString(gpu);
        QTEST(orderAccessibleLabel(o, now), "label");
    }

    // A narrow card keeps the status first, then "Paused"; "Online" is the first to go.
    void badgesOnANarrowCard_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("room");
        QTest::addColumn<QStringList>("shown");
        // Each badge is 10 pixels per letter here, with 5 between badges: "Active" 60, "Online"
        // 60, "Paused" 60.
        const QString active = QStringLiteral("Active");
        const QString online = QStringLiteral("Online");
        const QString paused = QStringLiteral("Paused");
        QTest::newRow("all fit") << true << true << 190 << QStringList { active, online, paused };
        QTest::newRow("online goes first") << true << true << 189 << QStringList { active, paused };
        QTest::newRow("paused after online") << true << true << 124 << QStringList { active };
        QTest::newRow("status stays without room") << true << true << 0 << QStringList { active };
        QTest::newRow("online alone fits")
            << true << false << 125 << QStringList { active, online };
        QTest::newRow("online alone dropped") << true << false << 124 << QStringList { active };
        QTest::newRow("paused alone fits")
            << false << true << 125 << QStringList { active, paused };
        QTest::newRow("paused alone dropped") << false << true << 124 << QStringList { active };
    }
    void badgesOnANarrowCard()
    {
        QFETCH(bool, online);
        QFETCH(bool, paused);
        QFETCH(int, room);
        QFETCH(QStringList, shown);
        Order o = orderEndingIn(3 * 86400);
        o.online = online;
        o.paused = paused;
        const QList<HeaderBadge> badges = headerBadges(o, now);
        const std::function<int(const QString&)> widthOf
            = [](const QString& text) { return int(text.size()) * 10; };
        QStringList texts;
        for (const HeaderBadge& badge : fittingBadges(badges, widthOf, room, 5))
            texts.append(badge.text);
        QCOMPARE(texts, shown);
        // What the card leaves out is still in its accessible name.
        const QString label = orderAccessibleLabel(o, now);
        QCOMPARE(label.contains(u", online, "), online);
        QCOMPARE(label.contains(u", paused, "), paused);
    }

    void progress()
    {
        QCOMPARE(_calculateProgress(orderEndingIn(0), now), 100.0);
        QCOMPARE(_calculateProgress(orderEndingIn(-100), now), 100.0);
        QCOMPARE(_calculateProgress(orderEndingIn(50, 100), now), 50.0);
        // Created in the future: nothing elapsed, no block.
        Order ahead = orderEndingIn(200, 100);
        QCOMPARE(_calculateProgress(ahead, now), 0.0);
        Order noLength;
        noLength.ct = now - 10;
        noLength.mrl = 0;
        QCOMPARE(_calculateProgress(noLength, now), 100.0);
    }

    // Times and lengths from the service can be anything a 64-bit number holds; the end of the
    // order pins to the end of the range instead of wrapping round.
    void extremeTimesSaturate_data()
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        QTest::addColumn<qint64>("ct");
        QTest::addColumn<qint64>("mrl");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<double>("progress");
        QTest::newRow("created at the end of time")
            << most << qint64(86400) << most - now << "106751991147624d 17h left" << 0.0;
        QTest::newRow("endless length from now")
            << now << most << most - now << "106751991147624d 17h left" << 0.0;
        QTest::newRow("both at the end of time")
            << most << most << most - now << "106751991147624d 17h left" << 0.0;
        QTest::newRow("negative length before the epoch")
            << qint64(-5'000'000'000'000'000'000) << qint64(-5'000'000'000'000'000'000) << least
            << "Expired" << 100.0;
        QTest::newRow("ends at the start of time")
            << least << qint64(0) << least << "Expired" << 100.0;
        QTest::newRow("whole range, ended") << least << most << -1 - now << "Expired" << 100.0;
    }
    void extremeTimesSaturate()
    {
        Order o;
        QFETCH(qint64, ct);
        QFETCH(qint64, mrl);
        o.ct = ct;
        o.mrl = mrl;
        QTEST(secondsLeft(o, now), "left");
        QTEST(_getTimeLeft(o, now), "timeLeft");
        QTEST(_calculateProgress(o, now), "progress");
        QCOMPARE(orderLifecycleStatus(o, now), u"Active"_qs);
    }

    void usdAndDate()
    {
        const UsdPrices prices { { QStringLiteral("mexal"), 0.5 },
            { QStringLiteral("btc"), 40000 } };
        QCOMPARE(_orderAmountToUsd(QStringLiteral("MEXAL-Blockchain"), prices, 3), 1.5);
        QCOMPARE(_orderAmountToUsd(QStringLiteral("bitcoin"), prices, 0.5), 20000.0);
        QCOMPARE(_orderAmountToUsd(QStringLiteral("bitcoin"), {}, 0.5), 0.0);
        QCOMPARE(_orderAmountToUsd(QStringLiteral("USD-Blockchain"), {}, 4.25), 4.25);
        QCOMPARE(_orderAmountToUsd(QStringLiteral("dogecoin"), prices, 4), 0.0);
        const QDateTime local(QDate(2025, 3, 7), QTime(9, 5));
        QCOMPARE(_formatDate(local.toSecsSinceEpoch()), QStringLiteral("07.03.2025 09:05"));
    }

    void actions_data()
    {
        QTest::addColumn<QByteArray>("specs");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("labels");
        const QStringList live { u"Message"_qs, u"Spot price"_qs, u"Spot market"_qs, u"Reboot"_qs,
            u"Cancel"_qs };
        QTest::newRow("version 6")
            << QByteArray(R"({"backend_version":6,"oc":true})") << false << false << "Deployed"
            << QStringList { u"Message"_qs, u"Logs"_qs, u"OC"_qs, u"Spot price"_qs,
                   u"Spot market"_qs, u"Reboot"_qs, u"Cancel"_qs };
        QTest::newRow("version 5")
            << QByteArray(R"({"backend_version":5})") << false << false << "Deployed" << live;
        QTest::newRow("version text")
            << QByteArray(R"({"backend_version":"7"})") << false << false << "Deployed" << live;
        QTest::newRow("version 6.0") << QByteArray(R"({"backend_version":6.0,"oc":"true"})")
                                     << false << false << "Deployed" << live;
        QTest::newRow("unknown status")
            << QByteArray(R"({"backend_version":9})") << false << false << "unknown" << live;
        QTest::newRow("paused") << QByteArray(R"({"backend_version":9,"oc":true})") << false << true
                                << "Deployed" << live;
        QTest::newRow("expired") << QByteArray(R"({"backend_version":9,"oc":true})") << true
                                 << false << "Deployed" << QStringList { u"Cancel"_qs };
    }
    void actions()
    {
        QFETCH(QByteArray, specs);
        QFETCH(bool, expired);
        QFETCH(bool, paused);
        QFETCH(QString, status);
        QFETCH(QStringList, labels);
        Order o;
        o.specs = boost::json::parse(specs.toStdString()).as_object();
        o.expired = expired;
        o.paused = paused;
        o.status = status;
        QStringList got;
        for (const ActionButton& b : _buildActions(o, true, true, true))
            got << b.label;
        QCOMPARE(got, labels);
    }

    void actionsFollowCallbacks()
    {
        Order o;
        QStringList got;
        for (const ActionButton& b : _buildActions(o, false, false, false))
            got << b.label;
        QCOMPARE(got, (QStringList { u"Message"_qs, u"Reboot"_qs }));
        o.expired = true;
        QVERIFY(_buildActions(o, false, false, false).isEmpty());
        o.gigaspot = true;
        o.expired = false;
        o.specs = boost::json::parse(R"({"oc":true})").as_object();
        QVERIFY(!_canOverclock(o));
    }

    void validHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ip") << "10.1.2.3" << true;
        QTest::newRow("name") << "node-1.example.org" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("any") << "0.0.0.0" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("leading dot") << ".a.b" << false;
        QTest::newRow("trailing dot") << "a.b." << false;
        QTest::newRow("two dots") << "a..b" << false;
        QTest::newRow("underscore") << "a_b.c" << false;
        QTest::newRow("newline") << "a.b\n" << false;
        QTest::newRow("slash") << "a.b/c" << false;
        QTest::newRow("non-ascii") << QStringLiteral("h\u00e9.de") << false;
    }
    void validHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(_isValidHost(host), valid);
    }

    void connectionRows_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("mixed") << QStringList {
            u"22:40022"_qs, u"8888:40888"_qs, u"9000"_qs, u"80:70000"_qs
        } << "10.1.2.3" << QStringList { u"ssh root@10.1.2.3 -p 40022"_qs, u"10.1.2.3:40888"_qs };
        QTest::newRow("bad outer ports") << QStringList { u"22:0"_qs, u"22:+22"_qs, u"22:٤٤"_qs,
            u"22:1:2"_qs, u"22:123456"_qs, u"22:22\n"_qs }
                                         << "10.1.2.3" << QStringList {};
        QTest::newRow("bad host") << QStringList { u"22:40022"_qs } << "0.0.0.0" << QStringList {};
        QTest::newRow("underscore host")
            << QStringList { u"22:40022"_qs } << "a_b" << QStringList {};
        QTest::newRow("inner not checked") << QStringList { u"x y:65535"_qs } << "h.example"
                                           << QStringList { u"h.example:65535"_qs };
    }
    void connectionRows()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, host);
        QFETCH(QStringList, texts);
        Order o;
        o.tcpPorts = ports;
        o.pubCluster = { host, QStringLiteral("10.9.9.9") };
        o.httpPub = QStringLiteral("10.1.2.3:8443");
        const QList<ConnectionRow> rows = order_card::connectionRows(o);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first().kind, ConnectionRow::Kind::http);
        QCOMPARE(rows.first().text, QStringLiteral("https://10.1.2.3:8443"));
        QStringList got;
        for (qsizetype i = 1; i < rows.size(); ++i)
            got << rows[i].text;
        QCOMPARE(got, texts);
        QVERIFY(_hasConnectionInfo(o));
        o.paused = true;
        QVERIFY(!_hasConnectionInfo(o));
    }

    void connectionInfo()
    {
        Order o;
        QVERIFY(!_hasConnectionInfo(o));
        o.tcpPorts = { QStringLiteral("22:1") };
        QVERIFY(!_hasConnectionInfo(o));
        o.pubCluster = { QStringLiteral("h") };
        QVERIFY(_hasConnectionInfo(o));
        o.expired = true;
        QVERIFY(!_hasConnectionInfo(o));
        o.expired = false;
        o.tcpPorts.clear();
        o.httpPub = QString();
        QVERIFY(!_hasConnectionInfo(o));
    }

    void buildHttpUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("url");
        QTest::newRow("auto login") << "10.1.2.3:8443"
                                    << " user:pa55@(URL)/?token=abc "
                                    << "https://user:pa55@10.1.2.3:8443/?token=abc";
        QTest::newRow("no template") << "10.1.2.3:8443"
                                     << ""
                                     << "https://10.1.2.3:8443/";
        QTest::newRow("bare path") << "10.1.2.3"
                                   << "/login"
                                   << "https://10.1.2.3/login";
        QTest::newRow("other host first") << "10.1.2.3"
                                          << "10.9.9.9/(URL)"
                                          << "";
        QTest::newRow("other host by at") << "10.1.2.3"
                                          << "@evil.example/"
                                          << "";
        QTest::newRow("port change") << "10.1.2.3:8443"
                                     << ":9999"
                                     << "";
        QTest::newRow("text port") << "10.1.2.3:abc"
                                   << ""
                                   << "";
        QTest::newRow("port 0") << "10.1.2.3:0"
                                << ""
                                << "";
        QTest::newRow("port high") << "10.1.2.3:65536"
                                   << ""
                                   << "";
        QTest::newRow("path in address") << "10.1.2.3/x"
                                         << ""
                                         << "";
        QTest::newRow("path after port") << "10.1.2.3:8443/x"
                                         << ""
                                         << "";
        QTest::newRow("empty") << ""
                               << "/login"
                               << "";
        QTest::newRow("leading colon") << ":8443"
                                       << ""
                                       << "";
        QTest::newRow("upper host") << "Node.Example:8443"
                                    << ""
                                    << "https://node.example:8443/";
        QTest::newRow("repeated key") << "h.example"
                                      << "/p?a=1&b=2&a=3#frag"
                                      << "https://h.example/p?a=3&b=2";
        QTest::newRow("encoded value") << "h.example"
                                       << "/?t=a%26b%3Dc%25"
                                       << "https://h.example/?t=a%26b%3Dc%25";
    }
    void buildHttpUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, tmpl);
        QFETCH(QString, url);
        QCOMPARE(_buildHttpUrl(address, tmpl), url);
    }

    void launchChoosesOpener()
    {
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        Order o;
        o.httpPub = QStringLiteral("10.1.2.3:8443");
        o.autoLogin = QStringLiteral("user:pa55@(URL)/?token=abc");
        const QString withUser = _httpUrlFor(o);
        QVERIFY(runTask(_launchHttpAutoLogin(withUser)));
        QCOMPARE(sink.opened.size(), 1);
        QCOMPARE(sink.opened.last().userInfo(), QStringLiteral("user:pa55"));

        o.autoLogin.reset();
        const QString plain = _httpUrlFor(o);
        QCOMPARE(plain, QStringLiteral("https://10.1.2.3:8443/"));
        QVERIFY(runTask(_launchHttpAutoLogin(plain)));
        QCOMPARE(sink.opened.size(), 2);
        QCOMPARE(sink.opened.last(), QUrl(plain));
        QVERIFY(!runTask(_launchHttpAutoLogin(QStringLiteral("http://10.1.2.3/"))));
        QCOMPARE(sink.opened.size(), 2);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

QTEST_MAIN(TestOrderCard)
#include "test_order_card.moc"
