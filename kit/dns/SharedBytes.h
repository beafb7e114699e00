#pragma once

#include "basics/Bytes.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

namespace vantrel::dns {

// Bytes that never change, held in a reference-counted block that copies and slices share: a
// record's data and the fields decoded from it hold the same bytes once. The block lives as long
// as any view of it, so copying or moving a record leaves no view dangling. Converts to a span
// (valid while this object lives) and to Bytes where a copy is wanted; compares byte for byte.
class SharedBytes
{
public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_pointer = const std::uint8_t*;
    using pointer = const_pointer;
    using const_reference = const std::uint8_t&;
    using reference = const_reference;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    SharedBytes() noexcept = default;
    // A block of its own holding a copy of the bytes (none for no bytes).
    SharedBytes(std::span<const std::uint8_t> bytes);
    SharedBytes(const Bytes& bytes) : SharedBytes(std::span<const std::uint8_t>(bytes)) {}
    SharedBytes(std::initializer_list<std::uint8_t> bytes)
        : SharedBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()))
    {
    }
    SharedBytes(const SharedBytes& other) noexcept : m_block(other.m_block), m_data(other.m_data), m_size(other.m_size)
    {
        if (m_block)
            m_block->references.fetch_add(1, std::memory_order_relaxed);
    }
    SharedBytes(SharedBytes&& other) noexcept : m_block(other.m_block), m_data(other.m_data), m_size(other.m_size)
    {
        other.m_block = nullptr;
        other.m_data = nullptr;
        other.m_size = 0;
    }
    SharedBytes& operator=(const SharedBytes& other) noexcept
    {
        SharedBytes copy(other);
        swap(copy);
        return *this;
    }
    SharedBytes& operator=(SharedBytes&& other) noexcept
    {
        SharedBytes taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~SharedBytes() { release(); }

    const std::uint8_t* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return m_data[i]; }

    // The last `count` bytes (all of them when fewer), sharing this block.
    SharedBytes last(std::size_t count) const noexcept
    {
        if (count == 0)
            return {};
        SharedBytes tail(*this);
        if (count < m_size) {
            tail.m_data = m_data + (m_size - count);
            tail.m_size = count;
        }
        return tail;
    }

    // `count` bytes from `offset` (none past the end), sharing this block.
    SharedBytes slice(std::size_t offset, std::size_t count) const noexcept
    {
        if (offset >= m_size || count == 0)
            return {};
        SharedBytes part(*this);
        part.m_data = m_data + offset;
        part.m_size = std::min(count, m_size - offset);
        return part;
    }

    operator Bytes() const { return Bytes(begin(), end()); }

    void swap(SharedBytes& other) noexcept
    {
        std::swap(m_block, other.m_block);
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept { return equal(a, b.m_data, b.m_size); }
    friend bool operator==(const SharedBytes& a, const Bytes& b) noexcept { return equal(a, b.data(), b.size()); }

private:
    // The count of views, followed by the bytes.
    struct Block
    {
        std::atomic<std::size_t> references;
    };

    static bool equal(const SharedBytes& a, const std::uint8_t* data, std::size_t size) noexcept
    {
        return a.m_size == size && (size == 0 || a.m_data == data || std::memcmp(a.m_data, data, size) == 0);
    }
    void release() noexcept
    {
        // The only view frees the block without an atomic write: no other thread holds one to copy.
        if (m_block
            && (m_block->references.load(std::memory_order_acquire) == 1
                || m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1))
            free(m_block);
        m_block = nullptr;
    }
    static void free(Block* block) noexcept;

    Block* m_block = nullptr;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace vantrel::dns
