#pragma once

#include <QColor>

class QLinearGradient;
class QWidget;

// The one palette of the client. The static members are the fixed colours every view draws
// with; an instance made by `of` answers the eight roles that follow the theme's brightness.
class TavrinoColors {
public:
    // Fixed palette.
    static QColor accent() { return QColor::fromRgba(0xFFFF4500); }
    static QColor accentRed() { return QColor::fromRgba(0xFFE74C3C); }
    static QColor error() { return QColor::fromRgba(0xFFFF4444); }
    static QColor success() { return QColor::fromRgba(0xFF46CA93); }
    static QColor warning() { return QColor::fromRgba(0xFFFFB020); }
    static QColor info() { return QColor::fromRgba(0xFF4DA6FF); }
    static QColor pageBackground() { return QColor::fromRgba(0xFF0A0A0A); }
    static QColor bar() { return QColor::fromRgba(0xFF111111); }
    static QColor cardFill() { return QColor::fromRgba(0xFF161616); }
    static QColor raised() { return QColor::fromRgba(0xFF1E1E1E); }
    static QColor schemeBackground() { return QColor::fromRgba(0xFF121212); }
    static QColor inputBorder() { return QColor::fromRgba(0xFF333333); }
    static QColor disabledFill() { return QColor::fromRgba(0xFF3E1818); }
    static QColor warmGlow() { return QColor::fromRgba(0xFF1A0800); }
    static QColor white() { return QColor::fromRgba(0xFFFFFFFF); }
    static QColor white70() { return QColor::fromRgba(0xB3FFFFFF); }
    static QColor white60() { return QColor::fromRgba(0x99FFFFFF); }
    static QColor white40() { return QColor::fromRgba(0x66FFFFFF); }
    static QColor white20() { return QColor::fromRgba(0x33FFFFFF); }
    static QColor white10() { return QColor::fromRgba(0x1AFFFFFF); }
    static QColor white5() { return QColor::fromRgba(0x0DFFFFFF); }
    static QColor black() { return QColor::fromRgba(0xFF000000); }
    // Fill of the secondary onboarding button.
    static QColor darkButtonFill() { return QColor::fromRgba(0xFF1A1A1A); }
    // Glows behind the onboarding glyphs besides the warm one.
    static QColor greenGlow() { return QColor::fromRgba(0xFF0A1800); }
    static QColor blueGlow() { return QColor::fromRgba(0xFF00081A); }
    static QColor roseGlow() { return QColor::fromRgba(0xFF1A0008); }
    // Glyphs of the outside identity buttons on the sign-in page.
    static QColor googleBlue() { return QColor::fromRgba(0xFF4285F4); }
    static QColor huggingFaceYellow() { return QColor::fromRgba(0xFFFFD21E); }
    // The two ends of the loading skeleton's pulse.
    static QColor skeletonLight() { return QColor::fromRgba(0xFF2B2933); }
    static QColor skeletonDark() { return QColor::fromRgba(0xFF111014); }
    // Dimming behind modal sheets.
    static QColor scrim() { return QColor::fromRgba(0x8A000000); }

    // `color` with its alpha channel set to `alpha` of 255.
    static QColor withAlpha(QColor color, int alpha)
    {
        color.setAlpha(alpha);
        return color;
    }
    static QColor accentAt(int alpha) { return withAlpha(accent(), alpha); }

    // The colour `t` of the way from `from` to `to`, alpha included (0 gives `from`, 1 gives `to`).
    static QColor mix(const QColor& from, const QColor& to, double t);
    // The accent running into the red along the diagonal of whatever it fills.
    static QLinearGradient accentGradient();

    // The roles for `widget`: light values when its palette's window colour is light.
    static TavrinoColors of(const QWidget* widget);
    explicit TavrinoColors(bool isLight)
        : isLight(isLight)
    {
    }

    bool isLight = false;

    QColor textPrimary() const { return pick(0xFF1A1A1A, 0xFFFFFFFF); }
    QColor textSecondary() const { return pick(0xFF666666, 0x99FFFFFF); }
    QColor textMuted() const { return pick(0xFF999999, 0x66FFFFFF); }
    QColor border() const { return pick(0xFFE8E8E8, 0x1AFFFFFF); }
    QColor surface() const { return pick(0xFFFFFFFF, 0xFF111111); }
    QColor card() const { return pick(0xFFFFFFFF, 0xFF161616); }
    QColor subtleFill() const { return pick(0xFFF5F5F5, 0x0DFFFFFF); }
    QColor background() const { return pick(0xFFF5F5F5, 0xFF0A0A0A); }

private:
    QColor pick(QRgb light, QRgb dark) const { return QColor::fromRgba(isLight ? light : dark); }
};
