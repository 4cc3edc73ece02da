#pragma once

#include <QAbstractButton>
#include <QString>

#include <utility>

class QVariantAnimation;

// A rounded pill with an optional leading icon, a label, an optional count badge and an optional
// drop-down arrow, painted in one of two looks: selected (faint accent fill, accent border,
// semi-bold accent label and icon) or off (faint white fill, thin white border, muted label).
// The selection is the owner's state, so a click does not flip it; changes between the looks
// fade over 200 ms. Clicking does not take the focus; Tab does.
class ChipButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChipButton(const QString& label, QWidget* parent = nullptr);

    // Shown as written: an "&" in it is no mnemonic.
    void setLabel(const QString& label);
    QString label() const { return _label; }
    // The label as painted: cut with "…" when the chip is narrower than it asks for.
    QString shownLabel() const;

    // An icon of the bundled set, or the empty text for none.
    void setIconName(const QString& name);
    QString iconName() const { return _iconName; }
    void setIconPixelSize(int size);

    void setSelected(bool selected);
    // Whether a change of look fades (the default) or shows at once, for choices where the old
    // selection must not linger.
    void setFading(bool fading) { _fading = fading; }
    bool isSelected() const { return _selected; }

    // A small accent badge with the number after the label; 0 hides it.
    void setBadgeCount(int count);
    int badgeCount() const { return _badgeCount; }

    // While selected, fill with the faint accent gradient instead of the flat accent tint.
    void setGradientFill(bool gradient);

    void setDropDownArrow(bool arrow);

    // A small "×" inside the chip's end: a click on it, or Delete / Backspace while the chip has
    // the focus, reports closeClicked instead of clicked.
    void setClosable(bool closable);
    bool isClosable() const { return _closable; }
    // Where the "×" sits, in the chip's coordinates; empty when not closable.
    QRect closeRect() const;

    // Where the look stands between off (0) and selected (1); follows the fade.
    double selectionProgress() const { return _progress; }
    bool isAnimating() const;

    // The colours painted at the current progress.
    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;

    // A row narrower than the label may squeeze the chip down to its icon, "…" and trimmings.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    // Everything but the label: padding, icon, badge, arrow and "×".
    int chromeWidth() const;
    int labelWidth() const;
    void setProgressTarget(double target);
    void changeLayout();

    QString _label;
    QString _iconName;
    int _iconSize = 14;
    bool _selected = false;
    int _badgeCount = 0;
    bool _gradientFill = false;
    bool _dropDownArrow = false;
    bool _closable = false;
    bool _fading = true;
    bool _closePressed = false;
    double _progress = 0.0;
    QVariantAnimation* _animation = nullptr;
    // The label's full width and its cut form for the last width it was cut to; a service text
    // may be long, and chips repaint on every step of their fade.
    mutable int _labelWidth = -1;
    mutable std::pair<int, QString> _cut { -1, {} };
};
