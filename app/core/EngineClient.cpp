#include "core/EngineClient.h"

#include "core/Tasks.h"

#include <algorithm>
#include <chrono>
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

EngineCallError cancelledByCaller()
{
    return {EngineCallError::Kind::cancelled,
            EngineFailure(EngineFailure::Code::cancelled, "The request was cancelled.", {})};
}

// The time-out in whole seconds, the fraction dropped: "1 second", "2 seconds".
std::string wholeSeconds(double seconds)
{
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(std::min(seconds, 1e15))) : 0;
    return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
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
    case xpc::SessionError::Kind::ended:
        return false;
    }
    return false;
}

xpc::EngineSession::Clock::duration timeoutOf(double seconds)
{
    using namespace std::chrono;
    const double capped = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, 3.0e8);
    return duration_cast<xpc::EngineSession::Clock::duration>(duration<double>(capped));
}

} // namespace

EngineClient::EngineClient(Options options) : m_options(std::move(options))
{
    if (!m_options.preferredEngine)
        m_options.preferredEngine = [] { return EngineKind::openssl; };
    if (!m_options.programName)
        m_options.programName = [](EngineKind kind) {
            return std::string(kind == EngineKind::libressl ? "korvex" : "ostrel");
        };
}

EngineClient::~EngineClient() = default;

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
    options.endEngineWhenAbandoned = true;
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

EngineResult<EngineResponse> EngineClient::roundTripBlocking(const protocol::EngineRequest& request,
                                                             std::optional<EngineKind> requestedKind,
                                                             double timeoutSeconds, std::stop_token stop)
{
    // The kind is fixed for the whole round trip, the retry included.
    const EngineKind kind = requestedKind ? *requestedKind : m_options.preferredEngine();
    const std::string payload = protocol::encodeRequest(request);
    bool retryAllowed = true;
    for (;;) {
        xpc::SessionError error;
        // The session this attempt used: a failure drops that one only, never a newer session of
        // the same kind that other requests have started on meanwhile.
        std::optional<std::uint64_t> used;
        if (auto cached = session(kind); !cached.ok()) {
            error = cached.error();
        } else {
            used = cached->token;
            auto reply = cached->session->request(payload, timeoutOf(timeoutSeconds), stop);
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

        // A session that could not be started was never cached: there is nothing to drop.
        const auto dropUsed = [&] {
            if (used)
                drop(kind, *used);
        };
        switch (error.kind) {
        case xpc::SessionError::Kind::cancelled:
            dropUsed();
            return Failure{cancelledByCaller()};
        case xpc::SessionError::Kind::timedOut: {
            dropUsed();
            return Failure{clientFailure(EngineFailure::Code::cancelled, "The " + engineName(kind)
                                                                             + " engine did not answer within "
                                                                             + wholeSeconds(timeoutSeconds) + ".")};
        }
        case xpc::SessionError::Kind::ended:
            // The engine was ended over a request ahead of this one, which it never started: this
            // one goes to a new session with its whole time-out, and is not counted as a retry.
            dropUsed();
            if (stop.stop_requested())
                return Failure{cancelledByCaller()};
            continue;
        case xpc::SessionError::Kind::tooLarge:
            return Failure{clientFailure(EngineFailure::Code::invalidInput, error.message)};
        default:
            break;
        }
        if (!isSessionError(error.kind))
            return Failure{clientFailure(EngineFailure::Code::internalError, error.message)};
        dropUsed();
        if (!retryAllowed) {
            // The session's sentence goes inside the parentheses without its own full stop.
            std::string_view reason = error.message;
            if (reason.ends_with('.'))
                reason.remove_suffix(1);
            return Failure{clientFailure(EngineFailure::Code::internalError, "The " + engineName(kind)
                                                                                 + " engine stopped unexpectedly ("
                                                                                 + std::string(reason) + ").")};
        }
        retryAllowed = false;
        if (stop.stop_requested())
            return Failure{cancelledByCaller()};
    }
}

QCoro::Task<EngineResult<EngineResponse>> EngineClient::roundTrip(protocol::EngineRequest request,
                                                                  std::optional<EngineKind> kind,
                                                                  double timeoutSeconds, std::stop_token stop)
{
    // Held by the job when a shared_ptr owns the client, so a closing application cannot free it
    // under a running request.
    std::shared_ptr<EngineClient> keep = weak_from_this().lock();
    return runBlocking([this, keep = std::move(keep), request = std::move(request), kind, timeoutSeconds, stop] {
        return roundTripBlocking(request, kind, timeoutSeconds, stop);
    });
}

} // namespace vantrel::app
