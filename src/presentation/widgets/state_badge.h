#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The round badge of the placeholders: a tinted circle with a glyph in the middle.
class StateBadge : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString icon;
        int iconSize = 48;
        int diameter = 96;
        QColor iconColor;
        QColor fillFrom; // top left of the fill
        QColor fillTo; // bottom right of the fill
        QColor edge;
    };

    explicit StateBadge(Look look, QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return _look; }
    // Drawn size relative to the full size, for the entry animation.
    void setScale(double scale);

    QSize sizeHint() const override { return QSize(_look.diameter, _look.diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    double _scale = 1.0;
};
