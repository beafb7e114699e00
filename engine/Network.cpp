/*
 * Turns the outcomes of the platform's network layer into engine errors with readable text.
 * connect runs resolve first and both draw on the same deadline, so a slow lookup leaves less time
 * for connecting. waitReady serves callers that have made the socket non-blocking; it returns
 * false on a time-out instead of throwing, so that the caller can word its own message.
 */
#include "engine/Network.h"

#include "net/Connection.h"

#include <cstring>

namespace vantrel::engine {

namespace {

std::string systemText(int error)
{
    return libraryText(std::strerror(error));
}

} // namespace

Deadline requestDeadline(double timeoutSeconds)
{
    // NaN compares false, so it falls back to the minimum as well.
    return Deadline(timeoutSeconds >= 1 ? timeoutSeconds : 1.0);
}

namespace network {

EngineError networkError(std::string message)
{
    return EngineError{protocol::EngineFailure(protocol::EngineFailure::Code::network, std::move(message), {}), false};
}

std::vector<net::Address> resolve(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                  const NameLookup& lookup)
{
    net::LookupOptions options;
    options.function = lookup;
    auto addresses = net::resolve(host, port, options, deadline, net::Canceller());
    if (addresses.ok())
        return std::move(*addresses);
    const net::NetError& error = addresses.error();
    // The time-out is tested first; after that, a nonzero lookup status is a resolver code with a
    // text of its own, and zero leaves the general message.
    if (error.kind == net::NetError::Kind::timeout)
        throw networkError("Could not resolve “" + host + "” within " + deadline.totalText() + " s.");
    if (error.lookupStatus != 0)
        throw networkError("Could not resolve “" + host + "”: " + libraryText(gai_strerror(error.lookupStatus)) + ".");
    throw networkError("Could not resolve “" + host + "”: no address.");
}

Connection connect(const std::string& host, std::uint16_t port, const Deadline& deadline, const NameLookup& lookup)
{
    const auto addresses = resolve(host, port, deadline, lookup);
    auto opened = net::Connection::open(net::Connection::Kind::tcp, addresses, deadline, net::Canceller());
    if (!opened.ok()) {
        const net::NetError& error = opened.error();
        const std::string problem = error.kind == net::NetError::Kind::timeout
                                        ? "timed out after " + deadline.totalText() + " s"
                                    : error.systemError != 0 ? systemText(error.systemError)
                                                             : "no address could be reached";
        throw networkError("Could not connect to " + host + ":" + std::to_string(port) + ": " + problem + ".");
    }
    // Ownership of the socket moves from opened to the returned connection, so the descriptor
    // outlives opened.
    Connection connection{opened->releaseSocket(), opened->peer().scopedText()};
    net::setBlocking(connection.socket.get(), true);
    // A deadline of 10 s with 3 s already spent gives time-outs of 7 s. The lower bound keeps a
    // deadline that has just passed from yielding a negative value.
    net::setTimeouts(connection.socket.get(), std::max(deadline.remaining(), 0.0));
    return connection;
}

bool waitReady(int socket, short events, const Deadline& deadline)
{
    // This Canceller is created for the one call and shared with no other code, so the wait is
    // bounded by the deadline.
    auto waited = net::Canceller().wait(socket, events, deadline);
    if (waited.ok())
        return true;
    if (waited.error().kind == net::NetError::Kind::timeout)
        return false;
    throw networkError("poll failed: " + systemText(waited.error().systemError) + ".");
}

} // namespace network

} // namespace vantrel::engine
