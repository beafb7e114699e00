#include "xpc/Frame.h"

#include <algorithm>

namespace vantrel::xpc {

namespace {

std::uint32_t readU32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t readU64(const std::uint8_t* p)
{
    return (std::uint64_t(readU32(p)) << 32) | readU32(p + 4);
}

} // namespace

std::string_view describe(FrameError error)
{
    switch (error) {
    case FrameError::tooLarge:
        return "The message is larger than 256 MiB.";
    case FrameError::tooShort:
        return "The message is too short to carry a message id.";
    }
    return "The message is malformed.";
}

Result<std::array<std::uint8_t, frameHeaderSize>, FrameError> encodeFrameHeader(std::uint64_t id,
                                                                                std::size_t payloadSize)
{
    if (payloadSize > maxFrameLength - frameIdSize)
        return Failure{FrameError::tooLarge};
    const auto length = static_cast<std::uint32_t>(payloadSize + frameIdSize);
    std::array<std::uint8_t, frameHeaderSize> header{};
    for (std::size_t k = 0; k < 4; ++k)
        header[k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    for (std::size_t k = 0; k < 8; ++k)
        header[4 + k] = static_cast<std::uint8_t>(id >> (56 - 8 * k));
    return header;
}

Result<Bytes, FrameError> encodeFrame(std::uint64_t id, std::string_view payload)
{
    auto header = encodeFrameHeader(id, payload.size());
    if (!header.ok())
        return Failure{header.error()};
    Bytes frame;
    frame.reserve(frameHeaderSize + payload.size());
    frame.assign(header->begin(), header->end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes)
{
    if (m_error)
        return;
    // Drop what earlier frames used before growing the buffer.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    checkHeader();
}

// Judges the length field as soon as its four bytes are here, so an oversized frame ends the
// stream without waiting for (or buffering) its body.
void FrameDecoder::checkHeader()
{
    if (m_error || pending() < 4)
        return;
    const std::uint32_t length = readU32(m_buffer.data() + m_offset);
    if (length > maxFrameLength)
        m_error = FrameError::tooLarge;
    else if (length < frameIdSize)
        m_error = FrameError::tooShort;
}

std::optional<Frame> FrameDecoder::next()
{
    if (m_error || pending() < frameHeaderSize)
        return std::nullopt;
    const std::uint8_t* start = m_buffer.data() + m_offset;
    const std::uint32_t length = readU32(start);
    if (pending() - 4 < length)
        return std::nullopt;
    Frame frame;
    frame.id = readU64(start + 4);
    frame.payload.assign(reinterpret_cast<const char*>(start + frameHeaderSize), length - frameIdSize);
    m_offset += 4 + std::size_t(length);
    checkHeader();
    return frame;
}

} // namespace vantrel::xpc
