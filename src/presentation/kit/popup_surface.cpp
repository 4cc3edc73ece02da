#include "presentation/kit/popup_surface.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace {
// Keeps the popup cut to its rounded outline as it takes its size.
class CornerMask : public QObject {
public:
    CornerMask(QWidget* popup, int radius)
        : QObject(popup)
        , _radius(radius)
    {
        popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            auto* popup = static_cast<QWidget*>(watched);
            QPainterPath outline;
            outline.addRoundedRect(QRectF(popup->rect()), _radius, _radius);
            popup->setMask(QRegion(outline.toFillPolygon().toPolygon()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int _radius;
};
} // namespace

bool windowsBlendWithDesktop()
{
    // Wayland, macOS and Windows always composite; an X server may run without a compositing
    // manager (Xvfb never has one), and the other platforms draw off screen.
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("cocoa")
        || platform == QLatin1String("windows");
}

void roundPopupCorners(QWidget* popup, int radius)
{
    popup->setWindowFlags(
        popup->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    if (!windowsBlendWithDesktop())
        new CornerMask(popup, radius);
}
