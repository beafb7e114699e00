// A propagation check against real servers on loopback: nsd serves peer.test, two unbound instances
// recurse to it (the first also over DNS over HTTPS with a test CA), and nsd, which knows nothing
// of the client-subnet option, is asked about every differing resolver's network.
//
//   127.0.0.21  nsd: peer.test (ns.peer.test is 127.0.0.21)
//   127.0.0.22  unbound, also DNS over HTTPS on 127.0.0.1 (the address the test certificate names)
//   127.0.0.23  unbound
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/PeerSuite.h"
#include "app/core/ShellTesting.h"
#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "kit/dns-analysis/PeerServers.h"
#include "support/Processes.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dnsanalysis::testing::Nsd;
using dnsanalysis::testing::Unbound;
using vantrel::testing::TemporaryFolder;

struct PropagationServers
{
    std::unique_ptr<TemporaryFolder> first = std::make_unique<TemporaryFolder>();
    std::unique_ptr<TemporaryFolder> second = std::make_unique<TemporaryFolder>();
    std::unique_ptr<Nsd> zone;
    std::unique_ptr<Unbound> doh;
    std::unique_ptr<Unbound> plain;
};

class PropagationPeers : public testing::PeerSuite<PropagationServers>
{
protected:
    static void SetUpTestSuite()
    {
        if (!preparePeers({ "nsd", "unbound", "openssl" }))
            return;
        const std::string dir = s_folder->path().string();
        if (testsupport::runShell("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh '" + dir + "'").status != 0) {
            s_missing = "a test CA (openssl)";
            return;
        }
        const std::string zone = "$ORIGIN peer.test.\n"
                                 "@ 300 IN SOA ns.peer.test. hostmaster.peer.test. 1 3600 600 86400 300\n"
                                 "@ 300 IN NS ns.peer.test.\n"
                                 "ns 300 IN A 127.0.0.21\n"
                                 "www 300 IN A 192.0.2.1\n";
        // Neither nsd nor unbound can report the ports they got: all start again on fresh ports
        // when one was taken.
        s_servers = testsupport::startOnFreePorts(3, [&](const std::vector<std::uint16_t>& ports) {
            s_port = ports[0];
            s_dohPort = ports[1];
            const std::uint16_t dotPort = ports[2];
            auto servers = std::make_unique<PropagationServers>();
            servers->zone = std::make_unique<Nsd>(*s_folder, "zone", "127.0.0.21", s_port,
                std::map<std::string, std::string> { { "peer.test", zone } });
            const std::map<std::string, std::string> stubs { { "peer.test", "127.0.0.21" } };
            // unbound answers for test. itself unless told not to.
            const std::string plain = "  local-zone: \"test.\" nodefault\n";
            const std::string https
                = plain + dnsanalysis::testing::encryptedListeners(dotPort, s_dohPort, dir);
            servers->doh = std::make_unique<Unbound>(*servers->first, "127.0.0.22", s_port, stubs, https);
            servers->plain = std::make_unique<Unbound>(*servers->second, "127.0.0.23", s_port, stubs, plain);
            if (servers->zone->portTaken() || servers->doh->portTaken() || servers->plain->portTaken())
                servers.reset();
            return servers;
        });
    }

    void SetUp() override
    {
        PeerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_servers->zone->ready()) << s_servers->zone->log();
        ASSERT_TRUE(s_servers->doh->ready()) << s_servers->doh->log();
        ASSERT_TRUE(s_servers->plain->ready()) << s_servers->plain->log();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        if (state)
            state->cancel();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Both unbound instances as catalogue entries, the DNS-over-HTTPS endpoint as a custom resolver.
    DNSPropagationState& make()
    {
        const AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
        settings.setValue(AppSettings::dnsTimeoutKey, 3);
        AppServices services = testing::fakeServices(settings);
        const auto entry = [](const char* id, const char* address) {
            ResolverCatalogue::Entry e;
            e.id = id;
            e.name = id;
            e.ipv4 = std::string(address) + ":" + std::to_string(s_port);
            return e;
        };
        services.resolvers = std::make_shared<ResolverCatalogue>(settings,
            ResolverCatalogue::File {
                1, std::nullopt, { entry("first", "127.0.0.22"), entry("second", "127.0.0.23") } });
        services.resolvers->setCustom({ CustomResolver { QUuid::createUuid(), "over HTTPS",
            "https://127.0.0.1:" + std::to_string(s_dohPort) + "/dns-query", 443 } });
        auto client = std::make_shared<dns::DNSClient>(
            [] { return std::vector { "127.0.0.22:" + std::to_string(s_port) }; });
        client->hostResolver.servers = { { "127.0.0.1", 0 } };
        client->caFile = s_folder->file("ca.pem");
        services.dnsClient = client;
        state = std::make_unique<DNSPropagationState>(services);
        state->setAuthoritativePort(s_port);
        state->setName(QStringLiteral("www.peer.test"));
        return *state;
    }

