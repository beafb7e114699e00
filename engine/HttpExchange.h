#pragma once

#include "basics/Bytes.h"
#include "engine/Network.h"
#include "protocol/HTTPExchange.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel::engine {

// One HTTP/1.1 request and its response over a connection the caller holds ("Connection: close",
// no keep-alive, no redirects, no compression). Both routines always return an exchange; trouble is
// written into its `problem`, never thrown. Neither closes the socket or shuts the session down.
//
// A chunked body (RFC 9112 section 7.1) is decoded, so `bodyData` is the real body. A body that ends
// before its announced length, before its last chunk, or with a read error is kept as it arrived,
// with a problem that begins "the body was cut short" (see isBodyIncomplete). Responses that have no
// body by definition (to HEAD, 1xx, 204, 304) end with their header block. The deadline is checked
// before every read, also when bytes keep arriving; the header block may hold at most 64 KiB. A
// request whose target or method holds a space or a control character, or whose host or content
// type holds a control character, is not sent.
struct HTTPRequest
{
    std::string path;   // the request target; "/" is put in front when missing
    std::string host;   // the Host header value, written unchanged
    std::int64_t bodyLimit = 0; // the most body bytes kept; below 0 counts as 0
    std::string method = "GET";
    std::optional<Bytes> body;
    std::optional<std::string> contentType; // sent only with a body
};

// Over the TLS session of a finished handshake; the socket under it is non-blocking.
[[nodiscard]] protocol::HTTPExchange exchangeHTTP(SSL* session, int socket, const HTTPRequest& request,
                                                  const Deadline& deadline);
// Over a connected, non-blocking plain TCP socket.
[[nodiscard]] protocol::HTTPExchange exchangePlainHTTP(int socket, const HTTPRequest& request,
                                                       const Deadline& deadline);

// Fills statusLine, status and headers from the response's first bytes, or sets `problem` to
// "the server did not answer with HTTP" when no other problem is set yet. No bytes: no change.
void parseResponse(std::span<const std::uint8_t> bytes, protocol::HTTPExchange& exchange);

// What a TLS read or write that moved no data means.
struct IoOutcome
{
    enum class Kind { waitRead, waitWrite, failed, closed };
    Kind kind = Kind::failed;
    std::string text; // with `failed`
    friend bool operator==(const IoOutcome&, const IoOutcome&) = default;
};

// From SSL_get_error's kind and the system error number noted after the call. An end of input
// without close_notify counts as a close, as it does with LibreSSL.
[[nodiscard]] IoOutcome ioOutcome(int kind, int errorNumber);

// True when the exchange's body is known to be incomplete or undecodable: a download must not use it.
[[nodiscard]] bool isBodyIncomplete(const protocol::HTTPExchange& exchange);

// Decodes the chunked transfer coding piece by piece as bytes arrive (RFC 9112 section 7.1).
// Chunk extensions and trailer fields are read and dropped; more than 64 KiB of them fail the body.
class ChunkedDecoder final
{
public:
    // Consumes what it can of `bytes` and appends the chunk data to `out`. Bytes after the end of
    // the body are ignored.
    void feed(std::span<const std::uint8_t> bytes, Bytes& out);
    bool isDone() const { return m_state == State::done; }
    bool hasFailed() const { return m_state == State::failed; }
    // Failed because the extensions and trailer fields went over their limit.
    bool hasOverflowed() const { return m_overflowed; }

private:
    enum class State { sizeLine, data, dataEnd, trailer, done, failed };
    // Adds extension or trailer bytes; false (and failed) once they go over the limit.
    bool countMetadata(std::size_t count);

    State m_state = State::sizeLine;
    std::string m_line;
    std::uint64_t m_remaining = 0;
    std::size_t m_metadata = 0;
    bool m_overflowed = false;
};

} // namespace vantrel::engine
