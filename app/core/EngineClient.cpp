#include "core/EngineClient.h"

#include "core/AppSettings.h"
#include "core/Tasks.h"

#include <cmath>

namespace vantrel::app {

namespace {

using protocol::EngineFailure;
using protocol::EngineKind;
using protocol::EngineResponse;

EngineCallError clientFailure(EngineFailure::Code code, std::string message)
{
    return {EngineCallError::Kind::failure, EngineFailure(code, std::move(message), {})};
}

EngineCallError unexpectedReply()
{
    return clientFailure(EngineFailure::Code::internalError, "The engine sent an unexpected reply.");
}

EngineCallError cancelledByCaller()
{
    return {EngineCallError::Kind::cancelled,
            EngineFailure(EngineFailure::Code::cancelled, "The request was cancelled.", {})};
}

std::string wholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return "0";
    return std::to_string(static_cast<long long>(std::floor(std::min(seconds, 1e15))));
}

bool isSessionError(xpc::SessionError::Kind kind)
{
    switch (kind) {
    case xpc::SessionError::Kind::notFound:
    case xpc::SessionError::Kind::startFailed:
    case xpc::SessionError::Kind::closed:
    case xpc::SessionError::Kind::protocolError:
        return true;
    case xpc::SessionError::Kind::tooLarge:
    case xpc::SessionError::Kind::timedOut:
    case xpc::SessionError::Kind::cancelled:
        return false;
    }
    return false;
}

xpc::EngineSession::Clock::time_point deadlineAfter(double seconds)
{
    using namespace std::chrono;
    const double capped = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 3.0e8);
    return xpc::EngineSession::Clock::now()
        + duration_cast<xpc::EngineSession::Clock::duration>(duration<double>(capped));
}

// The payload of the one reply case an operation expects.
template <class Case, class T = decltype(Case::value)>
EngineResult<T> expect(EngineResult<EngineResponse> reply)
{
    if (!reply.ok())
        return Failure{reply.error()};
    if (auto* c = std::get_if<Case>(&*reply))
        return std::move(c->value);
    return Failure{unexpectedReply()};
}

} // namespace

std::string engineName(EngineKind kind)
{
    return std::string(protocol::displayName(kind));
}

EngineClient::EngineClient() : EngineClient(Options{}) {}

EngineClient::EngineClient(Options options) : m_options(std::move(options))
{
    if (!m_options.preferredEngine)
        m_options.preferredEngine = [] { return AppSettings().preferredEngine(); };
    if (!m_options.programName)
        m_options.programName = [](EngineKind kind) {
            return std::string(kind == EngineKind::libressl ? "korvex" : "ostrel");
        };
}

EngineClient::~EngineClient() = default;

EngineClient& EngineClient::shared()
{
    // Kept to the end of the process; sessions are not closed at quit.
    static EngineClient* client = new EngineClient();
    return *client;
}

Result<EngineClient::Cached, xpc::SessionError> EngineClient::session(EngineKind kind)
{
    std::shared_ptr<xpc::EngineSession> ended;
    std::lock_guard lock(m_lock);
    if (auto it = m_sessions.find(kind); it != m_sessions.end()) {
        if (it->second.session->isOpen())
            return it->second;
        // The engine went away between requests: start afresh rather than fail once.
        ended = std::move(it->second.session);
        m_sessions.erase(it);
    }
    xpc::EngineSession::Options options;
    options.directory = m_options.directory;
    options.grace = m_options.grace;
    auto started = xpc::EngineSession::start(m_options.programName(kind), options);
    if (!started.ok())
        return Failure{started.error()};
    Cached cached{std::shared_ptr<xpc::EngineSession>(std::move(*started)), m_nextToken++};
    m_sessions[kind] = cached;
    return cached;
}

void EngineClient::drop(EngineKind kind, std::optional<std::uint64_t> token)
{
    std::shared_ptr<xpc::EngineSession> removed;
    {
        std::lock_guard lock(m_lock);
        auto it = m_sessions.find(kind);
        if (it == m_sessions.end() || (token && it->second.token != *token))
            return;
        removed = std::move(it->second.session);
        m_sessions.erase(it);
    }
    // When no request holds it any more, the session ends here, outside the lock.
}

