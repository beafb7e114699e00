#pragma once

#include "protocol/EngineMessages.h"

#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>
#include <string>
#include <vector>

namespace vantrel::app {

// How a round trip went wrong.
struct EngineCallError
{
    enum class Kind {
        failure, // `failure` holds the engine's own failure or one the client made
        cancelled, // the caller asked to stop; nothing to show
        undecodableReply, // the engine's reply could not be read; `failure` describes it
    };

    Kind kind = Kind::failure;
    protocol::EngineFailure failure;

    bool isCancellation() const { return kind == Kind::cancelled; }
    const std::string& message() const { return failure.message; }
    friend bool operator==(const EngineCallError&, const EngineCallError&) = default;
};

template <class T> using EngineResult = Result<T, EngineCallError>;

// How long each kind of request may take, in seconds, from when the engine starts it (a request
// waiting behind others in the engine's queue is not timed out for that wait).
namespace engineTimeouts {
inline constexpr double inspect = 60;
inline constexpr double convert = 60;
inline constexpr double match = 60;
inline constexpr double checkIssued = 60;
inline constexpr double verifySignature = 20;
inline constexpr double version = 10;
inline constexpr double probe(double networkTimeout)
{
    return 4 * networkTimeout + 5;
}
inline constexpr double fetch(double networkTimeout)
{
    return 4 * networkTimeout + 5;
}
inline constexpr double checkRevocation(double networkTimeout)
{
    return 6 * networkTimeout + 5;
}
} // namespace engineTimeouts

// What the application asks of an engine. Every call is one task that resumes the awaiting
// coroutine on its own thread, exactly once. An implementation provides the round trip; the typed
// calls send their request through it with their time-out and expect their own reply case. Tests
// hand a fake that answers round trips from a script.
class EngineService
{
public:
    virtual ~EngineService();

    // Never returns the `failure` case: that comes back as an error of kind failure. With no kind,
    // the preferred engine answers.
    virtual QCoro::Task<EngineResult<protocol::EngineResponse>> roundTrip(protocol::EngineRequest request,
        std::optional<protocol::EngineKind> kind, double timeoutSeconds, std::stop_token stop = {})
        = 0;

    QCoro::Task<EngineResult<std::vector<protocol::InspectedObject>>> inspect(
        Bytes data, std::optional<std::string> passphrase, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::ConversionResult>> convert(
        protocol::ConversionRequest request, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::MatchResult>> match(
        protocol::MatchRequest request, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::IssuedCheck>> checkIssued(
        Bytes certificate, Bytes issuer, std::stop_token stop = {});
    QCoro::Task<EngineResult<bool>> verifySignature(
        protocol::VerifySignatureRequest request, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::TLSSessionReport>> probe(
        protocol::TLSProbeRequest request, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::FetchedResource>> fetch(
        std::string url, double timeoutSeconds, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::RevocationResult>> checkRevocation(
        protocol::RevocationRequest request, std::stop_token stop = {});
    // The version probe of the status bar: an explicit kind and a ten-second limit.
    QCoro::Task<EngineResult<protocol::EngineVersion>> version(
        protocol::EngineKind kind, std::stop_token stop = {});
};

// The name an engine kind goes by in failure texts.
std::string engineName(protocol::EngineKind kind);

} // namespace vantrel::app
