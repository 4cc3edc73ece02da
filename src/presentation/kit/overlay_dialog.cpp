#include "presentation/kit/overlay_dialog.h"

#include "presentation/kit/modal_overlay.h"
#include "platform/ui/overlay_layer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

OverlayDialog* OverlayDialog::open(QWidget* owner, QWidget* content, OverlayDialogOptions options)
{
    return new OverlayDialog(owner, content, std::move(options));
}

OverlayDialog* OverlayDialog::of(const QWidget* widget)
{
    return modal_overlay::enclosing<OverlayDialog>(widget);
}

OverlayDialog::OverlayDialog(QWidget* owner, QWidget* content, OverlayDialogOptions options)
    : _owner(owner)
    , _panel(new DialogPanel(options, this))
    , _content(content)
    , _options(std::move(options))
    , _outcome(std::make_shared<BottomSheetOutcome>())
{
    setObjectName(QStringLiteral("overlayDialog"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Content that grows or shrinks (an error line) re-centres the panel.
    _panel->installEventFilter(this);
    _content->installEventFilter(this);

    modal_overlay::followOwner(this, owner, [this] { settle(std::nullopt); });
    // The dialog holds the focus while it is the top entry.
    modal_overlay::keepFocusInside(
        this, [this] { return !_outcome->finished && OverlayLayer::of(this)->topEntry() == this; });

    OverlayLayer::of(owner)->insert(this);
    layoutPanel();
    modal_overlay::focusFirst(this, _content);
}

OverlayDialog::~OverlayDialog() { settle(std::nullopt); }

void OverlayDialog::closeWith(const QVariant& result)
{
    if (!settle(result))
        return;
    Q_EMIT closed(true, result);
    hide();
    deleteLater();
}

void OverlayDialog::dismiss()
{
    if (!settle(std::nullopt))
        return;
    Q_EMIT closed(false, QVariant());
    hide();
    deleteLater();
}

bool OverlayDialog::settle(std::optional<QVariant> value)
{
    return modal_overlay::settle(*_outcome, std::move(value));
}

void OverlayDialog::layoutPanel()
{
    const int width = std::max(0, std::min(this->width() - 2 * _options.margin, _options.maxWidth));
    int wanted = _content->hasHeightForWidth() ? _content->heightForWidth(width)
                                               : _content->sizeHint().height();
    wanted = std::max(wanted, _content->minimumSizeHint().height());
    const int height = std::min(wanted, std::max(0, this->height() - 2 * _options.margin));
    _panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void OverlayDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TavrinoColors::scrim());
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (_options.barrierDismissible && !_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (_options.barrierDismissible)
            dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The content's own layout settles first; the panel follows once it has.
    if ((watched == _panel || watched == _content) && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &OverlayDialog::layoutPanel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}
