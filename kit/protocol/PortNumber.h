#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::protocol {

// A port text read as an unsigned 16-bit decimal number, the way every port field and address is
// read: ASCII digits (leading zeros allowed) after an optional "+", value 0...65535. A leading "-"
// is taken only for zero ("-0"). Nothing else, spaces included: callers trim where a field allows it.
[[nodiscard]] std::optional<std::uint16_t> parsePortNumber(std::string_view text);

} // namespace vantrel::protocol
