#pragma once

#include "core/ResolverChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

// What keeps a custom resolver's address from naming a server a DNS query can reach, in the words
// the editor shows under the row; none when the text is usable. The text is read the way a query
// reads it: an https:// URL, a bracketed IPv6 address with an optional port, a bare IPv6 address,
// or an IPv4 address or host name with an optional ":port".
std::optional<std::string> addressProblem(std::string_view address);

// Port 0 is stored as typed but cannot be asked.
std::optional<std::string> portProblem(std::uint16_t port);

// The port field's text, trimmed, read as a port number (protocol::parsePortNumber).
std::optional<std::uint16_t> parsePortText(std::string_view text);

// The problem shown when the port field's text is not a port.
std::string portTextProblem(std::string_view text);

} // namespace vantrel::app
