#include "start/SingleInstance.h"

#include "core/LineListener.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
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
    // Two rounds: a running instance may be ending just as we ask, and then its socket is gone.
    for (int round = 0; round < 2; ++round) {
        if (handOver(m_serverName, timeoutMs))
            return Role::handedOver;
        if (listen())
            return Role::primary;
    }
    return Role::alone;
}

bool SingleInstance::handOver(const QString& serverName, int timeoutMs)
{
    const QByteArray path = socketPath(serverName);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // Waits for `events` until the deadline; whether they came.
    auto wait = [&](short events) {
        for (;;) {
            pollfd p = {fd, events, 0};
            const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    };
    auto handedOver = [&] {
        while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: the listener's queue is full; it takes one in a moment.
            if (errno != EAGAIN || deadline.hasExpired())
                return false;
            ::poll(nullptr, 0, 10);
        }
        // Whoever made a socket under this name as another user gets no request.
        if (!peerIsThisUser(fd))
            return false;
        for (qsizetype written = 0; written < newWindowRequest.size();) {
            const ssize_t n = ::send(fd, newWindowRequest.data() + written, std::size_t(newWindowRequest.size() - written),
                MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else if (!wait(POLLOUT))
                return false;
        }
        QByteArray reply;
        while (!reply.contains('\n') && reply.size() < longestLine) {
            char buffer[longestLine];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                reply.append(buffer, n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR) || !wait(POLLIN))
                break;
        }
        return reply == acceptedAnswer.toByteArray();
    };
    const bool result = handedOver();
    ::close(fd);
    return result;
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
        // Nobody answered on it, so the socket file is left over from an instance that died.
        ::unlink(path.constData());
        outcome = m_server->listen(path);
    }
    m_errorText = m_server->errorText();
    return outcome == LineListener::Outcome::listening;
}

} // namespace vantrel::app
