#pragma once

#include <QString>
#include <QStringView>

// Text that came from the service or another user, made safe to show or to copy. Bidi controls
// (embeddings, overrides, isolates and marks) would let such a text reorder what is read around
// it, and control characters have no business on screen or in a pasted command.
namespace display_text {

enum class Lines { One, Many };

// For a label: bidi controls and control characters removed. With Lines::One a line break or a
// tab becomes a space; with Lines::Many line breaks stay, as "\n".
QString shown(QStringView text, Lines lines = Lines::One);

// For the clipboard, a command or an address: all that shown() removes, line breaks and tabs
// too, and every other invisible format character (zero-width spaces and joiners, byte-order
// marks, soft hyphens). What the user pastes is what the user saw.
QString copyable(QStringView text);

// A bidi control: U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
bool isBidiControl(char32_t c);

} // namespace display_text
