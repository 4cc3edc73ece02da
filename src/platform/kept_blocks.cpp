#include "platform/kept_blocks.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on glibc
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kept_blocks {

namespace {

    constexpr std::size_t hugePage = 2 * 1024 * 1024;
    // A list of 30,000 servers keeps about 30 MB (its reply, the picture); what passes this bound
    // goes back at once.
    constexpr std::size_t keptBound = 256 * 1024 * 1024;
    constexpr qsizetype smallestBytes = 1024 * 1024;

    struct Kept {
        std::mutex mutex;
        int holds = 0;
        std::size_t bytes = 0;
        std::vector<Block> blocks;
        std::vector<QByteArray> arrays;
    };

    Kept& kept()
    {
        // Never destroyed: blocks may come back during static destruction.
        static auto* state = new Kept;
        return *state;
    }

    void unmap(Block block)
    {
#ifdef __linux__
        ::munmap(block.data, block.size);
#else
        ::operator delete(block.data);
#endif
    }

    // Empties the store; what it held is freed by the caller, outside the lock.
    std::pair<std::vector<Block>, std::vector<QByteArray>> takeAll(Kept& state)
    {
        state.bytes = 0;
        return { std::exchange(state.blocks, {}), std::exchange(state.arrays, {}) };
    }

    void freeAll(std::pair<std::vector<Block>, std::vector<QByteArray>> all)
    {
        for (const Block& block : all.first)
            unmap(block);
        all.second.clear();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    }

    // Advice to back the whole huge pages within a block with huge pages, given before its first
    // write: on a virtual machine one fault per 4 KiB page costs more than copying into it.
    void adviseHuge(void* data, std::size_t size)
    {
#ifdef __linux__
        const auto start
            = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
        if (end > start)
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
        Q_UNUSED(data);
        Q_UNUSED(size);
#endif
    }

    // The part of a block that lies in 4 KiB pages: all of one too small for huge pages, else its
    // tail past the last whole huge page (map gives a longer tail a huge page of its own).
    std::size_t inSmallPages(std::size_t size)
    {
        return size < hugePage / 4 ? size : size % hugePage;
    }

    // Only blocks with a good part in 4 KiB pages are worth keeping: a fresh block on huge pages
    // costs one fault per 2 MiB, while kept it would stay resident beside the live list's.
    bool worthKeeping(std::size_t size) { return inSmallPages(size) >= 64 * 1024; }

    // A kept block serves a request it is not more than twice as large as: a small request would
    // take the block a long list needs.
    bool fits(std::size_t kept, std::size_t wanted)
    {
        return kept >= wanted && kept <= 2 * wanted + 64 * 1024;
    }

    std::size_t sizeOf(const Block& block) { return block.size; }
    std::size_t sizeOf(const QByteArray& bytes) { return std::size_t(bytes.capacity()); }

    // Moves out the kept ones at least half as large as a request that none of them fits: they are
    // a shorter list's, and the lists read now need larger ones.
    template <typename Item>
    std::vector<Item> takeOutgrown(std::vector<Item>& items, std::size_t& bytes, std::size_t wanted)
    {
        std::vector<Item> outgrown;
        for (auto it = items.begin(); it != items.end();) {
            const std::size_t size = sizeOf(*it);
            if (size < wanted && size >= wanted / 2) {
                bytes -= size;
                outgrown.push_back(std::move(*it));
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        return outgrown;
    }

    Block map(std::size_t bytes)
    {
#ifdef __linux__
        // Large blocks are mapped on a huge-page boundary and asked for huge pages: their user
        // writes them from end to end. A short tail past the last whole huge page stays in 4 KiB
        // pages; a longer one is given a huge page of its own.
        const std::size_t tail = bytes % hugePage;
        const bool huge = bytes >= hugePage / 4;
        const std::size_t length = huge && tail >= hugePage / 4 ? bytes - tail + hugePage : bytes;
        const std::size_t mapped = huge ? length + hugePage : length;
        void* start
            = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED)
            throw std::bad_alloc();
        auto* data = static_cast<char*>(start);
        if (huge) {
            const auto address = reinterpret_cast<std::uintptr_t>(start);
            const std::size_t lead = (hugePage - address % hugePage) % hugePage;
            if (lead > 0)
                ::munmap(start, lead);
            ::munmap(data + lead + length, hugePage - lead);
            data += lead;
            ::madvise(data, length, MADV_HUGEPAGE);
        }
        return { data, length };
#else
        return { ::operator new(bytes), bytes };
#endif
    }

    // A minute after the last block came back, what is kept goes back: no refresh came to take it.
    // The timer belongs to the application's thread; blocks come back on any thread.
    void handBackLater()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [app] {
                static QPointer<QTimer> quiet;
                if (!quiet) {
                    quiet = new QTimer(app);
                    quiet->setObjectName(QStringLiteral("keptBlocksQuiet"));
                    quiet->setSingleShot(true);
                    quiet->setInterval(std::chrono::minutes(1));
                    QObject::connect(quiet, &QTimer::timeout, app, [] { handBack(); });
                }
                quiet->start();
            },
            Qt::QueuedConnection);
    }

} // namespace

