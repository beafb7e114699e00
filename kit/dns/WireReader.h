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

    [[nodiscard]] DNSResult<std::uint8_t> readUInt8();
    [[nodiscard]] DNSResult<Bytes> readBytes(std::size_t count);
    // Everything from the position to the end (possibly nothing); never fails.
    Bytes readRemaining();

    // Multi-byte integers, most significant byte first.
    [[nodiscard]] DNSResult<std::uint16_t> readUInt16();
    [[nodiscard]] DNSResult<std::uint32_t> readUInt32();

    // "The answer is not a valid DNS message: a field runs past the end."
    static DNSFailure fieldPastEnd();

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
};

} // namespace vantrel::dns
