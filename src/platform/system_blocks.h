#pragma once

#include "platform/kept_blocks.h"

#include <QtGlobal>

#include <boost/json.hpp>

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

namespace kept_blocks {

// The blocks of a long list's arena come straight from the system, on huge pages where they span
// them, and go back to it when the list goes (the heap would keep large freed blocks for later);
// the few in 4 KiB pages stay for the next refresh while it is to come.
class SystemBlocks final : public boost::json::memory_resource {
public:
    static SystemBlocks& instance()
    {
        // Never destroyed: an arena may outlive static destruction order.
        static auto* blocks = new SystemBlocks;
        return *blocks;
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t) override
    {
        const kept_blocks::Block block = kept_blocks::take(bytes);
        try {
            const std::lock_guard lock(_mutex);
            _sizes.emplace(block.data, block.size);
        } catch (...) {
            kept_blocks::give(block);
            throw;
        }
        return block.data;
    }

    void do_deallocate(void* data, std::size_t, std::size_t) override
    {
        // The arena hands back another size than it asked for, so the size is looked up.
        std::size_t size = 0;
        {
            const std::lock_guard lock(_mutex);
            const auto found = _sizes.find(data);
            Q_ASSERT(found != _sizes.end());
            size = found->second;
            _sizes.erase(found);
        }
        kept_blocks::give({ data, size });
    }

    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override
    {
        return this == &other;
    }

    std::mutex _mutex;
    std::unordered_map<void*, std::size_t> _sizes;
};

} // namespace kept_blocks
