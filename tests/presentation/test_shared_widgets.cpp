#include "core/utils/safe_launch.h"
#include "platform/ui/overlay_layer.h"
#include "platform/ui/ui_timing.h"
#include "presentation/elements/button_primary.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/kit/elided_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "support/task_runner.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {
void hover(QWidget* widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

QList<AnimatedNotification*> toasts(QWidget* window)
{
    QList<AnimatedNotification*> result;
    for (QWidget* entry : OverlayLayer::of(window)->entries()) {
        if (auto* toast = qobject_cast<AnimatedNotification*>(entry))
            result.append(toast);
    }
    return result;
}
} // namespace

class TestSharedWidgets : public QObject {
    Q_OBJECT

    UrlRecorder _recorder;
    const QStringList _schemes { QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("mailto"), QStringLiteral("file"), QStringLiteral("javascript"),
        QStringLiteral("mexal"), QStringLiteral("ftp") };

private Q_SLOTS:
    void initTestCase()
    {
        // Every scheme the cases use goes to the recorder, so nothing reaches a real browser.
        for (const QString& scheme : _schemes)
            QDesktopServices::setUrlHandler(scheme, &_recorder, "open");
    }
    void cleanupTestCase()
    {
        for (const QString& scheme : _schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init()
    {
        UiTiming::setScale(0);
        _recorder.opened.clear();
    }

    void safeLaunchUrl_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https with path, query, fragment")
            << QStringLiteral("https://mexal.example/support?topic=a#top") << true;
        QTest::newRow("plain http") << QStringLiteral("http://mexal.example") << true;
        QTest::newRow("port") << QStringLiteral("https://mexal.example:8443/x") << true;
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://mexal.example/a") << true;
        QTest::newRow("mail") << QStringLiteral("mailto:support@mexal.example") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("custom scheme") << QStringLiteral("mexal://orders") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://mexal.example/file") << false;
        QTest::newRow("user and password")
            << QStringLiteral("https://user:secret@mexal.example/") << false;
        QTest::newRow("user only") << QStringLiteral("https://user@mexal.example/") << false;
        QTest::newRow("empty host") << QStringLiteral("https:///path") << false;
        QTest::newRow("no scheme") << QStringLiteral("//mexal.example/x") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("does not parse") << QStringLiteral("https://exa mple.com") << false;
    }
    void safeLaunchUrl()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QCOMPARE(runTask(::safeLaunchUrl(link)), opens);
        QCOMPARE(_recorder.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(_recorder.opened.first(), QUrl(link));
    }

    void safeLaunchUriChecksABuiltUri()
    {
        QUrl built;
        built.setScheme(QStringLiteral("https"));
        built.setHost(QStringLiteral("mexal.example"));
        built.setPath(QStringLiteral("/tavrino-bridge.html"));
        QVERIFY(runTask(safeLaunchUri(built)));
        built.setUserName(QStringLiteral("someone"));
        QVERIFY(!runTask(safeLaunchUri(built)));
        QCOMPARE(_recorder.opened.size(), 1);
    }

    void emptyStateButtonOnlyWithAnAction()
    {
        EmptyStateWidget labelOnly({ QStringLiteral("store"), QStringLiteral("No servers found"),
            QStringLiteral("Try other filters"), std::nullopt, nullptr, QStringLiteral("Reload"),
            QStringLiteral("refresh-cw") });
        QVERIFY(labelOnly.actionButton() == nullptr
            || !labelOnly.actionButton()->isVisibleTo(&labelOnly));
        QCOMPARE(labelOnly.effectiveIconColor(), TavrinoColors::white20());

        int runs = 0;
        EmptyStateWidget withAction(
            { QStringLiteral("store"), QStringLiteral("No orders"), QStringLiteral("Rent a server"),
                TavrinoColors::accent(), [&runs] { ++runs; }, std::nullopt, std::nullopt });
        withAction.show();
        QVERIFY(withAction.actionButton());
        QCOMPARE(withAction.actionButton()->text(), QStringLiteral("Retry"));
        withAction.actionButton()->click();
        QCOMPARE(runs, 1);
        QCOMPARE(withAction.effectiveIconColor(), TavrinoColors::accent());

        // New values show without replaying the entry animation.
        UiTiming::setScale(1);
        EmptyStateWidget animated({ QStringLiteral("store"), QStringLiteral("a"),
            QStringLiteral("b"), std::nullopt, nullptr, std::nullopt, std::nullopt });
        animated.show();
        QVERIFY(animated.graphicsEffect() != nullptr);
        QTRY_VERIFY(animated.graphicsEffect() == nullptr);
        animated.setContent({ QStringLiteral("heart"), QStringLiteral("c"), QStringLiteral("d"),
            std::nullopt, [] {}, QStringLiteral("Go"), std::nullopt });
        animated.hide();
        animated.show();
        QVERIFY(animated.graphicsEffect() == nullptr);
        QCOMPARE(animated.titleText(), QStringLiteral("c"));
        QCOMPARE(animated.actionButton()->text(), QStringLiteral("Go"));
    }

    void errorStateWithAndWithoutMessage()
    {
        int retries = 0;
        ErrorStateWidget bare(
            QStringLiteral("Failed to load orders"), std::nullopt, [&retries] { ++retries; });
        bare.resize(600, 500);
        bare.show();
        QVERIFY(bare.messageBox() == nullptr);
        QCOMPARE(bare.retryButton()->text(), QStringLiteral("Try Again"));
        QCOMPARE(bare.hintText(), QStringLiteral("Check your connection and try again"));
        bare.retryButton()->click();
        QCOMPARE(retries, 1);

        const QString longMessage
            = QStringLiteral("The service did not answer in time. ").repeated(20);
        ErrorStateWidget detailed(QStringLiteral("Failed to load orders"), longMessage, [] {});
        detailed.resize(600, 600);
        detailed.show();
        QVERIFY(detailed.messageBox() != nullptr);
        QTRY_VERIFY(detailed.messageLabel()->width() > 0);
        QCOMPARE(detailed.messageLabel()->visibleLines().size(), 4);
        QVERIFY(detailed.messageLabel()->isElided());
        QVERIFY(detailed.messageLabel()->visibleLines().last().endsWith(QChar(0x2026)));
    }

    void errorStateSaysNothingTwice_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("messageShown");
        QTest::addColumn<bool>("hintShown");
        QTest::newRow("a cause") << u"Exception: Failed to fetch orders: Orders request failed."_qs
                                 << true << true;
        QTest::newRow("the title again") << u"Failed to load spending data"_qs << false << true;
        QTest::newRow("ends with the hint")
            << u"Could not reach the service. Check your connection and try again."_qs << true
            << false;
    }
    void errorStateSaysNothingTwice()
    {
        QFETCH(QString, message);
        QFETCH(bool, messageShown);
        QFETCH(bool, hintShown);
        ErrorStateWidget view(QStringLiteral("Failed to load spending data"), message, [] {});
        view.resize(600, 500);
        view.show();
        QCOMPARE(view.messageBox() != nullptr, messageShown);
        if (messageShown)
            QCOMPARE(view.messageLabel()->text(), message);
        QCOMPARE(view.hintText().isEmpty(), !hintShown);
    }

