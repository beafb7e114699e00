#pragma once

#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vantrel::app {

// How a round trip went wrong.
struct EngineCallError
{
    enum class Kind {
        failure,          // `failure` holds the engine's own failure or one the client made
        cancelled,        // the caller asked to stop; nothing to show
        undecodableReply, // the engine's reply could not be read; `failure` describes it
    };

    Kind kind = Kind::failure;
    protocol::EngineFailure failure;

    bool isCancellation() const { return kind == Kind::cancelled; }
    const std::string& message() const { return failure.message; }
    friend bool operator==(const EngineCallError&, const EngineCallError&) = default;
};

template <class T>
using EngineResult = Result<T, EngineCallError>;

// How long each kind of request may take, in seconds, the engine's queue included.
namespace engineTimeouts {
inline constexpr double inspect = 60;
inline constexpr double convert = 60;
inline constexpr double match = 60;
inline constexpr double checkIssued = 60;
inline constexpr double verifySignature = 20;
inline constexpr double version = 10;
inline constexpr double probe(double networkTimeout) { return 4 * networkTimeout + 5; }
inline constexpr double fetch(double networkTimeout) { return 4 * networkTimeout + 5; }
inline constexpr double checkRevocation(double networkTimeout) { return 6 * networkTimeout + 5; }
} // namespace engineTimeouts

// The application's one way to reach an engine, shared by all windows. It keeps one session per
// engine kind, started on first use, and sends each request with a time-out. When the session
// breaks (the engine exits, sends garbage, or cannot be started), it drops the session and sends
// the same request once more on a new one. A time-out or a stop request drops the session and is
// not retried; the engine's own failure reply keeps it.
//
// The blocking calls wait on the calling thread and return promptly when stop is requested; call
// them from a worker thread. The *Async forms run them on the blocking pool and resume the
// awaiting coroutine on its own thread, exactly once.
class EngineClient final
{
public:
    struct Options
    {
        // Where the engine programs live; by default beside our own executable.
        std::optional<std::filesystem::path> directory;
        // The engine used when a request names none; by default the `engine` setting, read at
        // the moment of each request.
        std::function<protocol::EngineKind()> preferredEngine;
        // The program that serves a kind; by default "ostrel" and "korvex".
        std::function<std::string(protocol::EngineKind)> programName;
        std::chrono::milliseconds grace{500};
    };

    EngineClient();
    explicit EngineClient(Options options);
    ~EngineClient();
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    static EngineClient& shared();

    // Never returns the `failure` case: that comes back as an error of kind failure.
    [[nodiscard]] EngineResult<protocol::EngineResponse> roundTrip(const protocol::EngineRequest& request,
                                                                   std::optional<protocol::EngineKind> kind,
                                                                   double timeoutSeconds, std::stop_token stop = {});

    [[nodiscard]] EngineResult<std::vector<protocol::InspectedObject>>
    inspect(const Bytes& data, const std::optional<std::string>& passphrase, std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::ConversionResult> convert(const protocol::ConversionRequest& request,
                                                                   std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::MatchResult> match(const protocol::MatchRequest& request,
                                                            std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::IssuedCheck> checkIssued(const Bytes& certificate, const Bytes& issuer,
                                                                  std::stop_token stop = {});
    [[nodiscard]] EngineResult<bool> verifySignature(const protocol::VerifySignatureRequest& request,
                                                     std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::TLSSessionReport> probe(const protocol::TLSProbeRequest& request,
                                                                 std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::FetchedResource> fetch(const std::string& url, double timeoutSeconds,
                                                                std::stop_token stop = {});
    [[nodiscard]] EngineResult<protocol::RevocationResult> checkRevocation(const protocol::RevocationRequest& request,
                                                                           std::stop_token stop = {});
    // The version probe of the status bar: an explicit kind and a ten-second limit.
    [[nodiscard]] EngineResult<protocol::EngineVersion> version(protocol::EngineKind kind, std::stop_token stop = {});

    QCoro::Task<EngineResult<protocol::EngineResponse>> roundTripAsync(protocol::EngineRequest request,
                                                                       std::optional<protocol::EngineKind> kind,
                                                                       double timeoutSeconds,
                                                                       std::stop_token stop = {});
    QCoro::Task<EngineResult<std::vector<protocol::InspectedObject>>>
    inspectAsync(Bytes data, std::optional<std::string> passphrase, std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::ConversionResult>> convertAsync(protocol::ConversionRequest request,
                                                                       std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::MatchResult>> matchAsync(protocol::MatchRequest request,
                                                                std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::IssuedCheck>> checkIssuedAsync(Bytes certificate, Bytes issuer,
                                                                      std::stop_token stop = {});
    QCoro::Task<EngineResult<bool>> verifySignatureAsync(protocol::VerifySignatureRequest request,
                                                         std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::TLSSessionReport>> probeAsync(protocol::TLSProbeRequest request,
                                                                     std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::FetchedResource>> fetchAsync(std::string url, double timeoutSeconds,
                                                                    std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::RevocationResult>> checkRevocationAsync(protocol::RevocationRequest request,
                                                                               std::stop_token stop = {});
    QCoro::Task<EngineResult<protocol::EngineVersion>> versionAsync(protocol::EngineKind kind,
                                                                    std::stop_token stop = {});

    // Forgets the cached session of a kind: always when no token is given, else only when the
    // token is still the kind's current one. The engine process ends once no request uses it.
    void drop(protocol::EngineKind kind, std::optional<std::uint64_t> token = std::nullopt);

    // The process id of the cached session's engine, if there is one.
    std::optional<pid_t> sessionProcess(protocol::EngineKind kind) const;

private:
    struct Cached
    {
        std::shared_ptr<xpc::EngineSession> session;
        std::uint64_t token = 0;
    };

    Result<Cached, xpc::SessionError> session(protocol::EngineKind kind);

    Options m_options;
    mutable std::mutex m_lock; // guards m_sessions and m_nextToken; held while a session starts
    std::map<protocol::EngineKind, Cached> m_sessions;
    std::uint64_t m_nextToken = 1;
};

// The name an engine kind goes by in failure texts.
std::string engineName(protocol::EngineKind kind);

} // namespace vantrel::app
