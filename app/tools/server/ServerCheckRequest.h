#pragma once

// How the server tools read their form, without Qt: trimming, the port field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

// Spaces and tabs at both ends; line breaks stay.
std::string_view serverTrimmed(std::string_view text);

// The port field trimmed and read as 0–65535.
std::optional<std::uint16_t> serverPortNumber(std::string_view text);

std::string serverPortText(std::uint16_t port);

} // namespace vantrel::app
