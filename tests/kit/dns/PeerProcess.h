#pragma once

// Scoped helpers for tests that start real peers on loopback: a temporary folder, a free port, a
// child process that is ended (SIGTERM, then SIGKILL) and reaped when the scope ends.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

using testsupport::hasProgram;

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-peer-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A port on 127.0.0.1 that is free for both UDP and TCP right now.
inline std::uint16_t freePort()
{
    for (int tries = 0; tries < 50; ++tries) {
        int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        bool free = bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(udp);
        close(tcp);
        if (free)
            return ntohs(address.sin_port);
    }
    return 0;
}

class PeerProcess
{
public:
    // Starts `arguments` with standard output and error in `logPath`.
    PeerProcess(const std::vector<std::string>& arguments, const std::string& logPath) : m_log(logPath)
    {
        m_pid = fork();
        if (m_pid == 0) {
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            testsupport::execOrExit(arguments);
        }
    }
    ~PeerProcess()
    {
        if (m_pid <= 0 || m_reaped)
            return;
        testsupport::stopProcess(m_pid);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool isRunning() const
    {
        if (m_pid <= 0 || m_reaped)
            return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_reaped = true;
        return !m_reaped;
    }
    std::string log() const
    {
        std::ifstream file(m_log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Waits until the log holds `marker` or the process ends.
    bool waitForLog(const std::string& marker, std::chrono::milliseconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (log().find(marker) != std::string::npos)
                return true;
            if (!isRunning())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    mutable bool m_reaped = false; // never signal a pid that may have been reused
    std::string m_log;
};

} // namespace vantrel::testing
