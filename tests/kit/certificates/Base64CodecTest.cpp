/*
 * Pins down how bytes become Base64 text and how such text becomes bytes again, in the standard
 * and the URL-safe alphabet. The tests walk a table of cases or a range of lengths and compare the
 * codec's answer with a literal or with the bytes they started from. Encoding is compared as exact
 * text, while decoding has to forgive white space, missing padding and a data URI prefix. The last
 * tests cover the raw values of the wraps and the white space helpers. The tests share no state,
 * so their order does not matter.
 */
#include "certificates/Base64Codec.h"
#include "coding/Coding.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::certificates::test {
namespace {

using Base64Codec::Wrap;

using ::vantrel::test::bytesOf;

// The bytes run 3, 10, 17 and so on, cut to eight bits. The step 7 is odd, so no value repeats
// within 256 bytes, and a byte lost or moved by the codec shows up in the comparison.
Bytes counting(std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

TEST(Base64Codec, EncodesTheRfc4648Vectors)
{
    struct Case
    {
        std::string input;
        std::string standard;
        std::string urlSafe;
    };
    // RFC 4648 section 10.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The longest result has eight characters, far below a line of 64 or 76, so each wrap must
        // give the same text.
        for (Wrap wrap : Base64Codec::allWraps) {
            EXPECT_EQ(Base64Codec::encode(bytesOf(c.input), wrap, false), c.standard);
            EXPECT_EQ(Base64Codec::encode(bytesOf(c.input), wrap, true), c.urlSafe);
        }
        // Empty input breaks the round trip: it encodes to empty text, but the decoder answers
        // empty text with no value instead of zero bytes.
        if (c.input.empty()) {
            EXPECT_FALSE(Base64Codec::decode(c.standard).has_value());
        } else {
            EXPECT_EQ(Base64Codec::decode(c.standard), bytesOf(c.input));
            EXPECT_EQ(Base64Codec::decode(c.urlSafe), bytesOf(c.input));
        }
    }
}

TEST(Base64Codec, UrlSafeAlphabet)
{
    // The first three bytes split into four groups of 62, the next three into four groups of 63.
    // The last two, FB FF, give 62, 63 and 60, which is plus, slash and 8, then one pad.
    const Bytes plusAndSlash = {0xFB, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF};
    EXPECT_EQ(Base64Codec::encode(plusAndSlash), "++++////+/8=");
    const std::string url = Base64Codec::encode(plusAndSlash, Wrap::none, true);
    EXPECT_EQ(url, "----____-_8");
    EXPECT_EQ(Base64Codec::decode(url), plusAndSlash);
    EXPECT_EQ(Base64Codec::decode("++++////+/8="), plusAndSlash);
}

TEST(Base64Codec, WrapsLinesWithLineFeedsOnly)
{
    struct Case
    {
        const char* name;
        std::size_t byteCount;
        Wrap wrap;
        bool urlSafe;
        // Characters per line, without the line feed.
        std::vector<std::size_t> lineLengths;
    };
    // Three bytes make four characters, so 48 bytes fill 64 and 57 bytes fill 76. With 49 bytes
    // the text has 68 characters, a second line of 4; the URL-safe form drops its two pads and
    // leaves 2.
    const Case cases[] = {
        {"48 bytes fill one PEM line", 48, Wrap::pem, false, {64}},
        {"49 bytes start a second PEM line", 49, Wrap::pem, false, {64, 4}},
        {"57 bytes fill one MIME line", 57, Wrap::mime, false, {76}},
        {"58 bytes start a second MIME line", 58, Wrap::mime, false, {76, 4}},
        {"no wrap keeps one line", 200, Wrap::none, false, {268}},
        {"three PEM lines", 100, Wrap::pem, false, {64, 64, 8}},
        {"URL-safe keeps its breaks, loses padding", 49, Wrap::pem, true, {64, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Base64Codec::encode(counting(c.byteCount), c.wrap, c.urlSafe);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lengths.push_back(nl - start);
        // The rest after the last line feed counts as a line too. A line feed at the very end
        // would add a length of 0 and fail the comparison.
        lengths.push_back(text.size() - start);
        EXPECT_EQ(lengths, c.lineLengths);
        EXPECT_EQ(Base64Codec::decode(text), counting(c.byteCount));
    }
}

TEST(Base64Codec, UrlSafeNeverHasPlusSlashOrTrailingPadding)
{
    // The lengths cover all three remainders of a division by three, and those above 57 bytes also
    // run into a second MIME line.
    for (std::size_t n = 1; n <= 70; ++n) {
        SCOPED_TRACE(n);
        Bytes bytes = counting(n);
        for (auto& b : bytes)
            b |= 0xF8; // high bits set: plenty of '+' and '/' in the standard form
        const std::string text = Base64Codec::encode(bytes, Wrap::mime, true);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
        EXPECT_EQ(Base64Codec::decode(text), bytes);
    }
}

TEST(Base64Codec, Decode)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::string> expected;
    };
    // Four characters carry three bytes, so a remainder of two or three can be padded again, but a
    // remainder of one holds six bits, less than a byte. In "QP==" the values 16 and 15 give 0x40,
    // and the four set bits left over are dropped. Some literals are split after a hex escape
    // because a following F or b would be read as one more hex digit.
    const Case cases[] = {
        {"standard with padding", "Zm9vYg==", "foob"},
        {"padding missing", "Zm9vYg", "foob"},
        {"one pad of two missing", "Zm9vYg=", "foob"},
        {"extra trailing padding", "Zm9vYmE====", "fooba"},
        {"padding on a full group", "Zm9v=", "foo"},
        {"seven characters re-padded", "Zm9vYmE", "fooba"},
        {"five characters", "Zm9vY", std::nullopt},
        {"a single character", "Z", std::nullopt},
        {"padding in the middle", "Zm9v=YmFy", std::nullopt},
        {"padding only", "====", std::nullopt},
        {"empty", "", std::nullopt},
        {"white space only", " \n\t ", std::nullopt},
        {"line breaks and tabs inside", "Zm9v\r\nYm\tFy", "foobar"},
        {"spaces around and inside", "  Zm9v YmFy \n", "foobar"},
        {"no-break and ideographic spaces", "Zm9v\xC2\xA0Ym\xE3\x80\x80" "Fy", "foobar"},
        {"line separator", "Zm9v\xE2\x80\xA8YmFy", "foobar"},
        {"URL-safe alphabet", "-_8", "\xFB\xFF"},
        {"both alphabets mixed", "+_8-", "\xFB\xFF\x3E"},
        {"foreign punctuation", "Zm9v.mFy", std::nullopt},
        {"non-ASCII letter", "Zm9v\xC3\xA9mFy", std::nullopt},
        {"invalid UTF-8 byte", "Zm9v\xFFmFy", std::nullopt},
        {"bits under two pads, all set", "QP==", "@"},
        {"bits under two pads, unpadded", "Zh", "f"},
        {"bits under one pad", "Zm9=", "fo"},
        {"bits under one pad, URL-safe", "__-", "\xFF\xFF"},
        {"data URI", "data:text/plain;base64,Zm9vYmFy", "foobar"},
        {"data URI, upper-case scheme", "DATA:application/octet-stream;base64,Zm9v", "foo"},
        {"data URI without media type", "data:;base64,Zm9v", "foo"},
        {"data URI with line breaks in the body", "data:image/png;base64,Zm9v\nYmFy", "foobar"},
        {"marker without the scheme keeps its prefix", "text/plain;base64,Zm9v", std::nullopt},
        {"marker is case-sensitive", "data:text/plain;BASE64,Zm9v", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = Base64Codec::decode(c.input);
        if (c.expected) {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, bytesOf(*c.expected));
        } else {
            EXPECT_FALSE(decoded.has_value());
        }
    }
}

// The tool forgives set bits under the padding; the decoder of the message form does not.
TEST(Base64Codec, LenientOnlyWhereTheToolDecodes)
{
    // R is 17 and Q is 16; they differ only in the four bits that the padding leaves unused, so
    // both texts give the byte 0x41.
    for (const char* text : {"QR==", "QQ=="}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Codec::decode(text), bytesOf("A"));
    }
    EXPECT_EQ(coding::base64Decode("QQ=="), bytesOf("A"));
    EXPECT_EQ(coding::base64Decode("QR=="), std::nullopt);
}

