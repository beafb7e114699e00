/*
 * Resolves host names and carries bytes over UDP, TCP and TLS, with a deadline and a way to
 * cancel. Sockets are non-blocking: an operation is tried first, and when it would block, waitFor
 * sleeps in Canceller::wait until the descriptor is ready, time runs out or a stop is requested.
 * The usual path is resolve, Connection::open, startTLS if wanted, then sending and receiving,
 * where the presence of m_tls selects the TLS or plain calls. Failures come back as NetError
 * values holding a sentence for people and a technical detail.
 */
#include "dns/Socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantrel::dns::net {

namespace {

std::string errnoName(int code)
{
    // strerrorname_np gives null for a number it does not know, so the number itself is shown.
    const char* name = strerrorname_np(code);
    return name ? name : "errno " + std::to_string(code);
}

std::string errnoText(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text and may leave the buffer untouched, so its result must
    // be used, not the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

bool isNoRoute(int code)
{
    return code == ENETUNREACH || code == EHOSTUNREACH || code == ENETDOWN;
}

// For a refused connect on x86 Linux the message is "Connection refused." and the detail "connect:
// ECONNREFUSED (111): Connection refused".
NetError errnoError(int code, std::string_view operation)
{
    return NetError{isNoRoute(code) ? NetError::Kind::noRoute : NetError::Kind::failed, errnoText(code) + ".",
                    std::string(operation) + ": " + errnoName(code) + " (" + std::to_string(code) + "): "
                        + errnoText(code)};
}

NetError timeoutError()
{
    return NetError{NetError::Kind::timeout, "The operation timed out.", ""};
}

NetError cancelledError()
{
    return NetError{NetError::Kind::cancelled, "The operation was cancelled.", ""};
}

// Drains OpenSSL's error queue into lines.
std::string openSSLErrors()
{
    std::string lines;
    // ERR_get_error removes the oldest entry of this thread's queue, so the loop ends with the
    // queue empty and the lines in the order the errors arose.
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!lines.empty())
            lines += "\n";
        lines += buffer;
    }
    return lines;
}

// Rounds up, because 0.4 ms cut to 0 would make poll return at once and the caller spin until the
// deadline. A past deadline gives 0. The cap of 3,600,000 ms keeps the value within an int;
// Canceller::wait loops, so longer deadlines still hold.
int pollTimeout(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Success means only that the operation is worth trying again, not that it will succeed.
NetResult<Done> waitFor(const Canceller& canceller, int fd, short events, Clock::time_point deadline)
{
    switch (canceller.wait(fd, events, deadline)) {
    case Canceller::Wake::ready:
        return Done{};
    case Canceller::Wake::timeout:
        return Failure{timeoutError()};
    case Canceller::Wake::cancelled:
        break;
    }
    return Failure{cancelledError()};
}

// getaddrinfo on a helper thread: the thread owns a share of this state and may outlive the wait.
struct Lookup
{
    // Guards the status, the saved errno and the addresses. eventFd is set before the thread
    // starts and not changed after.
    std::mutex mutex;
    int eventFd = -1;
    int status = 0;
    // errno belongs to each thread, so the helper must hand its value over.
    int savedErrno = 0;
    std::vector<Address> addresses;

    // Runs when the last owner lets go, so the descriptor stays open until the helper has written
    // to it, even if the waiter left long before.
    ~Lookup()
    {
        if (eventFd >= 0)
            close(eventFd);
    }
};

// Copies the addresses in the order of the list, so the caller can free it at once. Entries of
// other families, or too long for sockaddr_storage, are skipped before the copy.
std::vector<Address> collect(const addrinfo* list)
{
    std::vector<Address> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    return addresses;
}

NetError lookupError(int status, int savedErrno)
{
    // EAI_SYSTEM means the real reason is in errno; other codes have their own text.
    if (status == EAI_SYSTEM)
        return errnoError(savedErrno, "getaddrinfo");
    std::string text = gai_strerror(status);
    return NetError{NetError::Kind::failed, text + ".", "getaddrinfo (" + std::to_string(status) + "): " + text};
}

} // namespace

