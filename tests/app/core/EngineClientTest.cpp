// The engine client against a scripted engine (tests/app/core/fake) that answers, stalls, crashes or
// sends garbage on request.
#include "core/EngineClient.h"

#include "AppEnvironment.h"
#include "support/Processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <set>
#include <algorithm>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;
using protocol::EngineFailure;
using protocol::EngineKind;

// The time-out of a request the engine answers: it only bounds a broken run, and a loaded machine
// starting an engine never reaches it.
constexpr double answering = 60;

// A file in the program's scratch folder, which goes when the program ends.
std::filesystem::path scratchFile(const std::string& name)
{
    // One folder serves the whole program, and the static's initialisation is safe from the
    // threads that call this function.
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vantrel-client-XXXXXX"));
    const auto path = std::filesystem::path(dir.path().toStdString()) / name;
    // Tests take the existence of a file as proof that the engine got the request, and count its
    // lines as runs, so a leftover under the same name must go first. Removing a file that isn't
    // there is not an error. Don't call this again for a name that is still in use.
    std::filesystem::remove(path);
    return path;
}

class EngineClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(std::filesystem::path(VANTREL_FAKE_ENGINE_DIR) / "fake_engine"))
            GTEST_SKIP() << "the scripted engine was not built";
    }

    // Both kinds start the same scripted program, so tests tell the sessions apart by process id
    // and not by program. Without a callback the preferred kind is OpenSSL, which is why most
    // tests ask for that kind's session.
    static EngineClient::Options fakeOptions(std::function<EngineKind()> preferred = nullptr)
    {
        EngineClient::Options options;
        options.directory = VANTREL_FAKE_ENGINE_DIR;
        options.programName = [](EngineKind) { return std::string("fake_engine"); };
        options.preferredEngine = preferred ? std::move(preferred) : [] { return EngineKind::openssl; };
        options.grace = 200ms;
        return options;
    }

    // The process id the fake engine reports in an "ok" reply.
    static std::string replyPid(const EngineResult<protocol::EngineResponse>& reply)
    {
        // Failures come back as text starting with "error", so a test can compare process ids as
        // strings. Tests that expect a different process also check those five characters, since
        // an error text would differ from the old id as well.
        if (!reply.ok())
            return "error: " + reply.error().message();
        const auto* fetched = std::get_if<protocol::response::Fetched>(&*reply);
        if (!fetched)
            return "not fetched";
        return std::string(fetched->value.data.begin(), fetched->value.data.end());
    }

    // The scripted engine takes its orders from the text of a Fetch request, with any argument
    // after a colon, as in "count:" followed by a path.
    static protocol::EngineRequest command(std::string text) { return protocol::request::Fetch{std::move(text), 1}; }
};

