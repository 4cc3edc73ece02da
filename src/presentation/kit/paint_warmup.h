#pragma once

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

} // namespace paint_warmup
