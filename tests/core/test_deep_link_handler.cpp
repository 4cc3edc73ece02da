/*
 * Checks how link strings become routes and how those routes reach listeners. The handler is used
 * through static calls, so its listeners, its pending link and the service origin outlast a single
 * test. For that reason init() resets the origin and the pending link, and each RecordingListener
 * takes itself off the handler when it goes out of scope. The parse table calls parse() directly;
 * the later tests send links through handleUri() or setPendingLink() and compare what the
 * listeners and the log received.
 */
#include "core/deep_linking/deep_link_handler.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "support/log_capture.h"

#include <QTest>

// Lets the test table hold this enum in its type column; the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(DeepLinkType)

namespace {

// Has to equal the name the handler logs under, because the captured messages are picked out by
// it.
const QString handlerLogger = QStringLiteral("DeepLinkHandler");

// A listener that records its routes and removes itself at the end of the test.
struct RecordingListener {
    // Shared with the callback, which holds its own copy of the pointer, so the vector lives as
    // long as either side needs it.
    std::shared_ptr<std::vector<DeepLinkRoute>> routes
        = std::make_shared<std::vector<DeepLinkRoute>>();
    // Must stay below routes: members are initialized in declaration order, and registering copies
    // routes into the callback, which may be called at once with a pending link.
    int id;
    RecordingListener()
        : id(DeepLinkHandler::addListener(
            [routes = routes](const DeepLinkRoute& route) { routes->push_back(route); }))
    {
    }
    // Also runs when a failed check returns early from a test, so a listener does not leak into
    // the next one.
    ~RecordingListener() { DeepLinkHandler::removeListener(id); }
};

} // namespace

