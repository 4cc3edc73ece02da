#include "app/application.h"

#include "app/error_handlers.h"
#include "app/startup.h"
#include "core/deep_linking/deep_link_handler.h"
#include "platform/async.h"
#include "platform/link_receiver.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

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

const Logger& deepLinkLog()
{
    static const Logger logger(QStringLiteral("DeepLink"));
    return logger;
}

QCoro::Task<void> launch(
    QPointer<LinkReceiver> receiver, QPointer<QMainWindow> window, std::optional<QString> link)
{
    const auto started = co_await receiver->start(std::move(link));
    if (started == LinkReceiver::StartResult::Forwarded) {
        // The running instance shows the link.
        QCoreApplication::exit(0);
        co_return;
    }
    if (started == LinkReceiver::StartResult::Unavailable)
        deepLinkLog().warning(QStringLiteral("Link stream reported an error"),
            QStringLiteral("cannot listen for links on ") + LinkReceiver::defaultServerName());

    std::exception_ptr failure;
    try {
        co_await runStartup();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportUncaughtError(failure);
        showStartupFailure(describeException(failure));
        co_return;
    }
    if (!window)
        co_return;
    window->show();
    qApp->setQuitOnLastWindowClosed(true);
}

} // namespace

int runApplication(int argc, char* argv[])
{
    TavrinoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QApplication::setOrganizationName(QStringLiteral("Tavrino"));
    LogHub::installQtMessageHandler();
    installErrorHandlers();
    try {
        ServiceHosts::loadFromEnvironment();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tavrino"), QString::fromUtf8(error.what()));
        return 2;
    }

    std::optional<QString> launchLink;
    try {
        launchLink = launchLinkFromArguments(QCoreApplication::arguments());
        if (launchLink)
            DeepLinkHandler::setPendingLink(*launchLink);
    } catch (...) {
        deepLinkLog().warning(
            QStringLiteral("Launch link read failed"), describeException(std::current_exception()));
    }

    LinkReceiver receiver(LinkReceiver::defaultServerName());
    QObject::connect(&receiver, &LinkReceiver::linkReceived, &receiver,
        [](const QString& link) { DeepLinkHandler::handleUri(link); });
    QObject::connect(&receiver, &LinkReceiver::streamError, &receiver, [](const QString& message) {
        deepLinkLog().warning(QStringLiteral("Link stream reported an error"), message);
    });

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrino"));
    window.setCentralWidget(new QLabel(QStringLiteral("Tavrino")));
    window.resize(1280, 800);

    // Until the window shows, closing the failure dialog must not end the run with exit code 0.
    app.setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, &app, [&receiver, &window, launchLink] {
        runDetached(
            launch(QPointer<LinkReceiver>(&receiver), QPointer<QMainWindow>(&window), launchLink));
    });
    return app.exec();
}
