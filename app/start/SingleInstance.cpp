#include "start/SingleInstance.h"

#include "core/LineListener.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

// One line each way: the request, then the answer once the window exists.
constexpr QByteArrayView newWindowRequest = "new-window\n";
constexpr QByteArrayView acceptedAnswer = "ok\n";
constexpr qint64 longestLine = 64;

// Where a name that is not a path lives.
QByteArray socketPath(const QString& serverName)
{
    return QFile::encodeName(
        QDir::isAbsolutePath(serverName) ? serverName : QDir(QDir::tempPath()).filePath(serverName));
}

std::optional<sockaddr_un> addressOf(const QByteArray& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

// A non-blocking local socket, closed with the object.
struct Socket
{
    int fd = -1;
    int error = 0; // why it is not connected
    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Connects to the address. A full queue (EAGAIN: the listener is slow to accept) is tried again
// until the deadline.
void connectTo(Socket& socket, const sockaddr_un& address, const QDeadlineTimer& deadline)
{
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) {
        socket.error = errno;
        return;
    }
    while (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired()) {
            socket.error = errno;
            return;
        }
        ::poll(nullptr, 0, 10);
    }
}

enum class Reply { accepted, closed, late };

// Sends the request on a connected socket and reads the answer: late when none came by the
// deadline, closed when the connection ended without the accepted answer.
Reply askForWindow(int fd, const QDeadlineTimer& deadline)
{
    // Waits for `events` until the deadline; whether they came.
    auto wait = [&](short events) {
        for (;;) {
            pollfd p = { fd, events, 0 };
            const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    };
    for (qsizetype written = 0; written < newWindowRequest.size();) {
        const ssize_t n = ::send(
            fd, newWindowRequest.data() + written, std::size_t(newWindowRequest.size() - written), MSG_NOSIGNAL);
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Reply::closed;
        else if (!wait(POLLOUT))
            return deadline.hasExpired() ? Reply::late : Reply::closed;
    }
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < longestLine) {
        char buffer[longestLine];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            reply.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return Reply::closed;
        else if (!wait(POLLIN))
            return deadline.hasExpired() ? Reply::late : Reply::closed;
    }
    return reply == acceptedAnswer.toByteArray() ? Reply::accepted : Reply::closed;
}

// Whether the socket file at the path may be removed: it is a socket, and nobody listens on it
// (connecting is refused) or another user does. A socket whose listener is merely slow stays.
bool isLeftOver(const QByteArray& path, const sockaddr_un& address)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    Socket socket;
    connectTo(socket, address, QDeadlineTimer(0));
    if (socket.error == ECONNREFUSED)
        return true;
    return socket.error == 0 && !LineListener::peerIsThisUser(socket.fd);
}

// Launches over one socket take turns from asking to listening: without turns, two launches that
// find a left-over socket could each remove it and listen, or one could remove the other's socket
// between its bind and its listen. The turn is a name in the abstract socket namespace, so no file
// is left behind, and it is free again when its holder ends, however it ends. A launch that has not
// had its turn by the deadline (the holder is stopped) goes on without it.
class StartTurn final
{
public:
    StartTurn(const QByteArray& path, const QDeadlineTimer& deadline)
    {
        const QByteArray name = "vantrel-start-"
            + QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(32);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // A leading zero byte: the abstract namespace.
        std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        while (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            if (errno != EADDRINUSE || deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                break;
            }
            ::poll(nullptr, 0, 10);
        }
    }
    StartTurn(const StartTurn&) = delete;
    StartTurn& operator=(const StartTurn&) = delete;
    ~StartTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultRuntimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat info = {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return {};
    return folder;
}

QString SingleInstance::serverNameFor(const QString& dataFolder, const QString& runtimeFolder)
{
    const QByteArray folder = QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(12);
    if (!runtimeFolder.isEmpty())
        return QDir(runtimeFolder).filePath(QStringLiteral("vantrel-%1").arg(QString::fromLatin1(digest)));
    return QStringLiteral("vantrel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor)
{
    return LineListener::peerIsThisUser(int(socketDescriptor));
}

SingleInstance::Role SingleInstance::start(int timeoutMs)
{
    const StartTurn turn(socketPath(m_serverName), QDeadlineTimer(timeoutMs));
    // Two rounds: an instance that does not take turns may start listening just as we find the
    // name taken.
    for (int round = 0; round < 2; ++round) {
        switch (handOver(m_serverName, timeoutMs)) {
        case HandOver::accepted:
            return Role::handedOver;
        case HandOver::notAnswering:
            return Role::unreachable;
        case HandOver::nobody:
        case HandOver::foreign:
        case HandOver::failed:
            break;
        }
        if (listen())
            return Role::primary;
    }
    return Role::alone;
}

SingleInstance::HandOver SingleInstance::handOver(const QString& serverName, int timeoutMs)
{
    const auto address = addressOf(socketPath(serverName));
    if (!address)
        return HandOver::failed;
    const QDeadlineTimer deadline(timeoutMs);
    // An instance that is ending closes the connection unanswered; asked again, it is gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Socket socket;
        connectTo(socket, *address, deadline);
        if (socket.error == ENOENT || socket.error == ECONNREFUSED)
            return HandOver::nobody;
        if (socket.error == EAGAIN) // its queue stayed full
            return HandOver::notAnswering;
        if (socket.error != 0)
            return HandOver::failed;
        // Whoever made a socket under this name as another user gets no request.
        if (!peerIsThisUser(socket.fd))
            return HandOver::foreign;
        switch (askForWindow(socket.fd, deadline)) {
        case Reply::accepted:
            return HandOver::accepted;
        case Reply::late:
            return HandOver::notAnswering;
        case Reply::closed:
            break;
        }
    }
    return HandOver::notAnswering;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new LineListener(longestLine, [this](const QByteArray& line) {
            if (line != newWindowRequest.toByteArray())
                return QByteArray();
            emit newWindowRequested();
            return acceptedAnswer.toByteArray();
        }, this);
    }
    const QByteArray path = socketPath(m_serverName);
    auto outcome = m_server->listen(path);
    if (outcome == LineListener::Outcome::addressInUse) {
        const auto address = addressOf(path);
        if (address && isLeftOver(path, *address)) {
            ::unlink(path.constData());
            outcome = m_server->listen(path);
        }
    }
    m_errorText = m_server->errorText();
    return outcome == LineListener::Outcome::listening;
}

} // namespace vantrel::app
