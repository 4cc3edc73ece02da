#pragma once

#include <boost/json.hpp>

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace marketplace_memory {

namespace bj = boost::json;

// The blocks of a list's arena come straight from the system and go back to it when the list
// goes (the heap would keep large freed blocks for later).
class SystemBlocks final : public bj::memory_resource {
public:
    static SystemBlocks& instance()
    {
        // Never destroyed: servers may outlive static destruction order.
        static auto* blocks = new SystemBlocks;
        return *blocks;
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t) override
    {
#ifdef __linux__
        // Large blocks are mapped on a huge-page boundary and asked for huge pages: a read
        // writes its block from end to end, and on a virtual machine a hundred faults of 4 KiB
        // pages cost more than one of a huge page. A short tail past the last whole huge page
        // stays in 4 KiB pages; a longer one is given a huge page of its own.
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
        const std::lock_guard lock(_mutex);
        _sizes.emplace(data, length);
        return data;
#else
        return ::operator new(bytes);
#endif
    }

    void do_deallocate(void* data, std::size_t, std::size_t) override
    {
#ifdef __linux__
        // The arena hands back another size than it asked for, so the size is looked up.
        std::size_t size = 0;
        {
            const std::lock_guard lock(_mutex);
            const auto found = _sizes.find(data);
            Q_ASSERT(found != _sizes.end());
            size = found->second;
            _sizes.erase(found);
        }
        ::munmap(data, size);
#else
        ::operator delete(data);
#endif
    }

    bool do_is_equal(const bj::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    static constexpr std::size_t hugePage = 2 * 1024 * 1024;
    std::mutex _mutex;
    std::unordered_map<void*, std::size_t> _sizes;
};

} // namespace marketplace_memory
