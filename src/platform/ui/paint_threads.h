#pragma once

class QWidget;

// Qt's raster engine splits each antialiased fill or blend of more than about a hundred spans
// (most rounded shapes and text runs of a page) into pieces, starts one task on the global
// thread pool for each and waits for them all. Every piece then wakes a thread of its own, and
// on a busy or virtual machine those hand-overs cost more than the pieces. With one thread, a
// fill wakes one helper that paints its pieces in turn. Call once the application exists; keep
// long tasks off the global pool, where a paint would wait behind them.
void paintWithOneHelperThread();

// A window's first frame writes all of its backing store, and each page of that fresh memory
// costs the painting thread a fault on first touch: about 5 ms for a 1280 x 800 window here.
// This makes the hidden window's native surface and store now, at its present size, and maps
// the store's pages on a thread of its own while the GUI thread goes on; the pixels are left as
// they are. Call while the window is hidden and sized as it will show; a shown one is left alone.
void mapWindowPixelsAhead(QWidget* window);
