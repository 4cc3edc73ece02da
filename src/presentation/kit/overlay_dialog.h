#pragma once

#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/modal_overlay.h"
#include "presentation/kit/modal_surface.h"

#include <QWidget>

#include <optional>

struct OverlayDialogOptions {
    // Whether a click on the scrim or Esc dismisses the dialog.
    bool barrierDismissible = true;
    int maxWidth = 440;
    int margin = 24;
    QColor background = TavrinoColors::cardFill();
    int cornerRadius = 20;
    // With a share of the window's height the panel has that height whatever its content wants.
    std::optional<double> heightFraction;
    // The darkening behind the panel; the kit's scrim when unset.
    std::optional<QColor> scrim;
};

// A modal dialog in the window's overlay layer: a scrim over the window and a centred panel
// holding the content. When its owner is destroyed the dialog goes away without a result.
class OverlayDialog : public ModalSurface {
    Q_OBJECT

public:
    // Opens `content` (the dialog takes ownership) over the window of `owner`.
    static OverlayDialog* open(QWidget* owner, QWidget* content, OverlayDialogOptions options = {})
    {
        return new OverlayDialog(owner, content, std::move(options));
    }
    // The dialog holding `widget`, or nullptr.
    static OverlayDialog* of(const QWidget* widget)
    {
        return modal_overlay::enclosing<OverlayDialog>(widget);
    }
    // Whether a click on the scrim or Esc dismisses from now on.
    void setBarrierDismissible(bool dismissible) { _options.barrierDismissible = dismissible; }

protected:
    QRect panelRect() const override;
    bool holdsKeyboard() const override;
    bool barrierDismissible() const override { return _options.barrierDismissible; }
    QColor scrimColor() const override;
    void leave() override;

private:
    OverlayDialog(QWidget* owner, QWidget* content, OverlayDialogOptions options);

    OverlayDialogOptions _options;
};