TEST(Base64Codec, LooksLikeBase64)
{
    struct Case
    {
        const char* name;
        std::string input;
        bool expected;
    };
    // The body has 32 characters and two pads. Hyphens belong to the URL-safe alphabet, so the
    // marker lines are not made of foreign characters only; with the END line after it, the
    // padding stands in the middle.
    const std::string pemBody = "MIIBszCCAVmgAwIBAgIUQ2lDZGF0YQ==";
    // Plain text needs at least eight characters, not counting white space around it. The data URI
    // passes with a body of only four, so that limit is not put on the body alone.
    const Case cases[] = {
        {"eight characters", "Zm9vYmFy", true},
        {"seven valid characters", "Zm9vYmE", false},
        {"seven characters with padding", "Zm9vYg=", false},
        {"eight with surrounding space", "\n  Zm9vYmFy  \n", true},
        {"empty", "", false},
        {"white space only", " \t\r\n ", false},
        {"PEM whose body decodes", "-----BEGIN CERTIFICATE-----\n" + pemBody + "\n-----END CERTIFICATE-----\n", false},
        {"plain words", "hello world, this is text", false},
        {"remainder one", "Zm9vYmFyZ", false},
        {"URL-safe", "-_8-_8-_8-_8", true},
        {"data URI", "data:text/plain;base64,Zm9v", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Base64Codec::looksLikeBase64(c.input), c.expected);
    }
}

