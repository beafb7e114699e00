#include "EngineHarness.h"

#include "coding/Json.h"
#include "xpc/ChildProcess.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::engine::test {
namespace {

using namespace std::chrono_literals;
using protocol::EngineFailure;
using protocol::EngineKind;
namespace request = protocol::request;
namespace response = protocol::response;

std::string binPath(const char* program)
{
    return std::string(VANTREL_BIN_DIR) + "/" + program;
}

TEST(EngineProcess, VersionNamesItsKindAndTheRealLibrary)
{
    for (EngineKind kind : bothKinds) {
        SCOPED_TRACE(programFor(kind));
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        auto reply = engine.ask(request::Version{});
        auto* version = std::get_if<response::Version>(&reply);
        ASSERT_NE(version, nullptr) << protocol::encodeResponse(reply);
        EXPECT_EQ(version->value.kind, kind);
        EXPECT_EQ(version->value.versionText, OPENSSL_VERSION_TEXT);
        EXPECT_EQ(version->value.runtimeText, OpenSSL_version(OPENSSL_VERSION));
        EXPECT_EQ(version->value.shortText().rfind("OpenSSL 3.", 0), 0u) << version->value.shortText();
    }
}

TEST(EngineProcess, CrashForTestingIsRefusedAndTheEngineGoesOn)
{
    for (EngineKind kind : bothKinds) {
        SCOPED_TRACE(programFor(kind));
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        auto reply = engine.ask(request::CrashForTesting{});
        auto* failure = failureOf(reply);
        ASSERT_NE(failure, nullptr) << protocol::encodeResponse(reply);
        EXPECT_EQ(*failure, EngineFailure(EngineFailure::Code::unsupported, "Not available in release builds.", {}));
        EXPECT_TRUE(std::holds_alternative<response::Version>(engine.ask(request::Version{})));
        EXPECT_TRUE(engine.session().isOpen());
    }
}

TEST(EngineProcess, UndecodableRequestIsAnsweredWithInternalError)
{
    const struct
    {
        const char* name;
        std::string request;
        const char* detail; // a part of the decoding error's text, or empty
    } cases[] = {
        {"two case keys", R"({"version":{},"crashForTesting":{}})", "Invalid number of keys found, expected one."},
        {"one key that names no case", R"({"hello":{}})", "Unknown request kind \"hello\"."},
        {"two keys that name no case", R"({"hello":{},"there":{}})", "Invalid number of keys found, expected one."},
        {"empty object", "{}", "Invalid number of keys found, expected one."},
        {"case holding a plain value", R"({"version":1})", ""},
        {"missing payload key", R"({"checkIssued":{"certificate":""}})", "issuer"},
        {"payload of the wrong type", R"({"fetch":{"url":"http://127.0.0.1/","timeoutSeconds":"ten"}})", ""},
        {"unknown raw value",
         R"({"probe":{"_0":{"host":"127.0.0.1","port":1,"starttls":"gopher","timeoutSeconds":1,"anchorsDER":[],"alpn":[],"classicalGroupsOnly":false,"sendServerName":true,"checkClientAuth":false,"httpMethod":"GET","httpBodyLimit":1}}})",
         "gopher"},
        {"not JSON", "version", ""},
        {"invalid UTF-8", "{\"ver\xFF\":{}}", ""},
        {"empty message", "", ""},
        {"array past its bound", [] {
             std::string zeros = "0";
             for (std::size_t i = 0; i < coding::maxArrayElements; ++i)
                 zeros += ",0";
             return R"({"version":{"_0":[)" + zeros + "]}}";
         }(),
         "an array with more than 250000 elements"},
    };
    RunningEngine engine(EngineKind::libressl);
    ASSERT_TRUE(engine.running());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = engine.askText(c.request);
        auto reply = protocol::decodeResponse(text);
        ASSERT_TRUE(reply.ok()) << text;
        auto* failure = failureOf(*reply);
        ASSERT_NE(failure, nullptr) << text;
        EXPECT_EQ(failure->code, EngineFailure::Code::internalError);
        EXPECT_EQ(failure->message.rfind("Undecodable request: ", 0), 0u) << failure->message;
        EXPECT_NE(failure->message.find(c.detail), std::string::npos) << failure->message;
        EXPECT_TRUE(failure->libraryErrors.empty());
        EXPECT_FALSE(failure->clientAuth.has_value());
        EXPECT_FALSE(failure->diagnosis.has_value());
    }
    EXPECT_TRUE(std::holds_alternative<response::Version>(engine.ask(request::Version{})));
}

// A loopback port that accepts connections into its queue and never answers, and a probe of it.
void listenSilently(int& silent, protocol::TLSProbeRequest& probe, int timeoutSeconds)
{
    silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    probe = {};
    probe.host = "127.0.0.1";
    probe.port = ntohs(address.sin_port);
    probe.timeoutSeconds = timeoutSeconds;
}

// The worker is busy once the probe's connection waits in the silent port's queue; an engine that
// does not probe answers at once instead.
template <class Future> void waitUntilQueued(int silent, Future& busy)
{
    for (int waited = 0; waited < 10000; waited += 20) {
        pollfd connected{silent, POLLIN, 0};
        if (::poll(&connected, 1, 20) == 1 || busy.wait_for(0s) == std::future_status::ready)
            break;
    }
}

// The reader answers an undecodable message itself, so it does not wait behind a request that
// occupies the worker (here a probe of a loopback port that accepts but never answers); a decoded
// request does wait its turn.
TEST(EngineProcess, UndecodableRequestIsAnsweredWhileTheWorkerIsBusy)
{
    int silent = -1;
    protocol::TLSProbeRequest probe;
    ASSERT_NO_FATAL_FAILURE(listenSilently(silent, probe, 4));
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    const auto started = std::chrono::steady_clock::now();
    auto busy = std::async(std::launch::async, [&] {
        auto reply = engine.ask(request::Probe{probe});
        return std::make_pair(std::move(reply), std::chrono::steady_clock::now());
    });
    waitUntilQueued(silent, busy);
    auto queued = std::async(std::launch::async, [&] {
        auto reply = engine.ask(request::Version{});
        return std::make_pair(std::move(reply), std::chrono::steady_clock::now());
    });
    const std::string undecodable = engine.askText(R"({"version":{},"inspect":{}})");
    const auto answered = std::chrono::steady_clock::now();
    auto [probeReply, probeDone] = busy.get();
    auto [versionReply, versionDone] = queued.get();
    ::close(silent);

    auto* probeFailure = failureOf(probeReply);
    if (probeFailure && probeFailure->code == EngineFailure::Code::unsupported)
        GTEST_SKIP() << "this engine does not probe yet, so nothing keeps its worker busy";
    EXPECT_LT(answered, probeDone) << "the undecodable message waited for the probe";
    EXPECT_GT(probeDone - started, 1s) << "the probe did not occupy the worker";
    EXPECT_TRUE(std::holds_alternative<response::Version>(versionReply));
    EXPECT_GT(versionDone - started, 1s) << "the version request did not wait for the probe";
    auto reply = protocol::decodeResponse(undecodable);
    ASSERT_TRUE(reply.ok()) << undecodable;
    ASSERT_NE(failureOf(*reply), nullptr) << undecodable;
    EXPECT_EQ(failureOf(*reply)->code, EngineFailure::Code::internalError);
}

// The engine serves one request at a time: a request queued behind a slow probe is timed out from
// when the engine starts it, so a short time-out does not expire during the wait.
TEST(EngineProcess, WaitingInTheQueueDoesNotCountTowardsTheTimeOut)
{
    int silent = -1;
    protocol::TLSProbeRequest probe;
    ASSERT_NO_FATAL_FAILURE(listenSilently(silent, probe, 3));
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    const auto started = std::chrono::steady_clock::now();
    auto busy = std::async(std::launch::async, [&] { return engine.ask(request::Probe{probe}, 60s); });
    waitUntilQueued(silent, busy);
    // Two seconds of its own, after about three behind the probe.
    const auto version = engine.ask(request::Version{}, 2s);
    const auto waited = std::chrono::steady_clock::now() - started;
    const auto probeReply = busy.get();
    ::close(silent);
    if (auto* failure = failureOf(probeReply); failure && failure->code == EngineFailure::Code::unsupported)
        GTEST_SKIP() << "this engine does not probe, so nothing keeps its worker busy";
    EXPECT_TRUE(std::holds_alternative<response::Version>(version));
    EXPECT_GT(waited, 2s) << "the version request did not wait behind the probe";
}

// Whatever worker serves a case, the engine answers it once, with that case's own result or a
// failure. Inputs are empty, and network cases point at a closed loopback port.
TEST(EngineProcess, EveryRequestCaseGetsItsOwnResultOrAFailure)
{
    protocol::TLSProbeRequest probe;
    probe.host = "127.0.0.1";
    probe.port = 1;
    probe.timeoutSeconds = 1;
    protocol::RevocationRequest revocation;
    revocation.timeoutSeconds = 1;
    const struct
    {
        const char* name;
        protocol::EngineRequest request;
        std::size_t resultCase; // index in EngineResponse
    } cases[] = {
        {"version", request::Version{}, 0},
        {"inspect", request::Inspect{}, 1},
        {"convert", request::Convert{}, 2},
        {"match", request::Match{}, 3},
        {"probe", request::Probe{probe}, 4},
        {"checkIssued", request::CheckIssued{}, 5},
        {"fetch", request::Fetch{"http://127.0.0.1:1/", 1}, 6},
        {"checkRevocation", request::CheckRevocation{revocation}, 7},
        {"verifySignature", request::VerifySignature{}, 8},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + " " + c.name);
            auto reply = engine.ask(c.request);
            if (auto* failure = failureOf(reply)) {
                EXPECT_FALSE(failure->message.empty());
                EXPECT_NE(failure->message.rfind("Undecodable request", 0), 0u) << failure->message;
            } else {
                EXPECT_EQ(reply.index(), c.resultCase) << protocol::encodeResponse(reply);
            }
        }
    }
}

