/*
 * Lets a second start of the program pass its request to the running one over a local socket.
 * start() first acts as a client through handOver(); only when that fails does listen() make this
 * process the server. From then on answer() serves connections from the event loop, reading one
 * line and writing one back. Both ends compare the peer's user id with their own before any data
 * is exchanged.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

// One line each way: the request, then the answer once the window exists.
constexpr QByteArrayView newWindowRequest = "new-window\n";
constexpr QByteArrayView acceptedAnswer = "ok\n";
// Limit in bytes for a line from the other side, above the 11 of the request and the 3 of the
// answer. It stops a peer that sends no newline from filling memory.
constexpr qint64 longestLine = 64;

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
    // The folder must belong to this user and be closed to group and others: mode 0700 passes,
    // while 0750 leaves 0050 after the mask and is refused. An empty result makes serverNameFor()
    // use its fallback name.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return {};
    return folder;
}

QString SingleInstance::serverNameFor(const QString& dataFolder, const QString& runtimeFolder)
{
    // Different spellings of a folder must give the same name, or two starts would miss each
    // other: /a/b/../c and /a/c hash alike. Symbolic links are not resolved. Twelve hex digits
    // keep the path short, as Unix socket paths have a small length limit.
    const QByteArray folder = QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(12);
    if (!runtimeFolder.isEmpty())
        return QDir(runtimeFolder).filePath(QStringLiteral("vantrel-%1").arg(QString::fromLatin1(digest)));
    // Without a private folder the name carries the user id, so that two users do not compete for
    // it.
    return QStringLiteral("vantrel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor)
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == ::getuid();
}

SingleInstance::Role SingleInstance::start(int timeoutMs)
{
    // Two rounds: a running instance may be ending just as we ask, and then its socket is gone.
    for (int round = 0; round < 2; ++round) {
        if (handOver(timeoutMs))
            return Role::handedOver;
        if (listen())
            return Role::primary;
    }
    // Neither handing over nor listening worked in two rounds; this process runs without a server,
    // and m_errorText holds the last reason.
    return Role::alone;
}

bool SingleInstance::handOver(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // One deadline is shared by all the waits below, so a slow peer cannot use up the full timeout
    // at each step.
    QDeadlineTimer deadline(timeoutMs);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    // Whoever made a socket under this name as another user gets no request.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(newWindowRequest.data(), newWindowRequest.size());
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray reply;
    // The answer may arrive in pieces. A timeout or a closed connection ends the loop, and the
    // partial reply then fails the comparison: "ok" without its newline is not an acceptance.
    while (!reply.contains('\n') && reply.size() < longestLine) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        reply += socket.readAll();
    }
    return reply == acceptedAnswer.toByteArray();
}

bool SingleInstance::listen()
{
    // Made once and used again in the second round, so that newConnection is connected to answer()
    // only once.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    }
    if (m_server->listen(m_serverName))
        return true;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it, so the socket file is left over from an instance that died.
        QLocalServer::removeServer(m_serverName);
        if (m_server->listen(m_serverName))
            return true;
    }
    m_errorText = m_server->errorString();
    return false;
}

void SingleInstance::answer()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket frees itself once disconnected. The timer and the read handler below have it
        // as their context, so neither runs after it is gone.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A peer that never finishes its line is dropped.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // Half a line stays in the socket's buffer until readyRead comes again.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestLine)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(longestLine + 1);
            if (line == newWindowRequest.toByteArray()) {
                // Emitted before the answer is written, so directly connected slots have finished
                // when the client reads its "ok".
                emit newWindowRequested();
                socket->write(acceptedAnswer.data(), acceptedAnswer.size());
                socket->flush();
            }
            // Waits for the written answer to go out before closing. Any other line is closed
            // without an answer.
            socket->disconnectFromServer();
        });
    }
}

} // namespace vantrel::app
