#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

// Country flags drawn once per font and pixel ratio, for the whole process. The emoji font keeps
// its colour glyphs as compressed bitmaps, and a flag drawn the first time decodes its bitmap
// several times over: about a millisecond, inside the frame that first shows it.
namespace flag_images {

struct Flag {
    QImage image; // transparent around the glyph, at the ratio asked for
    qreal advance = 0;
    // The room left above and below the font's line: the emoji font's glyphs need not keep to
    // the text font's height.
    int margin = 0;
};

// The flag drawn now, held by no cache; any thread.
Flag draw(const QString& flag, const QFont& font, qreal ratio);

// The flag, drawn now if it is not yet held. GUI thread only.
const Flag& flag(const QString& flag, const QFont& font, qreal ratio);

// Draws on a worker thread those of `flags` not yet held or on the way, and hands them to the
// cache. GUI thread only.
void prepare(const QStringList& flags, const QFont& font, qreal ratio);

// Whether the flag is held; GUI thread only. With how many are held or on the way, for tests.
bool isHeld(const QString& flag, const QFont& font, qreal ratio);
qsizetype heldOrPending();

} // namespace flag_images
