#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;

// One text style: a font description plus colour, line height and letter spacing. Variants for a
// single use are made with the `with...` copies.
struct TextStyle {
    QStringList families;
    int pixelSize = 14;
    int weight = 400;
    std::optional<qreal> lineHeight; // a multiple of the size
    QColor color;
    qreal letterSpacing = 0;
    bool italic = false;

    QFont font() const;
    // Pixels from one baseline to the next.
    int lineSpacingPixels() const;

    TextStyle withSize(int size) const;
    TextStyle withWeight(int value) const;
    TextStyle withColor(const QColor& value) const;
    TextStyle withLineHeight(qreal value) const;
    TextStyle withLetterSpacing(qreal value) const;
    TextStyle withItalic(bool value) const;

    // Font and colour on a label. A label that wraps and has a line height gets its text as
    // rich text, since only the text document honours line heights.
    void apply(QLabel* label) const;
    // Sets `text` on a label styled by `apply`, keeping the line height.
    void setText(QLabel* label, const QString& text) const;

private:
    QFont makeFont() const;
};

// The ten text styles of the client, built once on first use.
class ThemeTextStyle {
public:
    // The application font family, asked for by name with sans-serif fallbacks.
    static QStringList baseFamilies();
    static QFont baseFont();

    static const TextStyle& textH1();
    static const TextStyle& textH3();
    static const TextStyle& textH4();
    static const TextStyle& textB1();
    static const TextStyle& textB2();
    static const TextStyle& textB3();
    static const TextStyle& textB4();
    static const TextStyle& textCaption();
    static const TextStyle& textSmall();
    static const TextStyle& textMono();
};
