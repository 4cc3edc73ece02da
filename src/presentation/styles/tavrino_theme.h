#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

// The client's one look, dark: a palette, a style sheet and the application font for the toolkit.
class TavrinoTheme {
public:
    QPalette palette;
    QString styleSheet;
    QFont font;

    // Builds the complete dark theme each time it is called.
    static TavrinoTheme darkTheme();
    // Gives the dark theme to the application (Fusion style, palette, style sheet, font).
    static void apply(QApplication& app);

    // A colour as style sheets write it.
    static QString css(const QColor& color);
    // The thin, trackless vertical scroll bar of sheets and lists.
    static QString thinScrollBarStyleSheet();
    // How much room that bar takes beside its content.
    static constexpr int thinScrollBarWidth = 8;
};

// Marks an input field as failing its check (error outline) or not.
void setFieldError(QWidget* field, bool hasError);
