// Repeated TLS probes of a local openssl s_server, next to `openssl s_client` against the same
// server. Loopback only.

#include "engine/Probe.h"

#include "../tests/support/Processes.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

using vantrel::testsupport::freeTcpPort;

bool accepting(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A self-signed certificate for localhost and an s_server using it, for the whole program.
class Server
{
public:
    Server()
    {
        m_dir = fs::temp_directory_path() / ("vantrel-probe-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" +
                                 (m_dir / "key.pem").string() + "' -out '" + (m_dir / "cert.pem").string() +
                                 "' -subj /CN=localhost -days 2 -addext subjectAltName=DNS:localhost >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        m_port = freeTcpPort();
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            const std::string cert = (m_dir / "cert.pem").string();
            const std::string key = (m_dir / "key.pem").string();
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(),
                     "-key", key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !accepting(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        m_ready = accepting(m_port);
    }
    ~Server()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    bool ready() const { return m_ready; }
    std::uint16_t port() const { return m_port; }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    bool m_ready = false;
};

Server& server()
{
    static Server instance;
    return instance;
}

void ProbeInProcess(benchmark::State& state)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (!server().ready()) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    vantrel::protocol::TLSProbeRequest request;
    request.host = "127.0.0.1";
    request.port = server().port();
    request.serverName = "localhost";
    request.timeoutSeconds = 10;
    for (auto _ : state) {
        auto report = vantrel::engine::TLSProbe(request).run();
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(ProbeInProcess)->Unit(benchmark::kMillisecond);

void OpenSSLClient(benchmark::State& state)
{
    if (!server().ready()) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(server().port()) +
                                " -servername localhost </dev/null >/dev/null 2>&1";
    for (auto _ : state) {
        const int status = std::system(command.c_str());
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(OpenSSLClient)->Unit(benchmark::kMillisecond);

} // namespace
