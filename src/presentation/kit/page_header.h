#pragma once

#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
struct TextStyle;

// The parts every tab's header shares, so that switching tabs never moves or resizes the title
// and every header button reads alike.
namespace page_header {

// The size of the glyph in front of a page title.
constexpr int glyphSize = 22;

// Every tab's header row: the page's edge at the left, one height whatever buttons it holds, and
// its parts `spacing` apart (the glyph before the title too).
constexpr int edge = 16;
constexpr int height = 50;
constexpr int spacing = 8;
// Gives `header` that row and returns it, for the glyph, the title and the buttons.
QHBoxLayout* row(QWidget* header);

// One size and weight for every page title.
const TextStyle& titleStyle();
// A page title, named "pageTitle" so that a look at the page finds it.
QLabel* title(const QString& text);
// The glyph in front of a page title.
QLabel* glyph(const QString& name, const QColor& color);

// A header's text button: an accent label after its glyph in the same colour.
QPushButton* textButton(const QString& glyph, const QString& label);
// Sets a button's leading glyph in the colour of its label, with a gap before the label; while
// the button is disabled the glyph takes the disabled label's colour.
void setLeadingGlyph(QPushButton* button, const QString& glyph, const QColor& labelColor,
    int size = 16, const QColor& disabledColor = QColor());

} // namespace page_header
