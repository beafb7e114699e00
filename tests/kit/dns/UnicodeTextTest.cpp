#include "dns/UnicodeText.h"

#include <gtest/gtest.h>

namespace vantrel::dns::unicode {

TEST(UnicodeText, Trimming)
{
    // Unlike the plain text rules, an invalid sequence reads as U+FFFD, and it is never trimmed.
    struct Row
    {
        const char* name;
        std::string input;
        std::string whitespaceAndNewlines;
        std::string blanks;
    };
    const Row rows[] = {
        {"nothing to trim", "a b", "a b", "a b"},
        {"empty", "", "", ""},
        {"spaces, tabs and line ends", " \t\r\n a \n\t ", "a", "\r\n a \n"},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80" "a\xE2\x80\x89", "a", "a"},
        {"next line and line separator", "\xC2\x85" "a\xE2\x80\xA8", "a", "\xC2\x85" "a\xE2\x80\xA8"},
        {"zero-width space is not white space", "\xE2\x80\x8B" "a ", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
        {"invalid byte becomes U+FFFD", " a\xFF ", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
        {"truncated sequence before a space", " \xE3\x80 ", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"only white space", " \t\n ", "", "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trimmedWhitespaceAndNewlines(row.input), row.whitespaceAndNewlines);
        EXPECT_EQ(trimmedBlanks(row.input), row.blanks);
    }
}

} // namespace vantrel::dns::unicode
