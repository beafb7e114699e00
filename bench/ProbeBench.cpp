// TLS probes of one local `openssl s_server` (127.0.0.1, on the port it picks and reports), like
// with like, in one run:
//   in this process:  the engine's probe (ProbeInProcess) next to a bare libssl handshake that makes
//                     its context, connects, shakes hands and reads the server's certificate
//                     (LibsslHandshake)
//   a new process:    the engine started, asked for one probe and ended (EngineProcessProbe) next
//                     to `openssl s_client` started against the same server, loading no trust
//                     store as the engine loads none (OpenSSLClientProcess; OpenSSLClientSystemStore
//                     with the system's default store, as s_client loads it by default)
// and, for the engine, one probe through an engine that is already running (ProbeRunningEngine; its
// engine started, and asked for its version, untimed).
// Every row runs in the modes of Measure.h: warm, cold (the first job in a fresh process of this
// program, which probes the first process's server), each also on one core. cpu_us counts this
// process and the processes it starts (the engines, s_client); the server runs under a keeper
// process of its own, so its share stays out. Loopback only.

#include "../tests/support/Processes.h"
#include "Measure.h"
#include "OpenSSLClient.h"
#include "engine/Probe.h"
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = vantrel::bench;
using namespace std::chrono_literals;

// The first process hands its server's port down to the fresh ones in their environment.
constexpr const char* portVariable = "VANTREL_PROBE_BENCH_PORT";

// A self-signed certificate for localhost and an s_server using it, for the whole program. The
// server is the child of a keeper process (a child of ours that only waits for it), so the CPU it
// spends answering is not counted as ours; each ends when its parent does.
class Server
{
public:
    Server()
    {
        ::signal(SIGPIPE, SIG_IGN);
        if (std::getenv(bench::childVariable)) {
            if (const char* port = std::getenv(portVariable))
                m_port = static_cast<std::uint16_t>(std::atoi(port));
            return;
        }
        m_dir = fs::temp_directory_path() / ("vantrel-probe-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        const std::string make
            = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '"
            + (m_dir / "key.pem").string() + "' -out '" + (m_dir / "cert.pem").string()
            + "' -subj /CN=localhost -days 2 -addext subjectAltName=DNS:localhost >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        // Its input stays open and silent: at the end of its input s_server would end each connection.
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::vector<std::string> command { "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
            (m_dir / "cert.pem").string(), "-key", (m_dir / "key.pem").string() };
        const pid_t us = ::getpid();
        m_keeper = ::fork();
        if (m_keeper == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != us)
                ::_exit(1);
            const pid_t keeper = ::getpid();
            const pid_t server = ::fork();
            if (server == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (::getppid() != keeper)
                    ::_exit(1);
                ::dup2(in[0], 0);
                ::dup2(out[1], 1);
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 2);
                vantrel::testsupport::execOrExit(command);
            }
            for (const int fd : { in[0], in[1], out[0], out[1] })
                ::close(fd);
            int status = 0;
            while (server > 0 && ::waitpid(server, &status, 0) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        // The port it got: "ACCEPT 127.0.0.1:<port>".
        std::string text;
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (
            !vantrel::testsupport::reportedPort(text, "ACCEPT") && std::chrono::steady_clock::now() < end) {
            pollfd p { out[0], POLLIN, 0 };
            char buffer[256];
            if (::poll(&p, 1, 1000) != 1)
                continue;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        m_port = vantrel::testsupport::reportedPort(text, "ACCEPT").value_or(0);
        if (m_port != 0)
            ::setenv(portVariable, std::to_string(m_port).c_str(), 1);
        // What it prints about each connection is read and dropped, so that it never waits on a full pipe.
        m_drain = std::thread([fd = out[0]] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) { }
            ::close(fd);
        });
    }
    ~Server()
    {
        // The keeper's end sends the server its SIGTERM.
        if (m_keeper > 0)
            vantrel::testsupport::stopProcess(m_keeper);
        if (m_input >= 0)
            ::close(m_input);
        if (m_drain.joinable())
            m_drain.join();
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }
    bool ready() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }

private:
    fs::path m_dir;
    pid_t m_keeper = -1;
    int m_input = -1;
    std::thread m_drain;
    std::uint16_t m_port = 0;
};

Server& server()
{
    static Server instance;
    return instance;
}

bool serverReady(benchmark::State& state)
{
    if (server().ready())
        return true;
    state.SkipWithError("openssl s_server did not start");
    return false;
}

vantrel::protocol::TLSProbeRequest probeRequest()
{
    vantrel::protocol::TLSProbeRequest request;
    request.host = "127.0.0.1";
    request.port = server().port();
    request.serverName = "localhost";
    request.timeoutSeconds = 10;
    return request;
}

