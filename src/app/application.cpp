#include "app/application.h"

#include "app/error_handlers.h"
#include "app/startup.h"
#include "core/deep_linking/deep_link_handler.h"
#include "core/logging/file_logger.h"
#include "platform/async.h"
#include "platform/large_blocks.h"
#include "platform/launch_trace.h"
#include "platform/link_receiver.h"
#include "platform/logging.h"
#include "platform/secure_store.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/paint_threads.h"
#include "platform/ui/splash.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/kit/paint_warmup.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

// Catches what escapes an event handler, which would otherwise end the process unlogged.
class TavrinoApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            reportToolkitError(std::current_exception());
            return false;
        }
    }
};

// What the GUI thread would otherwise do at its first text and its first log record, done on a
// thread of its own while the application sets itself up: reading the system's font list and
// compiling the log's scrubbing patterns. Both are shared by all threads, unlike font engines
// and glyphs. Waits for its thread when it goes, before the application object does.
class SharedCachesAhead {
public:
    SharedCachesAhead()
        : _thread([] {
            QFontDatabase::families();
            FileLogger::compilePatterns();
        })
    {
    }
    ~SharedCachesAhead() { _thread.join(); }
    SharedCachesAhead(const SharedCachesAhead&) = delete;
    SharedCachesAhead& operator=(const SharedCachesAhead&) = delete;

private:
    std::thread _thread;
};

const Logger& deepLinkLog()
{
    static const Logger logger(QStringLiteral("DeepLink"));
    return logger;
}

// The product mark and name on the page background.
QPixmap splashPicture()
{
    const QSize size(360, 240);
    QPixmap picture(size);
    picture.fill(TavrinoColors::pageBackground());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.drawRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0));
    constexpr int markSize = 88;
    painter.drawPixmap((size.width() - markSize) / 2, 52, productMark(markSize));
    painter.setFont(ThemeTextStyle::textB1().withWeight(700).font());
    painter.setPen(TavrinoColors::white());
    painter.drawText(
        QRect(0, 52 + markSize + 16, size.width(), 36), Qt::AlignCenter, QStringLiteral("Tavrino"));
    return picture;
}

// Before start-up has shown the window there is nothing to raise; it comes up by itself.
void raiseWindow(QMainWindow* window)
{
    if (!window->isVisible())
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QCoro::Task<void> launch(
    QPointer<LinkReceiver> receiver, QPointer<QMainWindow> window, std::optional<QString> link)
{
    // One instance per preferences file: each instance rewrites the whole file from memory, so a
    // later launch hands its link over (or asks for the window) and ends before anything shows.
    const auto started = co_await receiver->start(link);
    if (started == LinkReceiver::StartResult::Forwarded
        || started == LinkReceiver::StartResult::OtherInstanceRunning) {
        QCoreApplication::exit(0);
        co_return;
    }
    if (started == LinkReceiver::StartResult::Unavailable)
        deepLinkLog().warning(QStringLiteral("Link stream reported an error"),
            QStringLiteral("cannot listen for links on ") + LinkReceiver::defaultServerName());

    // Held until the home view registers its listener; later links arrive through the receiver.
    if (link)
        DeepLinkHandler::setPendingLink(*link);
    // Start-up runs up to its first keyring read before the splash paints; the keyring's first
    // answer, which opens its session, takes the longest and comes meanwhile.
    QCoro::Task<void> startup = runStartup();
    showSplash(splashPicture());
    // While start-up waits on the keyring.
    if (window)
        mapWindowPixelsAhead(window);
    // The notification daemon answers while start-up reads the stores.
    QCoro::Task<void> notifications = initSystemNotifications();

    std::exception_ptr failure;
    try {
        co_await std::move(startup);
        co_await std::move(notifications);
        // The window shows once the application state holder knows whether the user is signed in.
        if (window)
            showRootView(window);
        paint_warmup::warmUpWhenIdle();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        removeSplash();
        reportUncaughtError(failure);
        showStartupFailure(describeException(failure));
    }
}

} // namespace

int runApplication(int argc, char* argv[])
{
    LaunchTrace::mark("main");
    // Qt takes the first thread that touches it for its main thread; an application object made
    // on any other takes no input. This one touches it before any helper thread starts.
    QThread::currentThread();
    returnLargeBlocksWhenFreed();
    loadKeyringLibraryAhead();
    TavrinoApplication app(argc, argv);
    paintWithOneHelperThread();
    // Both run while the application sets itself up and shows the splash.
    openKeyringAhead();
    const SharedCachesAhead caches;
    // The registry's services go before `app` does, while the log hub they detach from and the
    // Qt objects they hold still exist; left to static destruction, they could outlive both.
    const auto releaseServices = qScopeGuard([] { ServiceRegistry::instance().clear(); });
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QApplication::setOrganizationName(QStringLiteral("Tavrino"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrino"));
    LogHub::installQtMessageHandler();
    installErrorHandlers();
    try {
        ServiceHosts::loadFromEnvironment();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tavrino"), QString::fromUtf8(error.what()));
        return 2;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TavrinoTheme::apply(app);
    FocusRule::instance();
    QApplication::setWindowIcon(QIcon(productMark(256)));

    std::optional<QString> launchLink;
    try {
        launchLink = launchLinkFromArguments(QCoreApplication::arguments());
    } catch (...) {
        deepLinkLog().warning(
            QStringLiteral("Launch link read failed"), describeException(std::current_exception()));
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrino"));
    window.resize(1280, 800);

    LinkReceiver receiver(LinkReceiver::defaultServerName());
    QObject::connect(&receiver, &LinkReceiver::linkReceived, &receiver,
        [](const QString& link) { DeepLinkHandler::handleUri(link); });
    QObject::connect(&receiver, &LinkReceiver::activationRequested, &window,
        [&window] { raiseWindow(&window); });
    QObject::connect(&receiver, &LinkReceiver::streamError, &receiver, [](const QString& message) {
        deepLinkLog().warning(QStringLiteral("Link stream reported an error"), message);
    });

    // Until the window shows, closing the failure dialog must not end the run with exit code 0.
    app.setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, &app, [&receiver, &window, launchLink] {
        runDetached(
            launch(QPointer<LinkReceiver>(&receiver), QPointer<QMainWindow>(&window), launchLink));
    });
    return app.exec();
}
