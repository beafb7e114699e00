#pragma once

#include <QObject>
#include <QString>

namespace vantrel::app {

class LineListener;

// One running application per user and data folder. The first launch listens on a local socket; a
// later launch finds it there, asks it for a new window and ends, before it builds the widget
// application (handOver needs no Qt application object). A socket is taken over only when nobody
// listens on it any more; a running instance that does not answer (busy, or stopped) keeps it.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary, // we listen; later launches reach us
        handedOver, // a running instance took the request; this process should end
        unreachable, // an instance listens but did not answer in time; this process should end
                     // without writing anything (the running one owns the files)
        alone, // neither worked (the socket could not be made); we run without listening
    };

    // What became of asking the instance under a name for a new window.
    enum class HandOver {
        accepted, // it opened a window
        nobody, // no socket under the name, or one nobody listens on (an instance that died left it)
        notAnswering, // something listens and gave no answer in time: busy, or stopped
        foreign, // another user's socket: it gets no request
        failed, // the name does not fit a socket address, or no socket could be made
    };

    // How long a launch waits for the running instance's answer.
    static constexpr int answerTimeoutMilliseconds = 10000;

    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket for this user and data folder: a copy that would share the session file shares the
    // instance, and a copy with another data folder (as the tests make) keeps to itself. It lives in
    // the user's runtime folder (owned by the user, mode 0700), where no other user can create or
    // answer it; only where there is none, under the temporary folder with the user id in its name.
    static QString serverNameFor(const QString& dataFolder, const QString& runtimeFolder = defaultRuntimeFolder());
    // $XDG_RUNTIME_DIR or Qt's private stand-in, when it is ours and closed to others; else empty.
    static QString defaultRuntimeFolder();

    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsThisUser(qintptr socketDescriptor);

    // Hands the launch over to a running instance or becomes the one that listens (which needs the
    // application object). Launches that start together take turns, so only one of them listens.
    Role start(int timeoutMs = answerTimeoutMilliseconds);
    // Asks the instance listening under `serverName` for a new window, and waits at most
    // `timeoutMs` for its answer. Plain sockets: callable before any Qt application object exists,
    // or on any thread.
    static HandOver handOver(const QString& serverName, int timeoutMs = answerTimeoutMilliseconds);

    QString serverName() const { return m_serverName; }
    QString errorText() const { return m_errorText; }

signals:
    void newWindowRequested();

private:
    bool listen();

    QString m_serverName;
    QString m_errorText;
    LineListener* m_server = nullptr;
};

} // namespace vantrel::app
