#include "platform/large_blocks.h"

#include "platform/kept_blocks.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it. Smaller blocks stay in the heap, and a
    // heap keeps up to 4 MiB free at its top for the next allocations. A thread's own heap is
    // trimmed only by that rule (malloc_trim leaves its top alone): with more kept, a list's
    // block freed at the top of a quiet thread's heap stayed resident on every other refresh.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

namespace {
bool returnPending = false;
}

void returnFreedPagesSoon()
{
#if defined(__GLIBC__)
    QCoreApplication* app = QCoreApplication::instance();
    // While the next refresh is to take them again, they go back when it no longer is.
    if (returnPending || !app || kept_blocks::held())
        return;
    returnPending = true;
    // Late enough for the replies released with deleteLater and the first paints of the new list.
    QTimer::singleShot(500, app, [] {
        returnPending = false;
        malloc_trim(0);
    });
#endif
}

bool freedPagesReturnPending() { return returnPending; }
