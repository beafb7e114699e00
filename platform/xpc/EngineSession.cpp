#include "xpc/EngineSession.h"

#include "xpc/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::xpc {

namespace {

void signal(int eventFd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(eventFd, &one, sizeof one);
}

void drain(int eventFd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = ::read(eventFd, &count, sizeof count);
}

// Milliseconds to pass to poll(): rounded up so a wait never ends just before the deadline.
int pollTimeout(EngineSession::Clock::time_point deadline)
{
    const auto left = deadline - EngineSession::Clock::now();
    if (left <= EngineSession::Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 3'600'000 ? 3'600'000 : static_cast<int>(ms);
}

SessionError timedOut()
{
    return {SessionError::Kind::timedOut, "The engine did not answer in time."};
}

SessionError cancelled()
{
    return {SessionError::Kind::cancelled, "The request was cancelled."};
}

} // namespace

// One request waiting for its reply. The reader thread fills reply and signals event; so do the
// end of the session and a stop request.
struct EngineSession::Pending
{
    int event = -1;
    std::optional<std::string> reply;
    // When the reply to the last message ahead of this one arrived: the engine started this one.
    std::optional<EngineSession::Clock::time_point> startedAt;
    ~Pending()
    {
        if (event >= 0)
            ::close(event);
    }
};

Result<std::unique_ptr<EngineSession>, SessionError> EngineSession::start(std::string_view program, Options options)
{
    const std::string name(program);
    std::filesystem::path directory = options.directory ? *options.directory : executableDirectory();
    if (directory.empty())
        return Failure{SessionError{SessionError::Kind::notFound,
                                    "The folder of this program cannot be read, so the engine “" + name
                                        + "” cannot be found."}};
    const auto path = directory / name;
    if (name.empty() || name.find('/') != std::string::npos || ::access(path.c_str(), X_OK) != 0)
        return Failure{SessionError{SessionError::Kind::notFound,
                                    "The engine “" + name + "” was not found in “" + directory.string() + "”."}};

    auto child = spawnWithSession(path);
    if (!child.ok())
        return Failure{SessionError{SessionError::Kind::startFailed,
                                    "The engine “" + name + "” could not be started: " + child.error() + "."}};
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || ::fcntl(child->socket, F_SETFL, ::fcntl(child->socket, F_GETFL) | O_NONBLOCK) < 0) {
        const std::string reason = std::strerror(errno);
        if (wake >= 0)
            ::close(wake);
        ::close(child->socket);
        endChild(child->pid, options.grace);
        return Failure{SessionError{SessionError::Kind::startFailed,
                                    "The engine “" + name + "” could not be started: " + reason + "."}};
    }
    return std::unique_ptr<EngineSession>(new EngineSession(child->pid, child->socket, wake, options));
}

EngineSession::EngineSession(pid_t pid, int socket, int wake, const Options& options)
    : m_pid(pid)
    , m_socket(socket)
    , m_wake(wake)
    , m_grace(options.grace)
    , m_endEngineWhenAbandoned(options.endEngineWhenAbandoned)
{
    m_reader = std::thread([this] { readLoop(); });
}

EngineSession::~EngineSession()
{
    signal(m_wake);
    m_reader.join();
    endSession({SessionError::Kind::closed, "The engine session was closed."});
    ::close(m_socket);
    endChild(m_pid, m_grace);
    ::close(m_wake);
}

bool EngineSession::isOpen() const
{
    return !failure().has_value();
}

std::optional<SessionError> EngineSession::failure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

void EngineSession::endSession(SessionError error)
{
    std::lock_guard lock(m_lock);
    if (m_failure)
        return;
    m_failure = std::move(error);
    ::shutdown(m_socket, SHUT_RDWR);
    for (auto& [id, pending] : m_pending)
        signal(pending->event);
}

void EngineSession::endEngine()
{
    endSession({SessionError::Kind::ended, "The engine was ended while it worked on an earlier request."});
    ::kill(m_pid, SIGKILL);
}

void EngineSession::readLoop()
{
    FrameDecoder decoder;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd entries[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            endSession({SessionError::Kind::closed, std::string("The engine session failed: ") + std::strerror(errno) + "."});
            return;
        }
        if (entries[1].revents != 0)
            return;
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0) {
            endSession({SessionError::Kind::closed, "The engine closed the session."});
            return;
        }
        decoder.feed({buffer, static_cast<std::size_t>(got)});
        while (auto frame = decoder.next()) {
            std::lock_guard lock(m_lock);
            if (m_outstanding.erase(frame->id) > 0 && !m_outstanding.empty()) {
                // The engine goes on with the next message: its time-out starts now.
                const auto next = m_pending.find(m_outstanding.begin()->first);
                if (next != m_pending.end() && !next->second->startedAt) {
                    next->second->startedAt = Clock::now();
                    signal(next->second->event);
                }
            }
            auto it = m_pending.find(frame->id);
            if (it == m_pending.end())
                continue; // its request has given up
            it->second->reply = std::move(frame->payload);
            signal(it->second->event);
        }
        if (auto error = decoder.error()) {
            endSession({SessionError::Kind::protocolError,
                        "The engine sent a malformed message. " + std::string(describe(*error))});
            return;
        }
    }
}

