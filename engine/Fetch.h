#pragma once

#include "basics/Bytes.h"
#include "protocol/EngineMessages.h"
#include "protocol/Revocation.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::engine {

// The engine's one download routine over http and https. Follows up to three redirects (301, 302,
// 303, 307, 308 with a Location), keeps at most `byteLimit` body bytes and reports the cut in
// `truncated`. All rounds share one deadline of max(timeoutSeconds, 1) s; an https round is a
// whole TLS probe whose chain is not judged. Throws EngineError (code and message only):
//   invalidInput "“<url>” is not an http or https URL."
//   invalidInput "“<url>” holds a space or a control character, which an address cannot contain."
//   invalidInput "“<url>” names a port outside 0–65535."
//   unsupported  "Only http and https URLs can be fetched (got <scheme>)."
//   network      "No HTTP response from <host>."
//   network      "Fetching <url> failed: <problem>."   (a header block that did not finish, or a body
//                                                          that was cut short)
//   network      "Fetching <url> failed: no HTTP status."
//   network      "Fetching <url argument> failed: too many redirects."
//   network      "Fetching <url> failed: <status line>."
// and the connection's and the probe's own failures.
[[nodiscard]] protocol::FetchedResource fetchResource(const std::string& url, std::int64_t byteLimit,
                                                      const std::string& method, const std::optional<Bytes>& body,
                                                      double timeoutSeconds,
                                                      const std::optional<std::string>& contentType);

inline constexpr std::int64_t fetchByteLimit = 1048576;

// The `fetch` worker: a GET of at most 1 MiB.
protocol::EngineResponse handleFetch(const protocol::request::Fetch& request);

} // namespace vantrel::engine
