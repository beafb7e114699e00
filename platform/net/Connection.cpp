#include "net/Connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <utility>

namespace vantrel::net {

namespace {

struct ContextDeleter
{
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionDeleter
{
    void operator()(SSL* session) const { SSL_free(session); }
};

// Drains OpenSSL's error queue into lines.
std::string openSSLErrors()
{
    std::string lines;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!lines.empty())
            lines += "\n";
        lines += buffer;
    }
    return lines;
}

// After a plain send or receive failed with `code`: Done to try again (once `events` are ready),
// else the error.
NetResult<Done> retryAfter(int code, int fd, short events, std::string_view operation, const Deadline& deadline,
                           const Canceller& canceller)
{
    if (code == EINTR)
        return Done{};
    if (code == EAGAIN || code == EWOULDBLOCK)
        return canceller.wait(fd, events, deadline);
    return Failure{NetError::system(code, operation)};
}

NetError tlsError(std::string description)
{
    return NetError{NetError::Kind::failed, std::move(description), openSSLErrors()};
}

} // namespace

struct Connection::TLS
{
    std::unique_ptr<SSL_CTX, ContextDeleter> context;
    std::unique_ptr<SSL, SessionDeleter> session;
};

Connection::Connection(Socket socket, Address peer) : m_socket(std::move(socket)), m_peer(peer) {}

Connection::Connection(Connection&& other) noexcept
    : m_socket(std::move(other.m_socket)), m_peer(other.m_peer), m_tls(std::move(other.m_tls))
{
}

Connection::~Connection()
{
    m_tls.reset(); // no close_notify: the exchange is over either way
}

Socket Connection::releaseSocket()
{
    assert(!m_tls);
    return std::move(m_socket);
}

NetResult<Connection> Connection::open(Kind kind, const std::vector<Address>& addresses, const Deadline& deadline,
                                       const Canceller& canceller)
{
    if (addresses.empty())
        return Failure{NetError{NetError::Kind::failed, "The host name has no IPv4 or IPv6 address.", ""}};
    NetError last;
    for (const Address& address : addresses) {
        if (auto going = canceller.check(deadline); !going.ok())
            return Failure{going.error()};
        const int type = (kind == Kind::udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
        Socket socket(::socket(address.family(), type, 0));
        if (!socket) {
            last = NetError::system(errno, "socket");
            continue;
        }
        if (kind == Kind::tcp) {
            int one = 1;
            setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        if (::connect(socket.get(), address.socketAddress(), address.length) == 0)
            return Connection(std::move(socket), address);
        if (errno != EINPROGRESS) {
            last = NetError::system(errno, "connect");
            if (kind == Kind::udp)
                return Failure{last};
            continue;
        }
        if (auto waited = canceller.wait(socket.get(), writeEvents, deadline); !waited.ok())
            return Failure{waited.error()};
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            return Connection(std::move(socket), address);
        last = NetError::system(error, "connect");
    }
    return Failure{last};
}

NetResult<Done> Connection::waitForSSL(int error, const Deadline& deadline, const Canceller& canceller) const
{
    return canceller.wait(fd(), error == SSL_ERROR_WANT_READ ? readEvents : writeEvents, deadline);
}

NetResult<Done> Connection::startTLS(const TLSSettings& settings, const Deadline& deadline,
                                     const Canceller& canceller)
{
    ERR_clear_error();
    auto tls = std::make_unique<TLS>();
    tls->context.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls->context)
        return Failure{tlsError("TLS could not be set up.")};
    SSL_CTX* context = tls->context.get();
    // RFC 8310 section 9: TLS 1.2 or later.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int loaded = settings.caFile ? SSL_CTX_load_verify_locations(context, settings.caFile->c_str(), nullptr)
                                       : SSL_CTX_set_default_verify_paths(context);
    if (loaded != 1)
        return Failure{tlsError("The trust anchors could not be read.")};

    tls->session.reset(SSL_new(context));
    SSL* ssl = tls->session.get();
    if (!ssl || SSL_set_fd(ssl, fd()) != 1)
        return Failure{tlsError("TLS could not be set up.")};
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (isAddressLiteral(settings.identity)) {
        const std::string ip = settings.identity.substr(0, settings.identity.find('%'));
        if (X509_VERIFY_PARAM_set1_ip_asc(param, ip.c_str()) != 1)
            return Failure{tlsError("TLS could not be set up.")};
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, settings.identity.c_str(), settings.identity.size()) != 1
            || SSL_set_tlsext_host_name(ssl, settings.identity.c_str()) != 1)
            return Failure{tlsError("The TLS server name is not usable.")};
    }

    for (;;) {
        const int status = SSL_connect(ssl);
        if (status == 1)
            break;
        const int error = SSL_get_error(ssl, status);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (auto waited = waitForSSL(error, deadline, canceller); !waited.ok())
                return Failure{waited.error()};
            continue;
        }
        const int savedErrno = errno;
        const std::string lines = openSSLErrors();
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            const std::string reason = X509_verify_cert_error_string(verify);
            return Failure{NetError{NetError::Kind::failed, "The server's certificate was refused (" + reason + ").",
                                    lines.empty() ? reason : lines}};
        }
        if (error == SSL_ERROR_SYSCALL && savedErrno != 0)
            return Failure{NetError::system(savedErrno, "TLS handshake")};
        return Failure{NetError{NetError::Kind::failed, "The TLS handshake failed.",
                                lines.empty() ? "the server closed the connection during the handshake" : lines}};
    }
    m_tls = std::move(tls);
    return Done{};
}

