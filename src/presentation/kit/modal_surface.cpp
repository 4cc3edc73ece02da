/*
 * Runs a modal from attachment to its end. closeWith and dismiss go through finish, which settles
 * the outcome, emits closed, calls the subclass's leave and then offers the keyboard to a modal
 * below. The owner's death and the destructor settle the outcome without that sequence, so they
 * emit no closed signal. The outcome is a shared record that awaiters can read after the widget is
 * gone, and its finished flag is also what isClosing reports.
 */
#include "presentation/kit/modal_surface.h"

#include "platform/ui/overlay_layer.h"
#include "presentation/kit/modal_overlay.h"
#include "presentation/styles/tavrino_colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ModalSurface::ModalSurface(QWidget* content)
    : _content(content)
    , _outcome(std::make_shared<BottomSheetOutcome>())
{
    setFocusPolicy(Qt::StrongFocus);
}

// Must run from the subclass's constructor, not this class's, because it reaches the pure virtual
// panelRect through layoutPanel. The content becomes a child of the panel when it is added to the
// layout.
void ModalSurface::attach(QWidget* owner, QWidget* panel)
{
    _panel = panel;
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_content);
    _panel->installEventFilter(this);
    _content->installEventFilter(this);

    modal_overlay::followOwner(this, owner, [this] { settle(std::nullopt); });
    modal_overlay::keepFocusInside(this, [this] { return holdsKeyboard(); });

    OverlayLayer::of(owner)->insert(this);
    layoutPanel();
    modal_overlay::focusFirst(this, _content);
}

ModalSurface::~ModalSurface()
{
    // The focus may move while QWidget's part tears down the children; by then this is no
    // ModalSurface any more and must not be asked whether it holds the keyboard.
    QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // An overlay torn down with its window still owes its awaiter an answer.
    settle(std::nullopt);
}

// An invalid QVariant still counts as a result here: closed then reports true, whereas dismiss
// reports false.
void ModalSurface::closeWith(const QVariant& result) { finish(result); }

void ModalSurface::dismiss() { finish(std::nullopt); }

bool ModalSurface::settle(std::optional<QVariant> value)
{
    return modal_overlay::settle(*_outcome, std::move(value));
}

void ModalSurface::finish(std::optional<QVariant> value)
{
    if (!settle(std::move(value)))
        return;
    // A slot connected to closed may delete this surface, in which case the remaining steps must
    // not touch it.
    QPointer<ModalSurface> self(this);
    Q_EMIT closed(_outcome->value.has_value(), _outcome->value.value_or(QVariant()));
    if (!self)
        return;
    leave();
    handKeyboardBack();
}

void ModalSurface::handKeyboardBack()
{
    // Only the keyboard this one held (or that its leaving dropped) goes back.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && !isAncestorOf(focus))
        return;
    const QList<QWidget*> entries = OverlayLayer::of(this)->entries();
    // Walking backwards meets the uppermost entry first. A modal is asked whether it holds the
    // keyboard, so one that sits below an open popup can decline and the focus stays where it is.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        auto* modal = qobject_cast<ModalSurface*>(*it);
        if (modal && modal != this && modal->holdsKeyboard()) {
            modal_overlay::focusFirst(modal, modal->content());
            return;
        }
    }
}

bool ModalSurface::isTopModal() const
{
    // Later entries lie higher, so the last match wins. With an open dialog, a closing dialog and
    // a snack bar in that order, the open dialog is the top.
    const QWidget* top = nullptr;
    for (QWidget* entry : OverlayLayer::of(const_cast<ModalSurface*>(this))->entries()) {
        if (auto* modal = qobject_cast<ModalSurface*>(entry); modal && !modal->isClosing())
            top = modal;
        else if (modal_overlay::holdsFocus(entry))
            top = entry;
    }
    return top == this;
}

void ModalSurface::layoutPanel()
{
    // The panel is null until attach stores it, and a resize before then must do nothing.
    if (_panel)
        _panel->setGeometry(panelRect());
}

bool ModalSurface::eventFilter(QObject* watched, QEvent* event)
{
    // The content's own layout settles first; the panel follows once it has.
    if ((watched == _panel || watched == _content) && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &ModalSurface::layoutPanel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ModalSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor scrim = scrimColor();
    // Strength scales the colour's own alpha: a scrim of alpha 0.6 at strength 0.5 is painted at
    // 0.3.
    scrim.setAlphaF(scrim.alphaF() * scrimStrength());
    painter.fillRect(rect(), scrim);
}

void ModalSurface::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted even when it dismisses nothing, so it does not travel on to the parent
    // widget.
    event->accept();
    if (barrierDismissible() && !_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalSurface::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc is consumed even when the barrier is not dismissible, so no parent acts on it
        // instead.
        event->accept();
        if (barrierDismissible())
            dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

QColor ModalSurface::scrimColor() const { return TavrinoColors::scrim(); }

void ModalSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}
