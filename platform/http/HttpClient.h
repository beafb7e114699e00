#pragma once

#include "basics/Bytes.h"
#include "basics/Result.h"
#include "basics/Result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::http {

struct Request
{
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
    // Covers resolving, connecting, the TLS handshake and the whole transfer.
    std::chrono::milliseconds timeout{10000};
    // A larger body aborts the transfer while it is being read.
    std::size_t bodyLimit = 1024 * 1024;
    // 0: a redirect is returned as it came, never followed.
    int maxRedirects = 0;
    // Schemes the transfer (and any followed redirect) may use, in libcurl's list form.
    std::string allowedProtocols = "https";
    // Trust anchors in place of the system store (tests); the certificate and host name are
    // always checked.
    std::optional<std::string> caFile;
};

struct Response
{
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // names as received
    Bytes body;
    std::string effectiveUrl;

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Error
{
    enum class Kind {
        cancelled,   // the stop token was triggered
        timeout,     // the total time-out expired
        tooLarge,    // the body passed the request's limit
        invalidUrl,  // the URL or its scheme is not usable
        resolve,     // the host name could not be resolved
        connect,     // no connection to the server
        tls,         // the handshake failed or the certificate was refused
        noResponse,  // the server answered with something other than HTTP, or nothing
        network,     // any other transfer failure, no HTTP response among them
    };

    Kind kind = Kind::network;
    std::string description; // one sentence for the user
    std::string detail;      // libcurl's own text
};

// Performs one request on the calling thread. Returns promptly once `stop` is requested.
[[nodiscard]] Result<Response, Error> perform(const Request& request, std::stop_token stop = {});

} // namespace vantrel::http