std::optional<SessionError> EngineSession::write(const Bytes& bytes, std::size_t& done, Pending& pending,
                                                 Clock::time_point deadline, const std::stop_token& stop)
{
    while (done < bytes.size()) {
        if (auto f = failure())
            return f;
        if (stop.stop_requested())
            return cancelled();
        const ssize_t sent = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            endSession({SessionError::Kind::closed, "The engine closed the session."});
            return failure();
        }
        if (Clock::now() >= deadline)
            return timedOut();
        pollfd entries[2] = {{m_socket, POLLOUT, 0}, {pending.event, POLLIN, 0}};
        ::poll(entries, 2, pollTimeout(deadline));
    }
    return std::nullopt;
}

Result<bool, SessionError> EngineSession::sendAll(std::uint64_t id, const Bytes& frame, Pending& pending,
                                                  Clock::time_point deadline, const std::stop_token& stop)
{
    std::lock_guard lock(m_writeLock);
    // The rest of a frame whose request gave up halfway goes first, or the engine would read this
    // frame as part of that one. Until it has gone, nothing of this frame is sent.
    if (!m_unsent.empty()) {
        std::size_t done = 0;
        const auto error = write(m_unsent, done, pending, deadline, stop);
        m_unsent.erase(m_unsent.begin(), m_unsent.begin() + static_cast<std::ptrdiff_t>(done));
        if (error)
            return Failure{*error};
    }
    std::size_t done = 0;
    if (auto error = write(frame, done, pending, deadline, stop)) {
        // Giving up halfway through a frame must not end the session that other requests are
        // waiting on: the rest is kept for the next frame to send first. The engine runs this
        // request then and its reply is dropped, like any reply that comes after its request gave up.
        if (done > 0 && done < frame.size() && !failure())
            m_unsent.assign(frame.begin() + static_cast<std::ptrdiff_t>(done), frame.end());
        if (done == 0) {
            // Never reaches the engine, so no reply will come that others could wait for.
            std::lock_guard outstanding(m_lock);
            m_outstanding.erase(id);
        }
        return Failure{*error};
    }
    return true;
}

Result<std::string, SessionError> EngineSession::request(std::string_view payload, Clock::duration timeout,
                                                         std::stop_token stop)
{
    if (stop.stop_requested())
        return Failure{cancelled()};
    const std::uint64_t id = m_nextId.fetch_add(1);
    auto frame = encodeFrame(id, payload);
    if (!frame.ok())
        return Failure{SessionError{SessionError::Kind::tooLarge, "The request is larger than 256 MiB."}};

    auto pending = std::make_shared<Pending>();
    Clock::duration queued{}; // the most the messages ahead may take
    pending->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pending->event < 0)
        return Failure{SessionError{SessionError::Kind::closed,
                                    std::string("The request could not wait for its reply: ") + std::strerror(errno) + "."}};
    {
        std::lock_guard lock(m_lock);
        if (m_failure)
            return Failure{*m_failure};
        m_pending.emplace(id, pending);
        for (const auto& [ahead, itsTimeout] : m_outstanding)
            queued += itsTimeout;
        m_outstanding.emplace(id, timeout);
    }
    struct Unregister
    {
        EngineSession* session;
        std::uint64_t id;
        ~Unregister()
        {
            std::lock_guard lock(session->m_lock);
            session->m_pending.erase(id);
        }
    } unregister{this, id};
    std::stop_callback onStop(stop, [&pending] { signal(pending->event); });

    // The engine reads every frame as it comes, so sending is not held up by the queue.
    if (auto sent = sendAll(id, *frame, *pending, Clock::now() + timeout, stop); !sent.ok())
        return Failure{sent.error()};

    const auto latest = Clock::now() + queued + timeout;
    std::optional<Clock::time_point> deadline;
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (pending->reply)
                return std::move(*pending->reply);
            if (m_failure)
                return Failure{*m_failure};
            if (!deadline && (m_outstanding.empty() || m_outstanding.begin()->first >= id))
                deadline = std::min(latest, pending->startedAt.value_or(Clock::now()) + timeout);
        }
        // A request the engine has started and that gives up leaves the engine busy.
        const auto abandon = [&](SessionError error) {
            if (deadline && m_endEngineWhenAbandoned)
                endEngine();
            return Failure{std::move(error)};
        };
        if (stop.stop_requested())
            return abandon(cancelled());
        const auto until = deadline.value_or(latest);
        if (Clock::now() >= until)
            return abandon(timedOut());
        pollfd entry{pending->event, POLLIN, 0};
        if (::poll(&entry, 1, pollTimeout(until)) > 0)
            drain(pending->event);
    }
}

} // namespace vantrel::xpc
