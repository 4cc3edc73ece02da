/*
 * Gives the modal skeleton its dialog form: a rounded, centred panel that goes away without
 * animation. The base class calls back for the panel's rectangle, the scrim and the way to leave.
 * The options must be stored before attach runs, since attach already asks for the rectangle. The
 * panel paints from its own copy of them.
 */
#include "presentation/kit/overlay_dialog.h"

#include "platform/ui/overlay_layer.h"
#include "presentation/kit/modal_overlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// The panel swallows clicks so that only clicks on the scrim can dismiss the dialog.
class DialogPanel : public QWidget {
public:
    DialogPanel(const OverlayDialogOptions& options, QWidget* parent)
        : QWidget(parent)
        , _options(options)
    {
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset centres the one pixel outline on whole pixels, so it is neither
        // blurred nor cut off at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _options.cornerRadius,
            _options.cornerRadius);
        painter.fillPath(path, _options.background);
        painter.setPen(QPen(TavrinoColors::white10(), 1));
        painter.drawPath(path);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    OverlayDialogOptions _options;
};
} // namespace

OverlayDialog::OverlayDialog(QWidget* owner, QWidget* content, OverlayDialogOptions options)
    : ModalSurface(content)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("overlayDialog"));
    attach(owner, new DialogPanel(_options, this));
}

void OverlayDialog::leave()
{
    hide();
    // Deletion is deferred because finish still uses this object after leave returns.
    deleteLater();
}

bool OverlayDialog::holdsKeyboard() const
{
    // The dialog holds the focus while it is the top modal; a snack bar above it takes none.
    return !isClosing() && isTopModal();
}

QRect OverlayDialog::panelRect() const
{
    QWidget* content = this->content();
    // A window 800 wide with the default margin of 24 and maximum of 440 gives 440; one 400 wide
    // gives 352. The width comes first because wrapped content derives its height from it.
    const int width = std::max(0, std::min(this->width() - 2 * _options.margin, _options.maxWidth));
    int wanted = content->hasHeightForWidth() ? content->heightForWidth(width)
                                              : content->sizeHint().height();
    wanted = std::max(wanted, content->minimumSizeHint().height());
    if (_options.heightFraction)
        wanted = int(this->height() * std::clamp(*_options.heightFraction, 0.0, 1.0));
    // The margins limit a requested share of the height too: in a window 600 high, a fraction of
    // 1.0 asks for 600 and gets 552. The inner maximum keeps a tiny window from producing a
    // negative height.
    const int height = std::min(wanted, std::max(0, this->height() - 2 * _options.margin));
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

QColor OverlayDialog::scrimColor() const
{
    return _options.scrim.value_or(ModalSurface::scrimColor());
}
