/*
 * Checks that trimming and lower-casing treat UTF-8 text by character, keep malformed bytes as
 * they are, and have ASCII forms that leave other characters alone. Each trimming row runs one
 * input through four functions, so the columns show where their rules part. The case tests cover
 * the Unicode mapping, a comparison that ignores case, and the ASCII-only mapping.
 */
#include "basics/TextRules.h"

#include <gtest/gtest.h>

namespace vantrel::text {

TEST(TextRules, Trimming)
{
    // The Unicode rules, then the ASCII ones: spaces and tabs only, and all ASCII white space.
    struct Row
    {
        const char* name;
        std::string input;
        std::string spacesAndTabs;
        std::string whitespaceAndNewlines;
        std::string blanks;
        std::string asciiWhitespace;
    };
    // Trimming stops at the first character outside the set, seen from each end: "\r\n a \n" is
    // untouched when only spaces and tabs count, because line ends stand outermost. In " \xE3\x80
    // " the two bytes are an ideographic space cut short, so they stay while the spaces around
    // them go. Some literals are split because a hex escape would swallow a following letter a.
    const Row rows[] = {
        {"nothing to trim", "a b", "a b", "a b", "a b", "a b"},
        {"empty", "", "", "", "", ""},
        {"spaces and tabs", " \t a \t ", "a", "a", "a", "a"},
        {"line ends", "\r\n a \n", "\r\n a \n", "a", "\r\n a \n", "a"},
        {"no-break, ideographic and thin spaces", "\xC2\xA0\xE3\x80\x80" "a\xE2\x80\x89", "a", "a",
         "\xC2\xA0\xE3\x80\x80" "a\xE2\x80\x89", "\xC2\xA0\xE3\x80\x80" "a\xE2\x80\x89"},
        {"line and paragraph separators", "\xE2\x80\xA8" "a\xE2\x80\xA9", "\xE2\x80\xA8" "a\xE2\x80\xA9", "a",
         "\xE2\x80\xA8" "a\xE2\x80\xA9", "\xE2\x80\xA8" "a\xE2\x80\xA9"},
        {"next line", "\xC2\x85" "a", "\xC2\x85" "a", "a", "\xC2\x85" "a", "\xC2\x85" "a"},
        {"zero-width space is not white space", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a",
         "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
        {"invalid byte at the end stays", "a \xC3", "a \xC3", "a \xC3", "a \xC3", "a \xC3"},
        {"stray continuation byte before a space", "a\x80 ", "a\x80", "a\x80", "a\x80", "a\x80"},
        {"truncated sequence before a space", " \xE3\x80 ", "\xE3\x80", "\xE3\x80", "\xE3\x80", "\xE3\x80"},
        {"only white space", " \t\n ", "\n", "", "\n", ""},
        {"vertical tab and form feed", "\v a\f", "\v a\f", "a", "\v a\f", "a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trimmingSpacesAndTabs(row.input), row.spacesAndTabs);
        EXPECT_EQ(trimmingWhitespaceAndNewlines(row.input), row.whitespaceAndNewlines);
        EXPECT_EQ(trimmingBlanks(row.input), row.blanks);
        EXPECT_EQ(trimmingASCIIWhitespace(row.input), row.asciiWhitespace);
    }
}

TEST(TextRules, LowerCase)
{
    struct Row
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The result can be shorter than the input: the Kelvin sign takes three bytes and its lower
    // case, a plain k, takes one.
    const Row rows[] = {
        {"ASCII", "Mail.EXAMPLE.com:25", "mail.example.com:25"},
        {"Latin-1", "B\xC3\x9C" "CHER", "b\xC3\xBC" "cher"},
        {"Greek", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},
        {"Kelvin sign", "\xE2\x84\xAA", "k"},
        {"already lower", "b\xC3\xBC" "cher", "b\xC3\xBC" "cher"},
        {"invalid bytes are kept", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
        {"overlong form is kept", "\xC0\x81", "\xC0\x81"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lowercased(row.input), row.expected);
    }
    EXPECT_TRUE(equalsIgnoringCase("Content-Length", "CONTENT-length"));
    // The comparison does not trim, so one trailing space makes the two differ.
    EXPECT_FALSE(equalsIgnoringCase("Content-Length", "Content-Length "));
}

TEST(TextRules, AsciiLowerCaseLeavesOtherLettersAlone)
{
    // Protocol tokens: only A-Z change, so a Kelvin sign or Turkish dotted I never turns into ASCII.
    EXPECT_EQ(asciiLowercased("HTTPS"), "https");
    EXPECT_EQ(asciiLowercased("Chunked, GZIP"), "chunked, gzip");
    EXPECT_EQ(asciiLowercased("\xE2\x84\xAA"), "\xE2\x84\xAA");
    EXPECT_EQ(asciiLowercased("\xC4\xB0X"), "\xC4\xB0x");
    EXPECT_EQ(asciiLowercased(""), "");
}

} // namespace vantrel::text
