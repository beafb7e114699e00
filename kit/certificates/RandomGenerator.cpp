/*
 * Generates random hex, Base64 and password texts and computes their entropy. One constant table
 * holds each kind's texts, default length, range and alphabet, and the small accessors read from
 * it. The two-argument generate fetches random words in bulk and hands them as a draw function to
 * the three-argument overload, which builds the text. That overload makes no system call of its
 * own, so a fixed draw sequence gives a repeatable result.
 */
#include "certificates/RandomGenerator.h"

#include "certificates/Base64Codec.h"
#include "certificates/HashFormat.h"
#include "coding/Cases.h"
#include "crypto/SecureRandom.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vantrel::certificates {

namespace {

constexpr std::string_view lettersAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view withSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&*+-=?@^_~";

struct KindRow
{
    RandomKind value;
    std::string_view raw;
    std::string_view title;
    std::string_view unit;
    std::int64_t defaultLength;
    LengthRange range;
    std::string_view alphabet;
};

constexpr std::array<KindRow, 4> kindRows = {{
    {RandomKind::hex, "hex", "Hex", "bytes", 32, {4, 256}, {}},
    {RandomKind::base64, "base64", "Base64", "bytes", 32, {4, 256}, {}},
    {RandomKind::password, "password", "Password (letters and digits)", "characters", 24, {4, 128}, lettersAndDigits},
    {RandomKind::passwordSymbols, "passwordSymbols", "Password (with symbols)", "characters", 24, {4, 128},
     withSymbols},
}};

const KindRow& rowOf(RandomKind kind)
{
    return coding::rowOf(kindRows, kind);
}

// Throws instead of returning a status, so an unfilled buffer is never used as random data;
// systemDraw and the two-argument generate pass the exception on.
void fillFromSystem(void* buffer, std::size_t size)
{
    if (!crypto::fillRandom(std::span(static_cast<std::uint8_t*>(buffer), size)))
        throw std::runtime_error("The system's secure random source is unavailable.");
}

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(RandomKind, kindRows)

std::string_view title(RandomKind kind)
{
    return rowOf(kind).title;
}

std::string_view unit(RandomKind kind)
{
    return rowOf(kind).unit;
}

std::int64_t defaultLength(RandomKind kind)
{
    return rowOf(kind).defaultLength;
}

LengthRange lengthRange(RandomKind kind)
{
    return rowOf(kind).range;
}

std::string_view alphabet(RandomKind kind)
{
    return rowOf(kind).alphabet;
}

namespace RandomGenerator {

std::uint64_t systemDraw()
{
    std::uint64_t value = 0;
    fillFromSystem(&value, sizeof value);
    return value;
}

// The high 64 bits of draw x n are the index, and the low 64 bits decide whether the draw counts.
// With n = 62, a draw of 2^63 has a low half of 0 and is rejected, while 2^63 + 1 has a low half
// of 62 and gives index 31. n must not be 0: the result would be 0, which is no valid index.
std::uint64_t uniformIndex(std::uint64_t n, const Source& draw)
{
    unsigned __int128 product = static_cast<unsigned __int128>(draw()) * n;
    auto low = static_cast<std::uint64_t>(product);
    // The threshold is below n, so a low half of n or more is accepted without the division. For n
    // = 62 the threshold is 16, and low halves 0 to 15 are redrawn.
    if (low < n) {
        const std::uint64_t threshold = (0 - n) % n; // (2^64 - n) mod n
        while (low < threshold) {
            product = static_cast<unsigned __int128>(draw()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::string generate(RandomKind kind, std::int64_t length)
{
    // Tested before the cast to size_t, which would turn a negative length into a huge pool.
    if (length <= 0)
        return {};
    // One system call for all the draws of a value rather than one per draw.
    std::vector<std::uint64_t> pool(static_cast<std::size_t>(length));
    fillFromSystem(pool.data(), pool.size() * sizeof(std::uint64_t));
    std::size_t next = 0;
    const Source draw = [&pool, &next]() {
        // Passwords can need more draws than their length because uniformIndex rejects some;
        // reading the used pool again would repeat characters.
        if (next == pool.size()) {
            next = 0;
            fillFromSystem(pool.data(), pool.size() * sizeof(std::uint64_t));
        }
        return pool[next++];
    };
    return generate(kind, length, draw);
}

std::string generate(RandomKind kind, std::int64_t length, const Source& draw)
{
    if (length <= 0)
        return {};
    const auto count = static_cast<std::size_t>(length);
    switch (kind) {
    case RandomKind::hex:
    case RandomKind::base64: {
        Bytes bytes(count);
        // Each byte takes the low 8 bits of its own draw; 32 bytes become 64 hex digits or 44
        // Base64 characters.
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(draw() & 0xFF);
        if (kind == RandomKind::base64)
            return Base64Codec::encode(bytes);
        std::string out;
        out.reserve(count * 2);
        for (const auto& pair : byteStrings(bytes, "%02x"))
            out += pair;
        return out;
    }
    case RandomKind::password:
    case RandomKind::passwordSymbols: {
        const std::string_view letters = alphabet(kind);
        std::string out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            out += letters[uniformIndex(letters.size(), draw)];
        return out;
    }
    }
    return {};
}

double entropyBits(RandomKind kind, std::int64_t length)
{
    if (length <= 0)
        return 0;
    switch (kind) {
    case RandomKind::hex:
    case RandomKind::base64:
        return static_cast<double>(length) * 8.0;
    case RandomKind::password:
    case RandomKind::passwordSymbols:
        // 24 letters and digits give 24 x log2(62), about 142.9 bits.
        return static_cast<double>(length) * std::log2(static_cast<double>(alphabet(kind).size()));
    }
    return 0;
}

} // namespace RandomGenerator

} // namespace vantrel::certificates
