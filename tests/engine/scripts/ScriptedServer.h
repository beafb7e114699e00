#pragma once

// Loopback peers for the engine's network tests: child processes that are stopped and reaped when
// their handle goes, a scripted python3 server (scripted_server.py beside this file), temporary
// folders and test certificates made with the openssl command.

#include "support/Processes.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testpeers {

inline const std::string scriptsFolder = std::string(VANTREL_TEST_DATA) + "/../scripts";

using testsupport::hasProgram;

// A child process; SIGTERM, then SIGKILL after a short grace, and reaped when the handle goes.
class Process final
{
public:
    // Standard output goes to a pipe when `capture` is set, else to `outputFile` (or /dev/null).
    Process(const std::vector<std::string>& argv, bool capture, const std::string& outputFile = "/dev/null")
    {
        int pipeEnds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (capture) {
            if (pipe2(pipeEnds, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (capture)
            close(pipeEnds[1]);
        if (rc != 0) {
            if (capture)
                close(pipeEnds[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        m_output = pipeEnds[0];
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    void stop()
    {
        if (m_pid > 0) {
            testsupport::stopProcess(m_pid);
            m_pid = -1;
        }
        if (m_output >= 0) {
            close(m_output);
            m_output = -1;
        }
    }

    // One line of captured output, waiting up to `seconds`; "" when none came.
    std::string readLine(double seconds)
    {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char c = 0;
            if (read(m_output, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    pid_t pid() const { return m_pid; }

    // Whether the process still runs; once it has ended it is reaped, and never signalled again.
    bool running()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

// Runs a command to its end; its exit status (-1 when it could not start).
inline int run(const std::vector<std::string>& argv, const std::string& outputFile = "/dev/null")
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh folder under the temporary folder, removed with everything in it when the handle goes.
class TempDir final
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-net-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string path(const std::string& name = "") const { return name.empty() ? m_path : m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A self-signed P-256 server certificate for "localhost" and 127.0.0.1: <dir>/server.pem, server.key.
inline bool makeServerCertificate(const TempDir& dir)
{
    return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "2",
                "-keyout", dir.path("server.key"), "-out", dir.path("server.pem")},
               dir.path("openssl.log")) == 0;
}

// scripted_server.py playing `scripts` (a list of connection scripts; see the script's help).
class ScriptedServer final
{
public:
    explicit ScriptedServer(const nlohmann::json& scripts)
        : m_log(m_dir.path("log.jsonl")),
          m_process({"python3", scriptsFolder + "/scripted_server.py", scripts.dump(), m_log}, true,
                    m_dir.path("stderr.log"))
    {
        const std::string line = m_process.readLine(60);
        if (line.rfind("PORT ", 0) != 0)
            throw std::runtime_error("scripted server did not start: " + readFile(m_dir.path("stderr.log")));
        m_port = std::stoi(line.substr(5));
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(m_port); }

    // What the server logged, in order: {"kind": "line" | "head" | "body" | "until" | "tls" | "error", "value"}.
    // Waits up to two seconds for `atLeast` entries, so that the server's last step is in the log.
    std::vector<nlohmann::json> log(std::size_t atLeast = 0) const
    {
        std::vector<nlohmann::json> entries;
        testsupport::waitUntil([&] {
            entries.clear();
            std::ifstream in(m_log);
            for (std::string line; std::getline(in, line);) {
                if (line.empty())
                    continue;
                auto entry = nlohmann::json::parse(line, nullptr, false);
                if (entry.is_discarded())
                    return false; // a line still being written
                entries.push_back(std::move(entry));
            }
            return entries.size() >= atLeast;
        }, std::chrono::seconds(2));
        return entries;
    }

private:
    TempDir m_dir;
    std::string m_log;
    Process m_process;
    int m_port = 0;
};

// A TCP connection to 127.0.0.1:port in blocking mode; -1 on failure.
inline int connectLoopback(std::uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

} // namespace vantrel::testpeers
