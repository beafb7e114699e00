/*
 * Sends a DNS question over UDP, TCP, TLS or HTTPS and returns the decoded answer with its raw
 * bytes and timing. A query to a list tries its servers in order and dispatches each by transport:
 * ask() handles the socket transports, with UDP retries and the TCP fallback, and askOverHTTPS()
 * handles DoH. System entries are first expanded to plain UDP servers. Replies are checked with
 * answerMatches() before they are decoded. The failure kind steers the control flow: time-outs and
 * network faults move on to the next server, while others end the query.
 */
#include "dns/DNSClient.h"

#include "dns/DNSExchange.h"
#include "dns/WireReader.h"
#include "http/HttpClient.h"
#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

namespace vantrel::dns {

namespace {

using Clock = std::chrono::steady_clock;

// A query ID from the whole 16-bit range, unpredictable to an off-path spoofer (RFC 5452 section 9.2).
std::uint16_t randomID()
{
    std::array<std::uint8_t, 2> bytes{};
    if (crypto::fillRandom(bytes))
        return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    // Used only when the crypto source fails; the cast keeps the low 16 bits.
    return static_cast<std::uint16_t>(std::random_device{}());
}

// Measured on the steady clock, so a change of the system time cannot distort it. Fractions are
// cut off: 12.9 ms gives 12.
std::int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Bytes encodeQuery(std::uint16_t id, const DNSQuestion& question, const DNSQueryOptions& options)
{
    return DNSMessage::query(id, question, options.recursionDesired, options.checkingDisabled, options.edns).encode();
}

// Label counts must agree too, since the ranges are compared in full. Case is ignored because DNS
// names are case-insensitive and a server may echo the name in another case.
bool sameNameIgnoringASCIICase(const DNSName& a, const DNSName& b)
{
    return std::ranges::equal(a.labels, b.labels, [](DNSLabel x, DNSLabel y) {
        return text::asciiEqualsIgnoringCase(x.text(), y.text());
    });
}

bool isRetriedAcrossServers(DNSFailure::Kind kind)
{
    return kind == DNSFailure::Kind::timeout || kind == DNSFailure::Kind::network;
}

} // namespace

// Tests the raw header first, then the echoed question. Only the first question is read, and the
// rest of the message is left to DNSMessage::decode, so a match does not mean that the message is
// well formed.
bool DNSClient::answerMatches(std::span<const std::uint8_t> bytes, std::uint16_t id, const DNSQuestion& question)
{
    // A DNS header is 12 bytes long; this check makes the fixed indexes below valid.
    if (bytes.size() < 12)
        return false;
    if (((static_cast<std::uint16_t>(bytes[0]) << 8) | bytes[1]) != id)
        return false;
    // The top bit of the third byte is QR, which is set in responses, so a query bounced back with
    // the same ID is refused.
    if ((bytes[2] & 0x80) == 0)
        return false;
    // The echoed question is the only tie over DNS over HTTPS, where the ID is always 0, so a success
    // without one is no answer to this query. A server that refuses or fails may leave the question
    // out (unbound's REFUSED does): an error code with the query's ID is its answer.
    if (((static_cast<std::uint16_t>(bytes[4]) << 8) | bytes[5]) == 0)
        return (bytes[3] & 0x0F) != 0;
    WireReader reader(bytes, 12, bytes.size());
    auto echoed = DNSQuestion::read(reader);
    if (!echoed.ok())
        return false;
    return sameNameIgnoringASCIICase(echoed->name, question.name) && echoed->type == question.type
           && echoed->dnsClass == question.dnsClass;
}

DNSResult<std::vector<Resolver>> DNSClient::expandSystem() const
{
    // An unset systemServers function is treated like an empty list and ends in the same failure.
    std::vector<std::string> addresses = systemServers ? systemServers() : std::vector<std::string>{};
    if (addresses.empty())
        return Failure{DNSFailure{DNSFailure::Kind::noResolver, "This computer has no DNS server configured.",
                                  std::nullopt}};
    std::vector<Resolver> servers;
    servers.reserve(addresses.size());
    for (const auto& address : addresses)
        servers.push_back(Resolver::address(address, 53, DNSTransport::udp));
    return servers;
}

// The options apply to each server in full, not to the list as a whole. With two UDP servers, a
// timeout of 5 s and udpRetries 2, silence can take 2 x 3 x 5 = 30 s before the last failure is
// returned.
DNSResult<DNSQueryResult> DNSClient::query(const DNSQuestion& question, const std::vector<Resolver>& servers,
                                           const DNSQueryOptions& options, std::stop_token stop) const
{
    if (servers.empty())
        return Failure{DNSFailure{DNSFailure::Kind::noResolver, "No server to ask.", std::nullopt}};

    std::optional<DNSFailure> last;
    for (const Resolver& resolver : servers) {
        DNSResult<DNSQueryResult> outcome = [&]() -> DNSResult<DNSQueryResult> {
            if (resolver.as<Resolver::System>()) {
                auto expanded = expandSystem();
                if (!expanded.ok())
                    return Failure{expanded.error()};
                // The recursion goes one level deep, because the expanded list holds only address
                // resolvers and no System entry.
                return query(question, *expanded, options, stop);
            }
            return query(question, resolver, options, stop);
        }();
        if (outcome.ok())
            return outcome;
        // An empty system configuration ends the whole query, like any failure other than a
        // time-out or a network fault.
        if (!isRetriedAcrossServers(outcome.error().kind))
            return outcome;
        last = outcome.error();
    }
    // `last` is set here: the list is not empty, and a round that did not return has stored its
    // failure.
    return Failure{*last};
}

DNSResult<DNSQueryResult> DNSClient::query(const DNSQuestion& question, const Resolver& resolver,
                                           const DNSQueryOptions& options, std::stop_token stop) const
{
    if (auto c = resolver.as<Resolver::UDP>())
        return ask(question, c->host, c->port, DNSTransport::udp, std::nullopt, resolver, options, stop);
    if (auto c = resolver.as<Resolver::TCP>())
        return ask(question, c->host, c->port, DNSTransport::tcp, std::nullopt, resolver, options, stop);
    if (auto c = resolver.as<Resolver::DoT>())
        return ask(question, c->host, c->port, DNSTransport::dot, c->serverName, resolver, options, stop);
    if (auto c = resolver.as<Resolver::DoH>())
        return askOverHTTPS(question, c->url, resolver, options, stop);
    // What remains is the System resolver, which is answered through the list overload and so gets
    // its fall-through from one server to the next.
    auto expanded = expandSystem();
    if (!expanded.ok())
        return Failure{expanded.error()};
    return query(question, *expanded, options, stop);
}

HostResolverQuery::Outcome DNSClient::queryHostResolver(const DNSQuestion& question, Duration timeout,
                                                     std::stop_token stop) const
{
    return HostResolverQuery::query(question, timeout, std::move(stop), hostResolver);
}

DNSResult<DNSQueryResult> DNSClient::ask(const DNSQuestion& question, const std::string& host, std::uint16_t port,
                                         DNSTransport transport, const std::optional<std::string>& serverName,
                                         const Resolver& resolver, const DNSQueryOptions& options,
                                         const std::stop_token& stop) const
{
    // Two clocks are read: the wall clock stamps the result, the steady one measures the duration.
    // Both start before the first attempt, so the reported time includes tries that timed out.
    const Date started = Date::now();
    const auto start = Clock::now();
    // udpRetries counts the tries after the first, so 2 allows three attempts; a negative value is
    // taken as 0. Other transports get a single attempt.
    const int attemptsAllowed = transport == DNSTransport::udp ? 1 + std::max(options.udpRetries, 0) : 1;

    // Takes the query and answer of the same exchange, so after a TCP retry the raw bytes on both
    // sides are those of TCP. `attempt` counts from 0 and is reported from 1.
    auto result = [&](ExchangeAnswer answer, DNSMessage message, Bytes rawQuery, int attempt, bool retriedOverTCP) {
        return DNSQueryResult{question,
                              resolver,
                              std::move(answer.server),
                              std::move(message),
                              std::move(rawQuery),
                              std::move(answer.bytes),
                              millisecondsSince(start),
                              attempt + 1,
                              retriedOverTCP,
                              options.requestsDNSSEC(),
                              started};
    };

    const std::string server = serverText(host, port);
    for (int attempt = 0;; ++attempt) {
        // Checked before each attempt, so a stop that arrives between two tries prevents another
        // exchange.
        if (stop.stop_requested())
            return Failure{DNSFailure::cancelledQuery()};
        // Reset in each round, so only a TCP failure in the final attempt affects the text chosen
        // at the end.
        bool tcpRetryFailed = false;

        // One attempt: an exchange, its decoding, and the TCP retry of a truncated UDP answer.
        auto outcome = [&]() -> DNSResult<DNSQueryResult> {
            // Each attempt draws a new ID, which lets answerMatches() tell a late reply to an
            // earlier try from the answer to this one.
            const std::uint16_t id = randomID();
            Bytes query = encodeQuery(id, question, options);
            auto answer = Exchange::run(
                query, host, port, transport, serverName, options.timeout,
                [id, &question](std::span<const std::uint8_t> bytes) { return answerMatches(bytes, id, question); },
                stop, caFile);
            if (!answer.ok())
                return Failure{answer.error()};
            auto message = DNSMessage::decode(answer->bytes);
            if (!message.ok())
                return Failure{message.error()};
            // With the fallback switched off, a truncated UDP answer is returned as a success; the
            // caller has to look at the truncation flag itself.
            if (!(message->isTruncated() && transport == DNSTransport::udp && options.fallbackToTCPOnTruncation))
                return result(std::move(*answer), std::move(*message), std::move(query), attempt, false);

            // The retry is a query in its own right, with its own ID, matcher and full timeout, so
            // a truncated attempt can last up to twice options.timeout.
            const std::uint16_t tcpID = randomID();
            Bytes tcpQuery = encodeQuery(tcpID, question, options);
            auto tcpAnswer = Exchange::run(
                tcpQuery, host, port, DNSTransport::tcp, std::nullopt, options.timeout,
                [tcpID, &question](std::span<const std::uint8_t> bytes) {
                    return answerMatches(bytes, tcpID, question);
                },
                stop, caFile);
            // Both halves of the story: the truncated answer and why its retry brought nothing.
            auto retryFailed = [&](DNSFailure failure) {
                tcpRetryFailed = true;
                // A cancelled failure keeps its own text, since the caller's stop, not the server,
                // ended the retry. The kind is left unchanged in both cases.
                if (failure.kind != DNSFailure::Kind::cancelled)
                    failure.message = "The answer from " + server
                                      + " over UDP was truncated, and the retry over TCP failed: " + failure.message;
                return Failure{std::move(failure)};
            };
            if (!tcpAnswer.ok())
                return retryFailed(tcpAnswer.error());
            auto tcpMessage = DNSMessage::decode(tcpAnswer->bytes);
            if (!tcpMessage.ok())
                return retryFailed(tcpMessage.error());
            return result(std::move(*tcpAnswer), std::move(*tcpMessage), std::move(tcpQuery), attempt, true);
        }();

        if (outcome.ok())
            return outcome;
        // Only time-outs are tried again. That includes a time-out of the TCP retry, after which
        // the next round starts over with UDP.
        if (outcome.error().kind != DNSFailure::Kind::timeout)
            return outcome;
        if (attempt + 1 >= attemptsAllowed) {
            // The text gives the whole wait, not that of the last try alone.
            if (attempt > 0 && !tcpRetryFailed)
                return Failure{Exchange::noAnswer(server, options.timeout, attempt + 1)};
            return outcome;
        }
    }
}

DNSResult<DNSQueryResult> DNSClient::askOverHTTPS(const DNSQuestion& question, const URL& url,
                                                  const Resolver& resolver, const DNSQueryOptions& options,
                                                  const std::stop_token& stop) const
{
    const Date started = Date::now();
    const auto start = Clock::now();
    const std::optional<std::string> urlHost = url.host();
    // A URL without a host is named by its full text in messages and in the result.
    const std::string name = urlHost.value_or(url.absoluteString);

    if (stop.stop_requested())
        return Failure{DNSFailure::cancelledQuery()};

    // RFC 8484 section 4.1: ID 0 keeps answers cacheable.
    Bytes query = encodeQuery(0, question, options);
    const auto timeoutMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout);

