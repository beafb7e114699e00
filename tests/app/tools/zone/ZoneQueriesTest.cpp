/*
 * Runs the zone lookups against DNS servers scripted on loopback addresses and checks the lines,
 * addresses and flags they produce. Every test but the probe label one starts LoopbackAuthorities
 * with a handler that builds a reply from the question, puts the port it got into a context, and
 * passes that context to ZoneQueries. The handler may return an error code, a late reply or none,
 * which is how failures and timing are staged. Several tests also look at what the servers
 * received, so the number, order and moment of the questions are checked as well as the result.
 */
#include "tools/zone/ZoneQueries.h"

#include "app/tools/zone/ZoneQueriesTesting.h"
#include "http/HttpClient.h"

#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

namespace vantrel::app::zone {
namespace {

using namespace zonetest;
using Tone = zonechecks::ZoneFinding::Tone;

// The serial is the only field that varies, because the tests compare servers by serial alone; the
// names and timers are the same for each server.
DNSResourceRecord zoneSOA(std::uint32_t serial)
{
    return record("example.test", DNSRecordType::soa,
        DNSRData::SOA {
            name("ns1.example.test"), name("hostmaster.example.test"), serial, 7200, 3600, 1209600, 300 });
}

// One NS record per host, in the order given and all under one owner. An empty host list gives an
// empty set, which one delegation case uses for a resolver that knows no nameservers.
std::vector<DNSResourceRecord> zoneNS(std::vector<const char*> hosts, const char* owner = "example.test")
{
    std::vector<DNSResourceRecord> out;
    for (const auto* h : hosts)
        out.push_back(dnsanalysis::testing::ns(owner, h));
    return out;
}

TEST(ZoneQueries, AddressesAndTXTStringsSayWhenAQuestionFailed)
{
    // The handler picks its reply by type and owner, and the special owners are tested before the
    // general reply for the same type. Putting the general A reply first would hide the v6only
    // failure.
    LoopbackAuthorities resolver({ zoneResolver }, [](const std::string&, const dns::DNSMessage& q) {
        const auto& question = q.questions.front();
        const auto owner = question.name.ascii();
        // Only the A question fails for this owner; its AAAA question still gets an answer below.
        // The lookup must therefore return the IPv6 address and set the failure flag together, not
        // drop one for the other.
        if (question.type == DNSRecordType::a && owner == "v6only.example.test")
            return respond(q, {}, {}, DNSRCode::servFail);
        if (question.type == DNSRecordType::a)
            return zoneAnswer(q,
                { dnsanalysis::testing::cname(owner, "target.example.test"),
                    dnsanalysis::testing::a("target.example.test", { 192, 0, 2, 1 }) });
        if (question.type == DNSRecordType::aaaa) {
            // Sixteen zero bytes with five of them set: 20 01 0d b8 at the front and 1 at the end,
            // which is written 2001:db8::1 once the run of zeros is shortened.
            Bytes v6(16, 0);
            v6[0] = 0x20, v6[1] = 0x01, v6[2] = 0x0d, v6[3] = 0xb8, v6[15] = 1;
            return zoneAnswer(q, { record(owner, DNSRecordType::aaaa, DNSRData::AAAA { v6 }) });
        }
        if (question.type == DNSRecordType::txt && owner == "broken.example.test")
            return respond(q, {}, {}, DNSRCode::refused);
        if (question.type == DNSRecordType::txt && owner == "none.example.test")
            return respond(q, {}, {}, DNSRCode::nxDomain);
        // One TXT record made of two character strings, "v=" and "x". They must come back joined
        // without a separator as the single string "v=x", and the CNAME beside them must add
        // nothing.
        return zoneAnswer(q,
            { record(owner, DNSRecordType::txt, DNSRData::TXT { { Bytes { 'v', '=' }, Bytes { 'x' } } }),
                dnsanalysis::testing::cname(owner, "other.example.test") });
    });
    const auto c = zoneContext(resolver.port());

    // The alias chain's CNAME is skipped; the address at its end counts.
    EXPECT_EQ(ZoneQueries::addresses(name("www.example.test"), c),
        (ZoneQueries::Addresses { { "192.0.2.1", "2001:db8::1" }, false }));
    EXPECT_EQ(ZoneQueries::addresses(name("v6only.example.test"), c),
        (ZoneQueries::Addresses { { "2001:db8::1" }, true }));

    EXPECT_EQ(
        ZoneQueries::txtStrings(name("www.example.test"), c), (ZoneQueries::TXTStrings { { "v=x" }, false }));
    EXPECT_EQ(
        ZoneQueries::txtStrings(name("broken.example.test"), c), (ZoneQueries::TXTStrings { {}, true }));
    // NXDOMAIN is an answer: there is no record.
    EXPECT_EQ(ZoneQueries::txtStrings(name("none.example.test"), c), (ZoneQueries::TXTStrings { {}, false }));
    // The count is taken just before the call without a name. An equal count afterwards shows that
    // such a call returns an empty, unfailed result without sending a question.
    const auto asked = resolver.received().size();
    EXPECT_EQ(ZoneQueries::txtStrings(std::nullopt, c), ZoneQueries::TXTStrings {});
    EXPECT_EQ(resolver.received().size(), asked);
}

// How the zone's servers, its parent and the resolver behave in one delegation test.
struct DelegationScript
{
    // The defaults describe a healthy zone: parent and resolver list the same two hosts that the
    // zone's servers give, with addresses for both. A test case therefore names only the fields it
    // changes.
    std::vector<const char*> parentNS = { "ns1.example.test", "ns2.example.test" };
    std::vector<const char*> resolverNS = { "ns1.example.test", "ns2.example.test" };
    // The hosts whose addresses come with the parent's referral.
    std::vector<const char*> referralGlue = { "ns1.example.test", "ns2.example.test" };
    // Affects only the NS question for example.test. The resolver goes on answering for "test", so
    // the parent can still be found and the rest of the area is still produced.
    bool resolverFails = false;
    // The second server still returns the full NS set, but without the AA flag, so the parent and
    // the zone can agree while this server is reported as lame.
    bool ns2Lame = false;
    bool ns2SilentOnSOA = false;
    // The first server always serves 7, so the default agrees with it and any other value, such as
    // 8, makes the serials differ.
    std::uint32_t ns2Serial = 7;
};

std::optional<dnsanalysis::testing::Reply> delegationReply(
    const DelegationScript& s, const std::string& address, const dns::DNSMessage& q)
{
    const auto& question = q.questions.front();
    const auto owner = question.name.ascii();
    const bool zoneServer = address == "127.0.0.2" || address == "127.0.0.3";
    if (zoneServer && question.type == DNSRecordType::ns) {
        const bool lame = address == "127.0.0.3" && s.ns2Lame;
        return zoneAnswer(q, zoneNS({ "ns1.example.test", "ns2.example.test" }),
            lame ? DNSHeaderFlags {} : DNSHeaderFlags::aa);
    }
    if (zoneServer && question.type == DNSRecordType::soa) {
        // An empty optional stands for no reply at all, unlike an error code, and must lead to the
        // "did not answer the SOA query" line. The serial check then counts the first server
        // alone: "1 server serves serial 7".
        if (address == "127.0.0.3" && s.ns2SilentOnSOA)
            return std::nullopt;
        return zoneAnswer(q, { zoneSOA(address == "127.0.0.3" ? s.ns2Serial : 7) }, DNSHeaderFlags::aa);
    }
    if (address == "127.0.0.4" && question.type == DNSRecordType::ns)
    // A referral: the zone's NS set in the authority section, beside a record of another owner.
    {
        auto authority = zoneNS(s.parentNS);
        // This record belongs to another zone and must not be counted. If its owner were ignored,
        // the parent would seem to list three nameservers and the "agree on 2" line would fail.
        authority.push_back(dnsanalysis::testing::ns("other.test", "ns.other.test"));
        std::vector<DNSResourceRecord> additional;
        // Every host gets the same address, the second one too. The expected glue lines name hosts
        // and no addresses, so only the presence of a record for a host matters here.
        for (const char* host : s.referralGlue)
            additional.push_back(dnsanalysis::testing::a(host, { 127, 0, 0, 2 }));
        return respond(q, Sections { {}, std::move(authority), std::move(additional) });
    }
    if (address != zoneResolver)
        return respond(q, {}, {}, DNSRCode::refused);
    // The resolver: the parent zone "test" served at 127.0.0.4, the zone's NS set as configured.
    if (question.type == DNSRecordType::soa && owner == "test")
        return zoneAnswer(q,
            { record("test", DNSRecordType::soa,
                DNSRData::SOA { name("a.parent.test"), name("h.test"), 1, 7200, 3600, 1209600, 300 }) });
    if (question.type == DNSRecordType::ns && owner == "test")
        return respond(q,
            Sections { zoneNS({ "a.parent.test" }, "test"), {},
                { dnsanalysis::testing::a("a.parent.test", { 127, 0, 0, 4 }) } });
    if (question.type == DNSRecordType::ns && owner == "example.test")
        return s.resolverFails ? respond(q, {}, {}, DNSRCode::servFail) : zoneAnswer(q, zoneNS(s.resolverNS));
    return respond(q, {}, {}, DNSRCode::nxDomain);
}

TEST(ZoneQueries, DelegationAreaGathersEveryView)
{
    // Shared by the cases whose parent list is left alone. What the resolver says plays no part in
    // this line; a different answer from it gets a "Resolver view" line of its own.
    const std::string agree
        = "The parent and the zone agree on 2 nameservers: ns1.example.test, ns2.example.test";
    const ZoneLine glue { "Glue",
        "Addresses for the in-zone nameservers (ns1.example.test, ns2.example.test) came with the referral" };
    // In the stale case the parent lists ns1 and old while the referral still carries addresses
    // for ns1 and ns2. So ns1 has glue, old has none and gets the bad line, and ns2 is not
    // mentioned because the parent does not list it.
    const struct
    {
        const char* name;
        DelegationScript script;
        // Compared as a whole vector, so the order of the lines counts, and an extra or missing
        // line fails the case just as a wrong text does.
        std::vector<ZoneLine> expected;
    } cases[] = {
        { "all in order", {},
            { { "Delegation", agree, Tone::good }, glue,
                { "Serials", "All 2 servers serve serial 7", Tone::good } } },
        { "lame server, silent SOA, failing resolver",
            { .resolverFails = true, .ns2Lame = true, .ns2SilentOnSOA = true },
            { { "Delegation", agree, Tone::good },
                { "Nameserver",
                    "ns2.example.test answered without the AA flag: it is listed but not authoritative (lame "
                    "delegation)",
                    Tone::bad },
                glue, { "Serials", "1 server serves serial 7", Tone::good },
                { "Serials", "ns2.example.test did not answer the SOA query", Tone::warning } } },
        { "stale parent, resolver and serial",
            { .parentNS = { "ns1.example.test", "old.example.test" },
                .resolverNS = { "old.example.test" },
                .ns2Serial = 8 },
            { { "Delegation",
                  "The parent and the zone disagree on the nameservers — stale delegation or stale zone",
                  Tone::warning },
                { "Resolver view",
                    "The resolver serves a different NS set: old.example.test — cached from before a change, "
                    "or "
                    "from the parent",
                    Tone::warning },
                { "Glue", "Addresses for the in-zone nameservers (ns1.example.test) came with the referral" },
                { "Glue",
                    "The parent's referral carries no address for the in-zone nameserver old.example.test: "
                    "resolvers cannot reach it to resolve the zone",
                    Tone::bad },
                { "Serials", "The servers serve different serials: ns1.example.test 7, ns2.example.test 8",
                    Tone::warning } } },
        // Addresses the zone's own servers give are no glue: only the referral's count.
        { "referral without glue", { .referralGlue = {} },
            { { "Delegation", agree, Tone::good },
                { "Glue",
                    "The parent's referral carries no address for the in-zone nameservers ns1.example.test, "
                    "ns2.example.test: resolvers cannot reach them to resolve the zone",
                    Tone::bad },
                { "Serials", "All 2 servers serve serial 7", Tone::good } } },
        // Names are written in one form, Unicode, whatever form the answer carried.
        { "an internationalised name", { .resolverNS = { "ns.xn--bcher-kva.test" } },
            { { "Delegation", agree, Tone::good },
                { "Resolver view",
                    "The resolver serves a different NS set: ns.bücher.test — cached from before a change, or "
                    "from the parent",
                    Tone::warning },
                glue, { "Serials", "All 2 servers serve serial 7", Tone::good } } },
        { "nameservers outside the zone need no glue",
            { .parentNS = { "ns.elsewhere.test" }, .resolverNS = {}, .referralGlue = {} },
            { { "Delegation",
                  "The parent and the zone disagree on the nameservers — stale delegation or stale zone",
                  Tone::warning },
                { "Serials", "All 2 servers serve serial 7", Tone::good } } },
    };
    for (const auto& c : cases) {
        // The handler captures its own copy of the script, so it holds no reference into the table
        // while the servers run.
        const auto script = c.script;
        LoopbackAuthorities servers({ "127.0.0.2", "127.0.0.3", "127.0.0.4", zoneResolver },
            [script](const std::string& address, const dns::DNSMessage& q) {
                return delegationReply(script, address, q);
            });
        EXPECT_EQ(zoneLines(ZoneQueries::delegationArea(zoneContext(servers.port()))), c.expected) << c.name;
    }
}

// A slow nameserver holds the area back once, not once per question: its SOA question arrives
// while its NS answer is still held.
TEST(ZoneQueries, DelegationAreaAsksItsViewsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    // Long enough to tell the two orders apart. With the NS question arriving at 0 ms its answer
    // is due at 3000 ms; a SOA question sent only after that answer could not arrive before then.
    constexpr auto held = std::chrono::milliseconds(3000);
    // The handler writes both times and the test body reads them, so both sides take this lock. It
    // and the times are declared before the servers, and so outlive the handler that refers to
    // them.
    std::mutex lock;
    std::optional<Clock::time_point> nsAnswerDue, soaAsked;
    LoopbackAuthorities servers({ "127.0.0.2", "127.0.0.3", "127.0.0.4", zoneResolver },
        [&](const std::string& address, const dns::DNSMessage& q) {
            auto reply = delegationReply({}, address, q);
            // Only the second server is slowed down and timed; the others answer straight away, so
            // the delay can come from one place only.
            if (address == "127.0.0.3" && reply) {
                std::lock_guard guard(lock);
                const auto type = q.questions.front().type;
                if (type == DNSRecordType::ns) {
                    reply->delay = held;
                    // The due time is worked out when the question arrives, since the handler
                    // returns at once and leaves the waiting to the reply's delay.
                    nsAnswerDue = Clock::now() + held;
                } else if (type == DNSRecordType::soa) {
                    soaAsked = Clock::now();
                }
            }
            return reply;
        });
    auto c = zoneContext(servers.port());
    c.options = ZoneQueries::queryOptions(20);
    const auto findings = zoneLines(ZoneQueries::delegationArea(c));
    std::lock_guard guard(lock);
    // Both times must be set before they are dereferenced below; a question that was never asked
    // ends the test here.
    ASSERT_TRUE(nsAnswerDue && soaAsked);
    EXPECT_LT(*soaAsked, *nsAnswerDue);
    // The held answer must still be used: the area waits for the slow server and counts it, so
    // asking at once does not mean leaving it out.
    EXPECT_EQ(findings.back(), (ZoneLine { "Serials", "All 2 servers serve serial 7", Tone::good }));
}

TEST(ZoneQueries, DelegationAreaWithAServerWithoutAddress)
{
    LoopbackAuthorities servers({ "127.0.0.2", "127.0.0.3", "127.0.0.4", zoneResolver },
        [](const std::string& address, const dns::DNSMessage& q) { return delegationReply({}, address, q); });
    // The third host is given with an empty address list. The test then searches for two lines and
    // does not compare the whole result, so other findings may change without breaking it.
    const auto findings = zoneLines(ZoneQueries::delegationArea(zoneContext(servers.port(),
        { { name("ns1.example.test"), { "127.0.0.2" } }, { name("ns3.example.test"), {} } })));
    const ZoneLine unreachable { "Nameserver", "ns3.example.test has no address: it cannot be reached",
        Tone::bad };
    EXPECT_NE(std::find(findings.begin(), findings.end(), unreachable), findings.end());
    // Glue is what the referral carried, whatever addresses the delegation found.
    EXPECT_NE(std::find(findings.begin(), findings.end(),
                  ZoneLine { "Glue",
                      "Addresses for the in-zone nameservers (ns1.example.test, ns2.example.test) came with "
                      "the referral" }),
        findings.end());
}

} // namespace
} // namespace vantrel::app::zone