NetResult<Done> Connection::sendAll(std::span<const std::uint8_t> bytes, const Deadline& deadline,
                                    const Canceller& canceller)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (auto going = canceller.check(deadline); !going.ok())
            return Failure{going.error()};
        if (m_tls) {
            ERR_clear_error();
            size_t written = 0;
            const int status = SSL_write_ex(m_tls->session.get(), bytes.data() + sent, bytes.size() - sent, &written);
            if (status == 1) {
                sent += written;
                continue;
            }
            const int error = SSL_get_error(m_tls->session.get(), status);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (auto waited = waitForSSL(error, deadline, canceller); !waited.ok())
                    return Failure{waited.error()};
                continue;
            }
            if (error == SSL_ERROR_SYSCALL && errno != 0)
                return Failure{NetError::system(errno, "send")};
            return Failure{tlsError("The TLS connection failed.")};
        }
        const ssize_t written = ::send(fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (auto retry = retryAfter(errno, fd(), writeEvents, "send", deadline, canceller); !retry.ok())
            return retry;
    }
    return Done{};
}

NetResult<std::vector<std::uint8_t>> Connection::receiveDatagram(const Deadline& deadline, const Canceller& canceller)
{
    std::vector<std::uint8_t> buffer(65535);
    for (;;) {
        // A stream of stray datagrams must not keep the caller past its deadline.
        if (auto going = canceller.check(deadline); !going.ok())
            return Failure{going.error()};
        const ssize_t received = ::recv(fd(), buffer.data(), buffer.size(), 0);
        if (received >= 0) {
            buffer.resize(static_cast<std::size_t>(received));
            return buffer;
        }
        if (auto retry = retryAfter(errno, fd(), readEvents, "receive", deadline, canceller); !retry.ok())
            return Failure{retry.error()};
    }
}

NetResult<std::vector<std::uint8_t>> Connection::receiveExactly(std::size_t count, const Deadline& deadline,
                                                                const Canceller& canceller)
{
    std::vector<std::uint8_t> buffer(count);
    std::size_t filled = 0;
    while (filled < count) {
        if (auto going = canceller.check(deadline); !going.ok())
            return Failure{going.error()};
        if (m_tls) {
            ERR_clear_error();
            size_t read = 0;
            const int status = SSL_read_ex(m_tls->session.get(), buffer.data() + filled, count - filled, &read);
            if (status == 1) {
                filled += read;
                continue;
            }
            const int error = SSL_get_error(m_tls->session.get(), status);
            if (error == SSL_ERROR_ZERO_RETURN)
                break;
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (auto waited = waitForSSL(error, deadline, canceller); !waited.ok())
                    return Failure{waited.error()};
                continue;
            }
            if (error == SSL_ERROR_SYSCALL && errno != 0)
                return Failure{NetError::system(errno, "receive")};
            if (error == SSL_ERROR_SYSCALL)
                break; // end of stream without close_notify
            return Failure{tlsError("The TLS connection failed.")};
        }
        const ssize_t received = ::recv(fd(), buffer.data() + filled, count - filled, 0);
        if (received > 0) {
            filled += static_cast<std::size_t>(received);
            continue;
        }
        if (received == 0)
            break;
        if (auto retry = retryAfter(errno, fd(), readEvents, "receive", deadline, canceller); !retry.ok())
            return Failure{retry.error()};
    }
    buffer.resize(filled);
    return buffer;
}

} // namespace vantrel::net
