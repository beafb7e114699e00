#pragma once

#include "net/Canceller.h"
#include "net/Deadline.h"
#include "net/Lookup.h"
#include "net/NetError.h"
#include "net/Socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::net {

// Whom a TLS client expects and where it finds its trust anchors.
struct TLSSettings
{
    // The name sent as SNI and checked against the certificate; when it is an address literal,
    // no SNI is sent and the certificate must name that IP address.
    std::string identity;
    // PEM file of trust anchors in place of the system store (tests).
    std::optional<std::string> caFile;
};

// One connection to one server: UDP (connected) or TCP, optionally with TLS over TCP. The socket
// is non-blocking; every call waits on it with the deadline and the canceller.
class Connection final
{
public:
    enum class Kind { udp, tcp };

    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;

    // Tries the addresses in order, each with a non-blocking connect bounded by the deadline, and
    // keeps the first that accepts (UDP: the first address). A passed deadline tries no further
    // address. Errors: timeout, cancelled, or the last address's failure.
    [[nodiscard]] static NetResult<Connection> open(Kind kind, const std::vector<Address>& addresses,
                                                    const Deadline& deadline, const Canceller& canceller);

    // Runs a TLS 1.2+ handshake with certificate and identity checks.
    [[nodiscard]] NetResult<Done> startTLS(const TLSSettings& settings, const Deadline& deadline,
                                           const Canceller& canceller);

    [[nodiscard]] NetResult<Done> sendAll(std::span<const std::uint8_t> bytes, const Deadline& deadline,
                                          const Canceller& canceller);
    // One datagram (UDP).
    [[nodiscard]] NetResult<std::vector<std::uint8_t>> receiveDatagram(const Deadline& deadline,
                                                                       const Canceller& canceller);
    // Up to `count` bytes of the stream; fewer only when the peer closed it.
    [[nodiscard]] NetResult<std::vector<std::uint8_t>> receiveExactly(std::size_t count, const Deadline& deadline,
                                                                      const Canceller& canceller);

    // The remote address the connection uses.
    const Address& peer() const { return m_peer; }
    int fd() const { return m_socket.get(); }
    // Hands over the plain socket (callers that drive their own protocol on it); no TLS may be running.
    [[nodiscard]] Socket releaseSocket();

private:
    struct TLS;
    Connection(Socket socket, Address peer);

    NetResult<Done> waitForSSL(int error, const Deadline& deadline, const Canceller& canceller) const;

    Socket m_socket;
    Address m_peer;
    std::unique_ptr<TLS> m_tls;
};

} // namespace vantrel::net