namespace vantrel::app::zone {
namespace {

TEST(ZoneQueries, ProbeLabelsAreTwelveFreshLetters)
{
    // Twelve letters from a to z allow 26^12, about 9.5 × 10^16, labels. Two equal ones in a row
    // would mean that the label is not made anew for each call.
    const auto first = ZoneQueries::probeLabel(), second = ZoneQueries::probeLabel();
    EXPECT_EQ(first.size(), 12u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        << first;
    EXPECT_NE(first, second);
}

TEST(ZoneQueries, CAAClimb)
{
    const auto caa = [](const std::string& owner) {
        return record(owner, DNSRecordType::caa, DNSRData::CAA { 0, "issue", "ca.example" });
    };
    const struct
    {
        const char* name;
        std::string typed;
        // An owner found neither here nor among the failing names gets NXDOMAIN, which counts as a
        // plain "no record" and leaves the failure flag unset.
        std::map<std::string, DNSResourceRecord> records; // by owner
        std::set<std::string> failing;
        std::optional<std::string> foundAt;
        bool failed;
        // The exact list shows where the climb ends as well as its order. The longest case has
        // twelve labels and may ask ten names, so it ends at l10.example.test and never reaches
        // example.test.
        std::vector<std::string> asked;
    } cases[] = {
        { "at the name", "www.example.test", { { "www.example.test", caa("www.example.test") } }, {},
            "www.example.test", false, { "www.example.test" } },
        { "at the apex", "a.www.example.test", { { "example.test", caa("example.test") } }, {},
            "example.test", false, { "a.www.example.test", "www.example.test", "example.test" } },
        // Never the root.
        { "nowhere", "a.example.test", {}, {}, std::nullopt, false,
            { "a.example.test", "example.test", "test" } },
        { "a failed question goes on to the parent", "www.example.test", { { "test", caa("test") } },
            { "www.example.test" }, "test", true, { "www.example.test", "example.test", "test" } },
        { "failed, nothing found", "www.example.test", {}, { "example.test" }, std::nullopt, true,
            { "www.example.test", "example.test", "test" } },
        { "twelve labels: ten names", "l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.example.test", {}, {}, std::nullopt,
            false,
            { "l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.example.test", "l2.l3.l4.l5.l6.l7.l8.l9.l10.example.test",
                "l3.l4.l5.l6.l7.l8.l9.l10.example.test", "l4.l5.l6.l7.l8.l9.l10.example.test",
                "l5.l6.l7.l8.l9.l10.example.test", "l6.l7.l8.l9.l10.example.test",
                "l7.l8.l9.l10.example.test", "l8.l9.l10.example.test", "l9.l10.example.test",
                "l10.example.test" } },
    };
    for (const auto& k : cases) {
        LoopbackAuthorities resolver({ zoneResolver }, [&](const std::string&, const dns::DNSMessage& q) {
            const auto owner = q.questions.front().name.ascii();
            // Checked before the records, so an owner listed in both would fail.
            if (k.failing.contains(owner))
                return respond(q, {}, {}, DNSRCode::servFail);
            if (k.records.contains(owner))
                return zoneAnswer(q, { k.records.at(owner) });
            return respond(q, {}, {}, DNSRCode::nxDomain);
        });
        auto c = zoneContext(resolver.port());
        c.name = name(k.typed);
        const auto climb = ZoneQueries::caaClimb(c);
        EXPECT_EQ(climb.foundAt ? std::optional(climb.foundAt->ascii()) : std::nullopt, k.foundAt) << k.name;
        EXPECT_EQ(climb.records.size(), k.foundAt ? 1u : 0u) << k.name;
        EXPECT_EQ(climb.failed, k.failed) << k.name;
        std::vector<std::string> asked;
        for (const auto& r : resolver.received())
            asked.push_back(r.question.name.ascii());
        EXPECT_EQ(asked, k.asked) << k.name;
    }
}

TEST(ZoneQueries, WebArea)
{
    // Priority 1 with the root as target means that the service is at the record's own owner name,
    // so the record needs no further lookup to be complete.
    const auto httpsRecord = [](const std::string& owner) {
        return record(owner, DNSRecordType::https, DNSRData::SVCB { 1, dns::DNSName::root(), {} });
    };
    // Both runs use the same data except for the catch-all A answer, so the one extra "Wildcard"
    // label at the end can only come from that answer.
    for (const bool wildcard : { false, true }) {
        LoopbackAuthorities resolver({ zoneResolver }, [&](const std::string&, const dns::DNSMessage& q) {
            const auto& question = q.questions.front();
            const auto owner = question.name.ascii();
            const auto type = question.type;
            if (type == DNSRecordType::cname && owner == "example.test")
                // Owned by another name: no CNAME at the apex.
                return zoneAnswer(q, { dnsanalysis::testing::cname("other.example.test", "x.example.test") });
            if (type == DNSRecordType::a && owner == "example.test")
                return zoneAnswer(q, { dnsanalysis::testing::a(owner, { 192, 0, 2, 1 }) });
            if (type == DNSRecordType::a && owner == "www.example.test")
                return zoneAnswer(q,
                    { dnsanalysis::testing::cname(owner, "edge.cdn.test"),
                        dnsanalysis::testing::a("edge.cdn.test", { 192, 0, 2, 80 }) });
            // Set at the apex only, while the typed name is shop.example.test. The finding must
            // therefore come from climbing one step, and say "set at example.test".
            if (type == DNSRecordType::caa && owner == "example.test")
                return zoneAnswer(
                    q, { record(owner, DNSRecordType::caa, DNSRData::CAA { 0, "issue", "ca.example" }) });
            if (type == DNSRecordType::https && (owner == "example.test" || owner == "www.example.test"))
                return zoneAnswer(q, { httpsRecord(owner) });
            if (type == DNSRecordType::tlsa && owner == "_443._tcp.shop.example.test")
                return zoneAnswer(
                    q, { record(owner, DNSRecordType::tlsa, DNSRData::TLSA { 3, 1, 1, Bytes(32, 0xab) }) });
            // Comes after the exact names, so www keeps its alias. The leading dot in the suffix
            // leaves out example.test itself, and only A questions match, so the other types still
            // get NXDOMAIN below.
            if (type == DNSRecordType::a && wildcard && owner.ends_with(".example.test"))
                return zoneAnswer(q, { dnsanalysis::testing::a(owner, { 192, 0, 2, 99 }) });
            return respond(q, {}, {}, DNSRCode::nxDomain);
        });
        auto c = zoneContext(resolver.port());
        c.name = name("shop.example.test");
        const auto findings = zoneLines(ZoneQueries::webArea(c));
        std::vector<std::string> labels;
        for (const auto& f : findings)
            labels.push_back(f.label);
        std::vector<std::string> expected { "CAA", "Addresses", "www", "IPv6", "HTTPS", "HTTPS", "TLSA" };
        if (wildcard)
            expected.push_back("Wildcard");
        EXPECT_EQ(labels, expected) << ::testing::PrintToString(findings);
        EXPECT_EQ(
            findings[0], (ZoneLine { "CAA", "Only ca.example may issue (set at example.test)", Tone::good }));
        EXPECT_EQ(
            findings[2], (ZoneLine { "www", "www is an alias of edge.cdn.test → 192.0.2.80", Tone::neutral }));
        // Apex first.
        EXPECT_EQ(findings[4].text.rfind("example.test: ", 0), 0u) << findings[4];
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with this name.
        EXPECT_EQ(findings[5].text.rfind("www.example.test: ", 0), 0u) << findings[5];
    }
}

// www as an alias of the apex: its HTTPS answer is the apex's record again, said once.
TEST(ZoneQueries, WebAreaWithWWWAliasOfTheApex)
{
    LoopbackAuthorities resolver({ zoneResolver }, [&](const std::string&, const dns::DNSMessage& q) {
        const auto& question = q.questions.front();
        const auto owner = question.name.ascii();
        const auto apexHTTPS
            = record("example.test", DNSRecordType::https, DNSRData::SVCB { 1, dns::DNSName::root(), {} });
        if (question.type == DNSRecordType::https && owner == "example.test")
            return zoneAnswer(q, { apexHTTPS });
        // The answer holds the alias and then the apex's record, still owned by example.test. A
        // line written for each question and not for each owner would report the same record
        // twice.
        if (question.type == DNSRecordType::https && owner == "www.example.test")
            return zoneAnswer(q, { dnsanalysis::testing::cname(owner, "example.test"), apexHTTPS });
        return respond(q, {}, {}, DNSRCode::nxDomain);
    });
    auto c = zoneContext(resolver.port());
    std::vector<ZoneLine> https;
    for (const auto& line : zoneLines(ZoneQueries::webArea(c)))
        if (line.label == "HTTPS")
            https.push_back(line);
    // Exactly one line, under the apex's name; a second one for www would fail here.
    EXPECT_EQ(https, (std::vector<ZoneLine> { { "HTTPS", "example.test: record present", Tone::good } }));
}

} // namespace
} // namespace vantrel::app::zone

namespace vantrel::app::zone {
namespace {

// Each area asks its independent questions at once: every one of them reaches the resolver before
// the answer to the first is sent.
TEST(ZoneQueries, AreasAskTheirIndependentQuestionsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    // A question that waits for the answer to another held one arrives at least 2000 ms after it.
    // Arrivals at 0, 4 and 9 ms pass, while 0 and 2003 ms fail.
    constexpr auto held = std::chrono::milliseconds(2000);
    using Asked = std::pair<std::string, DNSRecordType>;
    // Fails every HTTP request at once, so the mail area runs without a web server and its DNS
    // questions are the only thing being timed.
    const HttpPerform noPolicy
        = [](const http::Request&, std::stop_token) -> Result<http::Response, http::Error> {
        return Failure(http::Error {});
    };
    const struct
    {
        const char* name;
        std::function<void(const ZoneQueries::Context&)> run;
        // Lists only the questions that must overlap. An area may ask others besides, and those
        // are neither checked nor held back.
        std::vector<Asked> together;
    } cases[] = {
        { "dnssec",
            [](const ZoneQueries::Context& c) { ZoneQueries::dnssecArea(c, {}, {}, Date { 1'700'000'000 }); },
            { { "example.test", DNSRecordType::ds }, { "example.test", DNSRecordType::dnskey } } },
        { "mail", [&](const ZoneQueries::Context& c) { ZoneQueries::mailArea(c, noPolicy); },
            { { "example.test", DNSRecordType::mx }, { "example.test", DNSRecordType::txt },
                { "_dmarc.example.test", DNSRecordType::txt },
                { "_mta-sts.example.test", DNSRecordType::txt },
                { "_smtp._tls.example.test", DNSRecordType::txt },
                { "sel._domainkey.example.test", DNSRecordType::txt } } },
        { "spf includes",
            [](const ZoneQueries::Context& c) {
                // Two includes and a redirect name three different domains, so expanding this one
                // record has to send three TXT questions without waiting between them.
                ZoneQueries::SPFExpansion expansion;
                expansion.expand(
                    *zonechecks::SPFRecord::parse(
                        "v=spf1 include:a.example.test include:b.example.test redirect=c.example.test"),
                    c);
            },
            { { "a.example.test", DNSRecordType::txt }, { "b.example.test", DNSRecordType::txt },
                { "c.example.test", DNSRecordType::txt } } },
        { "web", [](const ZoneQueries::Context& c) { ZoneQueries::webArea(c); },
            { { "example.test", DNSRecordType::cname }, { "example.test", DNSRecordType::a },
                { "example.test", DNSRecordType::aaaa }, { "www.example.test", DNSRecordType::a },
                { "www.example.test", DNSRecordType::aaaa }, { "www.example.test", DNSRecordType::caa },
                { "example.test", DNSRecordType::https }, { "www.example.test", DNSRecordType::https },
                { "_443._tcp.www.example.test", DNSRecordType::tlsa } } },
    };
    for (const auto& k : cases) {
        std::mutex lock;
        std::map<Asked, Clock::time_point> arrived;
        LoopbackAuthorities resolver({ zoneResolver }, [&](const std::string&, const dns::DNSMessage& q) {
            const Asked asked { q.questions.front().name.ascii(), q.questions.front().type };
            // Only the listed questions are held. One that is not listed gets its answer
            // immediately, so an area that needs it first loses no time that would count against
            // the limit.
            const bool hold = std::find(k.together.begin(), k.together.end(), asked) != k.together.end();
            {
                std::lock_guard guard(lock);
                // Keeps the first arrival only: try_emplace does nothing when the question is
                // already there, so a repeated question cannot make it look late.
                arrived.try_emplace(asked, Clock::now());
            }
            return respond(q, {}, {}, DNSRCode::nxDomain, hold ? held : std::chrono::milliseconds(0));
        });
        auto c = zoneContext(resolver.port());
        c.options = ZoneQueries::queryOptions(20);
        // Without a selector there would be no name to build for the DKIM question; "sel" gives
        // the sel._domainkey.example.test listed in the mail case.
        c.dkimSelector = "sel";
        k.run(c);
        std::lock_guard guard(lock);
        std::optional<Clock::time_point> first;
        for (const auto& asked : k.together) {
            // Must come before the lookups with [], which would add a missing question with a
            // default time and so give a false earliest arrival.
            ASSERT_TRUE(arrived.contains(asked))
                << k.name << ": " << asked.first << " " << asked.second.name();
            // The first pass takes the question's own time as the start value. Arrivals at 5, 3
            // and 9 ms give 5, then 3, then 3, and the loop below measures each question from
            // that.
            first = std::min(first.value_or(arrived[asked]), arrived[asked]);
        }
        // How long after the first each question arrived, in milliseconds.
        for (const auto& asked : k.together)
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(arrived[asked] - *first).count(),
                held.count())
                << k.name << ": " << asked.first << " " << asked.second.name();
    }
}

} // namespace
} // namespace vantrel::app::zone
