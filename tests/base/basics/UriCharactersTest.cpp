/*
 * Runs five RFC 3986 character predicates over all 256 byte values and compares each answer with
 * membership in a spelled-out string. The loop counts in int because a char could not reach 256,
 * and find on a std::string treats NUL as an ordinary character, so each class has to reject byte
 * 0.
 */
#include "basics/UriCharacters.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::uri {

// Every byte, NUL and the high half included, against the sets as RFC 3986 lists them.
TEST(UriCharacters, EachClassHoldsExactlyItsListedCharacters)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string digits = "0123456789";
    struct Row
    {
        const char* name;
        bool (*test)(char);
        std::string members;
    };
    const Row rows[] = {
        {"ALPHA", isAlpha, letters},
        {"DIGIT", isDigit, digits},
        {"HEXDIG", isHex, digits + "abcdefABCDEF"},
        {"unreserved", isUnreserved, letters + digits + "-._~"},
        {"sub-delims", isSubDelim, "!$&'()*+,;="},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            EXPECT_EQ(row.test(c), row.members.find(c) != std::string::npos) << "byte " << b;
        }
    }
}

} // namespace vantrel::uri