// Each row first makes sure a session is running, then sends the failing command and looks at the
// error and at the process left behind. A readable failure or an undecodable reply leaves the
// session usable; a time-out, a crash or a malformed frame does not.
TEST_F(EngineClientTest, FailuresAndWhatBecomesOfTheSession)
{
    struct Case
    {
        const char* name;
        std::string command;
        double timeout;
        EngineCallError::Kind kind;
        EngineFailure::Code code;
        std::string messageStart;
        bool sessionKept;
    };
    // A reply under another id is not taken as the answer, so that row runs into its time-out like
    // the ones that hold. The "crash" command fails on the retry too, which is why the failure
    // reaches the caller.
    const Case cases[] = {
        {"the engine's own failure", "failure", answering, EngineCallError::Kind::failure, EngineFailure::Code::network,
         "The server could not be reached.", true},
        {"a reply that cannot be read", "undecodable", answering, EngineCallError::Kind::undecodableReply,
         EngineFailure::Code::internalError, "The reply of the OpenSSL engine could not be read: ", true},
        // The text gives the time-out, the fraction dropped, whatever the time the machine took.
        {"no answer in time", "hold:" + scratchFile("held-row").string(), 1.5, EngineCallError::Kind::failure,
         EngineFailure::Code::cancelled, "The OpenSSL engine did not answer within 1 second.", false},
        {"a reply under another id", "wrong-id", 1.9, EngineCallError::Kind::failure,
         EngineFailure::Code::cancelled, "The OpenSSL engine did not answer within 1 second.", false},
        {"no answer in more time", "hold:" + scratchFile("held-row-2").string(), 2.9, EngineCallError::Kind::failure,
         EngineFailure::Code::cancelled, "The OpenSSL engine did not answer within 2 seconds.", false},
        {"crash on every attempt", "crash", answering, EngineCallError::Kind::failure, EngineFailure::Code::internalError,
         "The OpenSSL engine stopped unexpectedly (The engine closed the session).", false},
        {"garbage frame", "garbage", answering, EngineCallError::Kind::failure, EngineFailure::Code::internalError,
         "The OpenSSL engine stopped unexpectedly (The engine sent a malformed message.", false},
    };
    // One client serves all the rows, so the "ok" at the start of each row also proves that the
    // client recovers from the failure of the row before.
    EngineClient client(fakeOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = client.roundTripBlocking(command("ok"), std::nullopt, answering);
        ASSERT_TRUE(first.ok()) << first.error().message();
        const auto pid = client.sessionProcess(EngineKind::openssl);
        ASSERT_TRUE(pid);

        const auto reply = client.roundTripBlocking(command(c.command), std::nullopt, c.timeout);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind, c.kind);
        EXPECT_EQ(reply.error().failure.code, c.code);
        // Only the start is compared, because some messages go on with details the table does not
        // fix.
        EXPECT_EQ(reply.error().message().substr(0, c.messageStart.size()), c.messageStart)
            << reply.error().message();
        // In this table the network code marks the failure written by the engine itself, which may
        // carry library errors. Undecodable replies are left out by their kind.
        if (c.kind == EngineCallError::Kind::failure && c.code != EngineFailure::Code::network) {
            // Failures the client makes carry nothing but their text.
            EXPECT_TRUE(reply.error().failure.libraryErrors.empty());
            EXPECT_FALSE(reply.error().failure.clientAuth);
            EXPECT_FALSE(reply.error().failure.diagnosis);
        }
        // A session that was not kept may be missing or already replaced; both differ from the old
        // process id.
        if (c.sessionKept)
            EXPECT_EQ(client.sessionProcess(EngineKind::openssl), pid);
        else
            EXPECT_NE(client.sessionProcess(EngineKind::openssl), pid);
    }
}

TEST_F(EngineClientTest, EngineFailureArrivesUnchanged)
{
    EngineClient client(fakeOptions());
    const auto reply = client.roundTripBlocking(command("failure"), std::nullopt, answering);
    ASSERT_FALSE(reply.ok());
    // The whole failure is compared, including the library error list, so a client that rebuilt
    // the failure from its code and text alone would not pass.
    EXPECT_EQ(reply.error().failure,
              EngineFailure(EngineFailure::Code::network, "The server could not be reached.", {"error:1"}));
}

TEST_F(EngineClientTest, UnexpectedReplyCaseKeepsTheSession)
{
    EngineClient client(fakeOptions());
    // The engine answers with a well-formed reply of the wrong case. The client reports that as an
    // error of its own, but the stream is still in step, so the next fetch below can use the
    // client as before.
    const auto reply = testing::await(client.fetch("unexpected", 1));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().failure,
              EngineFailure(EngineFailure::Code::internalError, "The engine sent an unexpected reply.", {}));
    EXPECT_TRUE(client.sessionProcess(EngineKind::openssl));

    const auto fetched = testing::await(client.fetch("ok", 1));
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_EQ(fetched->status, 200);
}

