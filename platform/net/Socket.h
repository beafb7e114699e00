#pragma once

namespace vantrel::net {

// A socket descriptor that is closed when the handle goes.
class Socket final
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket&& other) noexcept : m_fd(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset();

private:
    int m_fd = -1;
};

// Adds or removes O_NONBLOCK.
void setBlocking(int socket, bool blocking);
// SO_RCVTIMEO and SO_SNDTIMEO, at least 1 ms. Results are ignored.
void setTimeouts(int socket, double seconds);

} // namespace vantrel::net
