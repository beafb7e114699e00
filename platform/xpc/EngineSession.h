#pragma once

#include "xpc/Frame.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

namespace vantrel::xpc {

struct SessionError
{
    enum class Kind {
        notFound,      // no engine program beside our executable
        startFailed,   // the program could not be started
        closed,        // the session has ended (the engine exited or closed it, or it was broken)
        protocolError, // the engine sent a malformed or oversized frame; the session has ended
        tooLarge,      // the request does not fit in one frame; nothing was sent
        timedOut,
        cancelled,
        ended, // the engine was ended while it worked on a request ahead of this one; this one never ran
    };

    Kind kind = Kind::closed;
    std::string message;
    friend bool operator==(const SessionError&, const SessionError&) = default;
};

// The application's end of one engine process. Starting a session starts the engine; dropping it
// closes the socket, ends the process (SIGTERM, then SIGKILL after a short grace) and reaps it.
// Requests may be sent from several threads at once; each waits for the reply with its own id, and
// one that gives up (time-out or stop) leaves the others and the session as they are.
// The owner must not drop the session while a request is in flight on another thread (hold it in
// a shared_ptr for the length of each request).
class EngineSession final
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        // Where the engine program lives; by default the folder of our own executable.
        std::optional<std::filesystem::path> directory;
        std::chrono::milliseconds grace{500};
        // When a request the engine is working on gives up (time-out or stop), end the engine at
        // once rather than let it finish work nobody waits for: the requests behind it return
        // `ended` and may be sent again on a new session.
        bool endEngineWhenAbandoned = false;
    };

    [[nodiscard]] static Result<std::unique_ptr<EngineSession>, SessionError> start(std::string_view program,
                                                                                  Options options);
    [[nodiscard]] static Result<std::unique_ptr<EngineSession>, SessionError> start(std::string_view program)
    {
        return start(program, Options{});
    }
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Sends one message and waits for the reply carrying its id, or until stop is requested. The
    // engine serves messages one at a time in the order they arrive, so the time-out counts from
    // when the engine starts this one: once every message sent before it has its reply (or at once
    // when none is outstanding), not while it waits behind them. A reply that arrives after its
    // request gave up is dropped; the engine still ran that request, so the ones behind it wait for it.
    // However the engine behaves, the wait ends by the sum of the time-outs of the messages ahead
    // plus this one's.
    [[nodiscard]] Result<std::string, SessionError> request(std::string_view payload, Clock::duration timeout,
                                                            std::stop_token stop = {});

    // False once the engine has closed the session or broken the protocol.
    bool isOpen() const;
    pid_t processId() const { return m_pid; }

private:
    struct Pending;

    EngineSession(pid_t pid, int socket, int wake, const Options& options);
    void readLoop();
    void endSession(SessionError error);
    // Ends the session and kills the engine; the process is reaped when the session is dropped.
    void endEngine();
    // Sends the bytes from `done` on, advancing it; nothing once they are all sent, else why it stopped.
    std::optional<SessionError> write(const Bytes& bytes, std::size_t& done, Pending& pending,
                                      Clock::time_point deadline, const std::stop_token& stop);
    Result<bool, SessionError> sendAll(std::uint64_t id, const Bytes& frame, Pending& pending,
                                       Clock::time_point deadline, const std::stop_token& stop);
    std::optional<SessionError> failure() const;

    pid_t m_pid;
    int m_socket;
    int m_wake; // eventfd that stops the reader
    std::chrono::milliseconds m_grace;
    bool m_endEngineWhenAbandoned;
    std::atomic<std::uint64_t> m_nextId{1};

    mutable std::mutex m_lock; // guards m_pending, m_outstanding and m_failure
    std::map<std::uint64_t, std::shared_ptr<Pending>> m_pending;
    std::map<std::uint64_t, Clock::duration> m_outstanding; // sent, or partly sent, and not yet answered: their time-outs
    std::optional<SessionError> m_failure;

    std::mutex m_writeLock; // held while a frame is written; guards m_unsent
    Bytes m_unsent;         // the rest of a frame whose request gave up while sending it
    std::thread m_reader;
};

} // namespace vantrel::xpc
