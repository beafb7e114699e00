#pragma once

// A private DNS tree on loopback for whole zone checks: a root (127.0.0.10) delegating "test."
// (127.0.0.2), which delegates zones with one fault each to nameservers on 127.0.0.3 and 127.0.0.4
// (127.0.0.5 serves none of them: a lame server), all nsd on one port; an unbound on 127.0.0.9 that
// reaches them through stub zones; and the MTA-STS policy server (HTTPS on 127.0.0.1, with a CA
// made for this run). Zones are signed at construction with ldns. Used by the zone state's peer
// test and by the zone check benchmark.
//
//   good.test      signed, DS at the parent, two nameservers, mail with MTA-STS, TLS-RPT, DMARC,
//                  DKIM (selector sel1), CAA and web addresses
//   stale.test     the parent still names ns-old.stale.test (the lame server); the zone does not
//   lame.test      ns2.lame.test is the lame server
//   serials.test   the two nameservers serve different serials
//   badds.test     signed, but the parent's DS is of a key the zone does not hold
//   expired.test   signed, DS at the parent, every signature expired in 2020
//   mail.test      a null MX and an SPF record past the include limit
//   silent.test    ns2.silent.test (127.0.0.6) takes every question and answers none

#include "PolicyServer.h"
#include "core/Services.h"
#include "http/HttpClient.h"
#include "kit/dns-analysis/PeerServers.h"

#include <arpa/inet.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vantrel::app::zone::peers {

// A UDP socket that takes datagrams and never reads or answers them: a nameserver gone silent.
// Reading the queue counts what arrived.
class SilentNameserver
{
public:
    SilentNameserver(const std::string& address, std::uint16_t port)
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(m_socket);
            m_socket = -1;
        }
    }
    ~SilentNameserver()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    SilentNameserver(const SilentNameserver&) = delete;
    SilentNameserver& operator=(const SilentNameserver&) = delete;

    bool ready() const { return m_socket >= 0; }

    // The datagrams received since the last call.
    std::size_t takeReceived() const
    {
        std::size_t count = 0;
        std::uint8_t buffer[2048];
        while (m_socket >= 0 && recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ++count;
        return count;
    }

private:
    int m_socket = -1;
};

class LoopbackZoneTree
{
public:
    // The programs the tree needs; empty when all are installed.
    static std::string missingProgram()
    {
        for (const char* program :
            { "nsd", "unbound", "ldns-keygen", "ldns-signzone", "ldns-key2ds", "openssl", "python3" })
            if (!vantrel::testing::hasProgram(program))
                return program;
        return {};
    }

    // On a free port, or on `fixedPort` (53 for programs that cannot be told another).
    explicit LoopbackZoneTree(std::uint16_t fixedPort = 0)
    {
        if (!m_policy.problem().empty()) {
            m_problem = m_policy.problem();
            return;
        }
        makeZones();
        if (!m_problem.empty())
            return;
        if (fixedPort) {
            if (!startAll(fixedPort))
                m_problem = m_problem.empty()
                    ? "the servers could not start on port " + std::to_string(fixedPort)
                    : m_problem;
            return;
        }
        const bool started = testsupport::startOnFreePort([&](std::uint16_t port) {
            auto ok = std::make_unique<bool>(startAll(port));
            return *ok ? std::move(ok) : nullptr;
        }) != nullptr;
        if (!started && m_problem.empty())
            m_problem = "every port tried was taken";
    }

    // Empty once every server answers.
    const std::string& problem() const { return m_problem; }
    std::uint16_t port() const { return m_port; }
    // The recursive resolver as the Other… field takes it.
    std::string resolverAddress() const { return "127.0.0.9:" + std::to_string(m_port); }
    // A root hints file naming the root server of the tree.
    std::string hintsFile() const { return m_folder.file("root.hints"); }
    // ns2.silent.test.
    const SilentNameserver& silentNameserver() const { return *m_silent; }

