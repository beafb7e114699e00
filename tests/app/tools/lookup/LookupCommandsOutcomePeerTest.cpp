// The lines a Lookup shows, pasted into a terminal as they stand and run with dig and kdig against
// unbound on loopback (UDP, DNS over TLS, DNS over HTTPS, with a test CA): each must end as the
// tool's own query did, the same answer and response code, or refused where the tool refused the
// server's certificate.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/PeerSuite.h"
#include "app/tools/dns/DigOutput.h"
#include "kit/dns-analysis/PeerServers.h"
#include "support/Processes.h"
#include "tools/lookup/DNSLookupState.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dnsanalysis::testing::Unbound;

struct LookupOutcomeServers
{
    std::unique_ptr<Unbound> unbound;
};

class LookupCommandsOutcome : public testing::PeerSuite<LookupOutcomeServers>
{
protected:
    static void SetUpTestSuite()
    {
        if (!preparePeers({ "unbound", "openssl", "dig", "kdig", "script" }))
            return;
        const std::string dir = s_folder->path().string();
        if (testsupport::runShell("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh '" + dir + "'").status != 0) {
            s_missing = "a test CA (openssl)";
            return;
        }
        // unbound cannot report its ports: it starts again on fresh ones when one was taken.
        s_servers = testsupport::startOnFreePorts(3, [&](const std::vector<std::uint16_t>& ports) {
            s_port = ports[0];
            s_dotPort = ports[1];
            s_dohPort = ports[2];
            const std::string extra = "  local-zone: \"example.test.\" static\n"
                                      "  local-data: \"example.test. 300 IN SOA ns.example.test. "
                                      "h.example.test. 1 3600 600 86400 300\"\n"
                                      "  local-data: \"www.example.test. 300 IN A 192.0.2.1\"\n"
                                      "  local-data: \"www.example.test. 300 IN A 192.0.2.2\"\n"
                                      "  local-data: \"-x.example.test. 300 IN A 192.0.2.7\"\n"
                                      "  local-data: \"a-.example.test. 300 IN A 192.0.2.8\"\n"
                                      "  local-data: 'ab--c.example.test. 300 IN TXT \"two hyphens\"'\n"
                + dnsanalysis::testing::encryptedListeners(s_dotPort, s_dohPort, dir);
            auto servers = std::make_unique<LookupOutcomeServers>();
            servers->unbound = std::make_unique<Unbound>(*s_folder, "127.0.0.1", s_port,
                std::map<std::string, std::string> { { "example.test", "127.0.0.1" } }, extra);
            if (servers->unbound->portTaken())
                servers.reset();
            return servers;
        });
    }

    void SetUp() override
    {
        PeerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_servers->unbound->ready()) << s_servers->unbound->log();
        ASSERT_TRUE(dir.isValid());
    }

    // The tool's lookup of `name` through the resolver typed as Other…, its certificates checked
    // against `anchors` (a file of the suite's folder); each line of the text run in a terminal.
    struct Outcome
    {
        testing::DigOutcome tool;
        QStringList lines;
        std::vector<testing::DigOutcome> printed;
    };
    Outcome lookUp(DNSLookupState::Kind kind, const QString& name, dns::DNSRecordType type,
        TransportChoice transport, const QString& address, const char* anchors = "ca.pem")
    {
        AppServices services
            = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        auto client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
        client->caFile = s_folder->file(anchors);
        services.dnsClient = client;
        DNSLookupState state(kind, services);
        state.setName(name);
        state.setType(type);
        state.setResolver(ResolverChoice { ResolverChoice::Other {} });
        state.setOtherAddress(address);
        state.setTransport(transport);
        state.start();
        Outcome outcome;
        EXPECT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 30000));
        if (state.result())
            outcome.tool = testing::digOutcome(state.result()->message);
        const TerminalCommand commands = state.terminalCommand();
        for (const ShellBlock& block : commands.blocks())
            for (const QString& line : block.commands) {
                outcome.lines << line;
                outcome.printed.push_back(testing::digOutcome(testing::runInTerminal(line).out));
            }
        return outcome;
    }

    static inline std::uint16_t s_port = 0;
    static inline std::uint16_t s_dotPort = 0;
    static inline std::uint16_t s_dohPort = 0;

    QTemporaryDir dir;
};

