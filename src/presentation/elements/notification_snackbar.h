#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel;
class QVariantAnimation;

// The error toast that slides in at the top of the window, stays 4 seconds and leaves on its own.
// There is no queue: toasts shown close together lie on top of each other, newest uppermost.
class NotificationSnackbar {
public:
    // Shows `message` in the overlay of the window of `context`; returns at once.
    static void show(QWidget* context, const QString& message);
};

// One toast in the overlay layer; it ignores the pointer.
class AnimatedNotification : public QWidget {
    Q_OBJECT

public:
    static constexpr int topDistance = 40;
    static constexpr int sideMargin = 16;
    static constexpr int stayMs = 4000;
    static constexpr int animationMs = 300;

    explicit AnimatedNotification(const QString& message, QWidget* parent = nullptr);
    QString message() const;
    // Entry and exit progress, 0 hidden to 1 in place.
    double progress() const { return _progress; }

    // The card's box in the window's coordinates.
    QRect cardGeometry() const;
    // Places the toast in the window of width `hostWidth`.
    void place(int hostWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setProgress(double progress);
    void leave();

    QWidget* _card;
    ElidedLabel* _message;
    QVariantAnimation* _animation;
    double _progress = 0.0;
    int _hostWidth = 0;
};
