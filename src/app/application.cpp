#include "app/application.h"

#include "platform/logging.h"
#include "platform/service_hosts.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

int runApplication(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QApplication::setOrganizationName(QStringLiteral("Tavrino"));
    LogHub::installQtMessageHandler();
    try {
        ServiceHosts::loadFromEnvironment();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Tavrino"), QString::fromUtf8(error.what()));
        return 2;
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrino"));
    window.setCentralWidget(new QLabel(QStringLiteral("Tavrino")));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
