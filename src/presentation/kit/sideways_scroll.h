#pragma once

#include <QScrollArea>

class QWheelEvent;

// A row that scrolls sideways when the window is too narrow for it; the wheel scrolls it too.
class SidewaysScroll : public QScrollArea {
public:
    // `withBar`: a slim bar shows when the row does not fit, so the hidden end can be reached.
    SidewaysScroll(QWidget* content, bool withBar, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int _barRoom;
};
