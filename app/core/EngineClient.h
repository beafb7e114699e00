#pragma once

#include "core/EngineService.h"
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

// The application's one way to reach an engine, shared by all windows. It keeps one session per
// engine kind, started on first use, and sends each request with a time-out. When the session
// breaks (the engine exits, sends garbage, or cannot be started), it drops the session and sends
// the same request once more on a new one. A time-out or a stop request drops the session and is
// not retried; when the engine was working on that request, the engine is ended too, and the
// requests queued behind it go to a new session with their whole time-outs. The engine's own
// failure reply keeps the session. Dropping forgets only the session that request used: requests
// of other windows still running on it finish there, and are neither cut off nor sent again; the
// engine process ends after the last of them.
//
// The asynchronous round trip runs the blocking one on the blocking pool. A client owned by a
// shared_ptr stays alive until the requests it is running have ended.
class EngineClient final : public EngineService, public std::enable_shared_from_this<EngineClient>
{
public:
    struct Options
    {
        // Where the engine programs live; by default beside our own executable.
        std::optional<std::filesystem::path> directory;
        // The engine used when a request names none, asked at the moment of each request; the
        // application reads its `engine` setting here. Without one, the OpenSSL engine.
        std::function<protocol::EngineKind()> preferredEngine;
        // The program that serves a kind; by default "ostrel" and "korvex".
        std::function<std::string(protocol::EngineKind)> programName;
        std::chrono::milliseconds grace{500};
    };

    explicit EngineClient(Options options);
    ~EngineClient() override;
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    QCoro::Task<EngineResult<protocol::EngineResponse>> roundTrip(protocol::EngineRequest request,
                                                                  std::optional<protocol::EngineKind> kind,
                                                                  double timeoutSeconds,
                                                                  std::stop_token stop = {}) override;

    // The round trip on the calling thread, for the worker thread that runs it and for tests and
    // benchmarks that drive the client without an event loop. Returns promptly once stop is requested.
    [[nodiscard]] EngineResult<protocol::EngineResponse> roundTripBlocking(const protocol::EngineRequest& request,
                                                                           std::optional<protocol::EngineKind> kind,
                                                                           double timeoutSeconds,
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

} // namespace vantrel::app
