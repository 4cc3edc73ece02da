#pragma once

#include <QWidget>

// The dark strip at the top of a page, in the bar colour with a thin divider at its foot.
class HeaderStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