std::optional<pid_t> EngineClient::sessionProcess(EngineKind kind) const
{
    std::lock_guard lock(m_lock);
    if (auto it = m_sessions.find(kind); it != m_sessions.end())
        return it->second.session->processId();
    return std::nullopt;
}

EngineResult<EngineResponse> EngineClient::roundTrip(const protocol::EngineRequest& request,
                                                     std::optional<EngineKind> requestedKind, double timeoutSeconds,
                                                     std::stop_token stop)
{
    // The kind is fixed for the whole round trip, the retry included.
    const EngineKind kind = requestedKind ? *requestedKind : m_options.preferredEngine();
    const std::string payload = protocol::encodeRequest(request);
    bool retryAllowed = true;
    for (;;) {
        xpc::SessionError error;
        if (auto cached = session(kind); !cached.ok()) {
            error = cached.error();
        } else {
            auto reply = cached->session->request(payload, deadlineAfter(timeoutSeconds), stop);
            if (reply.ok()) {
                auto response = protocol::decodeResponse(*reply);
                if (!response.ok())
                    return Failure{EngineCallError{
                        EngineCallError::Kind::undecodableReply,
                        EngineFailure(EngineFailure::Code::internalError,
                                      "The reply of the " + engineName(kind)
                                          + " engine could not be read: " + response.error().text(),
                                      {})}};
                if (auto* failure = std::get_if<protocol::response::Failure>(&*response))
                    return Failure{EngineCallError{EngineCallError::Kind::failure, std::move(failure->value)}};
                return std::move(*response);
            }
            error = reply.error();
        }

        switch (error.kind) {
        case xpc::SessionError::Kind::cancelled:
            drop(kind);
            return Failure{cancelledByCaller()};
        case xpc::SessionError::Kind::timedOut:
            drop(kind);
            return Failure{clientFailure(EngineFailure::Code::cancelled,
                                         "The " + engineName(kind) + " engine did not answer within "
                                             + wholeSeconds(timeoutSeconds) + " seconds.")};
        case xpc::SessionError::Kind::tooLarge:
            return Failure{clientFailure(EngineFailure::Code::invalidInput, error.message)};
        default:
            break;
        }
        if (!isSessionError(error.kind))
            return Failure{clientFailure(EngineFailure::Code::internalError, error.message)};
        drop(kind);
        if (!retryAllowed)
            return Failure{clientFailure(EngineFailure::Code::internalError, "The " + engineName(kind)
                                                                                 + " engine stopped unexpectedly ("
                                                                                 + error.message + ").")};
        retryAllowed = false;
        if (stop.stop_requested())
            return Failure{cancelledByCaller()};
    }
}

EngineResult<std::vector<protocol::InspectedObject>> EngineClient::inspect(const Bytes& data,
                                                                           const std::optional<std::string>& passphrase,
                                                                           std::stop_token stop)
{
    return expect<protocol::response::Inspected>(roundTrip(
        protocol::request::Inspect{{data, passphrase}}, std::nullopt, engineTimeouts::inspect, std::move(stop)));
}

EngineResult<protocol::ConversionResult> EngineClient::convert(const protocol::ConversionRequest& request,
                                                               std::stop_token stop)
{
    return expect<protocol::response::Converted>(
        roundTrip(protocol::request::Convert{request}, std::nullopt, engineTimeouts::convert, std::move(stop)));
}

EngineResult<protocol::MatchResult> EngineClient::match(const protocol::MatchRequest& request, std::stop_token stop)
{
    return expect<protocol::response::Matched>(
        roundTrip(protocol::request::Match{request}, std::nullopt, engineTimeouts::match, std::move(stop)));
}

EngineResult<protocol::IssuedCheck> EngineClient::checkIssued(const Bytes& certificate, const Bytes& issuer,
                                                              std::stop_token stop)
{
    return expect<protocol::response::Issued>(roundTrip(protocol::request::CheckIssued{certificate, issuer},
                                                        std::nullopt, engineTimeouts::checkIssued, std::move(stop)));
}

EngineResult<bool> EngineClient::verifySignature(const protocol::VerifySignatureRequest& request,
                                                 std::stop_token stop)
{
    return expect<protocol::response::SignatureVerified>(roundTrip(
        protocol::request::VerifySignature{request}, std::nullopt, engineTimeouts::verifySignature, std::move(stop)));
}

