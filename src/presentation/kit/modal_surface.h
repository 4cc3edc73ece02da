#pragma once

#include "presentation/kit/modal_outcome.h"

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>

// The skeleton of bottom sheets and overlay dialogs: a scrim over the window in its overlay
// layer, a panel holding the content, one awaited outcome, Esc and scrim clicks, the keyboard
// kept inside, and going away with the owner. Subclasses place the panel and say how they leave.
class ModalSurface : public QWidget {
    Q_OBJECT

public:
    ~ModalSurface() override;

    QWidget* content() const { return _content; }
    QWidget* panel() const { return _panel; }
    bool isClosing() const { return _outcome->finished; }

    // Ends with `result`; later calls change nothing.
    void closeWith(const QVariant& result);
    // Ends without a result.
    void dismiss();

    BottomSheetAwaiter result() const { return BottomSheetAwaiter { _outcome }; }

Q_SIGNALS:
    void closed(bool hasResult, const QVariant& result);

protected:
    explicit ModalSurface(QWidget* content);
    // Puts `panel` around the content, enters the overlay layer of `owner`'s window and takes the
    // first focus. Called once from the subclass's constructor.
    void attach(QWidget* owner, QWidget* panel);

    virtual QRect panelRect() const = 0;
    // Whether the keyboard belongs here now.
    virtual bool holdsKeyboard() const = 0;
    // Whether a click on the scrim or Esc dismisses.
    virtual bool barrierDismissible() const { return true; }
    // The scrim at full strength.
    virtual QColor scrimColor() const;
    // The scrim's share of its full strength.
    virtual double scrimStrength() const { return 1.0; }
    // Once the outcome is settled and announced: go away, at once or animated.
    virtual void leave() = 0;
    // Whether this is the top entry of its layer that may hold the keyboard: modals on their way
    // out and entries that only show (snack bars) do not count, a popup holding the focus does.
    bool isTopModal() const;

    void layoutPanel();

    void paintEvent(QPaintEvent* event) override;
    // Content that grows or shrinks (a section switched on, an error line) re-places the panel.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Records the outcome and wakes the awaiter; false when it had already ended.
    bool settle(std::optional<QVariant> value);
    void finish(std::optional<QVariant> value);
    // The modal below takes the keyboard back, so that the next Esc reaches it.
    void handKeyboardBack();

    QWidget* _panel = nullptr;
    QWidget* _content;
    std::shared_ptr<BottomSheetOutcome> _outcome;
};
