#pragma once

// What the Checksum tool's state and view tests share: file contents that never repeat at the
// chunk size, and a file whose reading the test holds back.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::app::testing {

inline QByteArray checksumPattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = char(state);
    }
    return bytes;
}

// A named pipe: a run that opens it reads what feed() writes and waits for more until release()
// closes the writing end, so the test decides when that run ends.
class ChecksumBlockingFile
{
public:
    explicit ChecksumBlockingFile(QString path)
        : m_path(std::move(path))
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    }
    ~ChecksumBlockingFile()
    {
        // Never leave a worker waiting on the pipe, even when the test failed early.
        if (m_fd < 0 && !m_released)
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    // Blocks until the run has opened the pipe, then writes the bytes (at most what a pipe holds).
    void feed(const QByteArray& bytes)
    {
        openForWriting();
        ASSERT_EQ(::write(m_fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    }
    // Blocks until the run has opened the pipe, then lets it see the end of the file.
    void release()
    {
        openForWriting();
        m_released = true;
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void openForWriting()
    {
        if (m_fd < 0)
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
    }

    QString m_path;
    int m_fd = -1;
    bool m_released = false;
};

} // namespace vantrel::app::testing
