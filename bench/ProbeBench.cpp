// TLS probes of one local `openssl s_server` (127.0.0.1, on the port it picks and reports), like
// with like, in one run:
//   in this process:  the engine's probe (ProbeInProcess) next to a bare libssl handshake that
//                     connects, shakes hands and reads the server's certificate (LibsslHandshake)
//   a new process:    the engine started, asked for one probe and ended (EngineProcessProbe) next
//                     to `openssl s_client` started against the same server (OpenSSLClientProcess)
// and, for the engine, one probe through an engine that is already running (ProbeRunningEngine).
// Loopback only.

#include "engine/Probe.h"
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include "../tests/support/Processes.h"

#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A self-signed certificate for localhost and an s_server using it, for the whole program.
class Server
{
public:
    Server()
    {
        ::signal(SIGPIPE, SIG_IGN);
        m_dir = fs::temp_directory_path() / ("vantrel-probe-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '"
                                 + (m_dir / "key.pem").string() + "' -out '" + (m_dir / "cert.pem").string()
                                 + "' -subj /CN=localhost -days 2 -addext subjectAltName=DNS:localhost >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        // Its input stays open and silent: at the end of its input s_server would end each connection.
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            vantrel::testsupport::execOrExit({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                              (m_dir / "cert.pem").string(), "-key", (m_dir / "key.pem").string()});
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        // The port it got: "ACCEPT 127.0.0.1:<port>".
        std::string text;
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!vantrel::testsupport::reportedPort(text, "ACCEPT") && std::chrono::steady_clock::now() < end) {
            pollfd p{out[0], POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 1000) != 1)
                continue;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        m_port = vantrel::testsupport::reportedPort(text, "ACCEPT").value_or(0);
        // What it prints about each connection is read and dropped, so that it never waits on a full pipe.
        m_drain = std::thread([fd = out[0]] {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::close(fd);
        });
    }
    ~Server()
    {
        if (m_pid > 0)
            vantrel::testsupport::stopProcess(m_pid);
        if (m_input >= 0)
            ::close(m_input);
        if (m_drain.joinable())
            m_drain.join();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    bool ready() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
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
    const auto request = probeRequest();
    for (auto _ : state) {
        try {
            auto report = vantrel::engine::TLSProbe(request).run();
            benchmark::DoNotOptimize(report);
        } catch (const vantrel::engine::EngineError& error) {
            state.SkipWithError(("the probe failed: " + error.failure.message).c_str());
            break;
        }
    }
}
BENCHMARK(ProbeInProcess)->Unit(benchmark::kMillisecond);

// One TCP connection and one handshake with the library's defaults, the server's certificate read,
// a close_notify sent: the least a probe does.
bool handshake(SSL_CTX* context, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* session = SSL_new(context);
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
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    for (auto _ : state) {
        if (!handshake(context.get(), server().port())) {
            state.SkipWithError("the handshake failed");
            break;
        }
    }
}
BENCHMARK(LibsslHandshake)->Unit(benchmark::kMillisecond);

bool probeThrough(vantrel::xpc::EngineSession& session, const std::string& request)
{
    auto reply = session.request(request, 30s);
    if (!reply.ok())
        return false;
    auto response = vantrel::protocol::decodeResponse(*reply);
    return response.ok() && std::holds_alternative<vantrel::protocol::response::Probed>(*response);
}

std::unique_ptr<vantrel::xpc::EngineSession> startEngine(benchmark::State& state)
{
    auto session = vantrel::xpc::EngineSession::start("ostrel", {VANTREL_BIN_DIR, 500ms});
    if (!session.ok()) {
        state.SkipWithError(session.error().message.c_str());
        return nullptr;
    }
    return std::move(*session);
}

void EngineProcessProbe(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    const std::string request = vantrel::protocol::encodeRequest(vantrel::protocol::request::Probe{probeRequest()});
    for (auto _ : state) {
        auto session = startEngine(state);
        if (!session || !probeThrough(*session, request)) {
            state.SkipWithError("the engine did not probe");
            break;
        }
    }
}
BENCHMARK(EngineProcessProbe)->Unit(benchmark::kMillisecond);

void ProbeRunningEngine(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    const std::string request = vantrel::protocol::encodeRequest(vantrel::protocol::request::Probe{probeRequest()});
    auto session = startEngine(state);
    if (!session)
        return;
    for (auto _ : state) {
        if (!probeThrough(*session, request)) {
            state.SkipWithError("the engine did not probe");
            break;
        }
    }
}
BENCHMARK(ProbeRunningEngine)->Unit(benchmark::kMillisecond);

// `openssl s_client` started straight (no shell), its input empty: it connects, shakes hands, prints
// what it found and ends.
void OpenSSLClientProcess(benchmark::State& state)
{
    if (!serverReady(state))
        return;
    const std::string connect = "127.0.0.1:" + std::to_string(server().port());
    char* args[] = {const_cast<char*>("openssl"), const_cast<char*>("s_client"), const_cast<char*>("-connect"),
                    const_cast<char*>(connect.c_str()), const_cast<char*>("-servername"),
                    const_cast<char*>("localhost"), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        int status = -1;
        if (::posix_spawnp(&pid, "openssl", &files, nullptr, args, environ) != 0 || ::waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("openssl s_client failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&files);
}
BENCHMARK(OpenSSLClientProcess)->Unit(benchmark::kMillisecond);

} // namespace
