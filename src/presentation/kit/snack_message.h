#pragma once

#include <QColor>
#include <QString>

#include <optional>

// What a snack bar says, apart from the bar itself: controllers name their messages with these
// without reaching for the widget.

// How long a snack bar stays; pages set 1, 2 or 3 seconds, everything else stays 4.
enum class SnackBarDuration {
    OneSecond = 1000,
    TwoSeconds = 2000,
    ThreeSeconds = 3000,
    FourSeconds = 4000
};

// The feedback colour of the message.
enum class SnackBarKind { Info, Success, Warning, Error };

struct SnackBarMessage {
    QString text;
    SnackBarKind kind = SnackBarKind::Info;
    SnackBarDuration duration = SnackBarDuration::FourSeconds;
    // Every bar is filled, white text on the kind's colour; a page that names another colour (the
    // accent, the neutral dim, the information blue) sets it here.
    std::optional<QColor> fill;
    // The white icon before the text, by name. The bar sets it from the kind, so that every tab
    // shows the same icon for the same kind of message: what a page puts here is not used.
    QString glyph;
};

// The icon of a bar of `kind`: a check for a success, the alert mark for anything else (a
// warning, an error, a note on the accent or the neutral dim).
inline QString snackGlyphOf(SnackBarKind kind)
{
    return kind == SnackBarKind::Success ? QStringLiteral("circle-check")
                                         : QStringLiteral("circle-alert");
}