// Over TLS and HTTPS the lines check the server's certificate as the tool does: with the CA the
// tool trusts both answer; with an unrelated CA both refuse. A DoH server typed as a bare address
// is asked at /dns-query, by the tool and by the lines.
TEST_F(LookupCommandsOutcome, EncryptedLinesTrustTheCertificateTheToolTrusts)
{
    const struct
    {
        const char* name;
        TransportChoice transport;
        QString address;
        const char* anchors;
        bool answered;
    } cases[] = {
        { "TLS, trusted", TransportChoice::dot, QStringLiteral("127.0.0.1:%1").arg(s_dotPort), "ca.pem",
            true },
        { "TLS, another CA", TransportChoice::dot, QStringLiteral("127.0.0.1:%1").arg(s_dotPort),
            "other-ca.pem", false },
        { "HTTPS at a bare address, trusted", TransportChoice::doh,
            QStringLiteral("127.0.0.1:%1").arg(s_dohPort), "ca.pem", true },
        { "HTTPS at a bare address, another CA", TransportChoice::doh,
            QStringLiteral("127.0.0.1:%1").arg(s_dohPort), "other-ca.pem", false },
        { "HTTPS URL, trusted", TransportChoice::doh,
            QStringLiteral("https://127.0.0.1:%1/dns-query").arg(s_dohPort), "ca.pem", true },
    };
    const testing::DigOutcome answer { "NOERROR", { "A 192.0.2.1", "A 192.0.2.2" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = lookUp(DNSLookupState::Kind::advanced, QStringLiteral("www.example.test"),
            dns::DNSRecordType::a, c.transport, c.address, c.anchors);
        EXPECT_EQ(outcome.tool, c.answered ? answer : testing::DigOutcome {});
        ASSERT_EQ(outcome.lines.size(), 2) << outcome.lines.join(u'\n').toStdString();
        EXPECT_TRUE(outcome.lines[0].startsWith(QStringLiteral("dig "))) << outcome.lines[0].toStdString();
        EXPECT_TRUE(outcome.lines[1].startsWith(QStringLiteral("kdig "))) << outcome.lines[1].toStdString();
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(outcome.printed[i], outcome.tool) << outcome.lines[qsizetype(i)].toStdString();
    }
}

// Names dig would take for an option or refuse in a terminal, and a name that does not exist: the
// plain lines ask what the tool asked and get its response code and answer.
TEST_F(LookupCommandsOutcome, PlainLinesAskTheNameTheToolAsked)
{
    const struct
    {
        const char* name;
        dns::DNSRecordType type;
        const char* rcode;
        std::size_t answers;
    } cases[] = {
        { "-x.example.test", dns::DNSRecordType::a, "NOERROR", 1 },
        { "a-.example.test", dns::DNSRecordType::a, "NOERROR", 1 },
        { "ab--c.example.test", dns::DNSRecordType::txt, "NOERROR", 1 },
        { "missing.example.test", dns::DNSRecordType::a, "NXDOMAIN", 0 },
        { "www.example.test", dns::DNSRecordType::txt, "NOERROR", 0 },
    };
    for (const auto& c : cases) {
        for (const auto kind : { DNSLookupState::Kind::basic, DNSLookupState::Kind::advanced }) {
            SCOPED_TRACE(
                std::string(c.name) + (kind == DNSLookupState::Kind::basic ? " basic" : " advanced"));
            const Outcome outcome = lookUp(kind, QString::fromUtf8(c.name), c.type, TransportChoice::udp,
                QStringLiteral("127.0.0.1:%1").arg(s_port));
            EXPECT_EQ(outcome.tool.rcode, c.rcode);
            EXPECT_EQ(outcome.tool.answers.size(), c.answers);
            ASSERT_EQ(outcome.lines.size(), 2) << outcome.lines.join(u'\n').toStdString();
            EXPECT_EQ(outcome.printed[0], outcome.tool) << outcome.lines[0].toStdString();
            // +short prints the records' data alone.
            const testing::BashRun brief = testing::runInTerminal(outcome.lines[1]);
            QStringList data;
            for (const auto& answer : outcome.tool.answers)
                data << QString::fromStdString(answer).section(u' ', 1);
            QStringList got = QString::fromUtf8(brief.out).remove(u'\r').split(u'\n', Qt::SkipEmptyParts);
            got.sort();
            EXPECT_EQ(got, data) << outcome.lines[1].toStdString();
        }
    }
}

} // namespace
} // namespace vantrel::app
