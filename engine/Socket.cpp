#include "engine/Socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vantrel::engine {

namespace {

// Shared by the waiting caller and the lookup thread. The flags, under `lock`, decide who owns the
// answer: the caller once `finished` is set, the thread once `abandoned` is set.
struct Outcome
{
    std::mutex lock;
    std::condition_variable done;
    addrinfo* list = nullptr;
    int rc = 0;
    bool finished = false;
    bool abandoned = false;
};

std::string systemText(int error)
{
    return libraryText(std::strerror(error));
}

} // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int SocketHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void SocketHandle::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

EngineError Socket::networkError(std::string message)
{
    return EngineError{protocol::EngineFailure(protocol::EngineFailure::Code::network, std::move(message), {}), false};
}

AddressList Socket::resolve(const std::string& host, std::uint16_t port, const Deadline& deadline,
                            const NameLookup& lookup)
{
    auto outcome = std::make_shared<Outcome>();
    NameLookup call = lookup ? lookup : NameLookup(::getaddrinfo);

    std::thread([outcome, call, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const int rc = call(host.c_str(), service.c_str(), &hints, &list);
        {
            std::lock_guard guard(outcome->lock);
            if (!outcome->abandoned) {
                outcome->list = list;
                outcome->rc = rc;
                outcome->finished = true;
                list = nullptr;
            }
        }
        if (list)
            freeaddrinfo(list);
        outcome->done.notify_one();
    }).detach();

    std::unique_lock guard(outcome->lock);
    const double wait = std::max(deadline.remaining(), 0.0);
    outcome->done.wait_for(guard, std::chrono::duration<double>(std::min(wait, 1.0e9)),
                           [&] { return outcome->finished; });
    if (!outcome->finished) {
        // The answer may still come; the thread frees it then.
        outcome->abandoned = true;
        throw networkError("Could not resolve “" + host + "” within " + deadline.totalText() + " s.");
    }
    AddressList list(outcome->list);
    outcome->list = nullptr;
    if (outcome->rc != 0)
        throw networkError("Could not resolve “" + host + "”: " + libraryText(gai_strerror(outcome->rc)) + ".");
    if (!list)
        throw networkError("Could not resolve “" + host + "”: no address.");
    return list;
}

Connection Socket::connect(const std::string& host, std::uint16_t port, const Deadline& deadline,
                           const NameLookup& lookup)
{
    AddressList list = resolve(host, port, deadline, lookup);
    const std::string timedOut = "timed out after " + deadline.totalText() + " s";
    std::string lastProblem = "no address could be reached";
    auto fail = [&] {
        return networkError("Could not connect to " + host + ":" + std::to_string(port) + ": " + lastProblem + ".");
    };
    if (!deadline.hasTimeLeft()) {
        lastProblem = timedOut;
        throw fail();
    }

    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        SocketHandle socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (socket) {
            Socket::setBlocking(socket.get(), false);
            int error = 0;
            bool connected = false;
            if (::connect(socket.get(), entry->ai_addr, entry->ai_addrlen) == 0) {
                connected = true;
            } else if (errno == EINPROGRESS) {
                bool ready = false;
                try {
                    ready = waitReady(socket.get(), writeEvents, deadline);
                } catch (const EngineError&) {
                    ready = false;
                }
                if (ready) {
                    socklen_t length = sizeof error;
                    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                        error = errno;
                    connected = error == 0;
                } else {
                    lastProblem = timedOut;
                }
            } else {
                error = errno;
            }
            if (connected) {
                Socket::setBlocking(socket.get(), true);
                setTimeouts(socket.get(), std::max(deadline.remaining(), 0.0));
                return Connection{std::move(socket), numericAddress(*entry)};
            }
            if (error != 0)
                lastProblem = systemText(error);
        }
        if (!entry->ai_next)
            break;
        if (!deadline.hasTimeLeft()) {
            lastProblem = timedOut;
            break;
        }
    }
    throw fail();
}

bool Socket::waitReady(int socket, short events, const Deadline& deadline)
{
    if (!deadline.hasTimeLeft())
        return false;
    for (;;) {
        const double remaining = deadline.remaining();
        int timeout = 1;
        if (remaining > 0)
            timeout = static_cast<int>(std::clamp(std::trunc(remaining * 1000.0), 1.0, 2147483647.0));
        pollfd entry{socket, events, 0};
        const int rc = ::poll(&entry, 1, timeout);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            throw networkError("poll failed: " + systemText(errno) + ".");
        if (!deadline.hasTimeLeft())
            return false;
    }
}

void Socket::setTimeouts(int socket, double seconds)
{
    const double value = std::isfinite(seconds) ? std::clamp(seconds, 0.001, 1.0e9) : 0.001;
    timeval time{};
    time.tv_sec = static_cast<time_t>(value);
    time.tv_usec = static_cast<suseconds_t>((value - static_cast<double>(time.tv_sec)) * 1000000.0);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

void Socket::setBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return;
    ::fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

std::string Socket::numericAddress(const addrinfo& entry)
{
    char host[1025] = {};
    if (::getnameinfo(entry.ai_addr, entry.ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

} // namespace vantrel::engine
