#pragma once

// Large blocks (8 MiB and more: a long server list's reply and its pieces) are mapped for each
// use and handed back to the system when freed. Left to itself, glibc raises the size it
// maps from to the largest block freed and then keeps such blocks in its heaps: a refresh that
// reads the new list while the old one is alive leaves them resident beside both. Call once, at
// the start of the process.
void returnLargeBlocksWhenFreed();