    http::Request request;
    request.url = url.absoluteString;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/dns-message"}, {"Accept", "application/dns-message"}};
    // The body is a copy, because `query` itself is moved into the result as the raw query.
    request.body = query;
    request.timeout = timeoutMilliseconds;
    request.bodyLimit = 65535; // the largest DNS message
    // Redirects are not followed, so the question goes to the configured URL alone.
    request.maxRedirects = 0;
    request.caFile = caFile;

    auto response = http::perform(request, stop);
    if (!response.ok()) {
        const auto& error = response.error();
        // The mapping decides what a server list does next. Time-outs and the kinds mapped to
        // network let the following server be tried; cancellation ends the query.
        switch (error.kind) {
        case http::Error::Kind::cancelled:
            return Failure{DNSFailure::cancelledQuery()};
        case http::Error::Kind::timeout:
            return Failure{DNSFailure{DNSFailure::Kind::timeout,
                                      "No answer from " + name + " within "
                                          + Formatting::milliseconds(timeoutMilliseconds.count()) + ".",
                                      std::nullopt}};
        case http::Error::Kind::noResponse:
            return Failure{DNSFailure{DNSFailure::Kind::network, url.absoluteString + " gave no HTTP response.",
                                      std::nullopt}};
        case http::Error::Kind::tooLarge:
            return Failure{DNSFailure{DNSFailure::Kind::network,
                                      name + ": The answer is larger than a DNS message can be (65535 bytes).",
                                      std::nullopt}};
        default:
            return Failure{DNSFailure{DNSFailure::Kind::network, name + ": " + error.description, std::nullopt}};
        }
    }
    if (response->status != 200)
        return Failure{DNSFailure{DNSFailure::Kind::network,
                                  url.absoluteString + " answered HTTP " + std::to_string(response->status)
                                      + " instead of a DNS message.",
                                  std::nullopt}};
    // The ID is always 0 here, so it ties nothing together and the echoed question carries the
    // check.
    if (!answerMatches(response->body, 0, question)) {
        // A web page or other document in place of a DNS message: say what came.
        const std::string contentType = response->header("Content-Type").value_or("");
        // "Text/HTML; charset=utf-8" becomes "text/html". Without a semicolon find() returns npos
        // and substr() keeps the whole value. `contentType` is a named string because the view
        // points into it.
        const std::string mediaType = text::asciiLowercased(
            text::trimmingASCIIWhitespace(std::string_view(contentType).substr(0, contentType.find(';'))));
        if (!mediaType.empty() && mediaType != "application/dns-message")
            return Failure{DNSFailure{DNSFailure::Kind::network,
                                      url.absoluteString + " answered with " + mediaType + ", not a DNS message.",
                                      std::nullopt}};
        // Reached when the type is missing or is that of a DNS message. Unlike the network failure
        // above, this kind stops a server list from moving on.
        return Failure{DNSFailure{DNSFailure::Kind::questionMismatch,
                                  "The answer from " + urlHost.value_or("the DoH server") + " does not match the query.",
                                  std::nullopt}};
    }
    auto message = DNSMessage::decode(response->body);
    if (!message.ok())
        return Failure{message.error()};

    // 443 is the HTTPS default, used when the URL names no port.
    AnsweringServer server{name, name, url.port().value_or(443), DNSTransport::doh};
    // The fixed values say one attempt and no TCP retry, as this path has neither retries nor a
    // fallback.
    return DNSQueryResult{question,
                          resolver,
                          std::move(server),
                          std::move(*message),
                          std::move(query),
                          std::move(response->body),
                          millisecondsSince(start),
                          1,
                          false,
                          options.requestsDNSSEC(),
                          started};
}

} // namespace vantrel::dns
