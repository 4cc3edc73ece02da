#pragma once

// The keys of a server row and of its specs that the row readers take, shared by the reader of
// one row and the fast reader of the whole list.

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace marketplace_keys {

enum RowKey {
    Id,
    Owner,
    Rented,
    Specs,
    Price,
    Mrl,
    AllowedCoins,
    Rating,
    Reliability,
    CudaVersion,
    GpuArray,
    Oc,
    Autoprice,
    MarketType,
    RowKeyCount
};
inline constexpr std::array<std::string_view, RowKeyCount> kRowKeys { "id", "owner", "rented",
    "specs", "price", "mrl", "allowed_coins", "rating", "reliability", "cuda_version", "gpu_array",
    "oc", "autoprice", "market_type" };

enum SpecKey {
    Gpu,
    GpuRam,
    Cpu,
    Cpus,
    Ram,
    Disk,
    DiskSpeed,
    Net,
    PcieRev,
    PcieWidth,
    PowerLimits,
    SpecKeyCount
};
inline constexpr std::array<std::string_view, SpecKeyCount> kSpecKeys { "gpu", "gpuram", "cpu",
    "cpus", "ram", "disk", "disk_speed", "net", "pcie_rev", "pcie_width", "pl" };

// The index of `key` in `keys`, or N. Sizes and first letters rule out most keys cheaply.
template <std::size_t N>
std::size_t keyIndex(std::string_view key, const std::array<std::string_view, N>& keys)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i].size() == key.size() && keys[i].front() == key.front()
            && std::memcmp(keys[i].data(), key.data(), key.size()) == 0)
            return i;
    }
    return N;
}

} // namespace marketplace_keys
