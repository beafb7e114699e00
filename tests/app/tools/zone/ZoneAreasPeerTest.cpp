/*
 * Runs the DNSSEC and delegation areas of the zone check against a real nsd, with zones signed by
 * the ldns tools and signatures verified through an engine session. Servers and engine are made
 * once, by the first test that finds the programs installed, and shared from then on. A failure
 * while making them is kept as text, which SetUp reports in the tests that follow. A test builds a
 * context whose delegation is looked up through nsd, hands it to an area and reads the findings by
 * label or as a whole list.
 */
#include "dns-analysis/AuthoritativeFinder.h"
#include "kit/dns-analysis/PeerServers.h"
#include "protocol/EngineMessages.h"
#include "tools/zone/ZoneQueries.h"
#include "xpc/EngineSession.h"

#include <gtest/gtest.h>

namespace vantrel::app::zone {
namespace {

using namespace std::chrono_literals;
using Tone = zonechecks::ZoneFinding::Tone;

// What a command run in `dir` printed, without the final line break.
std::string zonePeerShell(const std::string& dir, const std::string& command)
{
    // With && the command does not run in some other folder when cd fails. Just the output is
    // returned, so a failing command shows later, through what it left out.
    auto out = testsupport::runShell("cd '" + dir + "' && " + command).output;
    // The printed key name goes into the next command line, where a line break left at its end
    // would cut the command in two.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Two zones signed at test time with ECDSA P-256, one of them with signatures that expired long
// ago, served by one nsd on 127.0.0.2 that the areas also use as their resolver, and the engine
// that checks the signatures. Made on first use, ended with the program.
struct SignedZonesOnNsd
{
    std::string problem;
    // Declared before `nsd`, so it is destroyed after it: the server ends before the folder it was
    // started with is removed.
    vantrel::testing::TemporaryFolder folder;
    std::uint16_t port = 0;
    std::unique_ptr<dnsanalysis::testing::Nsd> nsd;
    std::unique_ptr<xpc::EngineSession> engine;

    SignedZonesOnNsd()
    {
        std::map<std::string, std::string> served;
        const auto dir = folder.path().string();
        // An empty window leaves the signing tool its default times. The other one sets inception
        // with -i and expiration with -e, a single month that is long past.
        for (const auto& [zone, window] : std::map<std::string, std::string> {
                 { "signed.test", "" }, { "expired.test", "-i 20200101000000 -e 20200201000000" } }) {
            // ldns-keygen prints the base name of the key files it wrote, and ldns-signzone below
            // takes that name as its last argument. With -k the key is a key-signing key.
            const auto key = zonePeerShell(dir, "ldns-keygen -k -a ECDSAP256SHA256 " + zone);
            dnsanalysis::testing::writeFile(dir + "/" + zone + ".zone",
                "$ORIGIN " + zone + ".\n@ 300 IN SOA ns." + zone + ". hostmaster." + zone
                    + ". 2024021503 7200 3600 1209600 300\n@ 300 IN NS ns." + zone
                    + ".\nns 300 IN A 127.0.0.2\n");
            zonePeerShell(dir,
                "ldns-signzone " + window + " -o " + zone + " -f " + zone + ".signed " + zone + ".zone "
                    + key);
            served[zone] = zonePeerShell(dir, "cat " + zone + ".signed");
        }
        // `port` is overwritten for each candidate, so after a success it holds the port nsd
        // really took. A null return stands for a port that was taken.
        nsd = testsupport::startOnFreePort([&](std::uint16_t candidate) {
            port = candidate;
            auto started
                = std::make_unique<dnsanalysis::testing::Nsd>(folder, "nsd", "127.0.0.2", candidate, served);
            if (started->portTaken())
                started.reset();
            return started;
        });
        // The first problem is the one kept: a failed engine start is recorded below only if nsd
        // came up.
        if (!nsd || !nsd->ready())
            problem = nsd ? nsd->log() : "every port tried was taken";
        auto session = xpc::EngineSession::start("ostrel", { VANTREL_BIN_DIR, 500ms });
        if (session.ok())
            engine = std::move(*session);
        else if (problem.empty())
            problem = session.error().message;
    }
};

class ZoneAreasPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so on a machine without these programs the static below
        // is never built and no server is started.
        for (const char* program : { "nsd", "ldns-keygen", "ldns-signzone" })
            if (!vantrel::testing::hasProgram(program))
                GTEST_SKIP() << program << " is not installed";
        // Initialised the first time control passes here and shared by the later tests. If the
        // making failed, they all fail with the same text instead of trying again.
        static const SignedZonesOnNsd made;
        ASSERT_TRUE(made.problem.empty()) << made.problem;
        peers = &made;
    }

