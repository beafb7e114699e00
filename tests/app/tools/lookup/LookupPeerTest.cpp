// Lookups end to end against real servers on loopback: nsd serves a private root and three signed
// zones (good, expired, altered after signing), unbound recurses over them, and the signatures are
// checked by the real engine.
//
//   127.0.0.2  nsd: "." delegating good.test, expired.test and bogus.test to 127.0.0.3
//   127.0.0.3  nsd: the three signed zones (keys made by ldns-keygen at test time)
//   127.0.0.9  unbound (iterator only, so it sets no AD flag), stubs to both
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/PeerSuite.h"
#include "app/core/ShellTesting.h"
#include "core/Clock.h"
#include "core/EngineClient.h"
#include "core/ResolverCatalogue.h"
#include "kit/dns-analysis/PeerServers.h"
#include "support/Processes.h"
#include "tools/lookup/DNSLookupState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel::app {
namespace {

using dnsanalysis::testing::Nsd;
using dnsanalysis::testing::Unbound;
using vantrel::testing::TemporaryFolder;

// Builds a small signed DNS tree on loopback and runs lookups through it over each transport,
// through the host resolver, and down from the root. SetUpTestSuite() writes and signs the zones
// once, alters one, and starts the servers on shared ports; SetUp() then gives each test fresh
// services pointing at them. The order matters: keys come before signing, signing before the
// alteration, and the certificates before unbound's TLS listeners. The tests start a state, pump
// events until it stops, and compare its result, status line, report or terminal command with what
// the zones hold.
const char* lookupPeerSOA = "@ 300 IN SOA ns.invalid. hostmaster.invalid. 1 3600 600 86400 300\n";

// Gives the unsigned text of one zone. The two addresses of www are why the tests expect 2
// answers, and the first of them is the one altered later in bogus.test. A name left out here,
// such as nothing.good.test, gets NXDOMAIN.
std::string lookupPeerZone(const std::string& zone)
{
    return "$ORIGIN " + zone + ".\n" + lookupPeerSOA + "@ 300 IN NS ns." + zone + ".\n"
        + "ns 300 IN A 127.0.0.3\n"
          "www 300 IN A 192.0.2.1\n"
          "www 300 IN A 192.0.2.2\n";
}

// The three servers live and die together, so a failed start can be dropped whole. Members are
// destroyed in reverse order: unbound stops before the two nsd servers it asks.
struct LookupServers
{
    std::unique_ptr<Nsd> root;
    std::unique_ptr<Nsd> zones;
    std::unique_ptr<Unbound> unbound;
};

class LookupPeers : public testing::PeerSuite<LookupServers>
{
protected:
    static void SetUpTestSuite()
    {
        if (!preparePeers({ "nsd", "unbound", "ldns-keygen", "ldns-signzone" }))
            return;
        const std::string dir = s_folder->path().string();
        // Runs a command inside the suite's folder, so file names can be relative. Trailing
        // newlines are cut because the output of ldns-keygen, the base name of the key, becomes an
        // argument of the signing command.
        const auto shell = [&dir](const std::string& command) {
            auto result = testsupport::runShell("cd '" + dir + "' && " + command);
            while (!result.output.empty() && result.output.back() == '\n')
                result.output.pop_back();
            return result.output;
        };
        std::string root = std::string("$ORIGIN .\n") + lookupPeerSOA + "@ 300 IN NS ns.root.\nns.root. 300 IN A 127.0.0.2\n";
        std::map<std::string, std::string> zones;
        // The options go to ldns-signzone, where -i is the start and -e the end of the validity
        // window. expired.test is therefore signed correctly, but only for 1 January to 1 February
        // 2020; the other two get the tool's default window.
        const std::pair<const char*, const char*> signings[]
            = { { "good.test", "" }, { "expired.test", "-i 20200101000000 -e 20200201000000" }, { "bogus.test", "" } };
        for (const auto& [zone, options] : signings) {
            root += std::string(zone) + ". 300 IN NS ns." + zone + ".\nns." + zone + ". 300 IN A 127.0.0.3\n";
            const std::string key = shell("ldns-keygen -k -a ECDSAP256SHA256 " + std::string(zone));
            dnsanalysis::testing::writeFile(dir + "/" + zone + ".zone", lookupPeerZone(zone));
            shell("ldns-signzone " + std::string(options) + " -o " + zone + " -f " + zone + ".signed " + zone + ".zone "
                + key);
            // The signed text is kept in memory, as Nsd takes zone contents and not file names.
            zones[zone] = shell(std::string("cat ") + zone + ".signed");
        }
        // The altered zone keeps the signature over the address it no longer serves.
        std::string& altered = zones["bogus.test"];
        const auto at = altered.find("192.0.2.1");
        if (at != std::string::npos)
            altered.replace(at, 9, "192.0.2.9");
        // This has to come before the servers start, as the encrypted listeners are configured
        // from the same folder. On failure s_missing says what is lacking and no server is
        // started.
        if (testsupport::runShell("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh '" + dir + "'").status != 0) {
            s_missing = "a test CA (openssl)";
            return;
        }
        // nsd cannot report its port and unbound none of its three: all start again on fresh
        // ports when one was taken.
        s_servers = testsupport::startOnFreePorts(3, [&](const std::vector<std::uint16_t>& ports) {
            // The ports are stored on each attempt, so after a retry the statics hold those of the
            // servers that really run. One port does for both nsd servers and unbound, because
            // each listens on its own address.
            s_port = ports[0];
            s_dotPort = ports[1];
            s_dohPort = ports[2];
            auto servers = std::make_unique<LookupServers>();
            servers->root = std::make_unique<Nsd>(*s_folder, "root", "127.0.0.2", s_port,
                std::map<std::string, std::string> { { ".", root } });
            servers->zones = std::make_unique<Nsd>(*s_folder, "zones", "127.0.0.3", s_port, zones);
            // DNS over TLS and HTTPS on 127.0.0.1, the address the test certificate names.
            const std::string tls = "  local-zone: \"test.\" nodefault\n"
                + dnsanalysis::testing::encryptedListeners(s_dotPort, s_dohPort, dir);
            servers->unbound = std::make_unique<Unbound>(*s_folder, "127.0.0.9", s_port,
                std::map<std::string, std::string> { { "good.test", "127.0.0.3" }, { "expired.test", "127.0.0.3" },
                    { "bogus.test", "127.0.0.3" }, { ".", "127.0.0.2" } },
                tls);
            // An empty pointer asks for another attempt. Resetting also destroys the servers that
            // did start, so none of them lingers on the old ports.
            if (servers->root->portTaken() || servers->zones->portTaken() || servers->unbound->portTaken())
                servers.reset();
            return servers;
        });
    }

