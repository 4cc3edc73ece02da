#pragma once

#include "presentation/kit/bottom_sheet.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

struct OverlayDialogOptions {
    // Whether a click on the scrim or Esc dismisses the dialog.
    bool barrierDismissible = true;
    int maxWidth = 440;
    int margin = 24;
    QColor background = TavrinoColors::cardFill();
    int cornerRadius = 20;
};

// A modal dialog in the window's overlay layer: a scrim over the window and a centred panel
// holding the content. When its owner is destroyed the dialog goes away without a result.
class OverlayDialog : public QWidget {
    Q_OBJECT

public:
    // Opens `content` (the dialog takes ownership) over the window of `owner`.
    static OverlayDialog* open(QWidget* owner, QWidget* content, OverlayDialogOptions options = {});
    // The dialog holding `widget`, or nullptr.
    static OverlayDialog* of(const QWidget* widget);

    ~OverlayDialog() override;

    QWidget* content() const { return _content; }
    QWidget* panel() const { return _panel; }
    bool isClosing() const { return _outcome->finished; }
    bool isBarrierDismissible() const { return _options.barrierDismissible; }

    void closeWith(const QVariant& result);
    void dismiss();

    BottomSheetAwaiter result() const { return BottomSheetAwaiter { _outcome }; }

Q_SIGNALS:
    void closed(bool hasResult, const QVariant& result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OverlayDialog(QWidget* owner, QWidget* content, OverlayDialogOptions options);
    bool settle(std::optional<QVariant> value);
    void layoutPanel();

    QPointer<QWidget> _owner;
    QWidget* _panel;
    QWidget* _content;
    OverlayDialogOptions _options;
    std::shared_ptr<BottomSheetOutcome> _outcome;
};
