#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>

class QSocketNotifier;

namespace vantrel::app {

// A local stream socket (AF_UNIX) on the event loop that takes one-line requests from processes
// of this user. Each peer sends one line (ended by a line feed, at most `longestLine` bytes with
// it, within five seconds); `answer` gets the line and returns what is written back (nothing when
// empty), and the connection closes. A peer of another user, a longer line, a peer that stops
// early or one that has hung up before its line is read is dropped unanswered.
// A flood of connections that send nothing holds few descriptors: at most mostPeersWaiting wait
// for their line at once, and a new one ends the one that has waited longest, so a request that
// comes with its line is answered at once. Without a descriptor to accept with (the process is
// at its limit), accepting pauses until a peer ends or a moment has passed: it never busy-loops.
// Plain sockets, so that the program loads no network library.
class LineListener final : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<QByteArray(const QByteArray& line)>;
    enum class Outcome { listening, addressInUse, failed };

    static constexpr std::size_t mostPeersWaiting = 32;

    LineListener(qsizetype longestLine, Answer answer, QObject* parent = nullptr);
    ~LineListener() override;

    // Listens at `path`, a socket file only this user may open; the file goes when the listener
    // closes. addressInUse: something is bound there already.
    Outcome listen(const QByteArray& path);
    void close();
    // Why the last listen failed.
    QString errorText() const { return m_errorText; }

    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsThisUser(int fd);

private:
    class Peer;
    void acceptPending();
    void pauseAccepting();
    void resumeAccepting();
    void forget(Peer* peer);

    qsizetype m_longestLine;
    Answer m_answer;
    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_resume;
    // Oldest first.
    std::list<Peer*> m_waiting;
    QString m_errorText;
};

} // namespace vantrel::app
