#pragma once

#include "engine/EngineError.h"

#include "net/Canceller.h"
#include "net/Deadline.h"
#include "net/Lookup.h"
#include "net/Socket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::engine {

using net::Deadline;
using net::NameLookup;

// The deadline of one request: the larger of its time-out and 1 second.
[[nodiscard]] Deadline requestDeadline(double timeoutSeconds);

// A TCP connection: the socket (blocking mode) and the numeric text of the peer address reached.
struct Connection
{
    net::Socket socket;
    std::string address;
};

// The engine's network steps over platform/net. Every failure is an EngineError with code
// `network`, no library error lines and not surveyable. The engine ignores SIGPIPE and plain sends
// use MSG_NOSIGNAL, so a write to a closed peer is an error, never a signal.
namespace network {

// The resolver's TCP addresses; a name is looked up on a helper thread that is abandoned when the
// deadline passes first.
//   "Could not resolve “<host>” within <total> s."
//   "Could not resolve “<host>”: <gai_strerror text>."
//   "Could not resolve “<host>”: no address."
[[nodiscard]] std::vector<net::Address> resolve(const std::string& host, std::uint16_t port,
                                                const Deadline& deadline, const NameLookup& lookup = {});

// Resolves, then tries the addresses in the resolver's order, each with a non-blocking connect
// bounded by the deadline. The socket comes back in blocking mode with send and receive time-outs
// set to the time that remained (at least 1 ms).
//   "Could not connect to <host>:<port>: <last problem>."  (the last problem is the system's text
//   for the error, "timed out after <total> s" or "no address could be reached")
[[nodiscard]] Connection connect(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                 const NameLookup& lookup = {});

// True when the socket is ready for `events` (an error or hang-up counts as ready), false once
// the deadline has passed (at once, without polling, when it already has).
//   "poll failed: <strerror text>."
[[nodiscard]] bool waitReady(int socket, short events, const Deadline& deadline);

// A `network` failure with the given message.
[[nodiscard]] EngineError networkError(std::string message);

} // namespace network

} // namespace vantrel::engine
