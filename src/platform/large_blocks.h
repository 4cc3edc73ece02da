#pragma once

// Blocks of 16 MiB and more (a long server list's reply) are mapped for each use and handed back
// to the system when freed, and each heap keeps at most 4 MiB free at its top. Left to itself,
// glibc raises the size it maps from to the largest block freed and then keeps such blocks in
// its heaps: a refresh that reads the new list while the old one is alive leaves them resident
// beside both. Call once, at the start of the process.
void returnLargeBlocksWhenFreed();

// Hands the free pages the heaps keep back to the system a moment later, once the event loop
// has gone on (calls in that time make one). For after a large read has replaced the one before
// it: what it joined, parsed and copied on other threads is freed by then, yet the heaps keep it
// resident, so that each refresh of a long list would leave the process larger. Nothing while
// kept_blocks are held: the pages go back when the hold ends.
void returnFreedPagesSoon();

// Whether a call of returnFreedPagesSoon is still waiting to hand the pages back.
bool freedPagesReturnPending();
