/*
 * Downloads one resource over http or https and hands back a 2xx answer, or fails with an error
 * that names the URL. Each round parses the current address, sends the request over a plain socket
 * or through a TLS probe, and gets the same kind of exchange record back. A redirect replaces the
 * address and starts another round, while the method, body and deadline stay as they were.
 * Failures leave through fail, so a returned resource has a status from 200 to 299 and a body that
 * was not cut short by the connection.
 */
#include "engine/Fetch.h"

#include "engine/EngineError.h"
#include "engine/HttpExchange.h"
#include "engine/Network.h"
#include "engine/Probe.h"
#include "engine/Url.h"

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;

Url parsedOrFail(const std::string& text)
{
    // A URL that parses is moved out at once. Otherwise the kind of problem picks the message, and
    // notAbsolute falls through to the general one at the end.
    auto url = parseUrl(text);
    if (url.ok())
        return std::move(url).value();
    const std::string shown = visibleText(text);
    switch (url.error()) {
    case UrlProblem::unsafeCharacter:
        fail(EngineFailure::Code::invalidInput,
             "“" + shown + "” holds a space or a control character, which an address cannot contain.");
    case UrlProblem::portOutOfRange:
        fail(EngineFailure::Code::invalidInput, "“" + shown + "” names a port outside 0–65535.");
    case UrlProblem::notAbsolute: break;
    }
    fail(EngineFailure::Code::invalidInput, "“" + shown + "” is not an http or https URL.");
}

protocol::HTTPExchange plainRound(const Url& url, const HTTPRequest& request, const Deadline& deadline)
{
    Connection connection = network::connect(url.host, url.effectivePort(), deadline);
    // The exchange does its own waiting against the deadline. On a blocking socket a silent server
    // could hold a send or receive beyond it.
    net::setBlocking(connection.socket.get(), false);
    return exchangePlainHTTP(connection.socket.get(), request, deadline);
}

protocol::HTTPExchange tlsRound(const Url& url, const HTTPRequest& request, double timeoutSeconds,
                                const Deadline& deadline)
{
    protocol::TLSProbeRequest probe;
    probe.host = url.host;
    probe.port = url.effectivePort();
    probe.timeoutSeconds = timeoutSeconds;
    probe.alpn = {"http/1.1"};
    probe.sendServerName = true;
    probe.httpPath = request.path;
    probe.httpMethod = request.method;
    probe.httpBody = request.body;
    probe.httpContentType = request.contentType;
    probe.httpBodyLimit = request.bodyLimit;
    // Both arguments are the fetch's shared deadline, so a later round gets only the time that
    // earlier rounds left over.
    auto report = TLSProbe(std::move(probe)).run(deadline, deadline);
    if (!report.http)
        fail(EngineFailure::Code::network, "No HTTP response from " + url.host + ".");
    return std::move(*report.http);
}

bool isRedirect(std::int64_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

protocol::FetchedResource fetchResource(const std::string& url, std::int64_t byteLimit, const std::string& method,
                                        const std::optional<Bytes>& body, double timeoutSeconds,
                                        const std::optional<std::string>& contentType)
{
    // Redirects share the request's one deadline.
    const Deadline deadline = requestDeadline(timeoutSeconds);
    std::string current = url;
    // Counts requests, not redirects: the first three redirects lower it to 3, 2 and 1 and are
    // followed, and a fourth brings it to 0 and fails.
    int rounds = 4;
    for (;;) {
        const Url parsed = parsedOrFail(current);
        // The probe's Host header carries the name it was given; a plain round brackets an IPv6 literal.
        HTTPRequest request{parsed.requestTarget(), parsed.hostHeader(), byteLimit, method, body, contentType};
        protocol::HTTPExchange exchange;
        if (parsed.scheme == "http") {
            exchange = plainRound(parsed, request, deadline);
        } else if (parsed.scheme == "https") {
            exchange = tlsRound(parsed, request, timeoutSeconds, deadline);
        } else {
            fail(EngineFailure::Code::unsupported,
                 "Only http and https URLs can be fetched (got " + parsed.scheme + ").");
        }

        // The address of this round, which after a redirect differs from the url argument. Only
        // the message about too many redirects names the original one.
        const std::string shown = visibleText(current);
        // A problem that is not about the body means the header block never finished.
        if (exchange.problem && (!exchange.statusLine || !isBodyIncomplete(exchange)))
            fail(EngineFailure::Code::network, "Fetching " + shown + " failed: " + *exchange.problem + ".");
        if (!exchange.status)
            fail(EngineFailure::Code::network, "Fetching " + shown + " failed: no HTTP status.");
        const std::int64_t status = *exchange.status;
        if (isRedirect(status)) {
            // A redirect status without a Location falls through to the status line failure below.
            // A redirect whose body was cut short is still followed, because only a 2xx answer
            // needs its body.
            if (const auto location = exchange.header("Location")) {
                const auto resolved = resolveReference(current, *location);
                if (--rounds == 0)
                    fail(EngineFailure::Code::network, "Fetching " + visibleText(url) + " failed: too many redirects.");
                // A Location that cannot be resolved is passed on as it stands, so the next
                // round's parsing rejects it with a message that shows it.
                current = resolved.value_or(*location);
                continue;
            }
        }
        if (status >= 200 && status <= 299) {
            // Partial data must never pass for a whole certificate, OCSP answer or CRL.
            if (isBodyIncomplete(exchange))
                fail(EngineFailure::Code::network, "Fetching " + shown + " failed: " + *exchange.problem + ".");
            // The URL returned is the one that answered, after any redirects. Reaching the byte
            // limit is not a failure here; the caller learns of it from the truncation flag.
            return protocol::FetchedResource{current, status, exchange.header("Content-Type"),
                                             std::move(exchange.bodyData), exchange.bodyTruncated};
        }
        fail(EngineFailure::Code::network,
             "Fetching " + shown + " failed: " + exchange.statusLine.value_or("HTTP " + std::to_string(status)) + ".");
    }
}

protocol::EngineResponse handleFetch(const protocol::request::Fetch& request)
{
    return protocol::response::Fetched{
        fetchResource(request.url, fetchByteLimit, "GET", std::nullopt, request.timeoutSeconds, std::nullopt)};
}

} // namespace vantrel::engine