TEST_F(EngineClientTest, CrashIsRetriedOnceOnANewSession)
{
    EngineClient client(fakeOptions());
    // This id is the baseline: it belongs to the process that the crash below ends.
    const std::string before = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    const auto marker = scratchFile("crash-once");

    // The engine leaves the marker on the attempt that crashes, so the retry finds it and answers.
    // The caller sees a single successful reply.
    const std::string after = replyPid(client.roundTripBlocking(command("crash-once:" + marker.string()), std::nullopt, answering));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the first attempt did not reach the engine";
    EXPECT_NE(after.substr(0, 5), "error") << after;
    EXPECT_NE(after, before) << "the retry must run in a new engine process";
}

TEST_F(EngineClientTest, AfterTwoCrashesTheNextRequestStartsAfresh)
{
    EngineClient client(fakeOptions());
    const auto log = scratchFile("count");
    // This command crashes on the first attempt and on the retry, so the call fails and leaves no
    // working session for the next request.
    ASSERT_FALSE(client.roundTripBlocking(command("crash"), std::nullopt, answering).ok());
    const auto next = client.roundTripBlocking(command("count:" + log.string()), std::nullopt, answering);
    ASSERT_TRUE(next.ok()) << next.error().message();
    std::ifstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        ++lines;
    // The engine writes a line for each run of the command, so a second line would mean that the
    // client had repeated a request that was already answered.
    EXPECT_EQ(lines, 1) << "a request that succeeds is sent once";
}

TEST_F(EngineClientTest, MissingEngineProgram)
{
    auto options = fakeOptions();
    options.programName = [](EngineKind) { return std::string("no_such_engine"); };
    EngineClient client(options);
    // The kind given here overrides the preferred one, which is OpenSSL in these options, and the
    // error text names the engine that was asked for.
    const auto reply = client.roundTripBlocking(protocol::request::Version{}, EngineKind::libressl, answering);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), std::string("The LibreSSL rules engine stopped unexpectedly (The engine “no_such_engine” "
                                                   "was not found in “")
                                           + VANTREL_FAKE_ENGINE_DIR + "”).");
    // A start that failed must not be remembered as a session.
    EXPECT_FALSE(client.sessionProcess(EngineKind::libressl));
}

TEST_F(EngineClientTest, EngineThatExitedBetweenRequestsIsReplaced)
{
    EngineClient client(fakeOptions());
    const std::string first = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    const auto pid = client.sessionProcess(EngineKind::openssl);
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // kill only sends the signal. Waiting for the end makes sure that the next request meets a
    // process that is gone and not one still shutting down.
    ASSERT_TRUE(testsupport::waitForEnd(*pid, 10s));
    const std::string second = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    EXPECT_NE(second.substr(0, 5), "error") << second;
    EXPECT_NE(second, first);
}

TEST_F(EngineClientTest, KindComesFromTheSettingAtEachRequestAndSessionsStay)
{
    // The callback captures this variable by reference, so it is declared before the client and
    // outlives it.
    std::atomic<EngineKind> preferred = EngineKind::openssl;
    EngineClient client(fakeOptions([&] { return preferred.load(); }));
    const std::string a = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    preferred = EngineKind::libressl;
    const std::string b = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    preferred = EngineKind::openssl;
    const std::string c = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    // Each kind has its own process, even though both run the same program here. Switching the
    // setting must not end the session of the other kind, or the third reply would come from a new
    // process.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c) << "the first engine's session is reused when the setting changes back";
    EXPECT_TRUE(client.sessionProcess(EngineKind::libressl));
}

TEST_F(EngineClientTest, TimeOutTextNamesTheEngineOfThatRoundTrip)
{
    // Atomic because this thread changes the value while the round trip on the other thread may be
    // reading it.
    std::atomic<EngineKind> preferred = EngineKind::libressl;
    EngineClient client(fakeOptions([&] { return preferred.load(); }));
    auto waiting = std::async(std::launch::async, [&] {
        return client.roundTripBlocking(command("hold:" + scratchFile("held-kind").string()), std::nullopt, 2.7);
    });
    // The session of the engine chosen for this round trip exists once the round trip has begun.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.sessionProcess(EngineKind::libressl).has_value(); }, 10s));
    // The setting changes while the request is waiting. If the client asked for the kind again
    // when it wrote the error, the text would name OpenSSL. The 2.7 second time-out is reported as
    // 2 seconds.
    preferred = EngineKind::openssl;
    const auto reply = waiting.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), "The LibreSSL rules engine did not answer within 2 seconds.");
}

