/*
 * Declares a widget whose look follows from three flags: disabled, loading and hovered. The
 * setters and pointer events change the flags, targetDecoration() derives the settled look from
 * them, and the private members carry the drawn look there over time. A caller thus reads the
 * final look at once, even while the screen is still moving.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

// The full-width primary button: accent gradient, a disabled and a loading look. It reacts to
// pointer taps only and takes no keyboard focus.
class ButtonPrimary : public QWidget {
    Q_OBJECT

public:
    ButtonPrimary(QString title, std::function<void()> onPressed, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return _title; }
    void setIsDisabled(bool disabled);
    bool isDisabled() const { return _isDisabled; }
    void setIsLoading(bool loading);
    bool isLoading() const { return _isLoading; }
    bool isHovered() const { return _isHovered; }

    // What the button draws once its 200 ms transition has settled.
    struct Decoration {
        QColor fillFrom;
        QColor fillTo;
        QColor shadow; // transparent for none
        qreal shadowBlur = 0;
        bool operator==(const Decoration&) const = default;
    };
    Decoration targetDecoration() const;
    // Follows the flag, so it is true on a hidden button whose animation is stopped.
    bool showsSpinner() const { return _isLoading; }
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();
    void updateSpinner();
    void applyShadow(const Decoration& decoration);

    QString _title;
    std::function<void()> _onPressed;
    bool _isDisabled = false;
    bool _isLoading = false;
    bool _isHovered = false;
    // A left press began here and has not been released yet.
    bool _pressed = false;
    // Where the running transition started; `_shown` is what is painted now.
    Decoration _from;
    Decoration _shown;
    // Both animations and the shadow are children of the button and go with it.
    QVariantAnimation* _transition;
    QVariantAnimation* _spinner;
    QGraphicsDropShadowEffect* _shadow;
    qreal _spinAngle = 0;
};
