#include "xpc/EngineSession.h"

#include "support/Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// The peer is data/echo_engine.py, a scripted engine that answers frames by command.
namespace vantrel::xpc {
namespace {

using namespace std::chrono_literals;
using Clock = EngineSession::Clock;

constexpr const char* echoEngine = "echo_engine.py";

class EngineSessionPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "python3 is not installed; the scripted engine cannot run";
    }

    std::unique_ptr<EngineSession> start(std::chrono::milliseconds grace = 500ms)
    {
        auto session = EngineSession::start(echoEngine, {VANTREL_TEST_DATA, grace});
        EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().message);
        return session.ok() ? std::move(*session) : nullptr;
    }
};

// A request the scripted engine never answers, and the file it makes once it has read it.
class HeldRequest
{
public:
    HeldRequest()
        : m_path(::testing::TempDir() + "vantrel-held-" + std::to_string(::getpid()) + "-" + std::to_string(++s_made))
    {
    }
    ~HeldRequest()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::string text() const { return "silent:" + m_path; }
    // Waits until the engine has read the request.
    bool heard() const
    {
        return testsupport::waitUntil([&] { return std::filesystem::exists(m_path); }, 10s);
    }

private:
    static inline int s_made = 0;
    std::string m_path;
};

bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(EngineSessionPeer, RepliesArriveWholeHoweverTheyAreCut)
{
    auto session = start();
    ASSERT_TRUE(session);
    const struct
    {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"plain", "echo:{\"version\":{}}", "echo:{\"version\":{}}"},
        {"one byte per write", "dribble:abcdefghij", "dribble:abcdefghij"},
        {"larger than the socket buffer", "big:3000000", std::string(3000000, 'x')},
        {"non-ASCII text", "echo:\xE2\x80\x9Cquoted\xE2\x80\x9D", "echo:\xE2\x80\x9Cquoted\xE2\x80\x9D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = session->request(c.request, 30s);
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(*reply, c.expected);
    }
}

TEST_F(EngineSessionPeer, RepliesAreMatchedToTheirRequestsById)
{
    auto session = start();
    ASSERT_TRUE(session);
    // The first request is answered last.
    std::vector<std::string> requests = {"delay:400:first", "delay:200:second", "delay:0:third", "echo:fourth"};
    std::vector<std::future<Result<std::string, SessionError>>> replies;
    for (const auto& r : requests)
        replies.push_back(std::async(std::launch::async, [&session, r] { return session->request(r, 30s); }));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto reply = replies[i].get();
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(*reply, requests[i]);
    }
}

// A message behind one the engine never answers cannot wait forever: its wait ends by the time-outs
// of the messages ahead plus its own.
TEST_F(EngineSessionPeer, WaitBehindAnUnansweredMessageIsBounded)
{
    auto session = start();
    ASSERT_TRUE(session);
    auto first = session->request("silent", 100ms);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, SessionError::Kind::timedOut);
    const auto started = Clock::now();
    auto second = session->request("silent", 200ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, SessionError::Kind::timedOut);
    EXPECT_LT(Clock::now() - started, 10s);
    // Answered messages still come through behind them.
    auto echoed = session->request("echo:after", 30s);
    ASSERT_TRUE(echoed.ok()) << echoed.error().message;
    EXPECT_EQ(*echoed, "echo:after");
}

TEST_F(EngineSessionPeer, PassedDeadlineIsATimeOutAndTheLateReplyIsDropped)
{
    auto session = start();
    ASSERT_TRUE(session);
    auto late = session->request("delay:300:late", 50ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, SessionError::Kind::timedOut);

    // A reply under an id nobody waits for is dropped too.
    auto stray = session->request("wrongid", 100ms);
    ASSERT_FALSE(stray.ok());
    EXPECT_EQ(stray.error().kind, SessionError::Kind::timedOut);

    std::this_thread::sleep_for(400ms); // the late reply arrives meanwhile
    auto next = session->request("echo:next", 30s);
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_EQ(*next, "echo:next");
    EXPECT_TRUE(session->isOpen());
}

TEST_F(EngineSessionPeer, StopWhileWaitingReturnsBeforeTheDeadline)
{
    auto session = start();
    ASSERT_TRUE(session);
    std::stop_source stop;
    const auto started = Clock::now();
    const HeldRequest held;
    std::thread canceller([&] {
        held.heard();
        stop.request_stop();
    });
    auto reply = session->request(held.text(), 120s, stop.get_token());
    canceller.join();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, SessionError::Kind::cancelled);
    EXPECT_LT(Clock::now(), started + 60s) << "the wait ended on the stop request, not on the time-out";

    std::stop_source already;
    already.request_stop();
    auto refused = session->request("echo:x", 30s, already.get_token());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, SessionError::Kind::cancelled);
    EXPECT_TRUE(session->isOpen());
}

