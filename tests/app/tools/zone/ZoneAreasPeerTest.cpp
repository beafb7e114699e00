#include "dns-analysis/AuthoritativeFinder.h"
#include "kit/dns-analysis/PeerServers.h"
#include "protocol/EngineMessages.h"
#include "tools/zone/ZoneQueries.h"
#include "xpc/EngineSession.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace vantrel::app::zone {
namespace {

using namespace std::chrono_literals;
using Tone = zonechecks::ZoneFinding::Tone;

// Runs a shell command in `dir`; its standard output without the final line break.
std::string zonePeerShell(const std::string& dir, const std::string& command)
{
    const std::string full = "cd '" + dir + "' && " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[4096];
        while (const auto n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Two zones signed at test time with ECDSA P-256, one of them with signatures that expired long
// ago, served by one nsd on 127.0.0.2 that the areas also use as their resolver; the engine
// checks the signatures.
class ZoneAreasPeer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* program : { "nsd", "ldns-keygen", "ldns-signzone" })
            if (!vantrel::testing::hasProgram(program)) {
                s_missing = program;
                return;
            }
        s_folder = new vantrel::testing::TemporaryFolder();
        const auto dir = s_folder->path().string();
        std::map<std::string, std::string> served;
        for (const auto& [zone, window] : std::map<std::string, std::string> {
                 { "signed.test", "" }, { "expired.test", "-i 20200101000000 -e 20200201000000" } }) {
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
        s_nsd = testsupport::startOnFreePort([&](std::uint16_t port) {
            s_port = port;
            auto nsd
                = std::make_unique<dnsanalysis::testing::Nsd>(*s_folder, "nsd", "127.0.0.2", port, served);
            if (nsd->portTaken())
                nsd.reset();
            return nsd;
        }).release();
        auto started = xpc::EngineSession::start("ostrel", { VANTREL_BIN_DIR, 500ms });
        if (started.ok())
            s_engine = std::move(*started).release();
        else
            s_engineError = started.error().message;
    }

    static void TearDownTestSuite()
    {
        delete s_engine;
        delete s_nsd;
        delete s_folder;
        s_engine = nullptr;
        s_nsd = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        if (!s_missing.empty())
            GTEST_SKIP() << s_missing << " is not installed";
        ASSERT_NE(s_nsd, nullptr) << "every port tried was taken";
        ASSERT_TRUE(s_nsd->ready()) << s_nsd->log();
        ASSERT_NE(s_engine, nullptr) << s_engineError;
    }

    // The context of a check of `zone`, its cut found through nsd.
    static ZoneQueries::Context context(const std::string& zone)
    {
        ZoneQueries::Context c;
        c.name = dns::DNSName::parse(zone).value();
        c.client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
        c.via = { dns::Resolver::UDP { "127.0.0.2", s_port } };
        c.options.timeout = 2s;
        c.options.udpRetries = 1;
        c.resolverName = "nsd";
        c.nameserverPort = s_port;
        auto cut = dnsanalysis::AuthoritativeFinder::delegation(c.name, *c.client, c.via, c.options);
        EXPECT_TRUE(cut.ok()) << (cut.ok() ? "" : cut.error().message);
        if (cut.ok()) {
            c.delegation = *cut;
            c.zone = cut->zone;
        }
        return c;
    }

    static std::optional<bool> verify(const protocol::VerifySignatureRequest& request)
    {
        const auto reply
            = s_engine->request(protocol::encodeRequest(protocol::request::VerifySignature { request }), 30s);
        if (!reply.ok())
            return std::nullopt;
        const auto response = protocol::decodeResponse(*reply);
        if (!response.ok())
            return std::nullopt;
        if (const auto* verified = std::get_if<protocol::response::SignatureVerified>(&*response))
            return verified->value;
        return std::nullopt;
    }

    static const zonechecks::ZoneFinding* labelled(
        const std::vector<zonechecks::ZoneFinding>& findings, const std::string& label)
    {
        const auto found = std::find_if(findings.begin(), findings.end(),
            [&](const zonechecks::ZoneFinding& f) { return f.label == label; });
        return found == findings.end() ? nullptr : &*found;
    }

    static inline std::string s_missing;
    static inline std::string s_engineError;
    static inline vantrel::testing::TemporaryFolder* s_folder = nullptr;
    static inline dnsanalysis::testing::Nsd* s_nsd = nullptr;
    static inline std::uint16_t s_port = 0;
    static inline xpc::EngineSession* s_engine = nullptr;
};

TEST_F(ZoneAreasPeer, KeySetSignatureCheckedByTheEngine)
{
    const Date now = Date::now();
    const auto current = ZoneQueries::dnssecArea(context("signed.test"), verify, "ostrel", now);
    const auto* keySet = labelled(current, "Key set signature");
    ASSERT_NE(keySet, nullptr) << ::testing::PrintToString(current.size());
    EXPECT_EQ(keySet->tone, Tone::good) << keySet->text;
    EXPECT_NE(keySet->text.find("(ECDSAP256SHA256), checked by ostrel"), std::string::npos) << keySet->text;
    // nsd holds the zone, not its parent: no DS, and it does not validate.
    ASSERT_NE(labelled(current, "Chain of trust"), nullptr);
    EXPECT_EQ(labelled(current, "Chain of trust")->tone, Tone::warning);
    EXPECT_EQ(labelled(current, "Validation")->tone, Tone::info);

    const auto expired = ZoneQueries::dnssecArea(context("expired.test"), verify, "ostrel", now);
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
    EXPECT_EQ(lines,
        (std::vector<std::pair<std::string, std::string>> {
            { "Delegation",
                "The zone names 1 nameserver: ns.signed.test (the parent's view could not be read)" },
            { "Redundancy",
                "A single nameserver: one outage takes the zone down. Two or more, on different networks, "
                "are "
                "customary." },
            { "Glue", "Addresses for the in-zone nameservers (ns.signed.test) came with the referral" },
            { "Serials", "All 1 server serve serial 2024021503" } }));
}

} // namespace
} // namespace vantrel::app::zone
