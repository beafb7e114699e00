#pragma once

#include "engine/Deadline.h"
#include "engine/EngineError.h"

#include <netdb.h>
#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::engine {

// A socket descriptor that is closed when the handle goes.
class SocketHandle final
{
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : m_fd(fd) {}
    SocketHandle(SocketHandle&& other) noexcept : m_fd(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

struct AddressListDeleter
{
    void operator()(addrinfo* list) const
    {
        if (list)
            freeaddrinfo(list);
    }
};
// A resolver answer; the list must come from getaddrinfo.
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// A TCP connection: the socket (blocking mode) and the numeric text of the peer address reached.
struct Connection
{
    SocketHandle socket;
    std::string address;
};

// getaddrinfo's signature. Tests pass a slow one; the list it returns is freed with freeaddrinfo.
using NameLookup = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** result)>;

// The engine's socket operations. Every failure is an EngineError with code `network`, no library
// error lines and not surveyable. Descriptors are plain POSIX sockets; the engine ignores SIGPIPE
// and plain sends use MSG_NOSIGNAL, so a write to a closed peer is an error, never a signal.
class Socket final
{
public:
    Socket() = delete;

    static constexpr short readEvents = POLLIN;
    static constexpr short writeEvents = POLLOUT;

    // The resolver's list of TCP addresses. The lookup runs on a helper thread; when the deadline
    // passes first the caller stops waiting and the thread, abandoned, frees its late answer itself.
    //   "Could not resolve “<host>” within <total> s."
    //   "Could not resolve “<host>”: <gai_strerror text>."
    //   "Could not resolve “<host>”: no address."
    [[nodiscard]] static AddressList resolve(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                             const NameLookup& lookup = {});

    // Resolves, then tries the addresses in the resolver's order, one after another, each with a
    // non-blocking connect bounded by the deadline. The socket comes back in blocking mode with send
    // and receive time-outs set to the time that remained (at least 1 ms).
    //   "Could not connect to <host>:<port>: <last problem>."  (the last problem is the system's text
    //   for the error, "timed out after <total> s" or "no address could be reached")
    [[nodiscard]] static Connection connect(const std::string& host, std::uint16_t port, const Deadline& deadline,
                                            const NameLookup& lookup = {});

    // True when the socket is ready for `events` (an error or hang-up counts as ready), false once
    // the deadline has passed (at once, without polling, when it already has).
    //   "poll failed: <strerror text>."
    [[nodiscard]] static bool waitReady(int socket, short events, const Deadline& deadline);

    // SO_RCVTIMEO and SO_SNDTIMEO, at least 1 ms. Results are ignored.
    static void setTimeouts(int socket, double seconds);
    // Adds or removes O_NONBLOCK.
    static void setBlocking(int socket, bool blocking);

    // The numeric host of an address entry, without port or brackets; "?" when it cannot be printed.
    [[nodiscard]] static std::string numericAddress(const addrinfo& entry);

    // A `network` failure with the given message.
    [[nodiscard]] static EngineError networkError(std::string message);
};

} // namespace vantrel::engine
