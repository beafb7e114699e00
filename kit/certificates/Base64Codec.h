#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::certificates {

// White space and line breaks as Unicode counts them: categories Zs, Zl and Zp, U+0009 to U+000D
// and U+0085.
bool isWhitespaceOrNewline(char32_t scalar);
// Both work on UTF-8; a byte that starts no valid sequence is kept as it stands.
std::string removingWhitespaceAndNewlines(std::string_view text);
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// Base64 text of RFC 4648: the standard alphabet with padding (section 4) and the URL-safe
// alphabet (section 5). Encoding may wrap lines; decoding is tolerant of what people paste.
namespace Base64Codec {

enum class Wrap { none, pem, mime };

inline constexpr std::array<Wrap, 3> allWraps = {Wrap::none, Wrap::pem, Wrap::mime};

// Characters per line: 0, 64 or 76.
std::int64_t rawValue(Wrap wrap);
std::optional<Wrap> fromRawValue(std::int64_t value, coding::Tag<Wrap>);

// Lines end with LF only, with no break after the last line. URL-safe output uses '-' and '_'
// and drops the trailing padding.
std::string encode(const Bytes& bytes, Wrap wrap = Wrap::none, bool urlSafe = false);

// Accepts a "data:...;base64," prefix, white space anywhere, either alphabet and missing or
// extra trailing padding; anything else that is not Base64 gives no value.
std::optional<Bytes> decode(std::string_view text);

// At least 8 characters once trimmed, not PEM text, and decodable.
bool looksLikeBase64(std::string_view text);

// True when some character is not A-Z, a-z, 0-9, '+' or '/' ('=', '-', '_' and white space
// count as foreign). Empty text gives false.
bool containsNonBase64Character(std::string_view text);

} // namespace Base64Codec

} // namespace vantrel::certificates
