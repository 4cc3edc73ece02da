#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class ProgressRing;

// The product mark in a round badge, at the top of the sign-in card.
class MarkBadge : public QWidget {
public:
    explicit MarkBadge(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// One of the outside identity buttons: 48 high, a coloured glyph before the label. Loading
// shows a ring in place of the glyph; disabled draws at half opacity. Its action runs only when
// it is neither disabled nor loading.
class OAuthButton : public QAbstractButton {
public:
    OAuthButton(const QString& label, const QString& glyph, const QColor& glyphColor,
        QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }

    QSize sizeHint() const override { return QSize(240, 48); }
    QSize minimumSizeHint() const override { return QSize(120, 48); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    // The glyph and the label sit together in the middle; the label gives way when narrow.
    qreal contentLeft() const;
    QRectF glyphBox() const;
    QRectF labelArea() const;

    static constexpr qreal glyphSize = 24;
    static constexpr qreal gap = 12;
    static constexpr qreal sidePadding = 16;
    QString _glyph;
    QColor _glyphColor;
    ProgressRing* _ring;
    bool _loading = false;
};

// A small accent-coloured dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
