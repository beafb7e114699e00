#pragma once

#include "dns/DNSFailure.h"
#include "dns/Resolver.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace vantrel::dns {

struct ExchangeAnswer
{
    Bytes bytes; // without a TCP length prefix
    AnsweringServer server;
};

// One in-flight query over one connection (UDP, TCP or DNS over TLS): sends the query once and
// waits for the one answer `accepts` takes. An answer, a failure, the time-out and a stop request
// race; the first decides the outcome and the connection is closed. A fresh exchange per attempt.
// Over UDP, a datagram that is no DNS message at all does not end the wait, but when nothing else
// comes the outcome says that the server sent something unreadable rather than nothing.
class Exchange final
{
public:
    using Accepts = std::function<bool(std::span<const std::uint8_t>)>;

    // `transport` is udp, tcp or dot. `serverName` is used only for dot. `caFile` replaces the
    // system trust store for dot (tests).
    Exchange(Bytes query, std::string host, std::uint16_t port, DNSTransport transport,
             std::optional<std::string> serverName, Accepts accepts, std::optional<std::string> caFile = {});

    // Runs on the calling thread until the outcome.
    [[nodiscard]] DNSResult<ExchangeAnswer> run(Duration timeout, std::stop_token stop);

    // Sends nothing when stop was requested before the call.
    [[nodiscard]] static DNSResult<ExchangeAnswer> run(Bytes query, std::string host, std::uint16_t port,
                                                       DNSTransport transport, std::optional<std::string> serverName,
                                                       Duration timeout, Accepts accepts, std::stop_token stop,
                                                       std::optional<std::string> caFile = {});

    // The time-out as a message shows it: "5 s" for whole seconds, else the millisecond text
    // ("1.50 s", "500 ms").
    static std::string durationText(Duration timeout);

    // The time-out failure after `tries` waits of `timeout` each: "No answer from S within 5 s.", or
    // with the whole wait and the tries: "No answer from S within 10 s (2 tries of 5 s)."
    static DNSFailure noAnswer(const std::string& server, Duration timeout, int tries = 1);

    const Bytes& payload() const { return m_payload; }

private:
    Bytes m_payload;
    std::string m_host;
    std::uint16_t m_port;
    DNSTransport m_transport;
    std::optional<std::string> m_serverName;
    Accepts m_accepts;
    std::optional<std::string> m_caFile;
};

} // namespace vantrel::dns
