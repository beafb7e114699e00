/*
 * Writes integers and length-prefixed strings in DNS wire order; three functions grow the buffer
 * and one patches bytes already written.
 */
#include "dns/ByteBuffer.h"

#include <algorithm>

namespace vantrel::dns::ByteBuffer {

// Higher bits are dropped without an error: 0x12345 is written as 23 45.
void appendUInt16(Bytes& buffer, std::uint32_t value)
{
    buffer.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void appendUInt32(Bytes& buffer, std::uint32_t value)
{
    appendUInt16(buffer, value >> 16);
    appendUInt16(buffer, value & 0xFFFF);
}

void appendCharacterString(Bytes& buffer, std::span<const std::uint8_t> value)
{
    // The length must fit in one byte, so 300 bytes of input yield the length 255 and the first
    // 255 bytes.
    std::size_t count = std::min<std::size_t>(value.size(), 255);
    buffer.push_back(static_cast<std::uint8_t>(count));
    buffer.insert(buffer.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(count));
}

void setUInt16(Bytes& buffer, std::uint16_t value, std::size_t offset)
{
    // at() checks the bounds, so an offset past the end throws instead of writing outside the
    // buffer.
    buffer.at(offset) = static_cast<std::uint8_t>(value >> 8);
    buffer.at(offset + 1) = static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace vantrel::dns::ByteBuffer
