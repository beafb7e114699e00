#include "xpc/Frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::xpc {
namespace {

Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes concat(std::vector<Bytes> parts)
{
    Bytes out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes frameOf(std::uint64_t id, std::string_view payload)
{
    auto frame = encodeFrame(id, payload);
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? *frame : Bytes{};
}

Bytes withoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

TEST(Frame, EncodesLengthAndIdBigEndian)
{
    EXPECT_EQ(frameOf(0x0102030405060708, "{}"),
              bytesOf({0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, '{', '}'}));
    EXPECT_EQ(frameOf(1, ""), bytesOf({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1}));
}

struct DecodeCase
{
    const char* name;
    Bytes stream;
    std::size_t chunk; // bytes fed at a time; 0 = all at once
    std::vector<Frame> expected;
    std::optional<FrameError> error;
};

TEST(Frame, DecodesStreamsCutAnywhere)
{
    const Bytes two = concat({frameOf(7, R"({"version":{}})"), frameOf(0xFFFFFFFFFFFFFFFF, "\xC3\xA9")});
    const std::vector<Frame> twoFrames = {{7, R"({"version":{}})"}, {0xFFFFFFFFFFFFFFFF, "\xC3\xA9"}};
    const DecodeCase cases[] = {
        {"whole stream at once", two, 0, twoFrames, std::nullopt},
        {"one byte at a time", two, 1, twoFrames, std::nullopt},
        {"cut inside the header", two, 5, twoFrames, std::nullopt},
        {"cut inside the body", two, 13, twoFrames, std::nullopt},
        {"empty payload", frameOf(3, ""), 0, {{3, ""}}, std::nullopt},
        {"incomplete frame waits", withoutLastByte(frameOf(3, "abc")), 0, {}, std::nullopt},
        {"largest length is accepted while the body is pending", bytesOf({0x10, 0, 0, 0, 0, 0}), 0, {}, std::nullopt},
        {"length over 256 MiB", bytesOf({0x10, 0, 0, 1}), 0, {}, FrameError::tooLarge},
        {"length over 256 MiB, header in pieces", bytesOf({0x10, 0, 0, 1}), 1, {}, FrameError::tooLarge},
        {"oversized frame after a good one", concat({frameOf(1, "a"), bytesOf({0xFF, 0xFF, 0xFF, 0xFF})}), 0,
         {{1, "a"}}, FrameError::tooLarge},
        {"zero length", bytesOf({0, 0, 0, 0}), 0, {}, FrameError::tooShort},
        {"length shorter than the id", bytesOf({0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7}), 0, {}, FrameError::tooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        std::vector<Frame> got;
        const std::size_t step = c.chunk == 0 ? c.stream.size() : c.chunk;
        for (std::size_t at = 0; at < c.stream.size(); at += step) {
            decoder.feed(std::span(c.stream).subspan(at, std::min(step, c.stream.size() - at)));
            while (auto frame = decoder.next())
                got.push_back(*frame);
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(decoder.error(), c.error);
    }
}

TEST(Frame, BrokenStreamStaysBroken)
{
    FrameDecoder decoder;
    decoder.feed(bytesOf({0, 0, 0, 0}));
    const Bytes good = frameOf(1, "x");
    decoder.feed(good);
    EXPECT_FALSE(decoder.next().has_value());
    EXPECT_EQ(decoder.error(), FrameError::tooShort);
}

TEST(Frame, PayloadTooLargeForAFrameIsRefused)
{
    const std::string payload(maxFrameLength - frameIdSize + 1, 'x');
    auto frame = encodeFrame(1, payload);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error(), FrameError::tooLarge);
}

} // namespace
} // namespace vantrel::xpc
