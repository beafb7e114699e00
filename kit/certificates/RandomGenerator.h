#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::certificates {

enum class RandomKind { hex, base64, password, passwordSymbols };

inline constexpr std::array<RandomKind, 4> allRandomKinds = {RandomKind::hex, RandomKind::base64,
                                                             RandomKind::password, RandomKind::passwordSymbols};

struct LengthRange
{
    std::int64_t lowerBound;
    std::int64_t upperBound;
    bool contains(std::int64_t value) const { return value >= lowerBound && value <= upperBound; }
    friend bool operator==(const LengthRange&, const LengthRange&) = default;
};

std::string_view rawValue(RandomKind kind);
std::optional<RandomKind> fromRawValue(std::string_view text, coding::Tag<RandomKind>);

std::string_view title(RandomKind kind);
// "bytes" or "characters": what the length counts.
std::string_view unit(RandomKind kind);
std::int64_t defaultLength(RandomKind kind);
// What the Random tool offers; the generator itself does not enforce it.
LengthRange lengthRange(RandomKind kind);
// The password alphabet of the kind; empty for hex and Base64.
std::string_view alphabet(RandomKind kind);

namespace RandomGenerator {

// One 64-bit draw from a random source.
using Source = std::function<std::uint64_t()>;

// Draws from the system's cryptographically secure source (the TLS library's generator, seeded by
// the kernel).
std::uint64_t systemDraw();

// hex: 2 x length lower-case digits; base64: standard Base64 of length bytes with padding;
// passwords: length characters drawn uniformly from the kind's alphabet. A length of zero or
// less gives the empty text.
std::string generate(RandomKind kind, std::int64_t length);
std::string generate(RandomKind kind, std::int64_t length, const Source& draw);

// length x 8 for bytes, length x log2(alphabet size) for passwords, not rounded; zero for a
// length of zero or less.
double entropyBits(RandomKind kind, std::int64_t length);

// A uniform index in [0, n) by Lemire's multiply-and-reject: no modulo bias.
std::uint64_t uniformIndex(std::uint64_t n, const Source& draw);

} // namespace RandomGenerator

} // namespace vantrel::certificates
