/*
 * Builds the cursor and supplies its copying reads, which advance the position only after their
 * range is known to lie inside the window.
 */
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

DNSResult<Bytes> WireReader::readBytes(std::size_t count)
{
    // take() compares with what remains; it never adds to the position first.
    const std::uint8_t* at = take(count);
    if (!at)
        return Failure{fieldPastEnd()};
    return Bytes(at, at + count);
}

Bytes WireReader::readRemaining()
{
    // setPosition() stores its argument unchecked, so the position can lie beyond the end; without
    // this test the range below would run backwards.
    if (m_position >= m_end)
        return {};
    Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
              m_bytes.begin() + static_cast<std::ptrdiff_t>(m_end));
    m_position = m_end;
    return out;
}

} // namespace vantrel::dns
