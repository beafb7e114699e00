// The DANE and CAA lookups against a validating unbound that reaches nsd serving a signed zone
// and an unsigned one on loopback; the signed zone's key is unbound's trust anchor.
#include "tools/server/ServerDNSLookups.h"

#include "ServerChecksTesting.h"
#include "app/core/AppEnvironment.h"
#include "certificates/Base64Codec.h"
#include "certificates/Digests.h"
#include "dns/DNSClient.h"
#include "kit/dns-analysis/PeerServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantrel::app {
namespace {

using dnsanalysis::testing::Nsd;
using dnsanalysis::testing::Unbound;
using reports::Tone;
using vantrel::testing::TemporaryFolder;
using zonechecks::DANECheck::Verdict;

// Runs lookUpDANEAndCAA() against real name servers to see how DNSSEC validation changes what is
// reported. The suite builds two zones with the same TLSA data, made from the key bytes here,
// signs one of them, and starts nsd to serve both with unbound in front to resolve and validate.
// look() sends a lookup through unbound and gathers the callbacks into an outcome, which the tests
// compare with the expected verdict and lines. Servers, folder and port are made once for the
// suite, and the tests are skipped when a needed program is missing.
const Bytes lookupPeerKey { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x42 };

// Runs the command in `dir` through the shell and returns its standard output without trailing
// line feeds. A failed command and one that prints nothing both give an empty string. The folder
// is put in single quotes, so its path must not contain one.
std::string lookupPeerOutput(const std::string& dir, const std::string& command)
{
    const std::string file = dir + "/command.out";
    if (std::system(("cd '" + dir + "' && (" + command + ") >'" + file + "' 2>/dev/null").c_str()) != 0)
        return {};
    std::ifstream in(file);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The records leave gaps the tests use: "ns" exists without a TLSA record, and CAA stands at the
// top of the zone, one step above "www".
std::string lookupPeerZone(const std::string& zone, const std::string& tlsaHex, const std::string& caa)
{
    return "$ORIGIN " + zone + ".\n"
        "@ 300 IN SOA ns." + zone + ". hostmaster." + zone + ". 1 7200 3600 1209600 300\n"
        "@ 300 IN NS ns." + zone + ".\n"
        "ns 300 IN A 127.0.0.2\n"
        "www 300 IN A 127.0.0.1\n"
        "_443._tcp.www 300 IN TLSA 3 1 1 " + tlsaHex + "\n"
        "@ 300 IN CAA 0 issue \"" + caa + "\"\n";
}

class ServerDNSLookupsPeerTest : public ::testing::Test
{
protected:
    // Converts to true when both servers exist. Members are destroyed in reverse order, so unbound
    // goes before the nsd it asks.
    struct Servers
    {
        std::unique_ptr<Nsd> nsd;
        std::unique_ptr<Unbound> unbound;
        explicit operator bool() const { return nsd && unbound; }
    };

    static void SetUpTestSuite()
    {
        for (const char* program : { "nsd", "unbound", "ldns-keygen", "ldns-signzone" })
            if (!vantrel::testing::hasProgram(program)) {
                missing = program;
                return;
            }
        folder = new TemporaryFolder();
        const std::string dir = folder->path().string();
        std::string hex;
        const auto digests = certificates::Digests::compute(lookupPeerKey);
        for (auto byte : digests[certificates::DigestAlgorithm::sha256]) {
            // Writes the high half of the byte first: 0x3d becomes "3" and then "d".
            static const char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        const std::string ksk = lookupPeerOutput(dir, "ldns-keygen -k -a ECDSAP256SHA256 signed.test");
        const std::string zsk = lookupPeerOutput(dir, "ldns-keygen -a ECDSAP256SHA256 signed.test");
        // The temporary stream closes at the end of this statement, so the zone file is complete
        // before ldns-signzone reads it.
        std::ofstream(dir + "/signed.zone") << lookupPeerZone("signed.test", hex, "ca.test");
        const std::string signedZone = lookupPeerOutput(
            dir, "ldns-signzone -o signed.test -f - signed.zone " + ksk + " " + zsk);
        if (ksk.empty() || signedZone.empty()) {
            missing = "a signed zone (ldns-keygen, ldns-signzone)";
            return;
        }
        // The line feed goes back on because lookupPeerOutput() stripped it from the end of the
        // signed zone.
        const std::map<std::string, std::string> zones { { "signed.test", signedZone + "\n" },
                                                         { "plain.test", lookupPeerZone("plain.test", hex, ";") } };
        // Nothing beyond the two zones is asked anywhere: the rest of .test ends at unbound.
        const std::string validating = "  module-config: \"validator iterator\"\n"
                                       "  trust-anchor-file: \"" + dir + "/" + ksk + ".key\"\n"
                                       "  local-zone: \"test.\" static\n"
                                       "  local-zone: \"signed.test.\" transparent\n"
                                       "  local-zone: \"plain.test.\" transparent\n";
        // Both servers use the same port number, which works because they listen on different
        // loopback addresses. If either finds it taken, both are dropped and the attempt returns
        // null. `port` is written per attempt, so it ends up with the number of the last one.
        servers = testsupport::startOnFreePort([&](std::uint16_t p) {
                      port = p;
                      auto started = std::make_unique<Servers>();
                      started->nsd = std::make_unique<Nsd>(*folder, "nsd", "127.0.0.2", p, zones);
                      started->unbound = std::make_unique<Unbound>(
                          *folder, "127.0.0.1", p,
                          std::map<std::string, std::string> { { "signed.test", "127.0.0.2" },
                                                               { "plain.test", "127.0.0.2" } },
                          validating);
                      if (started->nsd->portTaken() || started->unbound->portTaken())
                          started.reset();
                      return started;
                  }).release();
    }

    static void TearDownTestSuite()
    {
        // The servers work in the folder, so they go first. After a skipped set-up both pointers
        // can be null, which delete accepts.
        delete servers;
        servers = nullptr;
        delete folder;
        folder = nullptr;
    }

    // A missing program skips the test, while a server that was started but is not ready fails it
    // and shows its log.
    void SetUp() override
    {
        if (missing)
            GTEST_SKIP() << missing << " is needed";
        ASSERT_TRUE(servers && servers->nsd->ready()) << (servers ? servers->nsd->log() : "");
        ASSERT_TRUE(servers->unbound->ready()) << servers->unbound->log();
    }

    ServerDNSOutcome look(const std::string& host)
    {
        ServerDNSInputs in;
        in.request.host = host;
        in.request.port = 443;
        certificates::CertificateInfo leaf;
        // The TLSA records here select the public key, so these certificate bytes do not decide
        // the match; the PEM below does.
        leaf.der = { 0x30, 0x03, 0x02, 0x01, 0x01 };
        leaf.publicKey.pem = "-----BEGIN PUBLIC KEY-----\n"
            + certificates::Base64Codec::encode(lookupPeerKey, certificates::Base64Codec::Wrap::pem)
            + "\n-----END PUBLIC KEY-----\n";
        in.chain = { leaf };
        in.timeoutSeconds = 5;
        // The client's own server list is empty; serversFor names unbound's address for whatever
        // name is asked.
        in.client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
        in.serversFor = [](const dns::DNSName&) {
            return std::vector<std::string> { "127.0.0.1:" + std::to_string(port) };
        };
        ServerDNSOutcome outcome;
        ServerDNSCallbacks callbacks;
        callbacks.onDANE = [&](const Verdict& v) { outcome.dane = v; };
        callbacks.onCAA = [&](const zonechecks::CAASummary& c) { outcome.caa = c; };
        callbacks.onProblem = [&](const std::string& p) { outcome.problem = p; };
        bool done = false;
        // The task and the flag are parameters and not captures, because the coroutine can outlive
        // this temporary lambda but keeps its parameters.
        auto run = [](QCoro::Task<> pending, bool& flag) -> QCoro::Task<> {
            co_await std::move(pending);
            flag = true;
        }(lookUpDANEAndCAA(std::move(in), std::move(callbacks), control.begin()), done);
        EXPECT_TRUE(testing::processEventsUntil([&] { return done; }, 60000));
        return outcome;
    }

    // Null while nothing is missing; otherwise the text of the skip message.
    static inline const char* missing = nullptr;
    static inline TemporaryFolder* folder = nullptr;
    static inline Servers* servers = nullptr;
    static inline std::uint16_t port = 0;
    RunControl control;
};

// The same TLSA record matches in both zones; only the signed zone's answer may be acted on.
TEST_F(ServerDNSLookupsPeerTest, ValidatedAndUnvalidatedTLSA)
{
    const std::string match = "TLSA 3 1 1 matches the server certificate (domain-issued certificate (DANE-EE), "
                              "public key, SHA-256)";
    struct Case
    {
        const char* host;
        bool validated;
        TonedText dane;
        const char* caaAt;
        Tone caaTone;
    };
    // The CAA tones differ because of the records: signed.test names a CA, while the ";" of
    // plain.test lets none issue.
    const Case cases[] = {
        { "www.signed.test", true, { match, Tone::good }, "signed.test", Tone::good },
        { "www.plain.test", false,
          { match + ", but the answer was not DNSSEC-validated: DANE clients ignore unvalidated records",
            Tone::warning },
          "plain.test", Tone::warning },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto outcome = look(c.host);
        EXPECT_FALSE(outcome.problem) << *outcome.problem;
        ASSERT_TRUE(outcome.dane);
        EXPECT_EQ(outcome.dane->kind, Verdict::Kind::matched)
            << (outcome.dane->matches.empty() ? "" : outcome.dane->matches[0].record.rdata.presentation());
        EXPECT_EQ(outcome.dane->dnssecValidated, c.validated);
        // The chain is passed as not trusted, and the signed zone still gets a good line: usage 3
        // needs no trusted root.
        EXPECT_EQ(daneSummary(true, false, outcome, 443, false), c.dane);
        ASSERT_TRUE(outcome.caa);
        EXPECT_EQ(outcome.caa->foundAt, dns::DNSName::parse(c.caaAt).value());
        protocol::TLSProbeRequest probed;
        probed.host = c.host;
        const auto caa = caaText(true, outcome, probed);
        ASSERT_TRUE(caa);
        EXPECT_EQ(caa->tone, c.caaTone) << caa->text;
    }
}

// No TLSA record: the name exists, the signed zone proves it.
TEST_F(ServerDNSLookupsPeerTest, NoTLSARecord)
{
    // This name has an address record alone, so the TLSA question gets an empty answer for
    // _443._tcp below it, while the CAA climb still reaches the zone's set.
    const auto outcome = look("ns.signed.test");
    ASSERT_TRUE(outcome.dane);
    EXPECT_EQ(outcome.dane->kind, Verdict::Kind::noRecords);
    EXPECT_EQ(daneSummary(true, false, outcome, 443, true),
              (TonedText { "No TLSA record at _443._tcp: DANE is not in use for this service", Tone::neutral }));
    ASSERT_TRUE(outcome.caa);
    EXPECT_EQ(outcome.caa->foundAt, dns::DNSName::parse("signed.test").value());
}

} // namespace
} // namespace vantrel::app
