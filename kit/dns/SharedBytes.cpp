/*
 * Allocates and frees the single block that holds the reference count with a copy of the bytes
 * right behind it.
 */
#include "dns/SharedBytes.h"

#include <new>

namespace vantrel::dns {

SharedBytes::SharedBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    void* memory = ::operator new(sizeof(Block) + bytes.size());
    m_block = new (memory) Block{1};
    auto* held = reinterpret_cast<std::uint8_t*>(m_block + 1);
    std::memcpy(held, bytes.data(), bytes.size());
    m_data = held;
    m_size = bytes.size();
}

void SharedBytes::free(Block* block) noexcept
{
    // Placement new built the block, so its destructor is called by hand before the memory is
    // released.
    block->~Block();
    ::operator delete(block);
}

} // namespace vantrel::dns
