#include "presentation/kit/sideways_scroll.h"

#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

SidewaysScroll::SidewaysScroll(QWidget* content, bool withBar, QWidget* parent)
    : QScrollArea(parent)
    , _barRoom(withBar ? 4 : 0)
{
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(withBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: 4px; background: transparent; }"
                       "QScrollBar::handle:horizontal { background: %1; border-radius: 2px;"
                       " min-width: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(TavrinoTheme::css(TavrinoColors::white20())));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

QSize SidewaysScroll::sizeHint() const
{
    return QSize(widget()->sizeHint().width(), widget()->sizeHint().height() + _barRoom);
}

QSize SidewaysScroll::minimumSizeHint() const
{
    return QSize(0, widget()->sizeHint().height() + _barRoom);
}

void SidewaysScroll::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() == 0) {
        event->ignore();
        return;
    }
    const int before = bar->value();
    bar->setValue(before - step / 2);
    event->accept();
    if (bar->value() == before)
        return;
    // The row moved under a pointer that did not. Qt moves the hover only at the pointer's next
    // move, so the control the pointer left would keep its hover look until then: a move where
    // the pointer is hands the hover to what lies under it now.
    QWindow* handle = window()->windowHandle();
    if (!handle)
        return;
    const QPointF global = event->globalPosition();
    const QPointF local = handle->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, event->buttons(),
        event->modifiers());
    QCoreApplication::sendEvent(handle, &move);
}