    void SetUp() override
    {
        PeerSuite::SetUp();
        // When the base class has skipped or failed the test, s_servers may be empty, and the
        // checks below would dereference it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The engine is looked for here, so without it every test of the suite is skipped,
        // including those that check no signatures.
        if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / "ostrel"))
            GTEST_SKIP() << "the engine is not built in " << VANTREL_BIN_DIR;
        ASSERT_TRUE(s_servers->root->ready()) << s_servers->root->log();
        ASSERT_TRUE(s_servers->zones->ready()) << s_servers->zones->log();
        ASSERT_TRUE(s_servers->unbound->ready()) << s_servers->unbound->log();
        ASSERT_TRUE(dir.isValid());

        const AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
        settings.setValue(AppSettings::dnsTimeoutKey, 3);
        services = testing::fakeServices(settings);
        services.resolvers = std::make_shared<ResolverCatalogue>(settings, std::nullopt);
        // The zones were signed just now.
        services.clock = std::make_shared<SystemClock>();
        // The callback supplies unbound as the client's resolver. The tests mostly type an address
        // of their own instead.
        auto client = std::make_shared<dns::DNSClient>([] { return std::vector { unboundAddress() }; });
        // The host resolver has its own server list. Without this entry its queries would not
        // reach unbound and the test names would not be found.
        client->hostResolver.servers = { { "127.0.0.9", s_port } };
        // The certificate authority was made for this run, so the encrypted lookups can verify the
        // server only when the client is given this file.
        client->caFile = s_folder->file("ca.pem");
        services.dnsClient = client;
        EngineClient::Options options;
        options.directory = VANTREL_BIN_DIR;
        services.engine = std::make_shared<EngineClient>(options);
    }

    // Has the form a user would type for Other, address and port together, because unbound is not
    // on port 53.
    static std::string unboundAddress() { return "127.0.0.9:" + std::to_string(s_port); }

    // An advanced lookup of the name through unbound, typed as Other….
    std::unique_ptr<DNSLookupState> lookUp(const QString& name, void (*configure)(DNSLookupState&) = nullptr)
    {
        auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        state->setName(name);
        state->setResolver({ ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(unboundAddress()));
        if (configure)
            configure(*state);
        // configure has run by now, so what it sets belongs to this request. It is a plain
        // function pointer, so a lambda passed for it cannot capture anything.
        state->start();
        // A timeout is recorded without leaving the function, which has to return a state; the
        // caller's own checks of the result follow.
        EXPECT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
        return state;
    }

    QTemporaryDir dir;
    AppServices services;

    // Static because SetUpTestSuite() fills them before any fixture object exists.
    static inline std::uint16_t s_port = 0;
    static inline std::uint16_t s_dotPort = 0;
    static inline std::uint16_t s_dohPort = 0;
};

