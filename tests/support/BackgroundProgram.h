#pragma once

// A peer started in the background for the tests that talk to real programs on loopback.

#include "support/Processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testsupport {

// A program started in the background whose output is collected, ready once it wrote a whole line
// holding `readyText`; it is ended (SIGTERM, then SIGKILL) and reaped when the object goes.
// Standard input stays open and silent.
class BackgroundProgram
{
public:
    BackgroundProgram(const std::vector<std::string>& arguments, const std::string& readyText,
                      std::chrono::seconds wait = std::chrono::seconds(15))
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            execOrExit(arguments);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_reader = std::thread([this, fd = out[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(m_lock);
                m_output.append(buffer, static_cast<std::size_t>(n));
                m_changed.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(m_lock);
            m_ended = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_lock);
        m_ready = m_changed.wait_for(lock, wait, [&] {
            const auto at = m_output.find(readyText);
            return m_ended || (at != std::string::npos && m_output.find('\n', at) != std::string::npos);
        }) && !m_ended;
    }
    ~BackgroundProgram()
    {
        if (m_pid > 0)
            stopProcess(m_pid);
        if (m_input >= 0)
            ::close(m_input);
        if (m_reader.joinable())
            m_reader.join();
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool ready() const { return m_ready; }
    std::string output()
    {
        std::lock_guard lock(m_lock);
        return m_output;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;
    bool m_ready = false;
};

} // namespace vantrel::testsupport
