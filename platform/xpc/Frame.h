#pragma once

#include "basics/Bytes.h"
#include "basics/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::xpc {

// One message on the session socket, both directions:
//   4-byte big-endian length N of what follows, 8-byte big-endian message id, N - 8 bytes of JSON.
inline constexpr std::size_t frameHeaderSize = 12;
inline constexpr std::size_t frameIdSize = 8;
// A longer frame is a protocol error that ends the session.
inline constexpr std::uint32_t maxFrameLength = 256u * 1024u * 1024u;

struct Frame
{
    std::uint64_t id = 0;
    std::string payload;
    friend bool operator==(const Frame&, const Frame&) = default;
};

enum class FrameError {
    tooLarge, // the length field announces more than maxFrameLength
    tooShort, // the length field cannot even hold the message id
};

std::string_view describe(FrameError error);

// The whole frame for one message; fails when the payload would make it too large.
[[nodiscard]] Result<Bytes, FrameError> encodeFrame(std::uint64_t id, std::string_view payload);
// The length and id that go before a payload of `payloadSize` bytes, for writing the payload
// where it lies; fails as encodeFrame does.
[[nodiscard]] Result<std::array<std::uint8_t, frameHeaderSize>, FrameError> encodeFrameHeader(std::uint64_t id,
                                                                                             std::size_t payloadSize);

// Cuts a byte stream into frames. Bytes may arrive in pieces of any size. The first error is
// kept: once the stream is broken nothing more is read from it.
class FrameDecoder final
{
public:
    void feed(std::span<const std::uint8_t> bytes);
    // The next complete frame, if one has arrived.
    std::optional<Frame> next();
    std::optional<FrameError> error() const { return m_error; }
    // Bytes received but not yet returned as frames.
    std::size_t pending() const { return m_buffer.size() - m_offset; }

private:
    void checkHeader();

    Bytes m_buffer;
    std::size_t m_offset = 0;
    std::optional<FrameError> m_error;
};

} // namespace vantrel::xpc
