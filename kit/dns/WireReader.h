#pragma once

#include "dns/DNSFailure.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel::dns {

// A bounds-checked cursor over received DNS bytes. Reads never pass `end`; bytes before `position`
// stay reachable for compression pointers, which jump backwards inside `bytes`.
// The reader does not own the bytes: they must outlive it.
class WireReader final
{
public:
    explicit WireReader(std::span<const std::uint8_t> bytes);
    // `end` is clamped to the byte count and `position` may lie anywhere up to it.
    WireReader(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t end);

    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    std::size_t position() const { return m_position; }
    std::size_t end() const { return m_end; }
    std::size_t remaining() const { return m_position < m_end ? m_end - m_position : 0; }
    void setPosition(std::size_t position) { m_position = position; }

    [[nodiscard]] DNSResult<std::uint8_t> readUInt8()
    {
        if (m_position >= m_end)
            return Failure{fieldPastEnd()};
        return m_bytes[m_position++];
    }
    // The next `count` bytes in place, stepping past them; null (the position unchanged) when fewer
    // remain. For decoders that copy the bytes once, straight where they belong.
    [[nodiscard]] const std::uint8_t* take(std::size_t count)
    {
        if (m_position > m_end || count > m_end - m_position)
            return nullptr;
        const std::uint8_t* at = m_bytes.data() + m_position;
        m_position += count;
        return at;
    }
    [[nodiscard]] DNSResult<Bytes> readBytes(std::size_t count);
    // Everything from the position to the end (possibly nothing); never fails.
    Bytes readRemaining();

    // Multi-byte integers, most significant byte first.
    [[nodiscard]] DNSResult<std::uint16_t> readUInt16()
    {
        const std::uint8_t* at = take(2);
        if (!at)
            return Failure{fieldPastEnd()};
        return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
    }
    [[nodiscard]] DNSResult<std::uint32_t> readUInt32()
    {
        const std::uint8_t* at = take(4);
        if (!at)
            return Failure{fieldPastEnd()};
        return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16)
               | (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
    }

    // "The answer is not a valid DNS message: a field runs past the end."
    static DNSFailure fieldPastEnd();

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
};

} // namespace vantrel::dns
