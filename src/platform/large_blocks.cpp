#include "platform/large_blocks.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it. Smaller blocks (a window-sized image)
    // stay in the heap, where their pages are reused instead of faulted in afresh.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
#endif
}