// ---------------------------------------------------------------------------------------------

Canceller::Canceller(std::stop_token stop) : m_stop(std::move(stop))
{
    // The eventfd must exist before the callback is registered, because a stop already requested
    // runs the callback inside its constructor. Nothing reads the eventfd, so once written it
    // stays readable and wakes later waits too.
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
    // Destroying a stop_callback waits for a call still running on another thread, so this order
    // holds during a concurrent stop as well.
    m_callback.reset(); // no callback may write to a closed descriptor
    if (m_eventFd >= 0)
        close(m_eventFd);
}

// Cancellation comes before the deadline, and the deadline before readiness: once it has passed,
// the result is timeout even if fd has data.
Canceller::Wake Canceller::wait(int fd, short events, Clock::time_point deadline) const
{
    for (;;) {
        if (isCancelled())
            return Wake::cancelled;
        if (Clock::now() >= deadline)
            return Wake::timeout;
        pollfd fds[2] = {{fd, events, 0}, {m_eventFd, POLLIN, 0}};
        // Without an eventfd only fd is polled. A count of 0 falls through to the next round,
        // where the deadline is checked.
        int count = poll(fds, m_eventFd >= 0 ? 2 : 1, pollTimeout(deadline));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Wake::ready; // the next operation on fd reports the error
        }
        // Both descriptors can wake the same poll; a stop then wins over ready data.
        if (isCancelled())
            return Wake::cancelled;
        // Any event counts, as poll also reports errors and hang-ups that were not asked for. The
        // operation that follows finds out which it was.
        if (fds[0].revents != 0)
            return Wake::ready;
    }
}

std::string Address::text() const
{
    // The buffer starts zeroed, so a family other than IPv4 or IPv6 gives an empty text. Port and
    // zone are left out.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
    } else if (family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
    }
    return buffer;
}

