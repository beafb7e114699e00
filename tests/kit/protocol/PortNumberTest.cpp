#include "protocol/PortNumber.h"

#include <gtest/gtest.h>

namespace vantrel::protocol {
namespace {

TEST(PortNumber, ReadsAnUnsigned16BitDecimal)
{
    const struct
    {
        const char* name;
        std::string_view text;
        std::optional<std::uint16_t> port;
    } cases[] = {
        { "zero", "0", 0 },
        { "usual", "443", 443 },
        { "highest", "65535", 65535 },
        { "leading zeros", "0000053", 53 },
        { "plus", "+8443", 8443 },
        { "minus zero", "-0", 0 },
        { "minus zeros", "-000", 0 },
        { "one past the highest", "65536", std::nullopt },
        { "far too large", "99999999999999999999", std::nullopt },
        { "minus one", "-1", std::nullopt },
        { "sign alone", "+", std::nullopt },
        { "minus alone", "-", std::nullopt },
        { "two signs", "+-0", std::nullopt },
        { "empty", "", std::nullopt },
        { "leading space", " 53", std::nullopt },
        { "trailing space", "53 ", std::nullopt },
        { "space after sign", "+ 53", std::nullopt },
        { "fraction", "53.5", std::nullopt },
        { "hexadecimal", "0x35", std::nullopt },
        { "letters", "dns", std::nullopt },
        { "full-width digits", "\xEF\xBC\x95\xEF\xBC\x93", std::nullopt },
        { "NUL inside", std::string_view("5\0" "3", 3), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePortNumber(c.text), c.port);
    }
}

} // namespace
} // namespace vantrel::protocol
