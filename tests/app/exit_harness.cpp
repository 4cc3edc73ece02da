// The shipped application, closed by its user as soon as its window shows.
#include "app/application.h"
#include "platform/service_registry.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace {

void closeOnceShown()
{
    // The registry comes into being before the log hub, as it does whenever nothing has logged
    // by the time start-up fills it.
    ServiceRegistry::instance();
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QMainWindow*>(widget);
            if (window && window->isVisible())
                window->close();
        }
    });
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(closeOnceShown)

int main(int argc, char* argv[]) { return runApplication(argc, argv); }
