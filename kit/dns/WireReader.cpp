#include "dns/WireReader.h"

#include <algorithm>

namespace vantrel::dns {

WireReader::WireReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes), m_position(0), m_end(bytes.size())
{
}

WireReader::WireReader(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t end)
    : m_bytes(bytes), m_position(position), m_end(std::min(end, bytes.size()))
{
}

DNSFailure WireReader::fieldPastEnd()
{
    return DNSFailure::malformed("a field runs past the end.");
}

DNSResult<std::uint8_t> WireReader::readUInt8()
{
    if (m_position >= m_end)
        return Failure{fieldPastEnd()};
    return m_bytes[m_position++];
}

DNSResult<Bytes> WireReader::readBytes(std::size_t count)
{
    // Compare with what remains; never add to the position first.
    if (m_position > m_end || count > m_end - m_position)
        return Failure{fieldPastEnd()};
    Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
              m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position + count));
    m_position += count;
    return out;
}

Bytes WireReader::readRemaining()
{
    if (m_position >= m_end)
        return {};
    Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
              m_bytes.begin() + static_cast<std::ptrdiff_t>(m_end));
    m_position = m_end;
    return out;
}

DNSResult<std::uint16_t> WireReader::readUInt16()
{
    if (remaining() < 2)
        return Failure{fieldPastEnd()};
    std::uint16_t v = static_cast<std::uint16_t>((m_bytes[m_position] << 8) | m_bytes[m_position + 1]);
    m_position += 2;
    return v;
}

DNSResult<std::uint32_t> WireReader::readUInt32()
{
    if (remaining() < 4)
        return Failure{fieldPastEnd()};
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | m_bytes[m_position + static_cast<std::size_t>(i)];
    m_position += 4;
    return v;
}

} // namespace vantrel::dns
