// The shipped application with its keyring loader started first and held inside its library load
// until the application object exists, as a busy core can order them; then one click on the first
// button its window shows. Prints "clicked" once the button receives it; exits with 3 if it never
// does.
#include "app/application.h"
#include "platform/secure_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <dlfcn.h>

namespace {
std::atomic<bool> loaderInside { false };
} // namespace

// Every library load of the process passes here. The keyring library's load, asked for before the
// application object exists, waits until it does.
extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file && std::strstr(file, "secret") && !QCoreApplication::instance()) {
        loaderInside = true;
        loaderInside.notify_all();
        while (!QCoreApplication::instance())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return next(file, mode);
}

namespace {

// Watches for the click on its button.
class ClickProbe : public QObject {
public:
    explicit ClickProbe(QObject* parent)
        : QObject(parent)
    {
    }

    // A QObject pointer: the filter also sees the events of a button halfway through its
    // destruction.
    QPointer<QObject> target;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (target && watched == target && event->type() == QEvent::MouseButtonRelease) {
            std::printf("clicked\n");
            std::fflush(stdout);
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

QAbstractButton* firstButton(QMainWindow* window)
{
    const auto buttons = window->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->isVisible() && button->isEnabled() && button->width() > 4
            && button->height() > 4
            && window->childAt(button->mapTo(window, button->rect().center())) == button)
            return button;
    }
    return nullptr;
}

void clickOnceShown()
{
    auto* probe = new ClickProbe(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
    auto* timer = new QTimer(probe);
    QObject::connect(timer, &QTimer::timeout, probe, [probe] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QMainWindow*>(widget);
            if (!window || !window->isVisible() || !window->windowHandle())
                continue;
            QAbstractButton* button = firstButton(window);
            if (!button)
                continue;
            probe->target = button;
            const QPoint at = button->mapTo(window, button->rect().center());
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        }
    });
    timer->start(100);
    QTimer::singleShot(30000, probe, [] {
        std::fprintf(stderr, "no click arrived\n");
        QCoreApplication::exit(3);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(clickOnceShown)

int main(int argc, char* argv[])
{
    // The loader has done all it does before its library load when the application starts.
    loadKeyringLibraryAhead();
    loaderInside.wait(false);
    return runApplication(argc, argv);
}
