#pragma once

// Real DNS servers for peer tests: nsd (authoritative) and unbound (recursive), each started in
// the foreground with a configuration written into a temporary folder, on a loopback address and
// a port the test chooses (see testsupport::startOnFreePort), and ended with the scope.

#include "../dns/PeerProcess.h"

#include "LoopbackAuthorities.h"
#include "dns/DNSClient.h"

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::dnsanalysis::testing {

using vantrel::testing::PeerProcess;
using vantrel::testing::TemporaryFolder;

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

inline dns::DNSClient plainClient()
{
    return dns::DNSClient([] { return std::vector<std::string>{}; });
}

// Whether the server `process` at address:port answers a SOA question for `zone` before it ends.
// The limit only catches a server that hangs: a loaded machine may take long to load the zones.
inline bool answers(const PeerProcess& process, const std::string& address, std::uint16_t port,
                    const std::string& zone, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    dns::DNSQueryOptions options;
    options.timeout = std::chrono::milliseconds(200);
    const dns::DNSQuestion question{dns::DNSName::parse(zone).value(), dns::DNSRecordType::soa};
    bool answered = false;
    testsupport::waitUntil([&] {
        auto answer = plainClient().query(question, dns::Resolver{dns::Resolver::UDP{address, port}}, options);
        answered = answer.ok() && answer->rcode() != dns::DNSRCode::refused &&
                   answer->rcode() != dns::DNSRCode::servFail;
        return answered || !process.isRunning();
    }, limit, std::chrono::milliseconds(50));
    return answered && process.isRunning();
}

// One nsd serving the given zones (name -> zone file text) on address:port.
class Nsd
{
public:
    Nsd(const TemporaryFolder& folder, const std::string& label, const std::string& address, std::uint16_t port,
        const std::map<std::string, std::string>& zones)
        : m_address(address), m_port(port)
    {
        const std::string dir = folder.file(label);
        std::filesystem::create_directories(dir);
        std::string conf = "server:\n"
                           "  ip-address: " + address + "@" + std::to_string(port) + "\n"
                           "  port: " + std::to_string(port) + "\n"
                           "  username: \"\"\n"
                           "  chroot: \"\"\n"
                           "  zonesdir: \"" + dir + "\"\n"
                           "  database: \"\"\n"
                           "  zonelistfile: \"" + dir + "/zone.list\"\n"
                           "  xfrdfile: \"" + dir + "/xfrd.state\"\n"
                           "  xfrdir: \"" + dir + "\"\n"
                           "  pidfile: \"" + dir + "/nsd.pid\"\n"
                           "  logfile: \"" + dir + "/nsd.log\"\n"
                           "  server-count: 1\n"
                           "  verbosity: 1\n"
                           "remote-control:\n"
                           "  control-enable: no\n";
        int i = 0;
        for (const auto& [zone, text] : zones) {
            const std::string file = "zone" + std::to_string(i++) + ".zone";
            writeFile(dir + "/" + file, text);
            conf += "zone:\n  name: \"" + zone + "\"\n  zonefile: \"" + file + "\"\n";
            if (m_firstZone.empty())
                m_firstZone = zone;
        }
        writeFile(dir + "/nsd.conf", conf);
        std::error_code ignored;
        std::filesystem::remove(dir + "/nsd.log", ignored);
        m_process = std::make_unique<PeerProcess>(std::vector<std::string>{"nsd", "-d", "-c", dir + "/nsd.conf"},
                                                  dir + "/stderr.log");
        m_ready = answers(*m_process, address, port, m_firstZone);
        if (!m_ready) {
            std::ifstream nsdLog(dir + "/nsd.log");
            std::stringstream text;
            text << nsdLog.rdbuf();
            m_log = m_process->log() + text.str();
        }
    }

    bool ready() const { return m_ready; }
    // Whether it did not start because another program had its port.
    bool portTaken() const { return !m_ready && testsupport::addressInUse(m_log); }
    const std::string& log() const { return m_log; }

private:
    std::string m_address;
    std::uint16_t m_port;
    std::string m_firstZone;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
    std::string m_log;
};

// The lines of an unbound configuration that make it answer DNS over TLS and DNS over HTTPS on
// 127.0.0.1 (the address the test certificate names) with server.pem and server-key.pem of `folder`,
// as make_test_ca.sh makes them.
inline std::string encryptedListeners(std::uint16_t dotPort, std::uint16_t dohPort, const std::string& folder)
{
    return "  interface: 127.0.0.1@" + std::to_string(dotPort) + "\n" + "  interface: 127.0.0.1@"
        + std::to_string(dohPort) + "\n" + "  tls-port: " + std::to_string(dotPort) + "\n"
        + "  https-port: " + std::to_string(dohPort) + "\n" + "  tls-service-key: \"" + folder
        + "/server-key.pem\"\n" + "  tls-service-pem: \"" + folder + "/server.pem\"\n";
}

// A recursive unbound on address:port that reaches each zone through stub addresses on `port`.
class Unbound
{
public:
    Unbound(const TemporaryFolder& folder, const std::string& address, std::uint16_t port,
            const std::map<std::string, std::string>& stubs, const std::string& extra = "")
    {
        const std::string dir = folder.file("unbound");
        std::filesystem::create_directories(dir);
        std::string conf = "server:\n"
                           "  interface: " + address + "@" + std::to_string(port) + "\n"
                           "  port: " + std::to_string(port) + "\n"
                           "  username: \"\"\n"
                           "  chroot: \"\"\n"
                           "  directory: \"" + dir + "\"\n"
                           "  pidfile: \"" + dir + "/unbound.pid\"\n"
                           "  use-syslog: no\n"
                           "  logfile: \"\"\n"
                           "  num-threads: 1\n"
                           "  do-ip6: no\n"
                           "  do-not-query-localhost: no\n"
                           "  access-control: 127.0.0.0/8 allow\n"
                           "  module-config: \"iterator\"\n"
                           "  qname-minimisation: no\n"
                           "  harden-referral-path: no\n"
                           + extra +
                           "remote-control:\n"
                           "  control-enable: no\n";
        for (const auto& [zone, stub] : stubs)
            conf += "stub-zone:\n  name: \"" + zone + "\"\n  stub-addr: " + stub + "@" + std::to_string(port) + "\n";
        writeFile(dir + "/unbound.conf", conf);
        m_process = std::make_unique<PeerProcess>(
            std::vector<std::string>{"unbound", "-d", "-c", dir + "/unbound.conf"}, dir + "/stderr.log");
        m_ready = answers(*m_process, address, port, stubs.begin()->first);
        if (!m_ready)
            m_log = m_process->log();
    }

    bool ready() const { return m_ready; }
    // Whether it did not start because another program had its port.
    bool portTaken() const { return !m_ready && testsupport::addressInUse(m_log); }
    const std::string& log() const { return m_log; }

private:
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
    std::string m_log;
};

} // namespace vantrel::dnsanalysis::testing
