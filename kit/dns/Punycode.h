#pragma once

#include <optional>
#include <string>
#include <string_view>

// RFC 3492 Punycode over UTF-8 text. Neither direction adds or expects the "xn--" prefix.
namespace vantrel::dns::Punycode {

std::optional<std::string> encode(std::string_view text);
std::optional<std::string> decode(std::string_view text);

} // namespace vantrel::dns::Punycode
