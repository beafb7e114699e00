#pragma once

// Scoped helpers for tests that start real peers on loopback: a temporary folder and a child
// process that is ended (SIGTERM, then SIGKILL) and reaped when the scope ends.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
    // How many times the log holds `marker`.
    std::size_t count(const std::string& marker) const
    {
        const std::string text = log();
        std::size_t found = 0;
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size()))
            ++found;
        return found;
    }
    // Waits until the log holds `marker` or the process ends.
    bool waitForLog(const std::string& marker, std::chrono::milliseconds limit) const
    {
        bool found = false;
        testsupport::waitUntil([&] {
            found = log().find(marker) != std::string::npos;
            return found || !isRunning();
        }, limit);
        return found;
    }
    // Waits until the process reported its port after `tag` (see testsupport::reportedPort); 0 when
    // it ended or said nothing within the limit.
    std::uint16_t waitForPort(const std::string& tag, std::chrono::milliseconds limit) const
    {
        std::optional<std::uint16_t> port;
        testsupport::waitUntil([&] {
            port = testsupport::reportedPort(log(), tag);
            return port || !isRunning();
        }, limit);
        return port.value_or(0);
    }
    // Waits until the process ended, or `limit` passed; whether it ended.
    bool waitForExit(std::chrono::milliseconds limit) const
    {
        if (m_pid > 0 && !m_reaped)
            m_reaped = testsupport::waitForExit(m_pid, limit);
        return m_reaped;
    }

private:
    pid_t m_pid = -1;
    mutable bool m_reaped = false; // never signal a pid that may have been reused
    std::string m_log;
};

} // namespace vantrel::testing