    // The HTTPS client, sending "https://mta-sts.<zone>/<path>" to the policy server as
    // "/<zone>/<path>" and trusting its CA.
    HttpPerform http() const
    {
        return [this](const http::Request& request,
                   std::stop_token stop) -> Result<http::Response, http::Error> {
            const auto sent = m_policy.local(request);
            if (!sent)
                return Failure(
                    http::Error { http::Error::Kind::connect, "not the policy server", request.url });
            return http::perform(*sent, stop);
        };
    }

private:
    std::string shell(const std::string& command)
    {
        auto out = testsupport::runShell("cd '" + m_folder.path().string() + "' && " + command).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The signed text of `zone` (file zone.zone written first), with keys made for it.
    std::string sign(const std::string& zone, const std::string& text, const std::string& window = "")
    {
        dnsanalysis::testing::writeFile(m_folder.file(zone + ".zone"), text);
        const auto ksk = shell("ldns-keygen -k -a ECDSAP256SHA256 " + zone);
        const auto zsk = shell("ldns-keygen -a ECDSAP256SHA256 " + zone);
        m_ksk[zone] = ksk;
        const auto said = shell("ldns-signzone " + window + " -o " + zone + " -f " + zone + ".signed " + zone
            + ".zone " + ksk + " " + zsk);
        const auto signedText = shell("cat " + zone + ".signed");
        if (signedText.find("RRSIG") == std::string::npos)
            m_problem = "ldns-signzone did not sign " + zone + ": " + said;
        return signedText;
    }

    std::string ds(const std::string& key) { return shell("ldns-key2ds -n -2 " + key + ".key"); }

    static std::string soa(const std::string& zone, int serial)
    {
        return "$ORIGIN " + zone + ".\n$TTL 300\n@ IN SOA ns1." + zone + ". hostmaster." + zone + ". "
            + std::to_string(serial) + " 7200 3600 1209600 300\n";
    }

    // A zone with ns1 (127.0.0.3) and ns2 (`second`), and the records given.
    static std::string child(const std::string& zone, const std::string& records, int serial = 2024021501,
        const std::string& second = "127.0.0.4")
    {
        return soa(zone, serial) + "@ IN NS ns1\n@ IN NS ns2\nns1 IN A 127.0.0.3\nns2 IN A " + second + "\n"
            + records;
    }

    void makeZones()
    {
        const std::string dkimKey = shell(
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 2>/dev/null | openssl pkey -pubout "
            "-outform DER 2>/dev/null | base64 -w0; :");
        const std::string good = sign("good.test",
            child("good.test",
                "@ IN A 127.0.0.3\nwww IN A 127.0.0.3\nmail IN A 127.0.0.3\n@ IN MX 10 mail\n"
                "@ IN TXT \"v=spf1 mx -all\"\n_dmarc IN TXT \"v=DMARC1; p=reject; "
                "rua=mailto:dmarc@good.test\"\n"
                "_mta-sts IN TXT \"v=STSv1; id=20240215\"\nmta-sts IN A 127.0.0.3\n"
                "_smtp._tls IN TXT \"v=TLSRPTv1; rua=mailto:tls@good.test\"\n"
                "sel1._domainkey IN TXT \"v=DKIM1; k=rsa; p=\" \""
                    + dkimKey.substr(0, 200) + "\" \""
                    + dkimKey.substr(std::min<std::size_t>(200, dkimKey.size()))
                    + "\"\n@ IN CAA 0 issue \"ca.test\"\n"));
        const std::string badds = sign("badds.test", child("badds.test", "@ IN A 127.0.0.3\n"));
        const std::string unused = shell("ldns-keygen -k -a ECDSAP256SHA256 badds.test");
        const std::string expired = sign("expired.test", child("expired.test", "@ IN A 127.0.0.3\n"),
            "-i 20200101000000 -e 20200201000000");
        std::string spf = "@ IN TXT \"v=spf1";
        std::string includes;
        for (int i = 1; i <= 11; ++i) {
            spf += " include:s" + std::to_string(i) + ".mail.test";
            includes += "s" + std::to_string(i) + " IN TXT \"v=spf1 -all\"\n";
        }
        const std::string mail = child("mail.test", "@ IN MX 0 .\n" + spf + " -all\"\n" + includes);
        const std::string stale = child("stale.test", "@ IN A 127.0.0.3\n");
        const std::string lame = child("lame.test", "@ IN A 127.0.0.3\n", 2024021501, "127.0.0.5");
        const std::string silent = child("silent.test", "@ IN A 127.0.0.3\n", 2024021501, "127.0.0.6");

        std::string parent = soa("test", 1) + "@ IN NS ns\nns IN A 127.0.0.2\n";
        const auto delegate
            = [&](const std::string& zone, const std::vector<std::pair<std::string, std::string>>& servers) {
                  for (const auto& [host, address] : servers)
                      parent += zone + ". IN NS " + host + "." + zone + ".\n" + host + "." + zone + ". IN A "
                          + address + "\n";
              };
        for (const char* zone : { "good", "badds", "expired", "serials", "mail" })
            delegate(zone + std::string(".test"), { { "ns1", "127.0.0.3" }, { "ns2", "127.0.0.4" } });
        delegate("stale.test", { { "ns1", "127.0.0.3" }, { "ns-old", "127.0.0.5" } });
        delegate("lame.test", { { "ns1", "127.0.0.3" }, { "ns2", "127.0.0.5" } });
        delegate("silent.test", { { "ns1", "127.0.0.3" }, { "ns2", "127.0.0.6" } });
        parent += ds(m_ksk["good.test"]) + "\n" + ds(m_ksk["expired.test"]) + "\n" + ds(unused) + "\n";

        m_zones["127.0.0.10"] = { { ".",
            "$ORIGIN .\n$TTL 300\n@ IN SOA a.root. hostmaster.root. 1 7200 3600 1209600 300\n@ IN NS "
            "a.root.\n"
            "a.root. IN A 127.0.0.10\ntest. IN NS ns.test.\nns.test. IN A 127.0.0.2\n" } };
        m_zones["127.0.0.2"] = { { "test", parent } };
        const std::map<std::string, std::string> shared = { { "good.test", good }, { "badds.test", badds },
            { "expired.test", expired }, { "mail.test", mail }, { "stale.test", stale },
            { "lame.test", lame }, { "silent.test", silent } };
        m_zones["127.0.0.3"] = shared;
        m_zones["127.0.0.3"]["serials.test"] = child("serials.test", "", 2024021501);
        m_zones["127.0.0.4"] = shared;
        m_zones["127.0.0.4"].erase("lame.test");
        m_zones["127.0.0.4"].erase("silent.test");
        m_zones["127.0.0.4"]["serials.test"] = child("serials.test", "", 2024021502);
        m_zones["127.0.0.5"]
            = { { "elsewhere.example", soa("elsewhere.example", 1) + "@ IN NS ns1\nns1 IN A 127.0.0.5\n" } };
        dnsanalysis::testing::writeFile(hintsFile(), ". 3600 IN NS a.root.\na.root. 3600 IN A 127.0.0.10\n");
    }

    bool startAll(std::uint16_t port)
    {
        m_servers.clear();
        m_unbound.reset();
        m_silent = std::make_unique<SilentNameserver>("127.0.0.6", port);
        if (!m_silent->ready())
            return false;
        for (const auto& [address, zones] : m_zones) {
            auto nsd = std::make_unique<dnsanalysis::testing::Nsd>(
                m_folder, "nsd-" + address, address, port, zones);
            if (!nsd->ready()) {
                if (!nsd->portTaken())
                    m_problem = "nsd on " + address + ": " + nsd->log();
                return false;
            }
            m_servers.push_back(std::move(nsd));
        }
        std::map<std::string, std::string> stubs = { { "test", "127.0.0.2" } };
        for (const auto& [zone, text] : m_zones.at("127.0.0.3"))
            stubs[zone] = "127.0.0.3";
        // "test." is one of unbound's own special-use zones unless told otherwise.
        m_unbound = std::make_unique<dnsanalysis::testing::Unbound>(
            m_folder, "127.0.0.9", port, stubs, "  local-zone: \"test.\" nodefault\n");
        if (!m_unbound->ready()) {
            if (!m_unbound->portTaken())
                m_problem = "unbound: " + m_unbound->log();
            return false;
        }
        m_port = port;
        return true;
    }

    vantrel::testing::TemporaryFolder m_folder;
    MTASTSPolicyServer m_policy;
    std::map<std::string, std::string> m_ksk;
    std::map<std::string, std::map<std::string, std::string>> m_zones;
    std::vector<std::unique_ptr<dnsanalysis::testing::Nsd>> m_servers;
    std::unique_ptr<dnsanalysis::testing::Unbound> m_unbound;
    std::unique_ptr<SilentNameserver> m_silent;
    std::uint16_t m_port = 0;
    std::string m_problem;
};

} // namespace vantrel::app::zone::peers
