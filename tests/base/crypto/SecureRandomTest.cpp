#include "crypto/SecureRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using vantrel::crypto::fillRandom;

TEST(SecureRandom, FillsExactlyTheGivenBytes)
{
    for (const std::size_t length : {0u, 1u, 33u, 4096u}) {
        SCOPED_TRACE(length);
        // Guard bytes on both sides must survive.
        std::vector<std::uint8_t> buffer(length + 16, 0xA5);
        const std::span<std::uint8_t> inside(buffer.data() + 8, length);
        ASSERT_TRUE(fillRandom(inside));
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 8, [](auto b) { return b == 0xA5; }));
        EXPECT_TRUE(std::all_of(buffer.end() - 8, buffer.end(), [](auto b) { return b == 0xA5; }));
        if (length >= 33) {
            // The end too: a part left unfilled shows there.
            const auto untouched = [](std::span<const std::uint8_t> part) {
                return std::all_of(part.begin(), part.end(), [](auto b) { return b == 0xA5; });
            };
            EXPECT_FALSE(untouched(inside.first(33)));
            EXPECT_FALSE(untouched(inside.last(33)));
        }
    }
}

TEST(SecureRandom, TwoDrawsDiffer)
{
    std::vector<std::uint8_t> first(32), second(32);
    ASSERT_TRUE(fillRandom(first));
    ASSERT_TRUE(fillRandom(second));
    EXPECT_NE(first, second);
}

} // namespace
