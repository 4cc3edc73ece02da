#pragma once

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

// Lies over a page area and hides it by degrees: painting the page background at a growing
// alpha looks the same as fading the pages out, without an off-screen copy of them (graphics
// effects do not nest, and pages use them for their own entry animations).
//
// Frozen over one page, it paints a picture of that page instead and covers it, so that a step
// of the fade repaints no widget below; the owner names the parts of the page that changed.
class PageVeil : public QWidget {
public:
    explicit PageVeil(QWidget* parent = nullptr);

    // 0 shows what lies below, 1 covers it; hidden at 0, which also thaws the veil.
    void setCover(double cover);
    double cover() const { return _cover; }

    // Paints a picture of `page`, a widget that lies below, taken when the veil paints next.
    void freeze(QWidget* page);
    void thaw();
    bool isFrozen() const { return !_page.isNull(); }
    QWidget* frozenPage() const { return _page; }
    // Parts of the frozen page (in its own coordinates) to take again at the next change of
    // cover; an empty region names the whole page.
    void pageChanged(const QRegion& region = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeStale();

    double _cover = 0.0;
    // The cover of the last step that repainted.
    double _paintedCover = 0.0;
    QPointer<QWidget> _page;
    QImage _picture;
    QRegion _stale; // in the veil's coordinates
};
