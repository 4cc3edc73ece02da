#pragma once

#include <thread>

// A page's first frame fills caches the later frames find full: a font engine per text size and
// weight with its rasterised glyphs, and each icon's parsed drawing. These functions fill them
// ahead of time on the GUI thread (font engines and glyph caches belong to the thread that uses
// them), in steps of a millisecond or two, so input waits for one step at most.
namespace paint_warmup {

// Starts the steps a moment after the call, one step per turn of the event loop; later calls
// do nothing. Call it once the shell is on screen.
void warmUpWhenIdle();

// Runs the steps not yet run, at once; the idle steps then find nothing left.
void warmUpNow();

// The steps not yet run; 0 once all have.
int stepsLeft();

// Reads the system's list of fonts on a thread of its own while the GUI thread goes on, so that
// the first text it draws only opens its font. Unlike engines and glyphs, the list is shared by
// all threads. Make one once the application object exists and let it go before that object
// does: it waits for its thread.
class FontListAhead {
public:
    FontListAhead();
    ~FontListAhead();
    FontListAhead(const FontListAhead&) = delete;
    FontListAhead& operator=(const FontListAhead&) = delete;

private:
    std::thread _thread;
};

} // namespace paint_warmup
