/*
 * Pins down UTF-8 handling in both directions: decoding one scalar at an offset, decoding and
 * encoding whole texts with replacements, and a fast well-formedness check. decodeAt serves as the
 * reference, since appended bytes are read back through it and the fast check is compared with a
 * loop over it. The two decoders count ill-formed input differently: decodeAt reports length 1,
 * while scalars gives one U+FFFD for a whole truncated prefix.
 */
#include "basics/Utf8.h"

#include <gtest/gtest.h>
#include <vector>

namespace vantrel::utf8 {

TEST(Utf8, DecodesOneScalarOrRejectsOneByte)
{
    struct Row
    {
        const char* name;
        std::string input;
        bool valid;
        char32_t value;
        std::size_t length;
    };
    // Some literals are split before an a because a hex escape takes in every hex digit that
    // follows it. Rejected rows expect length 1 even for E2 82, where two bytes belong together.
    const Row rows[] = {
        { "ASCII", "a", true, U'a', 1 },
        { "two bytes", "\xC3\xA9", true, 0xE9, 2 },
        { "three bytes", "\xE2\x82\xAC", true, 0x20AC, 3 },
        { "four bytes", "\xF0\x9F\x98\x80", true, 0x1F600, 4 },
        { "largest scalar", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4 },
        { "stray continuation byte",
            "\x80"
            "a",
            false, 0, 1 },
        { "lead byte 0xF8", "\xF8\x88\x80\x80\x80", false, 0, 1 },
        { "truncated", "\xE2\x82", false, 0, 1 },
        { "bad continuation",
            "\xE2"
            "a\xAC",
            false, 0, 1 },
        { "overlong slash", "\xC0\xAF", false, 0, 1 },
        { "overlong three bytes", "\xE0\x80\xAF", false, 0, 1 },
        { "surrogate", "\xED\xA0\x80", false, 0, 1 },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", false, 0, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Scalar s = decodeAt(row.input, 0);
        EXPECT_EQ(s.valid, row.valid);
        EXPECT_EQ(s.length, row.length);
        if (row.valid) {
            EXPECT_EQ(s.value, row.value);
        }
    }
}

TEST(Utf8, DecodesAtAnOffsetWithoutReadingPastTheEnd)
{
    const std::string text = "a\xC3\xA9\xE2\x82";
    EXPECT_EQ(decodeAt(text, 1).value, char32_t { 0xE9 });
    EXPECT_EQ(decodeAt(text, 1).length, 2u);
    EXPECT_FALSE(decodeAt(text, 3).valid);
    // The view ends between C3 and A9. A9 still lies in memory behind it, so the decoder has to go
    // by the view's size.
    EXPECT_FALSE(decodeAt(std::string_view(text).substr(0, 2), 1).valid);
}

TEST(Utf8, AppendsAtEveryLengthBoundaryAndRoundTrips)
{
    const char32_t scalars[] = { 0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF };
    const std::size_t lengths[] = { 1, 1, 2, 2, 3, 3, 3, 4, 4 };
    for (std::size_t i = 0; i < std::size(scalars); ++i) {
        SCOPED_TRACE(static_cast<unsigned>(scalars[i]));
        // The leading x shows that append extends the text, and puts the scalar at offset 1; for
        // 0x80 the size is 1 + 2 = 3.
        std::string out = "x";
        append(out, scalars[i]);
        ASSERT_EQ(out.size(), 1 + lengths[i]);
        const Scalar back = decodeAt(out, 1);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.value, scalars[i]);
        EXPECT_EQ(back.length, lengths[i]);
    }
}

TEST(Utf8, ScalarsReplaceEachMaximalIllFormedSubpartOnce)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::u32string expected;
    };
    // E2 82 is a valid start that lacks a byte, so it becomes one U+FFFD. After E0, 80 is not an
    // allowed second byte, so E0 stands alone and 80 and AF add one each: three in all.
    const Case cases[] = {
        { "ASCII and a two-byte scalar", "a\xC3\xA9", U"a\u00E9" },
        { "four-byte scalar", "\xF0\x9F\x94\x92", U"\U0001F512" },
        { "truncated three-byte sequence is one replacement",
            "\xE2\x82"
            "A",
            U"\uFFFDA" },
        { "truncated four-byte sequence at the end", "\xF0\x9F\x94", U"\uFFFD" },
        { "lone continuation bytes are one each", "\x80\xBF", U"\uFFFD\uFFFD" },
        { "overlong two-byte lead", "\xC0\xAF", U"\uFFFD\uFFFD" },
        { "overlong three-byte form stops after the lead", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD" },
        { "surrogate stops after the lead", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD" },
        { "beyond U+10FFFF stops after the lead", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "bytes that never start a sequence",
            "\xF5\xFF"
            "b",
            U"\uFFFD\uFFFDb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scalars(c.text), c.expected);
    }
}

TEST(Utf8, EncodedReplacesWhatIsNoScalar)
{
    EXPECT_EQ(encoded(U"a\u00E9\U0001F512"), "a\xC3\xA9\xF0\x9F\x94\x92");
    // A surrogate, and the value one above the largest scalar.
    const std::u32string bad = { 0xD800, 0x110000 };
    EXPECT_EQ(encoded(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace vantrel::utf8

// The fast check must agree with the decoder on every short string over the bytes where the
// rules change, and on ASCII runs that straddle the eight-byte steps.
TEST(Utf8, WellFormedAgreesWithTheDecoder)
{
    const auto byDecoder = [](std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const vantrel::utf8::Scalar s = vantrel::utf8::decodeAt(text, pos);
            if (!s.valid)
                return false;
            pos += s.length;
        }
        return true;
    };
    // 9F and A0 part the allowed second bytes after E0 and ED, 8F and 90 those after F0 and F4.
    // Strings of one to four of these 25 bytes make 25 + 625 + 15625 + 390625 = 406900 cases.
    const unsigned char edges[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
        0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF };
    std::vector<std::string> cases;
    for (unsigned char a : edges) {
        cases.push_back(std::string(1, char(a)));
        for (unsigned char b : edges) {
            cases.push_back({ char(a), char(b) });
            for (unsigned char c : edges) {
                cases.push_back({ char(a), char(b), char(c) });
                for (unsigned char d : edges)
                    cases.push_back({ char(a), char(b), char(c), char(d) });
            }
        }
    }
    for (const std::string& text : cases) {
        ASSERT_EQ(vantrel::utf8::isWellFormed(text), byDecoder(text)) << testing::PrintToString(text);
        // Seven ASCII bytes in front put the text at index 7, the last place of the first
        // eight-byte step, so a longer text crosses into the next.
        const std::string padded = "0123456" + text + "89abcdefg";
        ASSERT_EQ(vantrel::utf8::isWellFormed(padded), byDecoder(padded)) << testing::PrintToString(text);
        if (!text.empty() && (unsigned char)text[0] >= 0x80) {
            const vantrel::utf8::Scalar s = vantrel::utf8::decodeAt(text, 0);
            // wellFormedLength answers 0 for an ill-formed sequence, where decodeAt gives length
            // 1.
            ASSERT_EQ(vantrel::utf8::wellFormedLength(text, 0), s.valid ? s.length : 0)
                << testing::PrintToString(text);
        }
    }
}
