#include "xpc/Listener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vantrel::xpc {

Result<std::unique_ptr<Listener>, std::string> Listener::open(int fd)
{
    if (::fcntl(fd, F_GETFD) < 0)
        return Failure{std::string(std::strerror(errno))};
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) < 0)
        return Failure{std::string(std::strerror(errno))};
    if (type != SOCK_STREAM)
        return Failure{std::string(std::strerror(EPROTOTYPE))};
    // The session socket must not leak into anything the engine might start.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Listener>(new Listener(fd));
}

Listener::~Listener()
{
    ::close(m_fd);
}

Listener::End Listener::run(const std::function<void(Frame)>& handler)
{
    FrameDecoder decoder;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return End::closed;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET ? End::closed : End::readError;
        }
        decoder.feed({buffer, static_cast<std::size_t>(got)});
        while (auto frame = decoder.next())
            handler(std::move(*frame));
        if (decoder.error()) {
            ::shutdown(m_fd, SHUT_RDWR);
            return End::protocolError;
        }
    }
}

Result<bool, FrameError> Listener::reply(std::uint64_t id, std::string_view payload)
{
    auto header = encodeFrameHeader(id, payload.size());
    if (!header.ok())
        return Failure{header.error()};
    // The header and the payload go out from where they lie: a large reply is never copied.
    iovec parts[2] = {{header->data(), header->size()},
                      {const_cast<char*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    std::lock_guard lock(m_writeLock);
    while (parts[0].iov_len + parts[1].iov_len > 0) {
        const ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        for (iovec& part : parts) {
            const std::size_t taken = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + taken;
            part.iov_len -= taken;
            left -= taken;
        }
    }
    return true;
}

} // namespace vantrel::xpc
