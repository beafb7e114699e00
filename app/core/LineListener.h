#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace vantrel::app {

// A local stream socket (AF_UNIX) on the event loop that takes one-line requests from processes
// of this user. Each peer sends one line (ended by a line feed, at most `longestLine` bytes with
// it, within five seconds); `answer` gets the line and returns what is written back (nothing when
// empty), and the connection closes. A peer of another user, a longer line, a peer that stops
// early or one that has hung up before its line is read is dropped unanswered. Plain sockets, so
// that the program loads no network library.
class LineListener final : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<QByteArray(const QByteArray& line)>;
    enum class Outcome { listening, addressInUse, failed };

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

    qsizetype m_longestLine;
    Answer m_answer;
    int m_fd = -1;
    QByteArray m_path;
    QSocketNotifier* m_notifier = nullptr;
    QString m_errorText;
};

} // namespace vantrel::app
