#include "net/Socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vantrel::net {

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int Socket::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Socket::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void setBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return;
    ::fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void setTimeouts(int socket, double seconds)
{
    const double value = std::isfinite(seconds) ? std::clamp(seconds, 0.001, 1.0e9) : 0.001;
    timeval time{};
    time.tv_sec = static_cast<time_t>(value);
    time.tv_usec = static_cast<suseconds_t>((value - static_cast<double>(time.tv_sec)) * 1000000.0);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

} // namespace vantrel::net
