#include "certificates/Base64Codec.h"
#include "certificates/RandomGenerator.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>

namespace vantrel::certificates::test {
namespace {

namespace RG = RandomGenerator;

// Hands out a fixed list of draws and counts them; running dry fails the test.
class ScriptedSource
{
public:
    explicit ScriptedSource(std::deque<std::uint64_t> draws) : m_draws(std::move(draws)) {}

    RG::Source source()
    {
        return [this]() -> std::uint64_t {
            if (m_draws.empty()) {
                ADD_FAILURE() << "more draws than scripted";
                return ~0ull; // accepted by every alphabet: ends any rejection loop
            }
            const std::uint64_t value = m_draws.front();
            m_draws.pop_front();
            return value;
        };
    }
    std::size_t left() const { return m_draws.size(); }

private:
    std::deque<std::uint64_t> m_draws;
};

TEST(RandomKind, Table)
{
    struct Row
    {
        RandomKind kind;
        std::string_view raw, title, unit;
        std::int64_t defaultLength;
        LengthRange range;
    };
    const Row rows[] = {
        {RandomKind::hex, "hex", "Hex", "bytes", 32, {4, 256}},
        {RandomKind::base64, "base64", "Base64", "bytes", 32, {4, 256}},
        {RandomKind::password, "password", "Password (letters and digits)", "characters", 24, {4, 128}},
        {RandomKind::passwordSymbols, "passwordSymbols", "Password (with symbols)", "characters", 24, {4, 128}},
    };
    ASSERT_EQ(allRandomKinds.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(allRandomKinds[i], r.kind);
        EXPECT_EQ(rawValue(r.kind), r.raw);
        EXPECT_EQ(fromRawValue(r.raw, coding::Tag<RandomKind>{}), r.kind);
        EXPECT_EQ(title(r.kind), r.title);
        EXPECT_EQ(unit(r.kind), r.unit);
        EXPECT_EQ(defaultLength(r.kind), r.defaultLength);
        EXPECT_EQ(lengthRange(r.kind), r.range);
        EXPECT_TRUE(lengthRange(r.kind).contains(r.defaultLength));
    }
    for (std::string_view other : {"Hex", "password_symbols", "", "base32"})
        EXPECT_FALSE(fromRawValue(other, coding::Tag<RandomKind>{}).has_value()) << other;
}

TEST(RandomKind, Alphabets)
{
    EXPECT_EQ(alphabet(RandomKind::password), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_EQ(alphabet(RandomKind::passwordSymbols),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&*+-=?@^_~");
    for (RandomKind kind : {RandomKind::password, RandomKind::passwordSymbols}) {
        const std::string_view letters = alphabet(kind);
        EXPECT_EQ(std::set<char>(letters.begin(), letters.end()).size(), letters.size()) << "no repeats";
    }
}

TEST(RandomGenerator, LengthsAndCharacters)
{
    struct Case
    {
        const char* name;
        RandomKind kind;
        std::int64_t length;
        std::size_t textLength;
        std::string_view allowed;
    };
    constexpr std::string_view lowerHex = "0123456789abcdef";
    constexpr std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const Case cases[] = {
        {"hex of 4 bytes", RandomKind::hex, 4, 8, lowerHex},
        {"hex of 32 bytes", RandomKind::hex, 32, 64, lowerHex},
        {"hex beyond the range", RandomKind::hex, 300, 600, lowerHex},
        {"base64 of 4 bytes", RandomKind::base64, 4, 8, base64},
        {"base64 of 32 bytes", RandomKind::base64, 32, 44, base64},
        {"base64 of 256 bytes has no line breaks", RandomKind::base64, 256, 344, base64},
        {"password", RandomKind::password, 24, 24, alphabet(RandomKind::password)},
        {"long password", RandomKind::password, 128, 128, alphabet(RandomKind::password)},
        {"password with symbols", RandomKind::passwordSymbols, 24, 24, alphabet(RandomKind::passwordSymbols)},
        {"one character", RandomKind::passwordSymbols, 1, 1, alphabet(RandomKind::passwordSymbols)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = RG::generate(c.kind, c.length);
        EXPECT_EQ(text.size(), c.textLength);
        EXPECT_EQ(text.find_first_not_of(c.allowed), std::string::npos) << text;
    }
}

TEST(RandomGenerator, Base64Padding)
{
    const std::string four = RG::generate(RandomKind::base64, 4);
    EXPECT_EQ(four.substr(6), "==");
    EXPECT_EQ(Base64Codec::decode(four).value_or(Bytes{}).size(), 4u);
    const std::string thirtyTwo = RG::generate(RandomKind::base64, 32);
    EXPECT_EQ(thirtyTwo.back(), '=');
    EXPECT_NE(thirtyTwo[42], '=');
    EXPECT_EQ(Base64Codec::decode(thirtyTwo).value_or(Bytes{}).size(), 32u);
}

TEST(RandomGenerator, ZeroAndNegativeLengthsGiveEmptyText)
{
    for (RandomKind kind : allRandomKinds) {
        SCOPED_TRACE(rawValue(kind));
        EXPECT_EQ(RG::generate(kind, 0), "");
        EXPECT_EQ(RG::generate(kind, -3), "");
        EXPECT_EQ(RG::entropyBits(kind, 0), 0.0);
        EXPECT_EQ(RG::entropyBits(kind, -3), 0.0);
    }
}

TEST(RandomGenerator, EveryPasswordCharacterTurnsUp)
{
    for (RandomKind kind : {RandomKind::password, RandomKind::passwordSymbols}) {
        SCOPED_TRACE(rawValue(kind));
        // 8000 draws over at most 76 characters: a character missing by chance has probability
        // below 76 * (75/76)^8000, about 1e-44.
        const std::string text = RG::generate(kind, 8000);
        const std::string_view letters = alphabet(kind);
        EXPECT_EQ(std::set<char>(text.begin(), text.end()), std::set<char>(letters.begin(), letters.end()));
    }
}

TEST(RandomGenerator, TwoValuesDiffer)
{
    for (RandomKind kind : allRandomKinds) {
        SCOPED_TRACE(rawValue(kind));
        EXPECT_NE(RG::generate(kind, 32), RG::generate(kind, 32));
    }
}

TEST(RandomGenerator, BytesAreTheLowEightBitsOfEachDraw)
{
    ScriptedSource hexDraws({0xFFFFFFFFFFFFFF00ull, 0x01ull, 0x12345678000000ABull, 0x7Full});
    EXPECT_EQ(RG::generate(RandomKind::hex, 4, hexDraws.source()), "0001ab7f");
    EXPECT_EQ(hexDraws.left(), 0u);

    ScriptedSource base64Draws({0x66, 0x6F, 0x6F, 0x62});
    EXPECT_EQ(RG::generate(RandomKind::base64, 4, base64Draws.source()), "Zm9vYg==");
}

TEST(RandomGenerator, MultiplyAndReject)
{
    struct Case
    {
        const char* name;
        RandomKind kind;
        std::deque<std::uint64_t> draws;
        std::string expected;
    };
    const std::uint64_t top = ~0ull;
    const std::uint64_t half = 1ull << 63;
    const Case cases[] = {
        // The high 64 bits of r x n are the index.
        {"largest draw picks the last letters", RandomKind::password, {top}, "9"},
        {"half way", RandomKind::password, {half + 1}, "f"},               // 62 / 2 = 31
        {"symbols half way", RandomKind::passwordSymbols, {half + 1}, "m"}, // 76 / 2 = 38
        {"largest draw with symbols", RandomKind::passwordSymbols, {top}, "~"},
        // r = 0 gives a low part of 0, under the threshold (2^64 - n) mod n: drawn again.
        {"zero is rejected", RandomKind::password, {0, top}, "9"},
        {"zero rejected twice", RandomKind::passwordSymbols, {0, 0, half + 1}, "m"},
        // 2^63 x 62 = 31 x 2^64 leaves a low part of 0 as well.
        {"exact half is rejected", RandomKind::password, {half, top}, "9"},
        // r = 1: low part 62, not below 62, so accepted at once with index 0.
        {"small draw accepted", RandomKind::password, {1}, "A"},
        {"several positions in order", RandomKind::password, {1, top, half + 1}, "A9f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource draws(c.draws);
        EXPECT_EQ(RG::generate(c.kind, static_cast<std::int64_t>(c.expected.size()), draws.source()), c.expected);
        EXPECT_EQ(draws.left(), 0u);
    }
}

TEST(RandomGenerator, UniformIndexCoversEveryValueWithoutBias)
{
    // With n = 3 every r maps to floor(3r / 2^64); counting over evenly spaced r shows each index
    // gets its share, and the threshold (2^64 mod 3 = 1) rejects only r = 0.
    std::map<std::uint64_t, int> counts;
    const std::uint64_t step = ~0ull / 3000;
    for (std::uint64_t i = 1; i <= 3000; ++i) {
        std::uint64_t r = i * step;
        counts[RG::uniformIndex(3, [&r]() { return r; })]++;
    }
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [index, count] : counts)
        EXPECT_NEAR(count, 1000, 1) << index;
    EXPECT_EQ(RG::uniformIndex(1, []() { return 12345ull; }), 0u);
}

TEST(RandomGenerator, EntropyBits)
{
    struct Case
    {
        RandomKind kind;
        std::int64_t length;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {RandomKind::hex, 32, 256, 0},
        {RandomKind::base64, 4, 32, 0},
        {RandomKind::hex, 300, 2400, 0},
        {RandomKind::password, 24, 142.90, 0.005},
        {RandomKind::passwordSymbols, 24, 149.95, 0.005},
        {RandomKind::password, 1, 5.954, 0.001},
        {RandomKind::passwordSymbols, 1, 6.248, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + std::to_string(c.length));
        EXPECT_NEAR(RG::entropyBits(c.kind, c.length), c.expected, c.tolerance);
    }
}

} // namespace
} // namespace vantrel::certificates::test