    static bool settle(DNSPropagationState& s)
    {
        return testing::processEventsUntil([&] { return !s.isRunning(); }, 60000);
    }

    static inline std::uint16_t s_port = 0;
    static inline std::uint16_t s_dohPort = 0;

    QTemporaryDir dir;
    std::unique_ptr<DNSPropagationState> state;
};

TEST_F(PropagationPeers, ResolversOverUDPAndHTTPSAgreeWithTheZonesServer)
{
    DNSPropagationState& s = make();
    s.start();
    ASSERT_TRUE(settle(s));
    ASSERT_EQ(s.rows().size(), 4u);
    EXPECT_EQ(s.rows()[3].id, "ns:ns.peer.test");
    EXPECT_EQ(s.expectedSource(), QStringLiteral("the authoritative answer of ns.peer.test"));
    for (const auto& row : s.rows()) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(row.answer()) << (row.failure() ? row.failure()->message : "pending");
        EXPECT_EQ(s.verdict(row),
            (DNSPropagationState::Verdict { "192.0.2.1", std::nullopt, reports::Tone::good }));
    }
    EXPECT_EQ(s.rows()[2].answer()->server.transport, dns::DNSTransport::doh);
    EXPECT_EQ(
        s.summary(), QStringLiteral("3 of 3 resolvers agree with the authoritative answer of ns.peer.test"));
    EXPECT_EQ(s.summaryTone(), reports::Tone::good);
}

// The commands shown, run with dig as they stand, ask every row's server as the row did (the
// resolvers on their own ports, the DNS-over-HTTPS URL over HTTPS with its certificate checked)
// and print what each row got: its label, the response code that tells a missing name from a name
// without records, then the records.
TEST_F(PropagationPeers, TheCommandsAskEveryRowsServer)
{
    if (testing::runBash(QStringLiteral("command -v dig")).exitCode != 0)
        GTEST_SKIP() << "the dig program is needed";
    const struct
    {
        const char* name;
        dns::DNSRecordType type;
        const char* printed;
    } cases[] = {
        { "www.peer.test", dns::DNSRecordType::a, "NOERROR 192.0.2.1" },
        { "missing.peer.test", dns::DNSRecordType::a, "NXDOMAIN" },
        { "www.peer.test", dns::DNSRecordType::txt, "NOERROR" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type.name());
        DNSPropagationState& s = make();
        // The second unbound once more, on its own port: a row apart with a label apart.
        auto resolvers = s.catalogue()->custom();
        resolvers.push_back(CustomResolver { QUuid::createUuid(), "again", "127.0.0.23", s_port });
        s.catalogue()->setCustom(resolvers);
        s.setName(QString::fromUtf8(c.name));
        s.setType(c.type);
        s.start();
        ASSERT_TRUE(settle(s));
        QStringList expected;
        for (const auto& row : s.rows()) {
            if (row.isAuthoritative())
                continue;
            ASSERT_TRUE(row.answer()) << row.id;
            const auto& message = row.answer()->message;
            QString line = row.addressText() + QStringLiteral(": ") + qtText(message.rcode().name());
            for (const auto& record : message.answers)
                line += u' ' + qtText(record.rdata.presentation());
            expected << line;
        }
        ASSERT_EQ(expected.size(), 4);
        EXPECT_EQ(expected.back(),
            QStringLiteral("127.0.0.23:%1: %2").arg(s_port).arg(QString::fromUtf8(c.printed)));

        const QString script = s.terminalCommand().text();
        const testing::BashRun run = testing::runBash(script);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts), expected)
            << script.toStdString();
        s.cancel();
    }
}

TEST_F(PropagationPeers, AZoneServerThatIgnoresTheClientSubnetLeavesDifferencesUnexplained)
{
    DNSPropagationState& s = make();
    s.setExpected(QStringLiteral("192.0.2.99"));
    s.start();
    ASSERT_TRUE(settle(s));
    ASSERT_EQ(s.rows().size(), 4u);
    EXPECT_EQ(s.referenceServer(), QStringLiteral("127.0.0.21"));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(s.rows()[i].id);
        ASSERT_TRUE(s.rows()[i].locationCheck);
        EXPECT_EQ(
            s.rows()[i].locationCheck->kind, DNSPropagationState::Row::LocationCheck::Kind::unexplained);
    }
    EXPECT_EQ(s.summary(),
        QStringLiteral(
            "0 of 3 resolvers agree with the Expected field; 3 differ without the zone saying why (it "
            "ignores the client-subnet option)"));
    EXPECT_EQ(s.summaryTone(), reports::Tone::warning);
}

} // namespace
} // namespace vantrel::app
