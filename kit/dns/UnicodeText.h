#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small Unicode helpers over UTF-8 text (ICU underneath). Invalid UTF-8 reads as U+FFFD.
namespace vantrel::dns::unicode {

std::u32string scalars(std::string_view utf8);
std::string utf8(std::u32string_view scalars);
// Replaces each invalid sequence with U+FFFD.
std::string validUTF8(std::string_view bytes);

// Trims white space and line breaks from both ends.
std::string trimmedWhitespaceAndNewlines(std::string_view text);
// Trims blanks (space separators and tab) from both ends; line breaks stay.
std::string trimmedBlanks(std::string_view text);
// Full Unicode lower-case mapping followed by normalisation form C.
std::string lowercasedNFC(std::string_view text);
std::string uppercased(std::string_view text);

// The U-label of an A-label ("xn--" and Punycode) when IDNA (UTS #46, nontransitional, with the
// bidi and joiner checks) takes it without error and the result holds no bidi control and no
// invisible (default-ignorable) character; none otherwise.
std::optional<std::string> idnaUnicodeLabel(std::string_view aLabel);

} // namespace vantrel::dns::unicode