TEST(Base64Codec, ContainsNonBase64Character)
{
    struct Case
    {
        const char* name;
        std::string input;
        bool expected;
    };
    // Only the 64 standard characters pass. This is stricter than decoding: "Zg==" is reported
    // here although it decodes to one byte.
    const Case cases[] = {
        {"empty", "", false},
        {"full alphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", false},
        {"padding", "Zg==", true},
        {"URL-safe minus", "a-b", true},
        {"URL-safe underscore", "a_b", true},
        {"space", "a b", true},
        {"line feed", "ab\n", true},
        {"non-ASCII", "\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Base64Codec::containsNonBase64Character(c.input), c.expected);
    }
}

TEST(Base64Codec, WrapRawValues)
{
    // The raw value is the line length, with 0 for no breaks. A number in between gives no value
    // and is not rounded to a neighbour.
    EXPECT_EQ(Base64Codec::fromRawValue(0, coding::Tag<Wrap>{}), Wrap::none);
    EXPECT_EQ(Base64Codec::fromRawValue(64, coding::Tag<Wrap>{}), Wrap::pem);
    EXPECT_EQ(Base64Codec::fromRawValue(76, coding::Tag<Wrap>{}), Wrap::mime);
    for (std::int64_t other : {-1, 1, 63, 65, 77, 128})
        EXPECT_FALSE(Base64Codec::fromRawValue(other, coding::Tag<Wrap>{}).has_value()) << other;
}

TEST(Base64Codec, TrimsUnicodeWhiteSpaceButNotOtherCharacters)
{
    // Trims an em space in front and a next-line control plus a line feed behind, while the inner
    // space stays. The removing variant below also takes white space between letters.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xE2\x80\x83 ab c\xC2\x85\n"), "ab c");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\xE2\x80\x8B" "ab"), "\xE2\x80\x8B" "ab"); // zero width space is no space
    EXPECT_EQ(trimmingWhitespaceAndNewlines("ab\xFF "), "ab\xFF");
    EXPECT_EQ(removingWhitespaceAndNewlines("a\xE1\x9A\x80" "b\xE2\x80\xA9" "c"), "abc");
}

} // namespace
} // namespace vantrel::certificates::test
