#pragma once

#include "net/Deadline.h"
#include "net/NetError.h"

#include <poll.h>

#include <functional>
#include <memory>
#include <stop_token>

namespace vantrel::net {

constexpr short readEvents = POLLIN;
constexpr short writeEvents = POLLOUT;

// Ends waits when stop is requested: owns an eventfd, written by a stop callback, that every wait
// polls beside its descriptor. A default one (no stop token) never cancels.
class Canceller final
{
public:
    Canceller() = default;
    explicit Canceller(std::stop_token stop);
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    bool isCancelled() const { return m_stop.stop_requested(); }
    int fd() const { return m_eventFd; }

    // Cancelled once stop is requested, else timed out once the deadline has passed, else Done.
    [[nodiscard]] NetResult<Done> check(const Deadline& deadline) const;

    // Waits until `fd` reports one of `events`, the deadline passes or stop is requested; a passed
    // deadline or a stop already requested return at once without polling. An error or hang-up on
    // `fd` counts as ready (the next read or write reports it). Errors: timeout, cancelled, and
    // failed when poll itself fails.
    [[nodiscard]] NetResult<Done> wait(int fd, short events, const Deadline& deadline) const;

private:
    std::stop_token m_stop;
    int m_eventFd = -1;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

} // namespace vantrel::net
