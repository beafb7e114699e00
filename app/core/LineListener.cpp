#include "core/LineListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

constexpr int patienceMilliseconds = 5000;
// Connections taken in one turn of the event loop; the rest wait for the next, so a flood does not
// hold the windows up.
constexpr int acceptsPerTurn = 64;
// How long accepting rests when the process has no descriptor left and no peer ends meanwhile.
constexpr int restMilliseconds = 250;

} // namespace

bool LineListener::peerIsThisUser(int fd)
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer
        && peer.uid == ::getuid();
}

// One connection: reads its line, answers and ends, or ends when the peer misbehaves, waits too
// long or is the oldest of too many.
class LineListener::Peer final : public QObject
{
public:
    Peer(int fd, LineListener& listener)
        : QObject(&listener)
        , m_fd(fd)
        , m_listener(listener)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Peer::read);
        QTimer::singleShot(patienceMilliseconds, this, [this] { end(); });
    }
    ~Peer() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void read()
    {
        if (m_fd < 0)
            return;
        char buffer[256];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return end();
        m_received.append(buffer, n);
        const qsizetype lineEnd = m_received.indexOf('\n');
        if (lineEnd < 0 && m_received.size() < m_listener.m_longestLine)
            return;
        // A peer that gave up waiting has gone: what it asked for is no longer wanted.
        if (lineEnd >= 0 && lineEnd < m_listener.m_longestLine && !hasHungUp()) {
            const QByteArray reply = m_listener.m_answer(m_received.left(lineEnd + 1));
            // A few bytes into an empty socket buffer: one send takes them.
            if (!reply.isEmpty()) {
                [[maybe_unused]] const auto sent
                    = ::send(m_fd, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL);
            }
        }
        end();
    }

    // Closes the connection at once (its descriptor is free for the next) and goes.
    void end()
    {
        if (m_fd < 0)
            return;
        m_notifier.setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        m_listener.forget(this);
        deleteLater();
    }

private:
    bool hasHungUp() const
    {
        char byte = 0;
        const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    int m_fd;
    LineListener& m_listener;
    QSocketNotifier m_notifier;
    QByteArray m_received;
};

LineListener::LineListener(qsizetype longestLine, Answer answer, QObject* parent)
    : QObject(parent)
    , m_longestLine(longestLine)
    , m_answer(std::move(answer))
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(restMilliseconds);
    connect(&m_resume, &QTimer::timeout, this, &LineListener::resumeAccepting);
}

LineListener::~LineListener()
{
    close();
}

LineListener::Outcome LineListener::listen(const QByteArray& path)
{
    close();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        m_errorText = QStringLiteral("The socket name is too long.");
        return Outcome::failed;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_errorText = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::failed;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        m_errorText = QString::fromLocal8Bit(std::strerror(error));
        return error == EADDRINUSE ? Outcome::addressInUse : Outcome::failed;
    }
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_errorText = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(path.constData());
        return Outcome::failed;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LineListener::acceptPending);
    return Outcome::listening;
}

void LineListener::close()
{
    m_resume.stop();
    while (!m_waiting.empty())
        m_waiting.front()->end();
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.constData());
    m_path.clear();
}

void LineListener::acceptPending()
{
    for (int turn = 0; turn < acceptsPerTurn; ++turn) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                pauseAccepting(); // EMFILE, ENFILE, ENOBUFS: the connection waits in the queue
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* peer = new Peer(fd, *this);
        m_waiting.push_back(peer);
        // A launch sends its line as it connects: it is there already.
        peer->read();
        if (m_waiting.size() > mostPeersWaiting)
            m_waiting.front()->end();
    }
}

void LineListener::pauseAccepting()
{
    m_notifier->setEnabled(false);
    m_resume.start();
}

void LineListener::resumeAccepting()
{
    m_resume.stop();
    if (m_notifier)
        m_notifier->setEnabled(true);
}

void LineListener::forget(Peer* peer)
{
    m_waiting.remove(peer);
    // Its descriptor is free: a paused listener may take the next connection.
    if (m_resume.isActive())
        resumeAccepting();
}

} // namespace vantrel::app