TEST_F(LookupPeers, AnswersOverUDPAndTCP)
{
    const std::pair<TransportChoice, const char*> transports[]
        = { { TransportChoice::udp, "(UDP)" }, { TransportChoice::tcp, "(TCP)" } };
    for (const auto& [transport, shown] : transports) {
        SCOPED_TRACE(shown);
        // The state is built by hand because the transport differs by case, and a lambda for
        // lookUp() could not capture it.
        auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        state->setName(QStringLiteral("www.good.test"));
        state->setResolver({ ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(unboundAddress()));
        state->setTransport(transport);
        state->start();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
        ASSERT_TRUE(state->result()) << state->failure()->message;
        EXPECT_EQ(state->result()->answersOfQueriedType().size(), 2u);
        EXPECT_TRUE(state->statusLine().startsWith(QStringLiteral("2 answers \u00b7 NOERROR \u00b7 ")));
        // The label in the status line shows which transport carried the answer; the records alone
        // would look the same over both.
        EXPECT_TRUE(state->statusLine().contains(QString::fromUtf8(shown)));
    }
}

// A resolver typed as an address is checked against that address over TLS.
TEST_F(LookupPeers, AnswersOverTLSAndHTTPS)
{
    struct Case
    {
        TransportChoice transport;
        std::string address;
        const char* shown;
    };
    // The address takes the form its transport needs: address and port for TLS, a full URL with
    // its path for HTTPS.
    const Case cases[] = {
        { TransportChoice::dot, "127.0.0.1:" + std::to_string(s_dotPort), "(DNS over TLS)" },
        { TransportChoice::doh, "https://127.0.0.1:" + std::to_string(s_dohPort) + "/dns-query", "(DNS over HTTPS)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        state->setName(QStringLiteral("www.good.test"));
        state->setResolver({ ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(c.address));
        state->setTransport(c.transport);
        state->start();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
        ASSERT_TRUE(state->result()) << state->failure()->message;
        EXPECT_EQ(state->result()->answersOfQueriedType().size(), 2u);
        EXPECT_TRUE(state->statusLine().contains(QString::fromUtf8(c.shown))) << state->statusLine().toStdString();
    }
}

// The kdig line shown for an encrypted lookup, run against the same server, sends what the tool
// sent (the switches and the port included) and gets the same addresses back.
TEST_F(LookupPeers, TheEncryptedCommandsAskTheSameServer)
{
    if (testing::runBash(QStringLiteral("command -v kdig")).exitCode != 0)
        GTEST_SKIP() << "the kdig program is needed";
    struct Case
    {
        const char* name;
        TransportChoice transport;
        std::string address;
    };
    const std::string url = "https://127.0.0.1:" + std::to_string(s_dohPort) + "/dns-query";
    // In the last case the typed URL has to win over the chosen UDP: a kdig line is expected there
    // as well, and it must reach the HTTPS port.
    const Case cases[] = {
        { "DNS over TLS on its port", TransportChoice::dot, "127.0.0.1:" + std::to_string(s_dotPort) },
        { "DNS over HTTPS", TransportChoice::doh, url },
        { "an https URL typed with UDP chosen", TransportChoice::udp, url },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        state->setName(QStringLiteral("www.good.test"));
        state->setResolver({ ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(c.address));
        state->setTransport(c.transport);
        // The three switches are turned on together, and each has to show up in the command, as
        // +dnssec, +nsid and +cdflag.
        state->setDnssec(true);
        state->setRequestNSID(true);
        state->setCheckingDisabled(true);
        state->start();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
        ASSERT_TRUE(state->result()) << state->failure()->message;
        // Only records of the asked type are taken, which leaves out the RRSIG that comes with
        // DNSSEC. Both lists are sorted, since the order of the addresses in an answer carries no
        // meaning.
        QStringList expected;
        for (const auto& record : state->result()->answersOfQueriedType())
            expected << QString::fromStdString(record.rdata.presentation());
        expected.sort();

        QString kdig;
        const TerminalCommand commands = state->terminalCommand();
        for (const auto& block : commands.blocks())
            for (const QString& line : block.commands)
                if (line.startsWith(QStringLiteral("kdig ")))
                    kdig = line;
        ASSERT_FALSE(kdig.isEmpty()) << commands.text().toStdString();
        EXPECT_TRUE(kdig.contains(QStringLiteral(" +dnssec")) && kdig.contains(QStringLiteral(" +nsid"))
            && kdig.contains(QStringLiteral(" +cdflag")))
            << kdig.toStdString();
        // With +short kdig prints just the record data, one record a line, so its output can be
        // compared with the presentation form directly.
        const testing::BashRun run = testing::runBash(kdig + QStringLiteral(" +short"));
        EXPECT_EQ(run.exitCode, 0) << kdig.toStdString() << "\n" << run.err.toStdString();
        QStringList got;
        for (const QByteArray& line : run.out.split('\n'))
            if (!line.trimmed().isEmpty() && !line.contains(' ')) // RRSIG lines hold spaces
                got << QString::fromUtf8(line.trimmed());
        got.sort();
        EXPECT_EQ(got, expected) << kdig.toStdString();
    }
}

TEST_F(LookupPeers, TheEngineJudgesEachSignature)
{
    struct Case
    {
        const char* name;
        const char* phrase;
        reports::Tone tone;
    };
    // Each phrase stops short of the key tag, as the keys are new on each run and the tag changes
    // with them. Expired and altered data are told apart: the first signature still fits its
    // records, the second does not.
    const Case cases[] = {
        { "www.good.test", "verified with DNSKEY tag", reports::Tone::neutral },
        { "www.expired.test", "the signature is right but outside its validity window", reports::Tone::bad },
        { "www.bogus.test", "does NOT verify with DNSKEY tag", reports::Tone::bad },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = lookUp(QString::fromUtf8(c.name), [](DNSLookupState& s) { s.setDnssec(true); });
        ASSERT_TRUE(state->result()) << state->failure()->message;
        // The two addresses of www form one record set, and the zone was signed with one key, so
        // there is a single RRSIG to judge.
        ASSERT_EQ(state->signatureVerdicts().size(), 1u);
        const SignatureVerdict& verdict = state->signatureVerdicts().front();
        EXPECT_NE(verdict.text.find(c.phrase), std::string::npos) << verdict.text;
        EXPECT_EQ(verdict.tone, c.tone) << verdict.text;
        EXPECT_TRUE(verdict.text.starts_with("RRSIG over A at " + std::string(c.name) + ": ")) << verdict.text;
    }
    // Without DNSSEC records asked for, nothing is checked.
    auto plain = lookUp(QStringLiteral("www.good.test"));
    ASSERT_TRUE(plain->result());
    EXPECT_TRUE(plain->signatureVerdicts().empty());
}

TEST_F(LookupPeers, AuthoritativeServersAndTheTraceFromTheRoot)
{
    auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
    const std::uint16_t port = s_port;
    // The nameservers found through the delegation listen on the suite's port, not on 53, so the
    // direct queries have to be sent there.
    state->setAuthoritativePort(port);
    state->setTracer([port](const dns::DNSQuestion& question, const dns::DNSClient& client,
                         const std::vector<dns::Resolver>& fallback, const dns::DNSQueryOptions& options,
                         std::stop_token stop) {
        return dnsanalysis::DNSTrace::runForTesting(
            question, client, { { "root", "127.0.0.2" } }, port, options, fallback, false, stop);
    });
    state->setName(QStringLiteral("www.good.test"));
    state->setResolver({ ResolverChoice::Other {} });
    state->setOtherAddress(QString::fromStdString(unboundAddress()));
    state->setQueryAuthoritative(true);
    state->setTrace(true);
    state->start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));

    ASSERT_TRUE(state->delegation()) << state->authoritativeProblem().value_or(QString()).toStdString();
    EXPECT_EQ(state->delegation()->zone.ascii(), "good.test");
    ASSERT_EQ(state->authoritativeAnswers().size(), 1u);
    const auto& answer = state->authoritativeAnswers().front().result;
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The AA flag shows that the answer came from the zone's own server and not from unbound's
    // cache.
    EXPECT_TRUE(answer->message.header.flags.contains(dns::DNSHeaderFlags::aa));
    // nsd copies the query's RD bit into its answer: the nameserver was asked without recursion.
    EXPECT_FALSE(answer->message.header.flags.contains(dns::DNSHeaderFlags::rd));

    ASSERT_TRUE(state->traceResult());
    ASSERT_FALSE(state->traceResult()->hops.empty());
    // The walk has to end at an answer: the root only refers to the server of good.test, which
    // then gives the addresses.
    EXPECT_TRUE(state->traceResult()->hops.back().isAnswer);
    EXPECT_FALSE(state->traceResult()->problem);

    // The command names the zone the run found and asks its server directly, as the run did.
    const TerminalCommand commands = state->terminalCommand();
    // The newlines on both sides make sure that this is a whole line of the command text and not
    // part of a longer one.
    EXPECT_TRUE(commands.text().contains(QStringLiteral("\ndig +short good.test NS\n"))) << commands.text().toStdString();
    QString direct;
    for (const auto& block : commands.blocks())
        for (const QString& line : block.commands)
            if (line.startsWith(QStringLiteral("dig +norecurse @")))
                direct = line;
    ASSERT_FALSE(direct.isEmpty()) << commands.text().toStdString();
    // Running the command is an extra step here: without kdig the other checks still count, so the
    // test is not skipped.
    if (testing::runBash(QStringLiteral("command -v kdig")).exitCode == 0) {
        QStringList expected;
        for (const auto& record : answer->answersOfQueriedType())
            expected << QString::fromStdString(record.rdata.presentation());
        expected.sort();
        // Putting a k before "dig +norecurse @" gives "kdig +norecurse @", as kdig accepts the
        // same arguments. DNSSEC was not asked for, so the output holds addresses only and needs
        // no filter for RRSIG lines.
        const testing::BashRun run = testing::runBash(QLatin1Char('k') + direct + QStringLiteral(" +short"));
        QStringList got = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
        got.sort();
        EXPECT_EQ(got, expected) << direct.toStdString() << "\n" << run.err.toStdString();
    }

    const std::string report = state->report()->text();
    EXPECT_NE(report.find("Authoritative: ns.good.test"), std::string::npos);
    EXPECT_NE(report.find("Trace from the root"), std::string::npos);
}

TEST_F(LookupPeers, TheHostResolverAsksThroughTheCLibrary)
{
    auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::basic, services);
    state->setName(QStringLiteral("www.good.test"));
    state->setResolver({ ResolverChoice::HostResolver {} });
    state->start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
    // The host resolver path leaves its outcome here and not in result(), which the other tests
    // read.
    ASSERT_TRUE(state->hostResolverOutcome());
    // Yields null when the outcome is of another kind; the assertion then prints the status line
    // to tell which.
    const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&state->hostResolverOutcome()->value);
    ASSERT_TRUE(records) << state->statusLine().toStdString();
    EXPECT_EQ(state->statusLine(), QStringLiteral("2 records from the host resolver"));

    // The same state is used again and only the name changes, so the host resolver stays chosen.
    // The zone has no such name, and the status line has to say so instead of repeating the
    // earlier count.
    state->setName(QStringLiteral("nothing.good.test"));
    state->start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
    EXPECT_EQ(state->statusLine(), QStringLiteral("NXDOMAIN from the host resolver"));
}

} // namespace
} // namespace vantrel::app
