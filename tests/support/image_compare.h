#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <optional>

// A colour as #AARRGGBB.
inline QString hex(const QColor& color) { return color.name(QColor::HexArgb); }

// Whether two colours differ by at most `tolerance` in each colour channel (alpha aside).
inline bool colorsNear(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Where two images first differ by more than `tolerance` in a colour channel, or at all in
// alpha; none when they match everywhere.
inline std::optional<QString> firstPixelApart(
    const QImage& actual, const QImage& expected, int tolerance)
{
    if (actual.size() != expected.size())
        return QStringLiteral("sizes %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > tolerance
                || std::abs(qGreen(a) - qGreen(b)) > tolerance
                || std::abs(qBlue(a) - qBlue(b)) > tolerance || qAlpha(a) != qAlpha(b))
                return QStringLiteral("pixel (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(a).name(QColor::HexArgb),
                        QColor::fromRgba(b).name(QColor::HexArgb));
        }
    }
    return std::nullopt;
}