void hold()
{
    Kept& state = kept();
    const std::lock_guard lock(state.mutex);
    ++state.holds;
}

void release()
{
    Kept& state = kept();
    std::pair<std::vector<Block>, std::vector<QByteArray>> all;
    {
        const std::lock_guard lock(state.mutex);
        Q_ASSERT(state.holds > 0);
        if (state.holds == 0 || --state.holds > 0)
            return;
        all = takeAll(state);
    }
    freeAll(std::move(all));
}

bool held()
{
    Kept& state = kept();
    const std::lock_guard lock(state.mutex);
    return state.holds > 0;
}

void handBack()
{
    Kept& state = kept();
    std::pair<std::vector<Block>, std::vector<QByteArray>> all;
    {
        const std::lock_guard lock(state.mutex);
        all = takeAll(state);
    }
    freeAll(std::move(all));
}

Block take(std::size_t size)
{
    Kept& state = kept();
    std::vector<Block> outgrown;
    {
        const std::lock_guard lock(state.mutex);
        // The smallest that fits: a larger one may be wanted next.
        auto best = state.blocks.end();
        for (auto it = state.blocks.begin(); it != state.blocks.end(); ++it) {
            if (fits(it->size, size) && (best == state.blocks.end() || it->size < best->size))
                best = it;
        }
        if (best != state.blocks.end()) {
            const Block block = *best;
            state.blocks.erase(best);
            state.bytes -= block.size;
            return block;
        }
        outgrown = takeOutgrown(state.blocks, state.bytes, size);
    }
    for (const Block& block : outgrown)
        unmap(block);
    // Exactly the size asked for: room past it would change which pages are huge ones, and a
    // written huge page is resident whole.
    return map(size);
}

void give(Block block)
{
    if (!block.data)
        return;
    Kept& state = kept();
    bool keptIt = false;
    {
        const std::lock_guard lock(state.mutex);
        if (state.holds > 0 && worthKeeping(block.size) && state.bytes + block.size <= keptBound) {
            state.blocks.push_back(block);
            state.bytes += block.size;
            keptIt = true;
        }
    }
    if (keptIt)
        handBackLater();
    else
        unmap(block);
}

QByteArray takeBytes(qsizetype capacity)
{
    Kept& state = kept();
    bool holding = false;
    std::vector<QByteArray> outgrown;
    {
        const std::lock_guard lock(state.mutex);
        holding = state.holds > 0;
        auto best = state.arrays.end();
        for (auto it = state.arrays.begin(); it != state.arrays.end(); ++it) {
            if (fits(std::size_t(it->capacity()), std::size_t(capacity))
                && (best == state.arrays.end() || it->capacity() < best->capacity()))
                best = it;
        }
        if (best != state.arrays.end()) {
            QByteArray bytes = std::move(*best);
            state.arrays.erase(best);
            state.bytes -= std::size_t(bytes.capacity());
            bytes.resize(0); // keeps the block
            return bytes;
        }
        outgrown = takeOutgrown(state.arrays, state.bytes, std::size_t(capacity));
    }
    outgrown.clear();
    QByteArray bytes;
    if (capacity > 0) {
        bytes.reserve(holding ? capacity + capacity / 16 : capacity);
        adviseHuge(bytes.data(), std::size_t(capacity));
    }
    return bytes;
}

void giveBytes(QByteArray&& bytes)
{
    QByteArray gone = std::move(bytes);
    if (!gone.isDetached() || gone.capacity() < smallestBytes)
        return;
    Kept& state = kept();
    {
        const std::lock_guard lock(state.mutex);
        const auto size = std::size_t(gone.capacity());
        if (state.holds == 0 || state.bytes + size > keptBound)
            return; // freed after the lock is let go
        state.arrays.push_back(std::move(gone));
        state.bytes += size;
    }
    handBackLater();
}

std::size_t keptBytes()
{
    Kept& state = kept();
    const std::lock_guard lock(state.mutex);
    return state.bytes;
}

} // namespace kept_blocks
