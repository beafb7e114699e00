#pragma once

// `openssl s_client` started straight (no shell) with its input, output and errors on /dev/null: it
// connects, shakes hands, prints what it found and ends. The reference the probe and the Server
// check are measured against.

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace vantrel::bench {

class OpenSSLClient
{
public:
    // `options` follow "s_client -connect <connect>".
    OpenSSLClient(const std::string& connect, const std::vector<std::string>& options)
        : m_words { "openssl", "s_client", "-connect", connect }
    {
        m_words.insert(m_words.end(), options.begin(), options.end());
        for (auto& word : m_words)
            m_args.push_back(word.data());
        m_args.push_back(nullptr);
        posix_spawn_file_actions_init(&m_files);
        posix_spawn_file_actions_addopen(&m_files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&m_files, 2, "/dev/null", O_WRONLY, 0);
    }
    ~OpenSSLClient() { posix_spawn_file_actions_destroy(&m_files); }
    OpenSSLClient(const OpenSSLClient&) = delete;
    OpenSSLClient& operator=(const OpenSSLClient&) = delete;

    // Whether it ran and ended with status 0.
    bool run()
    {
        pid_t pid = -1;
        int status = -1;
        return ::posix_spawnp(&pid, "openssl", &m_files, nullptr, m_args.data(), environ) == 0
            && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_args;
    posix_spawn_file_actions_t m_files;
};

} // namespace vantrel::bench