bool isAddressLiteral(std::string_view host)
{
    // inet_pton needs a terminated string, which a view does not promise.
    std::string text(host);
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return true;
    // inet_pton knows no zones, so "fe80::1%eth0" is tested as "fe80::1". The cut comes after the
    // IPv4 test, since an IPv4 address has no zone.
    if (auto percent = text.find('%'); percent != std::string::npos)
        text.resize(percent);
    in6_addr v6;
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// A literal is converted on the calling thread, as it needs no network. A name goes to a detached
// helper because getaddrinfo can be neither interrupted nor given a deadline; on a time-out or a
// stop the caller leaves and the helper finishes alone.
NetResult<std::vector<Address>> resolve(const std::string& host, std::uint16_t port, bool stream,
                                        Clock::time_point deadline, const Canceller& canceller)
{
    if (canceller.isCancelled())
        return Failure{cancelledError()};
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming the socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;

    if (isAddressLiteral(host)) {
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* list = nullptr;
        int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (status != 0)
            return Failure{lookupError(status, errno)};
        auto addresses = collect(list);
        freeaddrinfo(list);
        return addresses;
    }

    auto lookup = std::make_shared<Lookup>();
    lookup->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (lookup->eventFd < 0)
        return Failure{errnoError(errno, "eventfd")};
    // Leaves out address families this computer has no address for. Set for names only, so a
    // literal is tried as typed.
    hints.ai_flags |= AI_ADDRCONFIG;
    try {
        // Everything is captured by value, because the caller's strings may be gone while the
        // lookup still runs.
        std::thread([lookup, host, service, hints] {
            addrinfo* list = nullptr;
            int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
            // Read directly after the call, before locking or copying can change it.
            int savedErrno = errno;
            {
                std::lock_guard lock(lookup->mutex);
                lookup->status = status;
                lookup->savedErrno = savedErrno;
                if (status == 0)
                    lookup->addresses = collect(list);
            }
            if (list)
                freeaddrinfo(list);
            // Written after the lock is released, so the woken waiter finds the results complete
            // and the mutex free.
            std::uint64_t one = 1;
            (void)!write(lookup->eventFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error& error) {
        return Failure{errnoError(error.code().value(), "thread")};
    }

    auto waited = waitFor(canceller, lookup->eventFd, POLLIN, deadline);
    // On a time-out or a stop the results are left alone, since the helper may still be writing
    // them.
    if (!waited.ok())
        return Failure{waited.error()};
    std::lock_guard lock(lookup->mutex);
    if (lookup->status != 0)
        return Failure{lookupError(lookup->status, lookup->savedErrno)};
    if (lookup->addresses.empty())
        return Failure{NetError{NetError::Kind::failed, "The host name has no IPv4 or IPv6 address.", ""}};
    // The helper is done with the vector once it has signalled. The explicit move is needed
    // because a member, unlike a local variable, is not moved on return.
    return std::move(lookup->addresses);
}

// ---------------------------------------------------------------------------------------------

struct Connection::TLS
{
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;

    // SSL_new takes its own reference to the context, so both are released here, one time each. A
    // handshake that was set up only halfway has one of them null.
    ~TLS()
    {
        if (ssl)
            SSL_free(ssl);
        if (context)
            SSL_CTX_free(context);
    }
};

Connection::Connection(int fd, Address peer) : m_fd(fd), m_peer(peer) {}

// The source is left with -1, so the descriptor is closed once. The SSL object refers to it by
// number, which stays the same through the move.
Connection::Connection(Connection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_peer(other.m_peer), m_tls(std::move(other.m_tls))
{
}

// SSL_set_fd leaves ownership of the descriptor with the caller, so freeing the TLS state does not
// close it and the close here is the only one.
Connection::~Connection()
{
    m_tls.reset(); // no close_notify: the exchange is over either way
    if (m_fd >= 0)
        close(m_fd);
}

// Tries the addresses in order and returns the first that connects; all attempts share one
// deadline. When none works, the error of the last one is reported.
NetResult<Connection> Connection::open(Kind kind, const std::vector<Address>& addresses, Clock::time_point deadline,
                                       const Canceller& canceller)
{
    if (addresses.empty())
        return Failure{NetError{NetError::Kind::failed, "The host name has no IPv4 or IPv6 address.", ""}};
    NetError last;
    for (const Address& address : addresses) {
        if (canceller.isCancelled())
            return Failure{cancelledError()};
        // The later send, receive and handshake loops rely on SOCK_NONBLOCK: a blocking call would
        // ignore both the deadline and a stop.
        int type = (kind == Kind::udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
        int fd = socket(address.family(), type, 0);
        if (fd < 0) {
            last = errnoError(errno, "socket");
            continue;
        }
        if (kind == Kind::tcp) {
            int one = 1;
            // Sends small writes at once instead of holding them back for an earlier
            // acknowledgement. The result is not checked, as a failure costs only time.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        // Owns the descriptor from here on, so each continue and return below closes it.
        Connection connection(fd, address);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
            return connection;
        if (errno != EINPROGRESS) {
            last = errnoError(errno, "connect");
            // Connecting a UDP socket sends nothing; it only fixes the peer. A failure there ends
            // the search, while TCP goes on to the next address.
            if (kind == Kind::udp)
                return Failure{last};
            continue;
        }
        auto waited = waitFor(canceller, fd, POLLOUT, deadline);
        // A time-out ends the search as well, since the next address would have no time left.
        if (!waited.ok())
            return Failure{waited.error()};
        // A socket turns writable when the connect fails too, so SO_ERROR is what tells the
        // outcome.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            return connection;
        last = errnoError(error, "connect");
    }
    return Failure{last};
}

// Runs the handshake on a connected stream. The state stays in a local until the handshake
// succeeds, so after a failure m_tls is still unset.
NetResult<Done> Connection::startTLS(const TLSSettings& settings, Clock::time_point deadline,
                                     const Canceller& canceller)
{
    // SSL_get_error looks at this thread's error queue, so entries left by earlier calls would be
    // blamed on the handshake.
    ERR_clear_error();
    auto tls = std::make_unique<TLS>();
    tls->context = SSL_CTX_new(TLS_client_method());
    if (!tls->context)
        return Failure{NetError{NetError::Kind::failed, "TLS could not be set up.", openSSLErrors()}};
    // RFC 8310 section 9: TLS 1.2 or later.
    SSL_CTX_set_min_proto_version(tls->context, TLS1_2_VERSION);
    // A peer that closes without close_notify then reads as a normal end of stream, which
    // receiveExactly reports as a short buffer.
    SSL_CTX_set_options(tls->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Makes a failed certificate check abort the handshake; with no callback, OpenSSL's own
    // verdict stands.
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
    // A given CA file is used in place of the system's trust anchors, not in addition to them.
    int loaded = settings.caFile ? SSL_CTX_load_verify_locations(tls->context, settings.caFile->c_str(), nullptr)
                                 : SSL_CTX_set_default_verify_paths(tls->context);
    if (loaded != 1)
        return Failure{NetError{NetError::Kind::failed, "The trust anchors could not be read.", openSSLErrors()}};

    tls->ssl = SSL_new(tls->context);
    if (!tls->ssl || SSL_set_fd(tls->ssl, m_fd) != 1)
        return Failure{NetError{NetError::Kind::failed, "TLS could not be set up.", openSSLErrors()}};
    X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
    // An address is matched against the IP entries of the certificate, without its zone, which
    // means something only on this computer. No SNI is sent for it, as RFC 6066 allows only host
    // names there.
    if (isAddressLiteral(settings.identity)) {
        std::string ip = settings.identity.substr(0, settings.identity.find('%'));
        if (X509_VERIFY_PARAM_set1_ip_asc(param, ip.c_str()) != 1)
            return Failure{NetError{NetError::Kind::failed, "TLS could not be set up.", openSSLErrors()}};
    } else {
        // "*.example.com" may match, but a wildcard within a label such as "d*.example.com" may
        // not.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // Two separate settings: the first is the name the certificate must match, the second the
        // name sent as SNI.
        if (X509_VERIFY_PARAM_set1_host(param, settings.identity.c_str(), settings.identity.size()) != 1
            || SSL_set_tlsext_host_name(tls->ssl, settings.identity.c_str()) != 1)
            return Failure{NetError{NetError::Kind::failed, "The TLS server name is not usable.", openSSLErrors()}};
    }

    for (;;) {
        int status = SSL_connect(tls->ssl);
        if (status == 1)
            break;
        int error = SSL_get_error(tls->ssl, status);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // The handshake both reads and writes, so OpenSSL says which direction it waits for,
            // and SSL_connect resumes where it stopped.
            auto waited = waitFor(canceller, m_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            if (!waited.ok())
                return Failure{waited.error()};
            continue;
        }
        // Saved before the calls below can overwrite it.
        int savedErrno = errno;
        std::string lines = openSSLErrors();
        long verify = SSL_get_verify_result(tls->ssl);
        // Looked at first, because the reason the certificate was refused tells more than a
        // general handshake error.
        if (verify != X509_V_OK) {
            std::string reason = X509_verify_cert_error_string(verify);
            return Failure{NetError{NetError::Kind::failed,
                                    "The server's certificate was refused (" + reason + ").",
                                    lines.empty() ? reason : lines}};
        }
        if (error == SSL_ERROR_SYSCALL && savedErrno != 0)
            return Failure{errnoError(savedErrno, "TLS handshake")};
        return Failure{NetError{NetError::Kind::failed, "The TLS handshake failed.",
                                lines.empty() ? "the server closed the connection during the handshake" : lines}};
    }
    m_tls = std::move(tls);
    return Done{};
}

// Repeats until all bytes are handed over: if 600 of 1000 are taken, the next call starts at
// offset 600 with 400 left. An empty span succeeds without touching the socket. The deadline is
// consulted only when the socket would block.
NetResult<Done> Connection::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                                    const Canceller& canceller)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (canceller.isCancelled())
            return Failure{cancelledError()};
        if (m_tls) {
            ERR_clear_error();
            size_t written = 0;
            // After a wait, sent is unchanged, so the call is repeated with the same pointer and
            // length, as OpenSSL requires of a retried write.
            int status = SSL_write_ex(m_tls->ssl, bytes.data() + sent, bytes.size() - sent, &written);
            if (status == 1) {
                sent += written;
                continue;
            }
            int error = SSL_get_error(m_tls->ssl, status);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                auto waited = waitFor(canceller, m_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                if (!waited.ok())
                    return Failure{waited.error()};
                continue;
            }
            if (error == SSL_ERROR_SYSCALL && errno != 0)
                return Failure{errnoError(errno, "send")};
            return Failure{NetError{NetError::Kind::failed, "The TLS connection failed.", openSSLErrors()}};
        }
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process.
        ssize_t written = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            auto waited = waitFor(canceller, m_fd, POLLOUT, deadline);
            if (!waited.ok())
                return Failure{waited.error()};
            continue;
        }
        return Failure{errnoError(errno, "send")};
    }
    return Done{};
}

NetResult<Bytes> Connection::receiveDatagram(Clock::time_point deadline, const Canceller& canceller)
{
    // The UDP length field has 16 bits, so no datagram is larger than this and none is cut short.
    Bytes buffer(65535);
    for (;;) {
        if (canceller.isCancelled())
            return Failure{cancelledError()};
        ssize_t received = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        // One call returns one datagram. Zero is a valid empty datagram, not the end of a stream
        // as it is for TCP.
        if (received >= 0) {
            buffer.resize(static_cast<std::size_t>(received));
            return buffer;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            auto waited = waitFor(canceller, m_fd, POLLIN, deadline);
            if (!waited.ok())
                return Failure{waited.error()};
            continue;
        }
        return Failure{errnoError(errno, "receive")};
    }
}

// Returns fewer bytes when the peer closes early: asked for 10 with a close after 4, it succeeds
// with 4. The caller must compare the size. A count of 0 returns an empty buffer without reading.
NetResult<Bytes> Connection::receiveExactly(std::size_t count, Clock::time_point deadline,
                                            const Canceller& canceller)
{
    Bytes buffer(count);
    std::size_t filled = 0;
    while (filled < count) {
        if (canceller.isCancelled())
            return Failure{cancelledError()};
        if (m_tls) {
            ERR_clear_error();
            size_t read = 0;
            int status = SSL_read_ex(m_tls->ssl, buffer.data() + filled, count - filled, &read);
            if (status == 1) {
                filled += read;
                continue;
            }
            int error = SSL_get_error(m_tls->ssl, status);
            // The peer ended the TLS session, so what has arrived so far is returned.
            if (error == SSL_ERROR_ZERO_RETURN)
                break;
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                auto waited = waitFor(canceller, m_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
                if (!waited.ok())
                    return Failure{waited.error()};
                continue;
            }
            if (error == SSL_ERROR_SYSCALL && errno != 0)
                return Failure{errnoError(errno, "receive")};
            if (error == SSL_ERROR_SYSCALL)
                break; // end of stream without close_notify
            return Failure{NetError{NetError::Kind::failed, "The TLS connection failed.", openSSLErrors()}};
        }
        ssize_t received = ::recv(m_fd, buffer.data() + filled, count - filled, 0);
        if (received > 0) {
            filled += static_cast<std::size_t>(received);
            continue;
        }
        if (received == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            auto waited = waitFor(canceller, m_fd, POLLIN, deadline);
            if (!waited.ok())
                return Failure{waited.error()};
            continue;
        }
        return Failure{errnoError(errno, "receive")};
    }
    // Cuts off the zeroed tail that was never filled, so the size equals what was received.
    buffer.resize(filled);
    return buffer;
}

} // namespace vantrel::dns::net
