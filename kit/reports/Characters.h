#pragma once

// Text measured as a reader sees it: user-perceived characters (extended grapheme clusters,
// UAX #29), never bytes or code units.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::reports {

// The number of extended grapheme clusters in UTF-8 text. Invalid byte sequences count as
// U+FFFD each.
std::size_t characterCount(std::string_view utf8);

// The Unicode scalars of UTF-8 text; each maximal ill-formed subpart becomes U+FFFD.
std::vector<char32_t> unicodeScalars(std::string_view utf8);

// Whether the bytes are well-formed UTF-8.
bool isWellFormed(std::string_view utf8);

// The text with each maximal ill-formed subpart replaced by U+FFFD, as unicodeScalars counts them;
// well-formed text comes back unchanged.
std::string wellFormed(std::string_view utf8);

// The text without the white space at its end: tab, line feed, form feed, carriage return and
// every space, line or paragraph separator (the \s class of ICU regular expressions).
std::string trimmingTrailingWhitespace(std::string_view utf8);

} // namespace vantrel::reports
