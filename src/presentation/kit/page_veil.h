#pragma once

#include <QWidget>

// Lies over a page area and hides it by degrees: painting the page background at a growing
// alpha looks the same as fading the pages out, without an off-screen copy of them (graphics
// effects do not nest, and pages use them for their own entry animations).
class PageVeil : public QWidget {
public:
    explicit PageVeil(QWidget* parent = nullptr);

    // 0 shows what lies below, 1 covers it; hidden at 0.
    void setCover(double cover);
    double cover() const { return _cover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _cover = 0.0;
};
