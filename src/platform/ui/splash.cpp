#include "platform/ui/splash.h"

#include <QPainter>
#include <QPointer>
#include <QSplashScreen>
#include <QSvgRenderer>
#include <QTimer>

static void initBrandingResources() { Q_INIT_RESOURCE(branding); }

namespace {
QPointer<QSplashScreen>& current()
{
    static QPointer<QSplashScreen> splash;
    return splash;
}
} // namespace

void showSplash(const QPixmap& picture)
{
    removeSplash();
    auto* splash = new QSplashScreen(picture);
    current() = splash;
    splash->show();
}

void removeSplash()
{
    if (QSplashScreen* splash = current()) {
        current() = nullptr;
        // Destroying the window waits for the display server, which is busy with the main
        // window's first frames just then; it goes once start-up has settled.
        splash->hide();
        QTimer::singleShot(3000, splash, &QObject::deleteLater);
    }
}

bool isSplashShown() { return current() && current()->isVisible(); }

QPixmap productMark(int size)
{
    initBrandingResources();
    QPixmap mark(size, size);
    mark.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/tavrino.svg"));
    QPainter painter(&mark);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return mark;
}
