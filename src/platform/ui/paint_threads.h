#pragma once

// Qt's raster engine splits each antialiased fill or blend of more than about a hundred spans
// (most rounded shapes and text runs of a page) into pieces, starts one task on the global
// thread pool for each and waits for them all. Every piece then wakes a thread of its own, and
// on a busy or virtual machine those hand-overs cost more than the pieces. With one thread, a
// fill wakes one helper that paints its pieces in turn. Call once the application exists; keep
// long tasks off the global pool, where a paint would wait behind them.
void paintWithOneHelperThread();
