#pragma once

#include "coding/Coding.h"
#include "core/Result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <sys/socket.h>

// Blocking-with-deadline socket work for the DNS client: non-blocking POSIX sockets and poll, an
// eventfd in every poll set so that a stop request ends any wait at once, OpenSSL for TLS.
namespace vantrel::dns::net {

using Clock = std::chrono::steady_clock;
using Done = std::monostate;

struct NetError
{
    enum class Kind {
        cancelled, // the stop token was triggered
        timeout,   // the deadline passed
        noRoute,   // no usable path to the server (unreachable network or host)
        failed,    // anything else: refused, reset, name not found, TLS refused ...
    };

    Kind kind = Kind::failed;
    std::string description; // one sentence, from the platform's text
    std::string detail;      // the full technical text
};

template <class T>
using NetResult = Result<T, NetError>;

// Ends waits when stop is requested: owns an eventfd that a stop callback writes.
class Canceller final
{
public:
    explicit Canceller(std::stop_token stop);
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    bool isCancelled() const { return m_stop.stop_requested(); }
    int fd() const { return m_eventFd; }

    enum class Wake { ready, timeout, cancelled };
    // Waits until `fd` reports one of `events`, the deadline passes or stop is requested. An
    // error or hang-up on `fd` counts as ready (the next read or write reports it).
    Wake wait(int fd, short events, Clock::time_point deadline) const;

private:
    std::stop_token m_stop;
    int m_eventFd = -1;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    // Numeric text; an IPv6 address without its zone suffix.
    std::string text() const;
};

// An IPv4 or IPv6 address literal (an IPv6 one may carry a "%zone" suffix).
bool isAddressLiteral(std::string_view host);

// Resolves `host` for `port`. Literals are read at once; names go through getaddrinfo on a helper
// thread, so the wait ends at the deadline or on stop even when the resolver hangs.
[[nodiscard]] NetResult<std::vector<Address>> resolve(const std::string& host, std::uint16_t port, bool stream,
                                                      Clock::time_point deadline, const Canceller& canceller);

// Where DNS over TLS finds its trust anchors and whom it expects.
struct TLSSettings
{
    // The name sent as SNI and checked against the certificate; when it is an address literal,
    // no SNI is sent and the certificate must name that IP address.
    std::string identity;
    // PEM file of trust anchors in place of the system store (tests).
    std::optional<std::string> caFile;
};

// One connection to one server: UDP (connected), TCP, or TLS over TCP.
class Connection final
{
public:
    enum class Kind { udp, tcp };

    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;

    // Connects to the first address that accepts (UDP: the first address).
    [[nodiscard]] static NetResult<Connection> open(Kind kind, const std::vector<Address>& addresses,
                                                    Clock::time_point deadline, const Canceller& canceller);

    // Runs the TLS handshake with certificate and identity checks.
    [[nodiscard]] NetResult<Done> startTLS(const TLSSettings& settings, Clock::time_point deadline,
                                           const Canceller& canceller);

    [[nodiscard]] NetResult<Done> sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                                          const Canceller& canceller);
    // One datagram (UDP).
    [[nodiscard]] NetResult<Bytes> receiveDatagram(Clock::time_point deadline, const Canceller& canceller);
    // Up to `count` bytes of the stream; fewer only when the peer closed it.
    [[nodiscard]] NetResult<Bytes> receiveExactly(std::size_t count, Clock::time_point deadline,
                                                  const Canceller& canceller);

    // The remote address the connection uses.
    const Address& peer() const { return m_peer; }

private:
    struct TLS;
    Connection(int fd, Address peer);

    int m_fd = -1;
    Address m_peer;
    std::unique_ptr<TLS> m_tls;
};

} // namespace vantrel::dns::net
