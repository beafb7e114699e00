/*
 * Checks bounded reading of a message and the writing of integers and length-prefixed strings into
 * a byte vector. Each reader takes the message, a start offset and an end bound; a refused read
 * leaves its position alone, so one reader can serve several checks in turn.
 */
#include "dns/ByteBuffer.h"
#include "dns/WireReader.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

const std::string pastEnd = "The answer is not a valid DNS message: a field runs past the end.";

TEST(WireReader, ReadsNothingAtTheEndButNoByte)
{
    Bytes bytes{1, 2};
    WireReader reader(bytes, 2, 2);
    auto none = reader.readBytes(0);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    auto byte = reader.readUInt8();
    ASSERT_FALSE(byte.ok());
    EXPECT_EQ(byte.error().kind, DNSFailure::Kind::malformed);
    EXPECT_EQ(byte.error().message, pastEnd);
    EXPECT_FALSE(byte.error().detail.has_value());
}

TEST(WireReader, RefusesToCrossTheEndBoundIntoTheNextRecord)
{
    Bytes message{0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    // The bound stops before index 3, so only 0xBB and 0xCC are readable even though the message
    // goes on.
    WireReader reader(message, 1, 3);
    EXPECT_FALSE(reader.readBytes(3).ok());
    EXPECT_EQ(reader.position(), 1u);
    EXPECT_FALSE(reader.readUInt32().ok());
    auto two = reader.readUInt16();
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(*two, 0xBBCC);
    EXPECT_FALSE(reader.readUInt8().ok());
    EXPECT_TRUE(reader.readRemaining().empty());
}

TEST(WireReader, ReadRemainingTakesEverythingUpToTheBound)
{
    Bytes message{1, 2, 3, 4};
    WireReader reader(message, 1, 3);
    EXPECT_EQ(reader.readRemaining(), (Bytes{2, 3}));
    EXPECT_EQ(reader.position(), 3u);
    EXPECT_TRUE(reader.readRemaining().empty());
}

TEST(WireReader, HugeCountsDoNotWrapAround)
{
    Bytes message{1, 2, 3};
    WireReader reader(message, 2, 3);
    // Adding would wrap: 2 + SIZE_MAX is 1, which lies below the bound 3 and would pass a naive
    // check.
    EXPECT_FALSE(reader.readBytes(SIZE_MAX).ok());
    EXPECT_FALSE(reader.readBytes(SIZE_MAX - 1).ok());
}

TEST(ByteBuffer, Writers)
{
    Bytes buffer;
    // Only the low 16 bits are written, so the leading 1 is dropped.
    ByteBuffer::appendUInt16(buffer, 0x10203);
    EXPECT_EQ(buffer, (Bytes{0x02, 0x03}));

    buffer.clear();
    ByteBuffer::appendUInt32(buffer, 0x01020304);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4}));

    ByteBuffer::setUInt16(buffer, 0xABCD, 1);
    EXPECT_EQ(buffer, (Bytes{1, 0xAB, 0xCD, 4}));

    // The length octet holds at most 255, so 300 bytes are cut to 255 and source index 254 lands
    // at 255, after the length.
    Bytes long300(300, 'x');
    long300[254] = 'y';
    buffer.clear();
    ByteBuffer::appendCharacterString(buffer, long300);
    ASSERT_EQ(buffer.size(), 256u);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(buffer[255], 'y');

    buffer.clear();
    ByteBuffer::appendCharacterString(buffer, Bytes{});
    EXPECT_EQ(buffer, (Bytes{0}));
}

} // namespace
} // namespace vantrel::dns