    void buttonPrimaryLooks_data()
    {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<uint>("fillFrom");
        QTest::addColumn<int>("shadowAlpha");
        QTest::addColumn<bool>("tapRuns");
        QTest::newRow("idle") << false << false << false << 0xFFFF4500u << 40 << true;
        QTest::newRow("hovered") << false << false << true << 0xE6FF4500u << 60 << true;
        QTest::newRow("loading") << false << true << false << 0xFFFF4500u << 0 << false;
        QTest::newRow("loading hovered") << false << true << true << 0xE6FF4500u << 0 << false;
        QTest::newRow("disabled") << true << false << true << 0xFF3E1818u << 0 << false;
        QTest::newRow("disabled and loading") << true << true << false << 0xFF3E1818u << 0 << false;
    }
    void buttonPrimaryLooks()
    {
        QFETCH(bool, disabled);
        QFETCH(bool, loading);
        QFETCH(bool, hovered);
        QFETCH(uint, fillFrom);
        QFETCH(int, shadowAlpha);
        QFETCH(bool, tapRuns);
        int taps = 0;
        ButtonPrimary button(QStringLiteral("Sign In"), [&taps] { ++taps; });
        button.resize(300, 52);
        button.show();
        button.setIsDisabled(disabled);
        button.setIsLoading(loading);
        hover(&button, hovered);
        QCOMPARE(button.isHovered(), hovered);
        const ButtonPrimary::Decoration look = button.targetDecoration();
        QCOMPARE(look.fillFrom.rgba(), fillFrom);
        QCOMPARE(look.shadow.alpha(), shadowAlpha);
        QCOMPARE(button.showsSpinner(), loading);
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, tapRuns ? 1 : 0);
        // The hover flag outlives a new label and new flags.
        button.setTitle(QStringLiteral("Signing In"));
        button.setIsLoading(!loading);
        QCOMPARE(button.isHovered(), hovered);
    }

    void toastsStackAndLeaveOnTheirOwnTimers()
    {
        // Long enough that a slow (sanitized, loaded) run still sees the first toast before it
        // leaves.
        UiTiming::setScale(0.25);
        QMainWindow window;
        window.resize(900, 600);
        auto* page = new QWidget;
        window.setCentralWidget(page);
        window.show();

        NotificationSnackbar::show(page, QStringLiteral("first"));
        QCOMPARE(toasts(&window).size(), 1);
        AnimatedNotification* first = toasts(&window).first();
        QVERIFY(first->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(first->progress(), 1.0);
        QCOMPARE(first->cardGeometry().top(), AnimatedNotification::topDistance);
        QCOMPARE(first->cardGeometry().left(), AnimatedNotification::sideMargin);
        QCOMPARE(
            first->cardGeometry().right(), window.width() - AnimatedNotification::sideMargin - 1);

        QPointer<AnimatedNotification> firstGuard(first);
        NotificationSnackbar::show(page, QStringLiteral("second"));
        const QList<AnimatedNotification*> both = toasts(&window);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.last()->message(), QStringLiteral("second"));
        QPointer<AnimatedNotification> secondGuard(both.last());
        bool secondShownWhenFirstLeft = false;
        QVERIFY(firstGuard);
        connect(firstGuard.data(), &QObject::destroyed, this,
            [&] { secondShownWhenFirstLeft = !secondGuard.isNull(); });
        // No queue: the newer toast takes the same place, on top.
        QTRY_COMPARE(secondGuard->progress(), 1.0);
        QCOMPARE(secondGuard->cardGeometry().top(), AnimatedNotification::topDistance);
        QTRY_VERIFY(firstGuard.isNull());
        QVERIFY(secondShownWhenFirstLeft);
        QTRY_VERIFY(secondGuard.isNull());
    }
};

QTEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