class TestDeepLinkHandler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // webDomainFollowsServiceHosts() changes the origin, and the web rows of the parse table
        // rely on the default domain.
        ServiceHosts::resetToBuildDefaults();
        DeepLinkHandler::clearPendingLink();
    }

    void parse_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<DeepLinkType>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        // A null string stands for "no id expected"; parse() turns it into std::nullopt, whereas
        // an empty but non-null string would be compared as an id.
        const QString noId;
        QTest::newRow("scheme with id")
            << u"mexal://server/42"_qs << true << DeepLinkType::Server << u"42"_qs
            << u"DeepLinkRoute(DeepLinkType.server, id=42, params={})"_qs;
        QTest::newRow("scheme without id")
            << u"mexal://server"_qs << true << DeepLinkType::Server << noId
            << u"DeepLinkRoute(DeepLinkType.server, id=null, params={})"_qs;
        QTest::newRow("route word in capitals")
            << u"mexal://Orders"_qs << true << DeepLinkType::Orders << noId
            << u"DeepLinkRoute(DeepLinkType.orders, id=null, params={})"_qs;
        // The path "//7/" splits into empty pieces around the 7, and the first piece that is not
        // empty becomes the id.
        QTest::newRow("empty segments dropped")
            << u"mexal://order//7/"_qs << true << DeepLinkType::Order << u"7"_qs
            << u"DeepLinkRoute(DeepLinkType.order, id=7, params={})"_qs;
        // Both forms of query encoding are decoded: "+" gives a space and "%21" gives "!".
        QTest::newRow("query parameters")
            << u"mexal://wallet?coin=btc&note=a+b%21"_qs << true << DeepLinkType::Wallet << noId
            << u"DeepLinkRoute(DeepLinkType.wallet, id=null, params={coin: btc, note: a b!})"_qs;
        // Compare the next row: a known type that takes no id drops the segment, while an unknown
        // route keeps it for whoever handles it.
        QTest::newRow("type without id ignores segment")
            << u"mexal://settings/5"_qs << true << DeepLinkType::Settings << noId
            << u"DeepLinkRoute(DeepLinkType.settings, id=null, params={})"_qs;
        QTest::newRow("unknown route keeps id")
            << u"mexal://foo/9"_qs << true << DeepLinkType::Unknown << u"9"_qs
            << u"DeepLinkRoute(DeepLinkType.unknown, id=9, params={})"_qs;
        QTest::newRow("web market")
            << u"https://mexal.example/market"_qs << true << DeepLinkType::Marketplace << noId
            << u"DeepLinkRoute(DeepLinkType.marketplace, id=null, params={})"_qs;
        QTest::newRow("web order with extra segment")
            << u"https://www.mexal.example/order/7/extra"_qs << true << DeepLinkType::Order
            << u"7"_qs << u"DeepLinkRoute(DeepLinkType.order, id=7, params={})"_qs;
        QTest::newRow("web aliases")
            << u"https://mexal.example/Dashboard"_qs << true << DeepLinkType::Spending << noId
            << u"DeepLinkRoute(DeepLinkType.spending, id=null, params={})"_qs;
        QTest::newRow("web host alias")
            << u"https://mexal.example/host"_qs << true << DeepLinkType::Earnings << noId
            << u"DeepLinkRoute(DeepLinkType.earnings, id=null, params={})"_qs;
        QTest::newRow("web id decoded")
            << u"https://mexal.example/server/a%20b"_qs << true << DeepLinkType::Server << u"a b"_qs
            << u"DeepLinkRoute(DeepLinkType.server, id=a b, params={})"_qs;
        // For rejected links the type, id and text columns are mere fillers, since parse() returns
        // before comparing them.
        QTest::newRow("web without path")
            << u"https://mexal.example/"_qs << false << DeepLinkType::Unknown << noId << QString();
        QTest::newRow("other host") << u"https://evil.example/server/1"_qs << false
                                    << DeepLinkType::Unknown << noId << QString();
        // The whole host has to match; beginning with the right domain is not enough.
        QTest::newRow("look-alike host") << u"https://mexal.example.evil.example/server/1"_qs
                                         << false << DeepLinkType::Unknown << noId << QString();
        QTest::newRow("plain http") << u"http://mexal.example/server/1"_qs << false
                                    << DeepLinkType::Unknown << noId << QString();
        QTest::newRow("other scheme")
            << u"ftp://server/1"_qs << false << DeepLinkType::Unknown << noId << QString();
    }
    void parse()
    {
        QFETCH(QString, link);
        QFETCH(bool, parsed);
        QFETCH(DeepLinkType, type);
        QFETCH(QString, id);
        QFETCH(QString, text);
        const auto route = DeepLinkHandler::parse(link);
        // Compared before the early return, so a link that is wrongly rejected fails here instead
        // of ending the row quietly.
        QCOMPARE(route.has_value(), parsed);
        if (!route)
            return;
        QCOMPARE(route->type, type);
        QCOMPARE(route->id, id.isNull() ? std::nullopt : std::optional<QString>(id));
        QCOMPARE(route->toString(), text);
    }

    void webDomainFollowsServiceHosts()
    {
        ServiceHosts::setOrigin(u"http://127.0.0.1:8765"_qs);
        // The origin lends just its host: its http scheme and port 8765 are not needed in the
        // link, which still has to be https.
        QVERIFY(DeepLinkHandler::parse(u"https://127.0.0.1/order/3"_qs));
        // The new origin replaces the default domain instead of being added to it.
        QVERIFY(!DeepLinkHandler::parse(u"https://mexal.example/order/3"_qs));
    }

    void logTexts()
    {
        LogCapture capture;
        RecordingListener listener;
        DeepLinkHandler::handleUri(u"https://evil.example/server/1"_qs);
        DeepLinkHandler::handleUri(u"mexal://se rver"_qs);
        DeepLinkHandler::handleUri(u"mexal://Foo/9"_qs);
        // The space in the second link's host makes it malformed, which logs two warnings, one for
        // the failed parse and one for the missing route. The first link is well formed but
        // foreign and logs one.
        QCOMPARE(capture.messages(handlerLogger, LogLevel::Warning),
            (QStringList { u"Could not parse deep link: https://evil.example/server/1"_qs,
                u"Failed to parse deep link: mexal://se rver"_qs,
                u"Could not parse deep link: mexal://se rver"_qs }));
        // An unknown route is information, not a warning, and is still handled; its word is logged
        // in lower case.
        QCOMPARE(capture.messages(handlerLogger, LogLevel::Info),
            (QStringList { u"Unknown deep link route: foo"_qs,
                u"Handling deep link: DeepLinkRoute(DeepLinkType.unknown, id=9, params={})"_qs }));
        // Of the three links, just the unknown route was delivered.
        QCOMPARE(listener.routes->size(), std::size_t(1));
    }

    void linksWithoutListenerAreDropped()
    {
        // With no listener the link is lost and not kept as pending; setPendingLink() is the way
        // to hold one back.
        DeepLinkHandler::handleUri(u"mexal://server/1"_qs);
        RecordingListener listener;
        QVERIFY(listener.routes->empty());
    }

    void pendingLinkReplayedOnlyToFirstListener()
    {
        LogCapture capture;
        DeepLinkHandler::setPendingLink(u"mexal://order/5"_qs);
        RecordingListener first;
        RecordingListener second;
        QCOMPARE(first.routes->size(), std::size_t(1));
        QCOMPARE(first.routes->front().type, DeepLinkType::Order);
        QCOMPARE(first.routes->front().id, std::optional<QString>(u"5"_qs));
        QVERIFY(second.routes->empty());
        // Replaying uses the link up, which is why the second listener saw nothing.
        QCOMPARE(DeepLinkHandler::pendingLink(), std::nullopt);
        QVERIFY(
            capture.messages(handlerLogger, LogLevel::Info)
                .contains(
                    u"Replaying cold-start deep link: DeepLinkRoute(DeepLinkType.order, id=5, params={})"_qs));

        // Later links reach every listener, in the order they were added.
        DeepLinkHandler::handleUri(u"mexal://wallet"_qs);
        // Two for the first listener, the replayed order and the wallet link; the second has the
        // wallet link alone.
        QCOMPARE(first.routes->size(), std::size_t(2));
        QCOMPARE(second.routes->size(), std::size_t(1));
    }

    void pendingLinkClearedByWipeAndBadOneDropped()
    {
        LogCapture capture;
        DeepLinkHandler::setPendingLink(u"mexal://order/5"_qs);
        DeepLinkHandler::clearPendingLink();
        {
            // The inner scope unregisters this listener, so the second half starts again with
            // none.
            RecordingListener listener;
            QVERIFY(listener.routes->empty());
        }
        DeepLinkHandler::setPendingLink(u"ftp://x/1"_qs);
        RecordingListener listener;
        QVERIFY(listener.routes->empty());
        // A pending link that cannot be parsed is cleared as well, so it is not tried again for a
        // later listener.
        QCOMPARE(DeepLinkHandler::pendingLink(), std::nullopt);
        QVERIFY(capture.messages(handlerLogger, LogLevel::Warning)
                    .contains(u"Could not parse pending cold-start link: ftp://x/1"_qs));
    }

    void listenerMayRemoveListenersWhileCalled()
    {
        int calls = 0;
        int otherId = 0;
        int selfId = 0;
        // The callback reads both ids by reference, and they are set after addListener() returns.
        // That works because init() left no pending link that could call it during registration.
        selfId = DeepLinkHandler::addListener([&](const DeepLinkRoute&) {
            ++calls;
            DeepLinkHandler::removeListener(selfId);
            DeepLinkHandler::removeListener(otherId);
        });
        otherId = DeepLinkHandler::addListener([&](const DeepLinkRoute&) { ++calls; });
        DeepLinkHandler::handleUri(u"mexal://orders"_qs);
        // The first listener removes both, yet the second still gets this link: a delivery under
        // way goes to the listeners it started with.
        QCOMPARE(calls, 2);
        DeepLinkHandler::handleUri(u"mexal://orders"_qs);
        // The count stays at 2 because the removals hold from the next link on.
        QCOMPARE(calls, 2);
    }
};

QTEST_GUILESS_MAIN(TestDeepLinkHandler)
#include "test_deep_link_handler.moc"
