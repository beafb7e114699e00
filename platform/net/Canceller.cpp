#include "net/Canceller.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace vantrel::net {

namespace {

int pollTimeout(const Deadline& deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.end() - Deadline::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 60 * 60 * 1000));
}

} // namespace

Canceller::Canceller(std::stop_token stop) : m_stop(std::move(stop))
{
    if (!m_stop.stop_possible())
        return;
    m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int fd = m_eventFd;
    m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(m_stop, std::function<void()>([fd] {
        std::uint64_t one = 1;
        if (fd >= 0)
            (void)!write(fd, &one, sizeof one);
    }));
}

Canceller::~Canceller()
{
    m_callback.reset(); // no callback may write to a closed descriptor
    if (m_eventFd >= 0)
        close(m_eventFd);
}

NetResult<Done> Canceller::check(const Deadline& deadline) const
{
    if (isCancelled())
        return Failure{NetError::cancelled()};
    if (deadline.passed())
        return Failure{NetError::timeout()};
    return Done{};
}

NetResult<Done> Canceller::wait(int fd, short events, const Deadline& deadline) const
{
    for (;;) {
        if (auto going = check(deadline); !going.ok())
            return going;
        pollfd fds[2] = {{fd, events, 0}, {m_eventFd, POLLIN, 0}};
        const int count = poll(fds, m_eventFd >= 0 ? 2 : 1, pollTimeout(deadline));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Failure{NetError::system(errno, "poll")};
        }
        if (isCancelled())
            return Failure{NetError::cancelled()};
        if (fds[0].revents != 0)
            return Done{};
    }
}

} // namespace vantrel::net
