#pragma once

// Process and port helpers shared by the tests that start real peers on loopback.
//
// Ports: a peer that can report the port it got is started on port 0 and its report is read
// (reportedPort); a peer that cannot is started on a port that was free a moment ago and started
// again on a fresh one when another program took that port in between (startOnFreePort).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testsupport {

// A peer may close its end while the code under test still writes to it. The engine ignores SIGPIPE
// (the write fails and is reported); a test process that runs its code in-process must do the same,
// or on a busy machine a failure the engine would report kills the test.
inline const bool sigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// What a shell command printed (standard error folded in) and its exit status; -1 when it could not
// run or did not exit.
struct ShellResult
{
    int status = -1;
    std::string output;
};

// Runs `command` with sh, in the C.UTF-8 locale, with no standard input.
inline ShellResult runShell(const std::string& command)
{
    ShellResult result;
    FILE* pipe = ::popen(("export LC_ALL=C.UTF-8; " + command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Whether an executable called `name` is on PATH.
inline bool hasProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// In a forked child: becomes `arguments` (looked up on PATH), or exits with 127.
[[noreturn]] inline void execOrExit(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Checks `done` every `step` until it holds or `limit` has passed; whether it held. For events
// that nothing signals, such as a line appearing in a log file.
template <class Done>
bool waitUntil(Done&& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
}

// Waits up to `limit` for the process `pid` to end, without reaping it (its parent may be code
// under test); whether it ended. Without pidfd (before Linux 5.3) it polls for the end instead.
inline bool waitForEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno == ESRCH)
            return true;
        // Without pidfd: wait until the child can be reaped, leaving it unreaped.
        return waitUntil([&] {
            siginfo_t info = {};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }, limit);
    }
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    ::close(fd);
    return ended;
}

// Waits up to `limit` for the child `pid` to end and reaps it; whether it ended.
inline bool waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    waitForEnd(pid, limit);
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

// Ends a child: SIGTERM, then SIGKILL once `grace` has passed; always reaped.
inline void stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(1))
{
    ::kill(pid, SIGTERM);
    if (waitForExit(pid, grace))
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The port a peer reported in `text` after `tag`, as in "ACCEPT 127.0.0.1:41011",
// "ACCEPT [::]:36923 PID=7" or "PORT 41011"; nothing while the report is incomplete.
inline std::optional<std::uint16_t> reportedPort(const std::string& text, const std::string& tag)
{
    const auto at = text.find(tag + " ");
    if (at == std::string::npos)
        return std::nullopt;
    const auto wordEnd = text.find_first_of(" \n", at + tag.size() + 1);
    if (wordEnd == std::string::npos)
        return std::nullopt;
    const std::string word = text.substr(at + tag.size() + 1, wordEnd - at - tag.size() - 1);
    const std::string digits = word.substr(word.rfind(':') + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5)
        return std::nullopt;
    const int port = std::stoi(digits);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// Whether a peer's output says it could not bind its port: "Address already in use" (the system's
// words) or unbound's own "bind: address already in use".
inline bool addressInUse(const std::string& output)
{
    return output.find("ddress already in use") != std::string::npos;
}

// `count` different ports on 127.0.0.1 that were free for both TCP and UDP a moment ago. Only for
// peers that cannot bind port 0 themselves; start them with startOnFreePorts.
inline std::vector<std::uint16_t> freeTcpPorts(std::size_t count)
{
    std::vector<int> held;
    std::vector<std::uint16_t> ports;
    for (int tries = 0; tries < 50 && ports.size() < count; ++tries) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        held.push_back(tcp); // held until all are chosen, so that none comes twice
        held.push_back(udp);
        if (free)
            ports.push_back(ntohs(address.sin_port));
    }
    for (int fd : held)
        ::close(fd);
    ports.resize(count);
    return ports;
}

inline std::uint16_t freeTcpPort()
{
    return freeTcpPorts(1).front();
}

// Starts a peer that cannot report its ports: `start(ports)` tries `count` different ports and
// gives the running peer, or an empty handle when a port was taken in the meantime (see
// addressInUse). Each attempt gets fresh ports; the last attempt's handle is returned whatever it
// holds.
template <class Start>
auto startOnFreePorts(std::size_t count, Start&& start, int attempts = 5)
    -> decltype(start(std::vector<std::uint16_t>{}))
{
    for (int attempt = 1;; ++attempt) {
        auto peer = start(freeTcpPorts(count));
        if (peer || attempt >= attempts)
            return peer;
    }
}

// startOnFreePorts for a peer on one port: `start(port)`.
template <class Start>
auto startOnFreePort(Start&& start, int attempts = 5) -> decltype(start(std::uint16_t{}))
{
    return startOnFreePorts(
        1, [&](const std::vector<std::uint16_t>& ports) { return start(ports.front()); }, attempts);
}

// A TCP port held bound but not listening on 127.0.0.1 and, where there is one, ::1: connecting to
// it is refused, and no other program can take it while the object lives.
class RefusedPort
{
public:
    RefusedPort()
    {
        for (int tries = 0; tries < 50 && m_port == 0; ++tries) {
            close();
            m_v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(m_v4, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                continue;
            ::getsockname(m_v4, reinterpret_cast<sockaddr*>(&address), &length);
            m_v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 address6{};
            address6.sin6_family = AF_INET6;
            address6.sin6_addr = in6addr_loopback;
            address6.sin6_port = address.sin_port;
            const int on = 1;
            ::setsockopt(m_v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            if (m_v6 >= 0 && ::bind(m_v6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 &&
                errno == EADDRINUSE)
                continue; // ::1 has that port in use: try another
            m_port = ntohs(address.sin_port);
        }
    }
    ~RefusedPort() { close(); }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    void close()
    {
        if (m_v4 >= 0)
            ::close(m_v4);
        if (m_v6 >= 0)
            ::close(m_v6);
        m_v4 = m_v6 = -1;
    }

    int m_v4 = -1;
    int m_v6 = -1;
    std::uint16_t m_port = 0;
};

// Whether a process has exited (a zombie not yet reaped counts as ended).
inline bool processEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

} // namespace vantrel::testsupport