TEST_F(EngineSessionPeer, EngineThatClosesWakesEveryWaiter)
{
    auto session = start();
    ASSERT_TRUE(session);
    const HeldRequest held;
    auto waiting = std::async(std::launch::async, [&] { return session->request(held.text(), 120s); });
    ASSERT_TRUE(held.heard());
    auto closing = session->request("close", 120s);
    ASSERT_FALSE(closing.ok());
    EXPECT_EQ(closing.error().kind, SessionError::Kind::closed);
    auto woken = waiting.get();
    ASSERT_FALSE(woken.ok());
    EXPECT_EQ(woken.error().kind, SessionError::Kind::closed);
    EXPECT_FALSE(session->isOpen());

    auto after = session->request("echo:x", 30s);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().kind, SessionError::Kind::closed);
}

// A request the engine is working on gives up: the engine is ended at once, and the request queued
// behind it learns so at once instead of waiting for the engine to finish.
TEST_F(EngineSessionPeer, AbandonedRequestEndsTheEngineWhenAsked)
{
    const struct
    {
        const char* name;
        bool byStop;
        SessionError::Kind kind;
    } cases[] = {{"time-out", false, SessionError::Kind::timedOut}, {"stop", true, SessionError::Kind::cancelled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = EngineSession::start(echoEngine, {VANTREL_TEST_DATA, 200ms, true});
        ASSERT_TRUE(started.ok());
        auto& session = *started;
        const pid_t pid = session->processId();
        const HeldRequest held;
        std::stop_source stop;
        const auto began = Clock::now();
        auto first = std::async(std::launch::async, [&] {
            // Its time-out leaves the request behind it the time to reach the engine.
            return session->request(held.text(), c.byStop ? 120s : 5s, stop.get_token());
        });
        ASSERT_TRUE(held.heard());
        const HeldRequest second;
        auto behind = std::async(std::launch::async, [&] { return session->request(second.text(), 60s); });
        ASSERT_TRUE(second.heard());
        if (c.byStop)
            stop.request_stop();
        const auto gaveUp = first.get();
        ASSERT_FALSE(gaveUp.ok());
        EXPECT_EQ(gaveUp.error().kind, c.kind);
        const auto queued = behind.get();
        ASSERT_FALSE(queued.ok());
        EXPECT_EQ(queued.error().kind, SessionError::Kind::ended);
        EXPECT_LT(Clock::now() - began, 30s) << "the request behind waited for its own time-out";
        EXPECT_FALSE(session->isOpen());
        EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::processEnded(pid); }, 10s));
        session.reset();
        EXPECT_TRUE(processGone(pid));
    }
}

TEST_F(EngineSessionPeer, OversizedFrameFromTheEngineEndsTheSession)
{
    auto session = start();
    ASSERT_TRUE(session);
    auto reply = session->request("oversize", 30s);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, SessionError::Kind::protocolError);
    EXPECT_FALSE(session->isOpen());
}

TEST_F(EngineSessionPeer, DroppingTheSessionReapsTheEngine)
{
    const struct
    {
        const char* name;
        bool ignoresTerm;
    } cases[] = {{"engine ends on SIGTERM", false}, {"engine ignores SIGTERM and is killed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = start(200ms);
        ASSERT_TRUE(session);
        if (c.ignoresTerm) {
            auto ok = session->request("ignoreterm", 30s);
            ASSERT_TRUE(ok.ok());
        }
        const pid_t pid = session->processId();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(processGone(pid));
        session.reset();
        EXPECT_TRUE(processGone(pid)) << "no zombie left behind";
    }
}

TEST(EngineSession, ProgramIsLookedUpOnlyInItsFolder)
{
    const auto here = std::filesystem::path(VANTREL_TEST_DATA);
    const struct
    {
        const char* name;
        const char* program;
        std::filesystem::path directory;
        SessionError::Kind expected;
    } cases[] = {
        {"missing program", "no-such-engine", here, SessionError::Kind::notFound},
        {"program found only through PATH", "sh", here, SessionError::Kind::notFound},
        {"path in the name", "../data/echo_engine.py", here, SessionError::Kind::notFound},
        {"file that is not executable", "README-not-an-engine", here, SessionError::Kind::notFound},
        {"no engine beside our own executable", "no-such-engine", std::filesystem::path(), SessionError::Kind::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSession::Options options;
        if (!c.directory.empty())
            options.directory = c.directory;
        auto session = EngineSession::start(c.program, options);
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().kind, c.expected);
        EXPECT_NE(session.error().message.find(c.program), std::string::npos) << session.error().message;
    }
}

} // namespace
} // namespace vantrel::xpc
