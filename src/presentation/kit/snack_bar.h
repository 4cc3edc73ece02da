#pragma once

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

// How long a snack bar stays; pages set 1, 2 or 3 seconds, everything else stays 4.
enum class SnackBarDuration {
    OneSecond = 1000,
    TwoSeconds = 2000,
    ThreeSeconds = 3000,
    FourSeconds = 4000
};

// The feedback colour of the message.
enum class SnackBarKind { Info, Success, Warning, Error };

struct SnackBarMessage {
    QString text;
    SnackBarKind kind = SnackBarKind::Info;
    SnackBarDuration duration = SnackBarDuration::FourSeconds;
    // A filled bar instead of the kind's coloured text: white text on this colour, after the
    // icon named by `glyph` when one is given.
    std::optional<QColor> fill;
    QString glyph;
};

// The floating bar near the bottom edge of the window.
class SnackBarView : public QWidget {
    Q_OBJECT

public:
    explicit SnackBarView(const SnackBarMessage& message, QWidget* parent = nullptr);
    const SnackBarMessage& message() const { return _message; }
    QString text() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBarMessage _message;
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
