#include "platform/large_blocks.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it. Smaller blocks stay in the heap, and
    // the heap is trimmed only past 32 MiB, so that their pages are reused instead of faulted in
    // afresh on every refresh (each fault costs more than it saves on a virtual machine).
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void returnFreedPagesSoon()
{
#if defined(__GLIBC__)
    static bool pending = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (pending || !app)
        return;
    pending = true;
    // Late enough for the replies released with deleteLater and the first paints of the new list.
    QTimer::singleShot(500, app, [] {
        pending = false;
        malloc_trim(0);
    });
#endif
}
