// The zone queries' key-set signatures and DNSSEC area, and the mail area's records.
#include "tools/zone/ZoneQueries.h"

#include "app/tools/zone/ZoneQueriesTesting.h"
#include "http/HttpClient.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace vantrel::app::zone {
namespace {

using namespace zonetest;
using Tone = zonechecks::ZoneFinding::Tone;

// Owner names as they may arrive on the wire, letter case kept.
dns::DNSName zoneWireName(const std::vector<std::string>& labels)
{
    std::vector<Bytes> bytes;
    for (const auto& l : labels)
        bytes.emplace_back(l.begin(), l.end());
    return dns::DNSName(bytes);
}

// All times in the signature tests are set around this moment. The signatures made below begin
// 1,000,000 seconds earlier, about eleven and a half days, and by default end 30 days later.
const Date zoneNow { 1'700'000'000 };

// A key-signing key (flags 257) and a zone-signing key (flags 256), both of algorithm 13, which
// the findings call ECDSAP256SHA256. Their key bytes must differ, because zoneVerifier tells them
// apart by those bytes alone.
struct ZoneKeys
{
    DNSResourceRecord ksk
        = record("example.test", DNSRecordType::dnskey, DNSRData::DNSKEY { 257, 3, 13, zoneP256Key() });
    DNSResourceRecord zsk
        = record("example.test", DNSRecordType::dnskey, DNSRData::DNSKEY { 256, 3, 13, zoneP256Key() });
    // Computed from the records above, so the tags must stay declared after the keys: members are
    // initialised in the order of declaration.
    std::uint16_t kskTag = DNSRData::keyTag(ksk.rawRData);
    std::uint16_t zskTag = DNSRData::keyTag(zsk.rawRData);
};

// Makes an RRSIG over the DNSKEY set whose signature is 64 filler bytes, the length of a P-256
// signature. That is enough because zoneVerifier decides the verdict. The signer stays
// example.test even when the owner is changed, so a case can vary the owner alone.
DNSResourceRecord keySetRRSIG(std::uint16_t keyTag, std::uint8_t algorithm = 13,
    std::uint32_t expiration = 1'700'000'000 + 30 * 86400, const dns::DNSName& owner = name("example.test"))
{
    return DNSResourceRecord(owner, DNSRecordType::rrsig, dns::DNSClass::internet, 300,
        DNSRData::RRSIG { DNSRecordType::dnskey, algorithm, 2, 300, expiration, 1'699'000'000, keyTag,
            name("example.test"), Bytes(64, 7) });
}

// The engine's answers by the key the request names, told apart by the key's bytes.
ZoneQueries::VerifySignature zoneVerifier(
    const ZoneKeys& keys, std::optional<bool> ksk, std::optional<bool> zsk)
{
    const auto kskBytes = keys.ksk.rdata.as<DNSRData::DNSKEY>()->key;
    return [=](const protocol::VerifySignatureRequest& request) -> std::optional<bool> {
        // A P-256 public key in DER ends with its two coordinates of 32 bytes each, and these 64
        // bytes are what a DNSKEY record holds. The request must carry at least that many bytes. A
        // key that is not the key-signing one gets the other verdict.
        const Bytes tail(request.publicKeyDER.end() - 64, request.publicKeyDER.end());
        return tail == Bytes(kskBytes.begin(), kskBytes.end()) ? ksk : zsk;
    };
}

TEST(ZoneQueries, KeySetSignature)
{
    const ZoneKeys k;
    // The tags depend on the key bytes, so the expected texts are put together from them.
    const auto ksk = std::to_string(k.kskTag), zsk = std::to_string(k.zskTag);
    const ZoneLine good { "Key set signature",
        "The RRSIG over the DNSKEY set verifies with key tag " + ksk
            + " (ECDSAP256SHA256), checked by ostrel",
        Tone::good };
    const ZoneLine cannot { "Key set signature",
        "The RRSIG over the DNSKEY set uses a key or an algorithm the app cannot check", Tone::neutral };
    // The cases fix which signature decides. With a failing signature first and a good one second,
    // the verifier answers false and then true, and the finding is good and names the second key's
    // tag. If both fail, the text names the tag of the first. With no verdict from the engine
    // there is no finding, unless another signature has an algorithm that cannot be checked.
    const struct
    {
        const char* name;
        std::vector<DNSResourceRecord> signatures;
        // What the engine says about a signature by each key: true, false, or none when it cannot
        // be reached.
        std::optional<bool> kskVerifies, zskVerifies;
        // None means that no finding at all is expected, which differs from a neutral one.
        std::optional<ZoneLine> expected;
    } cases[] = {
        { "one verifying", { keySetRRSIG(k.kskTag) }, true, true, good },
        // Any signature that verifies is enough; the one that fails before it does not decide.
        { "first fails, second verifies", { keySetRRSIG(k.zskTag), keySetRRSIG(k.kskTag) }, true, false,
            good },
        { "uncheckable algorithm first", { keySetRRSIG(k.kskTag, 1), keySetRRSIG(k.kskTag) }, true, true,
            good },
        { "none verifies", { keySetRRSIG(k.zskTag), keySetRRSIG(k.kskTag) }, false, false,
            ZoneLine { "Key set signature",
                "The RRSIG over the DNSKEY set does NOT verify with key tag " + zsk
                    + ": validating resolvers reject the zone",
                Tone::bad } },
        { "verifies but expired", { keySetRRSIG(k.kskTag, 13, 1'700'000'000 - 10) }, true, true,
            ZoneLine { "Key set signature", "The RRSIG over the DNSKEY set is outside its validity window",
                Tone::bad } },
        { "only an algorithm that cannot be checked", { keySetRRSIG(k.kskTag, 1) }, true, true, cannot },
        { "engine unreachable", { keySetRRSIG(k.kskTag) }, std::nullopt, std::nullopt, std::nullopt },
        { "engine unreachable, one uncheckable", { keySetRRSIG(k.kskTag, 1), keySetRRSIG(k.kskTag) },
            std::nullopt, std::nullopt, cannot },
        { "no signature", {}, true, true, std::nullopt },
        { "signature of another owner",
            { keySetRRSIG(k.kskTag, 13, 1'700'000'000 + 86400, name("www.example.test")) }, true, true,
            std::nullopt },
    };
    for (const auto& c : cases) {
        dns::DNSMessage message;
        // Both keys are in the answer in every case, so the outcome depends on the signatures and
        // verdicts alone.
        message.answers = { k.ksk, k.zsk };
        message.answers.insert(message.answers.end(), c.signatures.begin(), c.signatures.end());
        const auto finding = ZoneQueries::keySetSignatureFinding(
            message, name("example.test"), zoneVerifier(k, c.kskVerifies, c.zskVerifies), zoneEngineText, zoneNow);
        // front() needs a line, so a missing finding is turned into none before it can be read.
        const auto line = finding ? std::optional(zoneLines({ *finding }).front()) : std::nullopt;
        EXPECT_EQ(line, c.expected) << c.name;
    }

    // Owners compare with the zone without regard to letter case.
    const auto capitals = zoneWireName({ "EXAMPLE", "Test" });
    dns::DNSMessage message;
    // The loop works on copies, so giving them another owner leaves the records in `k` as they
    // were. The signer name inside the RRSIG keeps its small letters.
    for (auto r : { k.ksk, k.zsk, keySetRRSIG(k.kskTag) }) {
        r.name = capitals;
        message.answers.push_back(r);
    }
    const auto finding = ZoneQueries::keySetSignatureFinding(
        message, name("example.test"), zoneVerifier(k, true, true), zoneEngineText, zoneNow);
    ASSERT_TRUE(finding);
    EXPECT_EQ(zoneLines({ *finding }).front(), good);
}

TEST(ZoneQueries, DNSSECAreaAsksWithTheDNSSECBitAndPlacesTheKeySetFinding)
{
    const ZoneKeys k;
    const auto signature = keySetRRSIG(k.kskTag);
    // Two passes, one with an empty but successful DS answer and one with SERVFAIL. Both must give
    // the same labels in the same order; the text of the chain of trust is what tells them apart.
    for (const bool dsFails : { false, true }) {
        // Made anew in each pass, so received() holds the questions of this pass alone.
        LoopbackAuthorities resolver({ zoneResolver }, [&](const std::string&, const dns::DNSMessage& q) {
            const auto type = q.questions.front().type;
            if (type == DNSRecordType::ds)
                return dsFails ? respond(q, {}, {}, DNSRCode::servFail) : zoneAnswer(q, {});
            // The AD flag is set on this answer and on no other, and the Validation finding
            // checked below depends on it.
            if (type == DNSRecordType::dnskey)
                return zoneAnswer(q, { k.ksk, k.zsk, signature }, DNSHeaderFlags::ad);
            return respond(q, {}, {}, DNSRCode::nxDomain);
        });
        const auto findings = ZoneQueries::dnssecArea(
            zoneContext(resolver.port()), zoneVerifier(k, true, true), zoneEngineText, zoneNow);
        std::vector<std::string> labels;
        for (const auto& f : findings)
            labels.push_back(f.label);
        // One DNSKEY line for each of the two keys. The checks below read the chain of trust at
        // index 2 and the validation at index 4, so they rely on this order.
        EXPECT_EQ(labels,
            (std::vector<std::string> {
                "DNSKEY", "DNSKEY", "Chain of trust", "Key set signature", "Validation", "Signatures" }));
        const auto chain = zoneLines(findings)[2];
        // A failed DS question is not reported as a missing DS.
        EXPECT_EQ(chain.text.find("could not be checked") != std::string::npos, dsFails) << chain;
        EXPECT_EQ(zoneLines(findings)[4],
            (ZoneLine { "Validation", "Validated by Loopback (AD flag set)", Tone::good }));
        // A resolver returns RRSIG records to those who set the DNSSEC OK bit, so a question sent
        // without it could lose the signatures.
        for (const auto& received : resolver.received())
            EXPECT_TRUE(received.dnssecOK) << received.question.type.rawValue;
    }

    // Without a DNSKEY answer there is no AD flag and no key-set check.
    LoopbackAuthorities failing({ zoneResolver },
        [](const std::string&, const dns::DNSMessage& q) { return respond(q, {}, {}, DNSRCode::servFail); });
    // One warning takes the place of the whole area: a failed query says nothing about whether the
    // zone is signed.
    EXPECT_EQ(zoneLines(ZoneQueries::dnssecArea(
                  zoneContext(failing.port()), zoneVerifier(k, true, true), zoneEngineText, zoneNow)),
        (std::vector<ZoneLine> {
            { "DNSSEC", "DNSSEC could not be checked: the DNS query failed", Tone::warning } }));
}

} // namespace
} // namespace vantrel::app::zone

namespace vantrel::app::zone {
namespace {

// The text goes into a single character string, which DNS limits to 255 bytes, so the texts given
// here must be short.
DNSResourceRecord zoneTXT(std::string_view owner, const std::string& text)
{
    return record(owner, DNSRecordType::txt, DNSRData::TXT { { Bytes(text.begin(), text.end()) } });
}

// A resolver answering TXT questions from a table (SERVFAIL for the names in `failing`, NXDOMAIN
// for the rest) and MX questions with `mx`.
struct MailResolver
{
    std::map<std::string, std::vector<std::string>> txt;
    std::set<std::string> failing;
    // Sent as it stands for an MX question about any name. Its third section can carry addresses
    // of the mail hosts, which saves the code under test from asking for them.
    Sections mx;
    bool mxFails = false;

    // The order of the tests matters: a name in `failing` fails for every type, before the tables
    // are looked at. An address exists for mx2 alone, and just as an A record, so other address
    // questions get NXDOMAIN.
    std::optional<dnsanalysis::testing::Reply> operator()(const std::string&, const dns::DNSMessage& q) const
    {
        const auto& question = q.questions.front();
        const auto owner = question.name.ascii();
        if (failing.contains(owner) || (question.type == DNSRecordType::mx && mxFails))
            return respond(q, {}, {}, DNSRCode::servFail);
        if (question.type == DNSRecordType::mx)
            return respond(q, mx);
        if (question.type == DNSRecordType::a && owner == "mx2.example.test")
            return zoneAnswer(q, { dnsanalysis::testing::a(owner, { 192, 0, 2, 20 }) });
        if (question.type == DNSRecordType::txt && txt.contains(owner)) {
            std::vector<DNSResourceRecord> records;
            for (const auto& t : txt.at(owner))
                records.push_back(zoneTXT(owner, t));
            return zoneAnswer(q, records);
        }
        return respond(q, {}, {}, DNSRCode::nxDomain);
    }
};

// Counts the questions that match both name and type; each comparison adds 0 or 1. Tests use it to
// show that something was asked once or not at all.
std::size_t zoneQuestionsAt(const LoopbackAuthorities& server, const std::string& owner, DNSRecordType type)
{
    std::size_t n = 0;
    for (const auto& r : server.received())
        n += r.question.name.ascii() == owner && r.question.type == type;
    return n;
}

TEST(ZoneQueries, SPFExpansionLimitsAndProblems)
{
    MailResolver table;
    // A loop, written once in capitals.
    table.txt["loop-a.example.test"] = { "v=spf1 include:LOOP-B.example.test -all" };
    // Closes the loop. From the record under test, loop-a counts 1 and is read, LOOP-B counts 2
    // and is read, and the include back to loop-a counts 3 but is not read again: three lookups,
    // two followed.
    table.txt["loop-b.example.test"] = { "v=spf1 include:loop-a.example.test -all" };
    // Eleven includes in a chain.
    for (int i = 0; i < 11; ++i)
        table.txt["c" + std::to_string(i) + ".example.test"]
            = { "v=spf1 include:c" + std::to_string(i + 1) + ".example.test -all" };
    // The first record needs no lookup of its own, so the count stays at 1. The include in the
    // second must never be asked.
    table.txt["two.example.test"] = { "v=spf1 ip4:192.0.2.1 -all", "v=spf1 include:never.example.test -all" };
    table.txt["plain.example.test"] = { "site-verification=1" };
    table.failing = { "down.example.test" };
    LoopbackAuthorities resolver({ zoneResolver }, table);
    const auto c = zoneContext(resolver.port());

    // Eleven includes in the record itself are already more than the ten lookups SPF allows, so
    // they are counted and none is followed.
    std::string eleven = "v=spf1";
    for (int i = 0; i < 11; ++i)
        eleven += " include:e" + std::to_string(i) + ".example.test";
    const struct
    {
        const char* name;
        std::string record;
        int lookups, followed;
        // In the last case the redirect stands before the second include, yet its problem comes
        // last: includes are followed first. The flag is false for the query that failed and true
        // for the invalid name and the missing record.
        std::vector<zonechecks::ZoneChecks::SPFIncludeProblem> problems;
    } cases[] = {
        { "loop", "v=spf1 include:loop-a.example.test -all", 3, 2, {} },
        { "chain of eleven", "v=spf1 include:c0.example.test -all", 11, 10, {} },
        { "eleven of its own", eleven, 11, 0, {} },
        { "first SPF record of two", "v=spf1 include:two.example.test -all", 1, 1, {} },
        { "problems", "v=spf1 include:a..b redirect=plain.example.test include:down.example.test", 3, 3,
            { { "a..b is not a valid name", true },
                { "down.example.test could not be looked up: the DNS query failed", false },
                { "plain.example.test has no SPF record: the include fails as a permanent error", true } } },
    };
    for (const auto& k : cases) {
        // A new expansion for each case, so the counts and the names already seen start from
        // nothing. The resolver is shared, so the question counts after the loop cover all the
        // cases.
        ZoneQueries::SPFExpansion expansion;
        // The parse result is used without a check, so each record in the table must be valid SPF.
        expansion.expand(*zonechecks::SPFRecord::parse(k.record), c);
        EXPECT_EQ(expansion.lookups, k.lookups) << k.name;
        EXPECT_EQ(expansion.followed, k.followed) << k.name;
        EXPECT_EQ(expansion.problems, k.problems) << k.name;
    }
    EXPECT_EQ(zoneQuestionsAt(resolver, "loop-a.example.test", DNSRecordType::txt), 1u);
    EXPECT_EQ(zoneQuestionsAt(resolver, "loop-b.example.test", DNSRecordType::txt), 1u);
    // The chain stops here. The includes of c0 to c10 make eleven lookups, but the eleventh is
    // over the limit: c9 is the last name asked and c10 is counted without a question.
    EXPECT_EQ(zoneQuestionsAt(resolver, "c9.example.test", DNSRecordType::txt), 1u);
    EXPECT_EQ(zoneQuestionsAt(resolver, "c10.example.test", DNSRecordType::txt), 0u);
    EXPECT_EQ(zoneQuestionsAt(resolver, "e0.example.test", DNSRecordType::txt), 0u);
    EXPECT_EQ(zoneQuestionsAt(resolver, "never.example.test", DNSRecordType::txt), 0u);
}

TEST(ZoneQueries, MailAreaJudgesEveryRecord)
{
    MailResolver table;
    // Given out of order on purpose: the lines must come sorted by preference, 10 before 20. The
    // entry with preference 0 points to the root, which names no host, and gets no line beside the
    // real ones. The additional section has an address for mx1 and none for mx2.
    table.mx
        = { { record("example.test", DNSRecordType::mx, DNSRData::MX { 20, name("mx2.example.test") }),
                record("example.test", DNSRecordType::mx, DNSRData::MX { 0, dns::DNSName::root() }),
                record("example.test", DNSRecordType::mx, DNSRData::MX { 10, name("mx1.example.test") }) },
              {}, { dnsanalysis::testing::a("mx1.example.test", { 192, 0, 2, 10 }) } };
    // Two TXT records at the zone, one of them SPF; the other must not disturb the SPF findings.
    table.txt["example.test"] = { "v=spf1 mx -all", "site-verification=1" };
    table.txt["_dmarc.example.test"] = { "v=DMARC1; p=reject; rua=mailto:d@example.test" };
    table.txt["_mta-sts.example.test"] = { "v=STSv1; id=20240215" };
    table.failing = { "_smtp._tls.example.test" };
    LoopbackAuthorities resolver({ zoneResolver }, table);
    auto c = zoneContext(resolver.port());
    // A selector may contain a dot. It then makes two labels in front of _domainkey, as the
    // question counted below shows.
    c.dkimSelector = "sel.one";

    std::vector<std::string> fetched;
    const HttpPerform http
        = [&](const http::Request& request, std::stop_token) -> Result<http::Response, http::Error> {
        fetched.push_back(request.url);
        // The wildcard stands for one label, so it matches both mx1.example.test and
        // mx2.example.test. That is what the finding that every MX host is covered rests on.
        const std::string policy = "version: STSv1\nmode: enforce\nmx: *.example.test\nmax_age: 86400\n";
        return http::Response { 200, {}, Bytes(policy.begin(), policy.end()), request.url };
    };
    const auto findings = zoneLines(ZoneQueries::mailArea(c, http));
    std::vector<std::string> labels;
    for (const auto& f : findings)
        labels.push_back(f.label);
    // The checks below go by index, so this order is part of what they need. The label "MTA-STS
    // policy" comes twice, and the second, at index 10, compares the policy with the MX hosts.
    EXPECT_EQ(labels,
        (std::vector<std::string> { "MX 10", "MX 20", "SPF", "SPF policy", "SPF lookups", "DMARC",
            "DMARC policy", "DMARC reports", "MTA-STS", "MTA-STS policy", "MTA-STS policy", "TLSRPT",
            "DKIM" }))
        << ::testing::PrintToString(findings);
    EXPECT_EQ(findings[0], (ZoneLine { "MX 10", "mx1.example.test — 192.0.2.10", Tone::good }));
    EXPECT_EQ(findings[1], (ZoneLine { "MX 20", "mx2.example.test — 192.0.2.20", Tone::good }));
    EXPECT_EQ(findings[10], (ZoneLine { "MTA-STS policy", "Every MX host is covered", Tone::good }));
    // The resolver fails for this name, and that must be told apart from a zone that has no TLS
    // reporting record.
    EXPECT_EQ(findings[11],
        (ZoneLine { "TLSRPT", "TLS reporting could not be checked: the DNS query failed", Tone::warning }));
    // The table has no entry for the selector's name, so the resolver says NXDOMAIN, and that does
    // count as a missing key.
    EXPECT_EQ(findings[12].text, "No key at sel.one._domainkey");
    EXPECT_EQ(fetched, std::vector<std::string> { "https://mta-sts.example.test/.well-known/mta-sts.txt" });
    // Glue answered for mx1: no address question for it.
    EXPECT_EQ(zoneQuestionsAt(resolver, "mx1.example.test", DNSRecordType::a), 0u);
    EXPECT_EQ(zoneQuestionsAt(resolver, "mx2.example.test", DNSRecordType::a), 1u);
    // The question counts are taken before the second run below, which sends its own questions to
    // the same resolver.
    EXPECT_EQ(zoneQuestionsAt(resolver, "sel.one._domainkey.example.test", DNSRecordType::txt), 1u);

    // A selector that makes no name under the zone is not reported as a missing key.
    auto longSelector = c;
    // A DNS label holds at most 63 bytes, so 64 letters cannot form a name and there is nothing to
    // ask.
    longSelector.dkimSelector = std::string(64, 's');
    const auto dkim = zoneLines(ZoneQueries::mailArea(longSelector, http)).back();
    EXPECT_EQ(dkim.label, "DKIM");
    EXPECT_EQ(dkim.tone, Tone::warning);
    // A search bounded to position 0 returns 0 only if the text begins with this. The reason that
    // follows is left open.
    EXPECT_EQ(dkim.text.rfind("Selector " + std::string(64, 's') + " cannot be looked up: ", 0), 0u) << dkim.text;
}

TEST(ZoneQueries, MailAreaWhenQuestionsFail)
{
    MailResolver table;
    table.mxFails = true;
    // An MTA-STS id may hold letters and digits only, so the underscore makes this record invalid.
    table.txt["_mta-sts.example.test"] = { "v=STSv1; id=bad_id" };
    LoopbackAuthorities resolver({ zoneResolver }, table);
    // Shows whether a policy was asked for. The function fails when called, but a failed fetch
    // alone would not prove that no fetch was tried.
    bool fetched = false;
    const HttpPerform http
        = [&](const http::Request&, std::stop_token) -> Result<http::Response, http::Error> {
        fetched = true;
        return Failure(http::Error {});
    };
    const auto findings = zoneLines(ZoneQueries::mailArea(zoneContext(resolver.port()), http));
    // A failed MX question is not "no MX"; without a selector there is no DKIM finding.
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front(),
        (ZoneLine { "MX", "The mail exchangers could not be checked: the DNS query failed", Tone::warning }));
    // A DKIM finding would come after TLSRPT, as in the test above, so TLSRPT in last place shows
    // that there is none.
    EXPECT_EQ(findings.back().label, "TLSRPT");
    // An invalid record announces no policy: nothing is fetched.
    EXPECT_FALSE(fetched);
}

} // namespace
} // namespace vantrel::app::zone
