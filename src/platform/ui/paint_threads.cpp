#include "platform/ui/paint_threads.h"

#include <QBackingStore>
#include <QImage>
#include <QThreadPool>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

void paintWithOneHelperThread() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

void mapWindowPixelsAhead(QWidget* window)
{
#ifdef MADV_POPULATE_WRITE
    if (!window || !window->isWindow() || window->isVisible())
        return;
    window->winId();
    QBackingStore* store = window->backingStore();
    if (!store)
        return;
    store->resize(window->size());
    const QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(device);
    if (image->sizeInBytes() <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t start = first & ~(page - 1);
    const std::uintptr_t end = first + static_cast<std::uintptr_t>(image->sizeInBytes());
    // Only page tables change, never a byte, so the GUI thread may paint meanwhile; were the
    // store replaced first, the call would at worst map other memory early or fail.
    std::thread([start, end] {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }).detach();
#else
    Q_UNUSED(window)
#endif
}
