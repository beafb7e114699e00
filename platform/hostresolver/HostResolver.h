#pragma once

#include "basics/Bytes.h"
#include "basics/Result.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::hostresolver {

// A server to ask in place of the configured ones: an IPv4 address and a port.
struct Server
{
    std::string address;
    std::uint16_t port = 53;
};

struct Configuration
{
    // Empty: the servers and options of resolv.conf, as any program on this computer gets them.
    // At most three are used, as the C library keeps no more.
    std::vector<Server> servers;
};

struct Question
{
    std::string name; // presentation form with a trailing dot ("." for the root)
    std::uint16_t type = 1;
    std::uint16_t dnsClass = 1;
};

enum class ErrorKind {
    cancelled, // stop was requested
    timeout,   // the deadline passed first
    noAnswer,  // no server gave a usable answer (time-outs, SERVFAIL, refusal)
    refused,   // the query could not be made (bad name, unusable configuration)
    failed,    // any other failure the C library reported
};

struct Error
{
    ErrorKind kind;
    std::string message; // a complete sentence for the user

    friend bool operator==(const Error&, const Error&) = default;
};

using Deadline = std::chrono::steady_clock::time_point;

// Asks one question through the C library's resolver on a worker thread of its own. The answer is
// the response's wire bytes, whatever its rcode: NXDOMAIN and NODATA are answers. Returns at the
// deadline with a time-out, and promptly once `stop` is requested with `cancelled`, even while the
// worker still waits; a worker that outlives its caller finishes alone and its answer is dropped.
[[nodiscard]] Result<Bytes, Error> query(const Question& question, Deadline deadline, std::stop_token stop = {},
                                         const Configuration& configuration = {});

// The length of the DNS message at the start of `bytes` (header, then each section's entries); 0
// when the bytes do not hold a whole one.
std::size_t messageLength(std::span<const std::uint8_t> bytes);

} // namespace vantrel::hostresolver
