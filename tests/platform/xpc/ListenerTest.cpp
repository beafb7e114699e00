#include "xpc/Listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::xpc {
namespace {

void writeAll(int fd, const Bytes& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// Reads frames from fd until it reports end of stream.
std::vector<Frame> readUntilClosed(int fd)
{
    FrameDecoder decoder;
    std::vector<Frame> frames;
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        decoder.feed({buffer, static_cast<std::size_t>(n)});
        while (auto frame = decoder.next())
            frames.push_back(*frame);
    }
    EXPECT_FALSE(decoder.error().has_value());
    return frames;
}

struct SocketPair
{
    int ours = -1;
    int theirs = -1;
    explicit SocketPair(int type = SOCK_STREAM)
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~SocketPair()
    {
        if (ours >= 0)
            ::close(ours);
    }
};

TEST(Listener, RefusesWhatIsNotAStreamSocket)
{
    struct Case
    {
        const char* name;
        std::function<int()> makeFd; // the descriptor to offer, or -1 for a closed one
        const char* expected;
    };
    std::vector<int> toClose;
    const Case cases[] = {
        {"closed descriptor", [] { return 1000; }, "Bad file descriptor"},
        {"pipe", [&] {
             int p[2];
             EXPECT_EQ(::pipe(p), 0);
             toClose.push_back(p[0]);
             toClose.push_back(p[1]);
             return p[0];
         },
         "Socket operation on non-socket"},
        {"datagram socket", [&] {
             int s[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, s), 0);
             toClose.push_back(s[0]);
             toClose.push_back(s[1]);
             return s[0];
         },
         "Protocol wrong type for socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = Listener::open(c.makeFd());
        ASSERT_FALSE(listener.ok());
        EXPECT_EQ(listener.error(), c.expected);
    }
    for (int fd : toClose)
        ::close(fd);
}

TEST(Listener, HandsOverFramesInOrderUntilClosed)
{
    SocketPair pair;
    auto listener = Listener::open(pair.theirs);
    ASSERT_TRUE(listener.ok()) << listener.error();

    std::vector<Frame> received;
    Listener::End end{};
    std::thread reader([&] { end = (*listener)->run([&](Frame f) { received.push_back(std::move(f)); }); });

    Bytes stream;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        auto frame = encodeFrame(id, std::string(id * 1000, char('a' + id)));
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    // Pieces that cut headers and bodies.
    for (std::size_t at = 0; at < stream.size(); at += 7)
        writeAll(pair.ours, Bytes(stream.begin() + at, stream.begin() + std::min(at + 7, stream.size())));
    ::close(std::exchange(pair.ours, -1));
    reader.join();

    EXPECT_EQ(end, Listener::End::closed);
    ASSERT_EQ(received.size(), 3u);
    for (std::uint64_t id = 1; id <= 3; ++id) {
        EXPECT_EQ(received[id - 1].id, id);
        EXPECT_EQ(received[id - 1].payload, std::string(id * 1000, char('a' + id)));
    }
}

TEST(Listener, OversizedFrameEndsTheSession)
{
    SocketPair pair;
    auto listener = Listener::open(pair.theirs);
    ASSERT_TRUE(listener.ok());
    std::atomic<int> frames = 0;
    Listener::End end{};
    std::thread reader([&] { end = (*listener)->run([&](Frame) { ++frames; }); });

    // 256 MiB + 1: the header alone ends the session; no body is awaited.
    writeAll(pair.ours, Bytes{0x10, 0x00, 0x00, 0x01});
    reader.join();
    EXPECT_EQ(end, Listener::End::protocolError);
    EXPECT_EQ(frames, 0);
    std::uint8_t byte;
    EXPECT_EQ(::recv(pair.ours, &byte, 1, 0), 0) << "the listener closes its end";
}

TEST(Listener, RepliesFromManyThreadsArriveWhole)
{
    SocketPair pair;
    auto opened = Listener::open(pair.theirs);
    ASSERT_TRUE(opened.ok());
    auto listener = std::move(*opened);

    std::vector<Frame> got;
    std::thread collector([&] { got = readUntilClosed(pair.ours); });

    constexpr int threads = 8;
    constexpr int perThread = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const std::uint64_t id = std::uint64_t(t) * 1000 + i;
                ASSERT_TRUE(listener->reply(id, std::string(20000 + i, char('A' + t))).ok());
            }
        });
    }
    for (auto& w : writers)
        w.join();
    listener.reset(); // closes the engine's end
    collector.join();

    ASSERT_EQ(got.size(), std::size_t(threads * perThread));
    std::set<std::uint64_t> ids;
    for (const auto& f : got) {
        const int t = static_cast<int>(f.id / 1000);
        const int i = static_cast<int>(f.id % 1000);
        EXPECT_EQ(f.payload, std::string(20000 + i, char('A' + t))) << "frame " << f.id;
        ids.insert(f.id);
    }
    EXPECT_EQ(ids.size(), got.size());
}

TEST(Listener, ReplyToAClosedSessionIsDroppedWithoutSignal)
{
    SocketPair pair;
    auto listener = Listener::open(pair.theirs);
    ASSERT_TRUE(listener.ok());
    ::close(std::exchange(pair.ours, -1));
    // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test program.
    auto sent = (*listener)->reply(1, "{}");
    ASSERT_TRUE(sent.ok());
    EXPECT_FALSE(*sent);
}

} // namespace
} // namespace vantrel::xpc