TEST_F(EngineClientTest, StopWhileWaitingDropsTheSession)
{
    EngineClient client(fakeOptions());
    ASSERT_TRUE(client.roundTripBlocking(command("ok"), std::nullopt, answering).ok());
    const auto pid = client.sessionProcess(EngineKind::openssl);
    const auto held = scratchFile("held");
    std::stop_source stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return client.roundTripBlocking(command("hold:" + held.string()), std::nullopt, 30, stop.get_token()); });
    // The file appears once the engine has the request, so the stop arrives during the wait for a
    // reply and not before sending, which is a separate test below.
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(held); }, 10s)) << "the request never reached the engine";
    stop.request_stop();
    const auto reply = waiting.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().isCancellation());
    // The engine may still be holding the abandoned request, so its session must not be handed to
    // the next caller.
    EXPECT_NE(client.sessionProcess(EngineKind::openssl), pid);
}

// One window's request gives up halfway through sending a large frame while another window's
// request is running in the engine: the other request is answered by that engine, once.
TEST_F(EngineClientTest, ACallerGivingUpMidFrameLeavesTheOtherRequestsAlone)
{
    EngineClient client(fakeOptions());
    // This id tells later whether the running request was answered by the original engine and
    // whether the last request got a new one.
    const std::string first = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    const auto runs = scratchFile("runs");
    auto running = std::async(std::launch::async, [&] {
        return client.roundTripBlocking(command("count-sleep:3000:" + runs.string()), std::nullopt, 30);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(runs); }, 10s))
        << "the request never reached the engine";

    // The busy engine reads nothing, so 16 MiB cannot all go out before this time-out.
    const auto large = client.roundTripBlocking(command(std::string(16 << 20, 'x')), std::nullopt, 0.5);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().failure.code, EngineFailure::Code::cancelled) << large.error().message();

    // Giving up on the large frame must not end the engine, since another request is still running
    // in it. That request gets its reply from the same process, even though the client no longer
    // offers this session to new requests.
    EXPECT_EQ(replyPid(running.get()), first);
    std::ifstream in(runs);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        ++lines;
    // One line shows that the request was neither lost nor retried on a second engine.
    EXPECT_EQ(lines, 1) << "the running request was sent again";

    // The session that timed out is forgotten: the next request starts a new engine.
    const std::string next = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    EXPECT_NE(next.substr(0, 5), "error") << next;
    EXPECT_NE(next, first);
}

// A time-out drops the session its own request used, not the one other requests have moved to.
TEST_F(EngineClientTest, ATimeOutDropsOnlyTheSessionItUsed)
{
    EngineClient client(fakeOptions());
    auto waiting = std::async(std::launch::async, [&] {
        return client.roundTripBlocking(command("hold:" + scratchFile("held-dropped").string()), std::nullopt, 1.5);
    });
    // The old process id can only be read once the other thread has begun its round trip and the
    // session exists.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.sessionProcess(EngineKind::openssl).has_value(); }, 10s));
    const auto old = client.sessionProcess(EngineKind::openssl);
    // Another window finds the session gone and starts the next one.
    client.drop(EngineKind::openssl);
    const std::string current = replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering));
    const auto pid = client.sessionProcess(EngineKind::openssl);
    ASSERT_TRUE(pid);
    // Without two different processes the check after the time-out would prove nothing.
    ASSERT_NE(pid, old);

    const auto reply = waiting.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().failure.code, EngineFailure::Code::cancelled);
    // The late time-out belongs to the first session. Dropping by kind alone would remove the
    // newer session here and cost other requests their engine.
    EXPECT_EQ(client.sessionProcess(EngineKind::openssl), pid);
    EXPECT_EQ(replyPid(client.roundTripBlocking(command("ok"), std::nullopt, answering)), current);
}

