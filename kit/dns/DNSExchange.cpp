/*
 * Carries one encoded query to one server and returns the first message the caller's predicate
 * accepts, or one failure. The constructor fixes the bytes to send, bare for UDP and
 * length-prefixed for the stream transports. The member run then resolves the host, connects,
 * starts TLS for dot, sends, and reads either datagrams in a loop or a single prefixed message.
 * Each blocking step gets the same deadline and canceller, and its error goes through one local
 * function that turns it into a DNSFailure.
 */
#include "dns/DNSExchange.h"

#include "dns/DNSMessage.h"
#include "basics/Formatting.h"
#include "net/Connection.h"

#include <algorithm>

namespace vantrel::dns {

Exchange::Exchange(Bytes query, std::string host, std::uint16_t port, DNSTransport transport,
                   std::optional<std::string> serverName, Accepts accepts, std::optional<std::string> caFile)
    : m_host(std::move(host)),
      m_port(port),
      m_transport(transport),
      m_serverName(std::move(serverName)),
      m_accepts(std::move(accepts)),
      m_caFile(std::move(caFile))
{
    if (transport == DNSTransport::udp) {
        m_payload = std::move(query);
    } else {
        // RFC 1035 section 4.2.2: a two-byte length, high byte first. Queries the client builds are
        // far below 65535 bytes; a longer one is cut to what the prefix can announce.
        std::size_t length = std::min<std::size_t>(query.size(), 0xFFFF);
        m_payload.reserve(length + 2);
        // A 300-byte query (0x012C) gets the prefix bytes 01 2C, which makes a payload of 302
        // bytes.
        m_payload.push_back(static_cast<std::uint8_t>(length >> 8));
        m_payload.push_back(static_cast<std::uint8_t>(length & 0xFF));
        m_payload.insert(m_payload.end(), query.begin(), query.begin() + static_cast<std::ptrdiff_t>(length));
    }
}

std::string Exchange::durationText(Duration timeout)
{
    // The cast drops any part below a millisecond before the form is chosen: 5000 gives "5 s",
    // while 1500 is left to Formatting. Zero divides evenly too and reads "0 s".
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000) + " s";
    return Formatting::milliseconds(milliseconds);
}

DNSFailure Exchange::noAnswer(const std::string& server, Duration timeout, int tries)
{
    if (tries <= 1)
        return {DNSFailure::Kind::timeout, "No answer from " + server + " within " + durationText(timeout) + ".",
                std::nullopt};
    return {DNSFailure::Kind::timeout,
            "No answer from " + server + " within " + durationText(timeout * tries) + " (" + std::to_string(tries)
                + " tries of " + durationText(timeout) + ").",
            std::nullopt};
}

DNSResult<ExchangeAnswer> Exchange::run(Bytes query, std::string host, std::uint16_t port, DNSTransport transport,
                                        std::optional<std::string> serverName, Duration timeout, Accepts accepts,
                                        std::stop_token stop, std::optional<std::string> caFile)
{
    // The local exchange owns the moved-in arguments, and the blocking call returns only with an
    // outcome, so they live as long as they are used.
    Exchange exchange(std::move(query), std::move(host), port, transport, std::move(serverName), std::move(accepts),
                      std::move(caFile));
    return exchange.run(timeout, std::move(stop));
}

