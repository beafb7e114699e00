// Feeds an arbitrary server answer to the engine's HTTP reading: the status line and header parser,
// the chunked decoder, and a whole exchange over a socket pair whose other end sends the answer.
// The first byte picks the method, the body limit and the slice size; the rest is the answer.
#include "engine/HttpExchange.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vantrel;
using namespace vantrel::engine;

namespace {

// Well under what a socket pair holds, so the answer is written whole before the exchange reads it.
constexpr std::size_t maxAnswer = 64 * 1024;

void chunked(std::span<const std::uint8_t> body, std::size_t slice)
{
    ChunkedDecoder whole;
    Bytes all;
    whole.feed(body, all);
    ChunkedDecoder sliced;
    Bytes some;
    for (std::size_t at = 0; at < body.size(); at += slice)
        sliced.feed(body.subspan(at, std::min(slice, body.size() - at)), some);
    // Where the bytes are cut changes nothing.
    if (all != some || whole.isDone() != sliced.isDone() || whole.hasFailed() != sliced.hasFailed())
        __builtin_trap();
}

void exchange(std::span<const std::uint8_t> answer, bool head, std::int64_t bodyLimit)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        __builtin_trap();
    const int server = ends[0];
    const int client = ends[1];
    // Never blocks: should the pair hold less than the answer, the server sends what fits.
    if (!answer.empty())
        (void)::send(server, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(server, SHUT_WR);
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);

    HTTPRequest request;
    request.path = "/";
    request.host = "localhost";
    request.bodyLimit = bodyLimit;
    if (head)
        request.method = "HEAD";
    const protocol::HTTPExchange result = exchangePlainHTTP(client, request, Deadline(5.0));
    (void)isBodyIncomplete(result);
    if (result.bodyBytes < 0)
        __builtin_trap();
    ::close(client);
    ::close(server);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const std::span<const std::uint8_t> answer(data + 1, size - 1);

    protocol::HTTPExchange parsed;
    parseResponse(answer, parsed);
    (void)parsed.header("Content-Length");

    chunked(answer, static_cast<std::size_t>(choice >> 4) + 1);

    const std::int64_t limits[] = {0, 1, 16, 1 << 20};
    exchange(answer.first(std::min(answer.size(), maxAnswer)), (choice & 1) != 0, limits[(choice >> 1) & 3]);
    return 0;
}