// A request that times out while the engine works on it ends that engine; the request queued behind
// it goes to a new engine and is answered within its own time-out.
TEST_F(EngineClientTest, ATimedOutRequestEndsItsEngineAndTheQueueMovesOn)
{
    EngineClient client(fakeOptions());
    // The engine runs before the short time-out starts, which then only covers reading the request.
    ASSERT_TRUE(client.roundTripBlocking(command("ok"), std::nullopt, answering).ok());
    const auto held = scratchFile("held-stuck");
    auto stuck = std::async(std::launch::async,
                            [&] { return client.roundTripBlocking(command("hold:" + held.string()), std::nullopt, 1.5); });
    // Waiting for the file fixes the order: the holding request is already running in the engine
    // when the next one is sent, so the second is truly behind it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(held); }, 10s));
    const auto pid = client.sessionProcess(EngineKind::openssl);
    ASSERT_TRUE(pid);
    const auto runs = scratchFile("runs-behind");
    // The stuck engine holds for 30 s: had this request waited for it, it would time out.
    const auto behind = client.roundTripBlocking(command("count:" + runs.string()), std::nullopt, 20);
    const std::string answeredBy = replyPid(behind);
    EXPECT_NE(answeredBy.substr(0, 5), "error") << answeredBy;
    // The reply must come from another process than the one the stuck request occupied.
    EXPECT_NE(answeredBy, std::to_string(*pid));

    const auto reply = stuck.get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().failure.code, EngineFailure::Code::cancelled);
    // Here the request that timed out is the one the engine is working on, so the process has to
    // end. This differs from the caller that gives up mid-frame, where the engine is left to
    // finish someone else's request.
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::processEnded(*pid); }, 10s)) << "the stuck engine still runs";

    std::ifstream in(runs);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        ++lines;
    EXPECT_EQ(lines, 1) << "the request behind ran once";
}

// A request that waited behind a stuck one and then timed out itself names its own time-out, not
// the time it waited.
TEST_F(EngineClientTest, TimeOutTextNamesTheTimeOutAfterAWaitBehindAnother)
{
    EngineClient client(fakeOptions());
    ASSERT_TRUE(client.roundTripBlocking(command("ok"), std::nullopt, answering).ok());
    const auto first = scratchFile("held-first");
    auto stuck = std::async(std::launch::async,
                            [&] { return client.roundTripBlocking(command("hold:" + first.string()), std::nullopt, 2); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(first); }, 10s));
    const auto second = scratchFile("held-second");
    // This request may wait for the first one to time out before an engine takes it up, so the
    // whole call can last longer than 2 seconds. The text still has to give the limit of 2 that
    // was passed in, not the time that went by.
    const auto reply = client.roundTripBlocking(command("hold:" + second.string()), std::nullopt, 2);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), "The OpenSSL engine did not answer within 2 seconds.");
    // Collecting the result also confirms that the first request failed and was not answered while
    // the second waited.
    EXPECT_FALSE(stuck.get().ok());
}

TEST_F(EngineClientTest, AlreadyStoppedCallerGetsTheCancellation)
{
    EngineClient client(fakeOptions());
    ASSERT_TRUE(client.roundTripBlocking(command("ok"), std::nullopt, answering).ok());
    std::stop_source stop;
    stop.request_stop();
    // The token is stopped before the call, so even a command that would be answered at once
    // yields the cancellation. The session started above is dropped as well, as the last check
    // shows.
    const auto reply = client.roundTripBlocking(command("ok"), std::nullopt, answering, stop.get_token());
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().isCancellation());
    EXPECT_FALSE(client.sessionProcess(EngineKind::openssl));
}

