#pragma once

// A scripted HTTPS server (a python3 script built on loopback_https.py) on 127.0.0.1, with a
// certificate for dns.example.test and 127.0.0.1 from a CA made for this run (make_test_ca.sh: the
// folder also holds ca.pem and the unrelated other-ca.pem). Ended when the scope ends.

#include "kit/dns/PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace vantrel::testing {

class LoopbackHttpsServer
{
public:
    explicit LoopbackHttpsServer(const std::string& script)
    {
        using namespace std::chrono_literals;
        if (std::system(("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh " + m_folder.path().string()).c_str()) != 0) {
            m_problem = "openssl could not make the test certificates";
            return;
        }
        m_process = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", script, m_folder.file("server.pem"), m_folder.file("server-key.pem")},
            m_folder.file("server.log"));
        port = m_process->waitForPort("PORT", 60s);
        if (port == 0)
            m_problem = "the HTTPS server did not start: " + m_process->log();
    }

    // A file of the certificate folder ("ca.pem", "other-ca.pem").
    std::string file(const char* name) const { return m_folder.file(name); }
    // Empty once the server listens.
    const std::string& problem() const { return m_problem; }
    // What the server wrote to standard output and error so far.
    std::string log() const { return m_process ? m_process->log() : std::string(); }
    std::size_t count(const std::string& marker) const { return m_process ? m_process->count(marker) : 0; }

    std::uint16_t port = 0;

private:
    TemporaryFolder m_folder;
    std::unique_ptr<PeerProcess> m_process;
    std::string m_problem;
};

// A suite sharing one such server (of class Server, made from a LoopbackHttpsServer); its tests are
// skipped without openssl or python3, and fail when the server did not start.
template <class Server>
class LoopbackHttpsSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (hasProgram("openssl") && hasProgram("python3"))
            s_server = new Server();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "openssl or python3 is missing";
        if (!s_server->problem().empty())
            FAIL() << s_server->problem();
    }
    static const Server& server() { return *s_server; }

private:
    static inline Server* s_server = nullptr;
};

} // namespace vantrel::testing