DNSResult<ExchangeAnswer> Exchange::run(Duration timeout, std::stop_token stop)
{
    using net::Canceller;
    using net::Connection;
    using net::NetError;
    const std::string server = serverText(m_host, m_port);

    // Every platform error reaches the user as "<server>: <description>" with its full text as detail.
    auto fail = [&](const NetError& error) -> DNSFailure {
        // A time-out in any step is reported with the full `timeout`, not the time that step had
        // left, because all steps draw on one deadline.
        switch (error.kind) {
        case NetError::Kind::cancelled:
            return DNSFailure::cancelledQuery();
        case NetError::Kind::timeout:
            return noAnswer(server, timeout);
        case NetError::Kind::noRoute:
            return DNSFailure{DNSFailure::Kind::network, "No route to " + server + ": " + error.description,
                              std::nullopt};
        case NetError::Kind::failed:
            break;
        }
        // An empty detail becomes no detail, so DNSFailure::engineFailure does not list a blank
        // library error.
        return DNSFailure{DNSFailure::Kind::network, server + ": " + error.description,
                          error.detail.empty() ? std::optional<std::string>{} : error.detail};
    };

    Canceller canceller(stop);
    if (canceller.isCancelled())
        return Failure{DNSFailure::cancelledQuery()};
    // A negative time-out counts as zero. The deadline is set once, so time spent on lookup,
    // connecting and the TLS handshake shortens the wait for the answer.
    const net::Deadline deadline(std::max(timeout, Duration::zero()));

    // Port 0 names no service; such an endpoint goes to the DNS port instead.
    const std::uint16_t endpointPort = m_port == 0 ? 53 : m_port;
    const bool stream = m_transport != DNSTransport::udp;
    net::LookupOptions lookup;
    lookup.stream = stream;
    lookup.configuredFamiliesOnly = true;
    auto addresses = net::resolve(m_host, endpointPort, lookup, deadline, canceller);
    if (!addresses.ok())
        return Failure{fail(addresses.error())};
    auto connection = Connection::open(stream ? Connection::Kind::tcp : Connection::Kind::udp, *addresses, deadline,
                                       canceller);
    if (!connection.ok())
        return Failure{fail(connection.error())};

    // TLS has to be up before the payload is sent, or the query would cross the network in clear
    // text.
    if (m_transport == DNSTransport::dot) {
        net::TLSSettings settings;
        // Without a server name, the host text as given is the identity handed to TLS.
        settings.identity = m_serverName.value_or(m_host);
        settings.caFile = m_caFile;
        auto started = connection->startTLS(settings, deadline, canceller);
        if (!started.ok())
            return Failure{fail(started.error())};
    }

    auto sent = connection->sendAll(m_payload, deadline, canceller);
    if (!sent.ok())
        return Failure{fail(sent.error())};

    AnsweringServer answering{m_host, connection->peer().text(), m_port, m_transport};
    // When the connection has no text for its peer, the configured host stands in, so the answer
    // still names a server.
    if (answering.address.empty())
        answering.address = m_host;

    if (!stream) {
        // Datagrams that do not answer this query are noise; the deadline bounds the wait.
        std::optional<DNSFailure> unreadable;
        for (;;) {
            auto datagram = connection->receiveDatagram(deadline, canceller);
            if (!datagram.ok()) {
                // The unreadable datagram is reported only when the deadline passes; a
                // cancellation or a network error that ends the wait is reported as itself.
                if (unreadable && datagram.error().kind == NetError::Kind::timeout)
                    return Failure{*unreadable};
                return Failure{fail(datagram.error())};
            }
            // The predicate comes first, so an accepted datagram is returned without being decoded
            // here.
            if (m_accepts(*datagram))
                return ExchangeAnswer{std::move(*datagram), answering};
            // The first unreadable datagram is the one reported; once it is noted, later rejects
            // are dropped without decoding.
            if (unreadable)
                continue;
            // A datagram that decodes but was not accepted leaves no trace; if nothing else comes,
            // the outcome is the plain time-out.
            if (auto message = DNSMessage::decode(*datagram); !message.ok())
                unreadable = DNSFailure{DNSFailure::Kind::malformed,
                                        server + " sent an answer that could not be read.", message.error().message};
        }
    }

    auto prefix = connection->receiveExactly(2, deadline, canceller);
    if (!prefix.ok())
        return Failure{fail(prefix.error())};
    // A short read without an error means that the stream ended first.
    if (prefix->size() != 2)
        return Failure{
            DNSFailure{DNSFailure::Kind::malformed, server + " closed the connection without answering.", std::nullopt}};
    // The prefix bytes 01 2C give 1 * 256 + 44 = 300.
    const std::size_t length = (static_cast<std::size_t>((*prefix)[0]) << 8) | (*prefix)[1];
    // A DNS header alone takes 12 bytes, so a smaller length is refused before any of the body is
    // read.
    if (length < 12)
        return Failure{DNSFailure::malformed("a " + std::to_string(length) + "-byte message over TCP.")};

    auto body = connection->receiveExactly(length, deadline, canceller);
    if (!body.ok())
        return Failure{fail(body.error())};
    if (body->size() < length)
        return Failure{
            DNSFailure{DNSFailure::Kind::malformed, server + " closed the connection mid-answer.", std::nullopt}};
    // Unlike the UDP loop, a stream gets no second chance: one message is read, and a mismatch
    // ends the exchange.
    if (!m_accepts(*body))
        return Failure{DNSFailure{DNSFailure::Kind::questionMismatch,
                                  "The answer from " + server + " does not match the query.", std::nullopt}};
    return ExchangeAnswer{std::move(*body), answering};
}

} // namespace vantrel::dns