TEST_F(EngineClientTest, ConcurrentRequestsShareOneSession)
{
    EngineClient client(fakeOptions());
    std::vector<std::future<std::string>> replies;
    // No session exists beforehand, so the six threads also compete to start the first one.
    // Starting an engine must be guarded so that the losers join that session and don't start
    // their own.
    for (int i = 0; i < 6; ++i)
        replies.push_back(std::async(std::launch::async,
                                     [&] { return replyPid(client.roundTripBlocking(command("sleep:50"), std::nullopt, 20)); }));
    // The set folds equal ids together, so six replies from one process leave one entry.
    std::set<std::string> pids;
    for (auto& r : replies)
        pids.insert(r.get());
    EXPECT_EQ(pids.size(), 1u) << *pids.begin();
}

// Coroutines on the main thread: each one resumes exactly once, on the main thread, whatever
// happens to its request.
TEST_F(EngineClientTest, EveryAwaitingCoroutineResumesOnceOnTheMainThread)
{
    EngineClient client(fakeOptions());
    const std::vector<std::string> commands = {"ok", "failure", "sleep:300", "wrong-id", "crash", "sleep:2000",
                                               "undecodable", "garbage"};
    // Both vectors get their full size up front because the coroutines keep references to the
    // elements, and growing them would leave those dangling. They hold int and not bool, since
    // vector<bool> has no real elements to refer to.
    std::vector<int> resumed(commands.size(), 0);
    std::vector<int> onMainThread(commands.size(), 0);
    std::vector<std::stop_source> stops(commands.size());
    std::vector<QCoro::Task<>> tasks;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The command and the stop token are taken by value so that they live in the coroutine
        // frame across the suspension. The lambda has no captures, because the lambda object
        // itself is gone by the time the coroutine resumes.
        tasks.push_back([](EngineClient& c, std::string cmd, std::stop_token stop, int& count, int& main) -> QCoro::Task<> {
            protocol::EngineRequest request = protocol::request::Fetch{cmd, 1};
            auto reply = co_await c.roundTrip(std::move(request), std::nullopt, 1.5, stop);
            (void)reply;
            ++count;
            main = QThread::currentThread() == QCoreApplication::instance()->thread();
        }(client, commands[i], stops[i].get_token(), resumed[i], onMainThread[i]));
    }
    // Index 5 is "sleep:2000" in the list above, so a change in the order of the commands has to
    // be followed here.
    stops[5].request_stop(); // the long sleep is cancelled by its caller
    // The coroutines resume on this thread, so it has to keep processing events; a plain blocking
    // wait would leave them suspended.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return std::all_of(resumed.begin(), resumed.end(), [](int n) { return n > 0; });
    }));
    // Late replies and time-outs find nobody to resume.
    testing::processEventsUntil([] { return false; }, 2500);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i]);
        EXPECT_EQ(resumed[i], 1);
        EXPECT_TRUE(onMainThread[i]);
    }
}

TEST(EngineTimeouts, ByRequestKind)
{
    // Both probe values fit four times the argument plus 5: 4 x 2.7 + 5 = 15.8 and 4 x 10 + 5 =
    // 45. The computed limits are compared with a small tolerance because 2.7 has no exact binary
    // form, while the fixed ones are compared exactly.
    EXPECT_DOUBLE_EQ(engineTimeouts::probe(2.7), 15.8);
    EXPECT_DOUBLE_EQ(engineTimeouts::probe(10), 45);
    EXPECT_DOUBLE_EQ(engineTimeouts::fetch(10), 45);
    EXPECT_DOUBLE_EQ(engineTimeouts::checkRevocation(10), 65);
    EXPECT_EQ(engineTimeouts::inspect, 60);
    EXPECT_EQ(engineTimeouts::verifySignature, 20);
    EXPECT_EQ(engineTimeouts::version, 10);
}

} // namespace
} // namespace vantrel::app
