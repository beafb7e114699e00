/*
 * Checks base64Decode against accepted and refused texts, and encodes the bytes of each accepted
 * one back to the same text.
 */
#include "coding/Base64.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel::coding::test {
namespace {

TEST(Base64, DecodingIsStrictAndEncodingRoundTrips)
{
    struct Row
    {
        const char* text;
        std::optional<Bytes> expected;
    };
    // In Zg== the g is 32, binary 100000, whose low four bits carry no data and are zero; h is 33
    // and leaves a one there, so Zh== is refused.
    const Row rows[] = {
        {"", Bytes{}},
        {"Zg==", Bytes{'f'}},
        {"Zm8=", Bytes{'f', 'o'}},
        {"Zm9v", Bytes{'f', 'o', 'o'}},
        {"Zm9vYmFy", Bytes{'f', 'o', 'o', 'b', 'a', 'r'}},
        {"Zg", std::nullopt},
        {"Zh==", std::nullopt}, // non-zero unused bits
        {"Zg=a", std::nullopt},
        {"Z===", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm-v", std::nullopt},
        {"Zg==Zm9v", std::nullopt}, // padding before the last group
        {"Zm9vYmE=", Bytes{'f', 'o', 'o', 'b', 'a'}},
        {"Zm9vYm==", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(base64Decode(row.text), row.expected);
        if (row.expected) {
            EXPECT_EQ(base64Encode(*row.expected), row.text);
        }
    }
}

} // namespace
} // namespace vantrel::coding::test
