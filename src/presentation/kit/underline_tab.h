#pragma once

#include <QPushButton>

// A page's tab: an icon and a label, grey-white while off, white with an accent underline as wide
// as the label (not the icon, not the padding) while checked.
class UnderlineTab : public QPushButton {
    Q_OBJECT

public:
    explicit UnderlineTab(const QIcon& icon, QWidget* parent = nullptr);

    // Where the label is drawn, and under it the line while checked, in the tab's coordinates.
    QRect labelRect() const;
    QRect underlineRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