EngineResult<protocol::TLSSessionReport> EngineClient::probe(const protocol::TLSProbeRequest& request,
                                                             std::stop_token stop)
{
    return expect<protocol::response::Probed>(roundTrip(protocol::request::Probe{request}, std::nullopt,
                                                        engineTimeouts::probe(request.timeoutSeconds),
                                                        std::move(stop)));
}

EngineResult<protocol::FetchedResource> EngineClient::fetch(const std::string& url, double timeoutSeconds,
                                                            std::stop_token stop)
{
    return expect<protocol::response::Fetched>(roundTrip(protocol::request::Fetch{url, timeoutSeconds}, std::nullopt,
                                                         engineTimeouts::fetch(timeoutSeconds), std::move(stop)));
}

EngineResult<protocol::RevocationResult> EngineClient::checkRevocation(const protocol::RevocationRequest& request,
                                                                       std::stop_token stop)
{
    return expect<protocol::response::Revocation>(roundTrip(protocol::request::CheckRevocation{request},
                                                            std::nullopt,
                                                            engineTimeouts::checkRevocation(request.timeoutSeconds),
                                                            std::move(stop)));
}

EngineResult<protocol::EngineVersion> EngineClient::version(EngineKind kind, std::stop_token stop)
{
    return expect<protocol::response::Version>(
        roundTrip(protocol::request::Version{}, kind, engineTimeouts::version, std::move(stop)));
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::roundTripAsync(protocol::EngineRequest request,
                                                                       std::optional<EngineKind> kind,
                                                                       double timeoutSeconds, std::stop_token stop)
{
    return runBlocking([this, request = std::move(request), kind, timeoutSeconds, stop] {
        return roundTrip(request, kind, timeoutSeconds, stop);
    });
}

QCoro::Task<EngineResult<std::vector<protocol::InspectedObject>>>
EngineClient::inspectAsync(Bytes data, std::optional<std::string> passphrase, std::stop_token stop)
{
    return runBlocking([this, data = std::move(data), passphrase = std::move(passphrase), stop] {
        return inspect(data, passphrase, stop);
    });
}

QCoro::Task<EngineResult<protocol::ConversionResult>> EngineClient::convertAsync(protocol::ConversionRequest request,
                                                                                 std::stop_token stop)
{
    return runBlocking([this, request = std::move(request), stop] { return convert(request, stop); });
}

QCoro::Task<EngineResult<protocol::MatchResult>> EngineClient::matchAsync(protocol::MatchRequest request,
                                                                          std::stop_token stop)
{
    return runBlocking([this, request = std::move(request), stop] { return match(request, stop); });
}

QCoro::Task<EngineResult<protocol::IssuedCheck>> EngineClient::checkIssuedAsync(Bytes certificate, Bytes issuer,
                                                                                std::stop_token stop)
{
    return runBlocking([this, certificate = std::move(certificate), issuer = std::move(issuer), stop] {
        return checkIssued(certificate, issuer, stop);
    });
}

QCoro::Task<EngineResult<bool>> EngineClient::verifySignatureAsync(protocol::VerifySignatureRequest request,
                                                                   std::stop_token stop)
{
    return runBlocking(
        [this, request = std::move(request), stop] { return verifySignature(request, stop); });
}

QCoro::Task<EngineResult<protocol::TLSSessionReport>> EngineClient::probeAsync(protocol::TLSProbeRequest request,
                                                                               std::stop_token stop)
{
    return runBlocking([this, request = std::move(request), stop] { return probe(request, stop); });
}

QCoro::Task<EngineResult<protocol::FetchedResource>> EngineClient::fetchAsync(std::string url, double timeoutSeconds,
                                                                              std::stop_token stop)
{
    return runBlocking(
        [this, url = std::move(url), timeoutSeconds, stop] { return fetch(url, timeoutSeconds, stop); });
}

QCoro::Task<EngineResult<protocol::RevocationResult>>
EngineClient::checkRevocationAsync(protocol::RevocationRequest request, std::stop_token stop)
{
    return runBlocking(
        [this, request = std::move(request), stop] { return checkRevocation(request, stop); });
}

QCoro::Task<EngineResult<protocol::EngineVersion>> EngineClient::versionAsync(EngineKind kind, std::stop_token stop)
{
    return runBlocking([this, kind, stop] { return version(kind, stop); });
}

} // namespace vantrel::app
