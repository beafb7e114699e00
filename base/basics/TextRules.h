#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode-aware text rules shared by the protocol records. Invalid UTF-8 bytes are kept as they are
// and never count as white space.
namespace vantrel::text {

// Trims the Unicode space separators (general category Zs) and the horizontal tab from both ends.
// Line breaks are kept.
std::string trimmingSpacesAndTabs(std::string_view text);

// Trims all Unicode white space and line ends (LF, VT, FF, CR, NEL, LS, PS) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// `text` without the ASCII white space around it (space, tab, line feed, vertical tab, form feed,
// carriage return).
std::string_view trimmingASCIIWhitespace(std::string_view text);

// `text` without the ASCII spaces and tabs around it; line ends and other white space stay.
std::string_view trimmingBlanks(std::string_view text);

// Simple Unicode lower-case mapping, the same on every computer whatever the user's locale.
std::string lowercased(std::string_view text);

// Lower-cases A–Z only: for protocol tokens (URL schemes, header values) that are ASCII by rule.
std::string asciiLowercased(std::string_view text);

// Equality ignoring letter case, by the lower-case mapping above.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Equality ignoring the case of A–Z only: for protocol tokens such as header names.
bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b);

// The parts with `separator` between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

} // namespace vantrel::text
