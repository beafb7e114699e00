#pragma once

#include "basics/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Big-endian writers that every DNS encoder appends with. A byte buffer is a plain Bytes array.
namespace vantrel::dns::ByteBuffer {

// The low 16 bits of the value, high byte first.
void appendUInt16(Bytes& buffer, std::uint32_t value);
// Two 16-bit halves, high half first.
void appendUInt32(Bytes& buffer, std::uint32_t value);
// One length byte min(count, 255), then that many leading bytes; the rest is dropped.
void appendCharacterString(Bytes& buffer, std::span<const std::uint8_t> value);
// Overwrites two bytes at `offset`; both must already lie inside the buffer.
void setUInt16(Bytes& buffer, std::uint16_t value, std::size_t offset);

} // namespace vantrel::dns::ByteBuffer
