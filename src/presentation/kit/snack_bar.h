#pragma once

#include "presentation/kit/snack_message.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;
class QVariantAnimation;

// The floating bar near the bottom edge of the window: white text on the colour of its kind.
class SnackBarView : public QWidget {
    Q_OBJECT

public:
    explicit SnackBarView(const SnackBarMessage& message, QWidget* parent = nullptr);
    const SnackBarMessage& message() const { return _message; }
    QString text() const;
    QColor textColor() const;
    // The opaque colour the bar is filled with.
    QColor fillColor() const { return _fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBarMessage _message;
    QColor _fill;
    QLabel* _label;
};

// The window's snack bars: one shown at a time, the others queued in order, each shown for its
// duration after it has faded in. Lives in the window's overlay layer.
class SnackBarHost : public QObject {
    Q_OBJECT

public:
    static SnackBarHost* of(QWidget* widget);

    void show(const SnackBarMessage& message);
    // Removes the bar on show now; the next queued one follows.
    void hideCurrent();
    // Removes the bar on show and forgets the queue.
    void clear();

    SnackBarView* current() const { return _view; }
    int queuedCount() const { return int(_queue.size()); }

Q_SIGNALS:
    void currentChanged(SnackBarView* view);

private:
    explicit SnackBarHost(QWidget* window);
    void showNext();
    void startLeaving();
    void place();

    QPointer<QWidget> _window;
    QPointer<SnackBarView> _view;
    QQueue<SnackBarMessage> _queue;
    QTimer* _stayTimer;
    QVariantAnimation* _fade;
    bool _leaving = false;
};

// Shows `text` as a snack bar in the window of `context`.
void showSnackBar(QWidget* context, const QString& text, SnackBarKind kind = SnackBarKind::Info,
    SnackBarDuration duration = SnackBarDuration::FourSeconds);
