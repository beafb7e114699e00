#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vantrel::dns::detail {

inline void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

template <class Range>
void hashBytes(std::size_t& seed, const Range& bytes)
{
    hashCombine(seed, bytes.size());
    for (auto b : bytes)
        hashCombine(seed, static_cast<std::uint8_t>(b));
}

} // namespace vantrel::dns::detail