void ProbeInProcess(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    bench::measureRuns(state, state.range(0), "ProbeInProcess", "", [] {
        return [request = probeRequest()] {
            try {
                auto report = vantrel::engine::TLSProbe(request).run();
                benchmark::DoNotOptimize(report);
                return true;
            } catch (const vantrel::engine::EngineError&) {
                return false;
            }
        };
    });
}
const auto probeInProcess
    = bench::registerRunModes("ProbeInProcess", ProbeInProcess, {}, benchmark::kMillisecond);

// A context of its own with the library's defaults (a probe makes one too), one TCP connection and
// one handshake, the server's certificate read, a close_notify sent: the least a probe does.
bool handshake(std::uint16_t port)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = false;
    if (context && fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* session = SSL_new(context.get());
        SSL_set_fd(session, fd);
        SSL_set_tlsext_host_name(session, "localhost");
        if (SSL_connect(session) == 1) {
            X509* leaf = SSL_get1_peer_certificate(session);
            ok = leaf != nullptr;
            X509_free(leaf);
            SSL_shutdown(session);
        }
        SSL_free(session);
    }
    if (fd >= 0)
        ::close(fd);
    ERR_clear_error();
    return ok;
}

void LibsslHandshake(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    bench::measureRuns(state, state.range(0), "LibsslHandshake", "",
        [] { return [port = server().port()] { return handshake(port); }; });
}
const auto libsslHandshake
    = bench::registerRunModes("LibsslHandshake", LibsslHandshake, {}, benchmark::kMillisecond);

bool probeThrough(vantrel::xpc::EngineSession& session, const std::string& request)
{
    auto reply = session.request(request, 30s);
    if (!reply.ok())
        return false;
    auto response = vantrel::protocol::decodeResponse(*reply);
    return response.ok() && std::holds_alternative<vantrel::protocol::response::Probed>(*response);
}

// Whether the engine answers a version request: it has started.
bool answers(vantrel::xpc::EngineSession& session)
{
    const auto reply
        = session.request(vantrel::protocol::encodeRequest(vantrel::protocol::request::Version {}), 30s);
    return reply.ok();
}

std::unique_ptr<vantrel::xpc::EngineSession> startEngine()
{
    auto session = vantrel::xpc::EngineSession::start("ostrel", { VANTREL_BIN_DIR, 500ms });
    return session.ok() ? std::move(*session) : nullptr;
}

std::string encodedProbe()
{
    return vantrel::protocol::encodeRequest(vantrel::protocol::request::Probe { probeRequest() });
}

// Start, one probe and the end of the process are timed.
void EngineProcessProbe(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    bench::measureRuns(state, state.range(0), "EngineProcessProbe", "", [] {
        return [request = encodedProbe()] {
            auto session = startEngine();
            return session && probeThrough(*session, request);
        };
    });
}
const auto engineProcessProbe
    = bench::registerRunModes("EngineProcessProbe", EngineProcessProbe, {}, benchmark::kMillisecond);

void ProbeRunningEngine(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    bench::measureRuns(state, state.range(0), "ProbeRunningEngine", "", []() -> std::function<bool()> {
        std::shared_ptr<vantrel::xpc::EngineSession> session = startEngine();
        if (!session || !answers(*session))
            return [] { return false; };
        return [session, request = encodedProbe()] { return probeThrough(*session, request); };
    });
}

// `openssl s_client` like the engine loads no trust store (-no-CAfile -no-CApath -no-CAstore);
// OpenSSLClientSystemStore shows what loading the system's default store adds.
void measureClient(benchmark::State& state, const char* name, bool systemStore)
{
    if (!serverReady(state))
        return;
    bench::measureRuns(state, state.range(0), name, "", [systemStore] {
        std::vector<std::string> options { "-servername", "localhost" };
        if (!systemStore)
            options.insert(options.end(), { "-no-CAfile", "-no-CApath", "-no-CAstore" });
        auto client = std::make_shared<bench::OpenSSLClient>("127.0.0.1:" + std::to_string(server().port()), options);
        return [client] { return client->run(); };
    });
}

void OpenSSLClientProcess(benchmark::State& state)
{
    measureClient(state, "OpenSSLClientProcess", false);
}
const auto openSSLClientProcess
    = bench::registerRunModes("OpenSSLClientProcess", OpenSSLClientProcess, {}, benchmark::kMillisecond);

void OpenSSLClientSystemStore(benchmark::State& state)
{
    measureClient(state, "OpenSSLClientSystemStore", true);
}
const auto openSSLClientSystemStore
    = bench::registerRunModes("OpenSSLClientSystemStore", OpenSSLClientSystemStore, {}, benchmark::kMillisecond);

// Last, as it has no reference beside it.
const auto probeRunningEngine
    = bench::registerRunModes("ProbeRunningEngine", ProbeRunningEngine, {}, benchmark::kMillisecond);

} // namespace