    // The context of a check of `zone`, its cut found through nsd.
    ZoneQueries::Context context(const std::string& zone) const
    {
        ZoneQueries::Context c;
        c.name = dns::DNSName::parse(zone).value();
        c.client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
        c.via = { dns::Resolver::UDP { "127.0.0.2", peers->port } };
        c.options.timeout = 2s;
        c.options.udpRetries = 1;
        c.resolverName = "nsd";
        // The zone's records give the nameserver's address but cannot give its port, so the port
        // found at start has to be passed on for questions sent to that server directly.
        c.nameserverPort = peers->port;
        auto cut = dnsanalysis::AuthoritativeFinder::delegation(c.name, *c.client, c.via, c.options);
        // An ASSERT cannot be used in a function that returns a value. After a failure the test
        // goes on with a context whose delegation and zone are not set.
        EXPECT_TRUE(cut.ok()) << (cut.ok() ? "" : cut.error().message);
        if (cut.ok()) {
            c.delegation = *cut;
            c.zone = cut->zone;
        }
        return c;
    }

    // The engine's verdict, none when it gave none.
    ZoneQueries::VerifySignature verify() const
    {
        return [engine = peers->engine.get()](
                   const protocol::VerifySignatureRequest& request) -> std::optional<bool> {
            const auto reply = engine->request(
                protocol::encodeRequest(protocol::request::VerifySignature { request }), 30s);
            // No reply, an error response and a response of another kind all end as none. That
            // keeps them apart from false, which is the engine's own verdict that the signature
            // does not verify.
            const auto response = reply.ok() ? std::optional(protocol::decodeResponse(*reply)) : std::nullopt;
            const auto* verified = response && response->ok()
                ? std::get_if<protocol::response::SignatureVerified>(&**response)
                : nullptr;
            return verified ? std::optional(verified->value) : std::nullopt;
        };
    }

    // Gives the first finding with the label, or null. The pointer leads into `findings`, so the
    // vector must outlive it and a temporary must not be passed if the result is kept.
    static const zonechecks::ZoneFinding* labelled(
        const std::vector<zonechecks::ZoneFinding>& findings, const std::string& label)
    {
        const auto found = std::find_if(findings.begin(), findings.end(),
            [&](const zonechecks::ZoneFinding& f) { return f.label == label; });
        return found == findings.end() ? nullptr : &*found;
    }

    const SignedZonesOnNsd* peers = nullptr;
};

TEST_F(ZoneAreasPeer, KeySetSignatureCheckedByTheEngine)
{
    // The real clock is needed here: signed.test was signed during this run, so a fixed time could
    // fall outside its signatures' window.
    const Date now = Date::now();
    const auto current = ZoneQueries::dnssecArea(context("signed.test"), verify(), [] { return std::string("ostrel"); }, now);
    const auto* keySet = labelled(current, "Key set signature");
    ASSERT_NE(keySet, nullptr) << ::testing::PrintToString(current.size());
    EXPECT_EQ(keySet->tone, Tone::good) << keySet->text;
    // The text names the algorithm the zone was signed with and the engine name given by the
    // callback, so the finding rests on a verdict and not on the mere presence of an RRSIG.
    EXPECT_NE(keySet->text.find("(ECDSAP256SHA256), checked by ostrel"), std::string::npos) << keySet->text;
    // nsd holds the zone, not its parent: no DS, and it does not validate.
    ASSERT_NE(labelled(current, "Chain of trust"), nullptr);
    EXPECT_EQ(labelled(current, "Chain of trust")->tone, Tone::warning);
    EXPECT_EQ(labelled(current, "Validation")->tone, Tone::neutral);

    const auto expired = ZoneQueries::dnssecArea(context("expired.test"), verify(), [] { return std::string("ostrel"); }, now);
    ASSERT_NE(labelled(expired, "Key set signature"), nullptr);
    EXPECT_EQ(labelled(expired, "Key set signature")->text,
        "The RRSIG over the DNSKEY set is outside its validity window");
    EXPECT_EQ(labelled(expired, "Signatures")->tone, Tone::bad);
}

TEST_F(ZoneAreasPeer, DelegationFromARealNameserver)
{
    const auto findings = ZoneQueries::delegationArea(context("signed.test"));
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& f : findings)
        lines.emplace_back(f.label, f.text);
    // The whole list is compared, so an added, missing or moved finding fails too. The serial is
    // the one written into the SOA record when the zone was made.
    EXPECT_EQ(lines,
        (std::vector<std::pair<std::string, std::string>> {
            { "Delegation",
                "The zone names 1 nameserver: ns.signed.test (the parent's view could not be read)" },
            { "Redundancy",
                "A single nameserver: one outage takes the zone down. Two or more, on different networks, "
                "are "
                "customary." },
            // Without the parent's referral nothing is known about glue.
            { "Serials", "1 server serves serial 2024021503" } }));
}

} // namespace
} // namespace vantrel::app::zone