TEST(EngineProcess, RequestsInFlightFromSeveralThreadsEachGetTheirOwnReply)
{
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    std::vector<std::future<int>> workers;
    for (int t = 0; t < 4; ++t) {
        workers.push_back(std::async(std::launch::async, [&engine, t] {
            int wrong = 0;
            for (int i = 0; i < 25; ++i) {
                const int which = (t + i) % 3;
                const std::string request = which == 0   ? R"({"version":{}})"
                                            : which == 1 ? R"({"crashForTesting":{}})"
                                                         : R"({"bogus":{}})";
                auto reply = engine.session().request(request, 60s);
                if (!reply.ok()) {
                    ++wrong;
                    continue;
                }
                auto decoded = protocol::decodeResponse(*reply);
                const EngineFailure* failure = decoded.ok() ? failureOf(*decoded) : nullptr;
                const bool right = decoded.ok()
                    && (which == 0 ? std::holds_alternative<response::Version>(*decoded)
                        : which == 1
                            ? failure && failure->code == EngineFailure::Code::unsupported
                            : failure && failure->code == EngineFailure::Code::internalError);
                wrong += right ? 0 : 1;
            }
            return wrong;
        }));
    }
    for (auto& w : workers)
        EXPECT_EQ(w.get(), 0);
}

// Runs an engine whose descriptor 3 is given by setUp (or closed when it gives -1); returns what
// it wrote to standard error and its wait status.
std::pair<std::string, int> runWithDescriptor3(const char* program, int descriptor3)
{
    int errPipe[2];
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (descriptor3 >= 0) {
        posix_spawn_file_actions_adddup2(&actions, descriptor3, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    const std::string path = binPath(program);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    EXPECT_EQ(spawned, 0) << path;
    std::string err;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    return {err, status};
}

TEST(EngineProcess, StartUpLineAndExitStatusWhenDescriptor3IsNoSocket)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int datagram[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    const struct
    {
        const char* name;
        int descriptor3;
        const char* error;
    } descriptors[] = {
        {"missing", -1, "Bad file descriptor"},
        {"a pipe", pipeFds[0], "Socket operation on non-socket"},
        {"a datagram socket", datagram[0], "Protocol wrong type for socket"},
    };
    const struct
    {
        EngineKind kind;
        const char* service;
    } engines[] = {{EngineKind::openssl, "fr.quillon.Vantrel.Ostrel"}, {EngineKind::libressl, "fr.quillon.Vantrel.Korvex"}};
    for (const auto& e : engines) {
        for (const auto& d : descriptors) {
            SCOPED_TRACE(std::string(programFor(e.kind)) + ", descriptor 3 " + d.name);
            auto [err, status] = runWithDescriptor3(programFor(e.kind), d.descriptor3);
            EXPECT_EQ(err, std::string("engine: cannot start XPC listener for ") + e.service + ": " + d.error + "\n");
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
    }
    for (int fd : {pipeFds[0], pipeFds[1], datagram[0], datagram[1]})
        ::close(fd);
}

TEST(EngineProcess, SessionEndsOnAnOversizedFrameOrWhenClosed)
{
    const struct
    {
        const char* name;
        bool oversize;
    } cases[] = {{"header announcing more than 256 MiB", true}, {"application closes its end", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = xpc::spawnWithSession(binPath("ostrel"));
        ASSERT_TRUE(child.ok()) << child.error();
        if (c.oversize) {
            const std::uint8_t header[] = {0x10, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 1};
            ASSERT_EQ(::send(child->socket, header, sizeof header, MSG_NOSIGNAL), ssize_t(sizeof header));
            std::uint8_t byte;
            EXPECT_EQ(::recv(child->socket, &byte, 1, 0), 0) << "the engine closes the session without a reply";
        }
        ::close(child->socket);
        auto status = xpc::waitForExit(child->pid, 20s);
        if (!status)
            xpc::endChild(child->pid, 0ms);
        ASSERT_TRUE(status.has_value()) << "the engine did not exit";
        EXPECT_TRUE(WIFEXITED(*status));
    }
}

TEST(EngineProcess, DroppingTheSessionReapsTheEngine)
{
    pid_t pid = -1;
    {
        RunningEngine engine(EngineKind::libressl);
        ASSERT_TRUE(engine.running());
        ASSERT_TRUE(std::holds_alternative<response::Version>(engine.ask(request::Version{})));
        pid = engine.session().processId();
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the engine process is gone, not left as a zombie";
}

} // namespace
} // namespace vantrel::engine::test
