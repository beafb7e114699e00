/*
 * Checks the findings drawn from an SOA record, from the NS sets that the parent, the zone and a
 * resolver give, and from the SOA serials of several servers. The tests build their input in
 * memory, call one function and reduce the result with lines() to label, text and tone, so both
 * the wording and the order of the findings are fixed here. What lines() leaves out, such as
 * detail and reference, is checked on the finding itself.
 */
#include "zone-checks/DelegationFindings.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using namespace ZoneChecks;

// "host\.master" as one label, the way a zone file writes a dot inside the mailbox.
dns::DNSName rnameWithDot()
{
    auto rname = name("example.com");
    const std::string first = "host\\.master";
    rname.labels.insert(rname.labels.begin(), Bytes(first.begin(), first.end()));
    return rname;
}

// Times are in seconds. The five numbers share one type, so two swapped arguments still compile
// and merely move a case to another threshold.
dns::DNSResourceRecord soa(std::uint32_t serial, std::uint32_t refresh, std::uint32_t retry,
    std::uint32_t expire, std::uint32_t minimum)
{
    return testing::record("example.com", DNSRecordType::soa,
        DNSRData::SOA { name("ns1.example.com"), rnameWithDot(), serial, refresh, retry, expire, minimum });
}

// Data of another type gives an empty result, not an error finding.
TEST(SOAFindings, NotSOAData)
{
    EXPECT_TRUE(
        soaFindings(testing::record("example.com", DNSRecordType::a, DNSRData::A { { 192, 0, 2, 1 } }))
            .empty());
}

TEST(SOAFindings, Thresholds)
{
    // The serial is read as a date plus a two-digit revision: 2024021503 splits into 2024, 02, 15
    // and 03. Timers are shown in larger units: 7200 / 3600 is 2 h and 1209600 / 86400 is 14 d.
    const auto findings = soaFindings(soa(2024021503, 7200, 3600, 1209600, 3600));
    EXPECT_EQ(lines(findings),
        (std::vector<Line> {
            { "Primary", "ns1.example.com, contact host.master@example.com", Tone::neutral },
            { "Serial", "2024021503 (dated 2024-02-15, revision 03)", Tone::neutral },
            { "Timers", "refresh 2 h, retry 1 h, expire 14 d", Tone::good },
            { "Negative TTL", "1 h — how long a “no such record” answer is cached", Tone::neutral },
        }));

    // The rows sit on the limits. Retry must be below refresh, so 7200 against 7200 already warns.
    // Expire equal to refresh warns on the timers too. A negative TTL of 86400 is still neutral
    // and 86401 is not. Expire 604799, one second short of a week, leaves the timers good but adds
    // the Expire finding, while 604800 does not.
    const struct
    {
        std::uint32_t refresh, retry, expire, minimum;
        Tone timers, negative;
        // Four findings come with any of these records; a fifth means that the Expire warning was
        // added.
        std::size_t count;
    } cases[] = {
        { 7200, 7200, 1209600, 86400, Tone::warning, Tone::neutral, 4 },
        { 7200, 3600, 7200, 86401, Tone::warning, Tone::warning, 5 },
        { 7200, 3600, 604799, 300, Tone::good, Tone::neutral, 5 },
        { 7200, 3600, 604800, 300, Tone::good, Tone::neutral, 4 },
        { 3600, 7200, 1209600, 300, Tone::warning, Tone::neutral, 4 },
    };
    for (const auto& c : cases) {
        const auto f = soaFindings(soa(1, c.refresh, c.retry, c.expire, c.minimum));
        // An assertion, not an expectation: the lines below index into f and would read past the
        // end of a shorter result.
        ASSERT_EQ(f.size(), c.count) << c.refresh << " " << c.retry << " " << c.expire;
        EXPECT_EQ(f[2].tone, c.timers);
        EXPECT_EQ(f[3].tone, c.negative);
        // The reference comes with the warning and is absent from the neutral finding.
        EXPECT_EQ(f[3].reference.has_value(), c.negative == Tone::warning);
        if (c.count == 5) {
            // Durations are cut to two units, not rounded: 604799 s is 6 d 23 h 59 min 59 s and
            // shows as 6 d 23 h.
            EXPECT_EQ(lines(f)[4],
                (Line { "Expire",
                    "Secondaries drop the zone after " + std::string(c.expire == 7200 ? "2 h" : "6 d 23 h")
                        + " without contact; a week or more is customary.",
                    Tone::warning }));
        }
    }
}

TEST(DelegationFindings, Cases)
{
    const auto zone = name("example.com");
    using Set = std::set<std::string>;
    // Names are compared without regard to letter case or a final dot, but shown as the zone
    // spells them. A std::set iterates in byte order, so the lists come out sorted, and
    // NS1.example.com precedes ns1.example.com. and is the spelling shown when the two merge.
    const struct
    {
        const char* name;
        // No value means that the parent could not be read; an empty set means that it was read
        // and named no servers. The first gives a neutral finding, the second is compared with the
        // zone.
        std::optional<Set> parent;
        Set child;
        // When empty, no Resolver view finding is expected, even though the set differs from the
        // zone's.
        Set resolver;
        std::vector<Line> expected;
    } cases[] = {
        { "parent unreadable, one server", std::nullopt, { "ns1.example.com" }, {},
            { { "Delegation",
                  "The zone names 1 nameserver: ns1.example.com (the parent's view could not be read)",
                  Tone::neutral },
                { "Redundancy",
                    "A single nameserver: one outage takes the zone down. Two or more, on different "
                    "networks, are customary.",
                    Tone::warning } } },
        { "agreement", Set { "b.example", "a.example" }, { "a.example", "b.example" },
            { "a.example", "b.example" },
            { { "Delegation", "The parent and the zone agree on 2 nameservers: a.example, b.example",
                Tone::good } } },
        // The same host spelled in another case at the parent is no disagreement.
        { "letter case", Set { "NS1.Example.com", "ns2.example.com." },
            { "ns1.example.com", "ns2.example.com" }, { "ns1.EXAMPLE.com", "ns2.example.com" },
            { { "Delegation",
                "The parent and the zone agree on 2 nameservers: ns1.example.com, ns2.example.com",
                Tone::good } } },
        // Two spellings of one host are one server: still a single nameserver.
        { "one server in two spellings", std::nullopt, { "NS1.example.com", "ns1.example.com." }, {},
            { { "Delegation",
                  "The zone names 1 nameserver: NS1.example.com (the parent's view could not be read)",
                  Tone::neutral },
                { "Redundancy",
                    "A single nameserver: one outage takes the zone down. Two or more, on different "
                    "networks, are customary.",
                    Tone::warning } } },
        { "disagreement and resolver", Set { "a", "b", "c" }, { "b", "c", "d" }, { "x" },
            { { "Delegation",
                  "The parent and the zone disagree on the nameservers — stale delegation or stale zone",
                  Tone::warning },
                { "Resolver view",
                    "The resolver serves a different NS set: x — cached from before a change, or from the "
                    "parent",
                    Tone::warning } } },
        { "empty zone set", Set {}, {}, {},
            { { "Delegation", "The parent and the zone agree on 0 nameservers: ", Tone::good },
                { "Redundancy",
                    "A single nameserver: one outage takes the zone down. Two or more, on different "
                    "networks, are customary.",
                    Tone::warning } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(delegationFindings(zone, c.parent, c.child, c.resolver, {}, {}, {})), c.expected)
            << c.name;

    // The detail holds the two set differences: a is missing from the zone, d is missing from the
    // parent, and b and c are in both and go unnamed.
    const auto disagreement
        = delegationFindings(zone, Set { "a", "b", "c" }, { "b", "c", "d" }, {}, {}, {}, {});
    EXPECT_EQ(disagreement[0].detail,
        "only at the parent: a; only in the zone: d. Resolvers may use either set. Make the NS records at "
        "the "
        "registrar and in the zone the same list (RFC 1912 §2.8).");
    // With nothing extra in the zone, the "only in the zone" part is left out. Finding the text at
    // position 0 with rfind is a prefix test.
    const auto onlyParent = delegationFindings(zone, Set { "a", "b", "c" }, { "b", "c" }, {}, {}, {}, {});
    EXPECT_EQ(onlyParent[0].detail->rfind("only at the parent: a. Resolvers", 0), 0u);
}

TEST(DelegationFindings, UnusableServersAndGlue)
{
    // The last three lists are the servers without an address, those answering without authority,
    // and the glue. Servers without an address are reported in the order given, ns2 before ns1,
    // while glue names are sorted and keep their duplicate.
    const auto findings = delegationFindings(name("example.com"), std::nullopt,
        { "ns1.example.com", "ns2.example.com" }, {}, { "ns2.example.com", "ns1.example.com" },
        { "ns3.example.net" }, { "ns2.example.com", "ns1.example.com", "ns1.example.com" });
    EXPECT_EQ(lines(findings),
        (std::vector<Line> {
            { "Delegation",
                "The zone names 2 nameservers: ns1.example.com, ns2.example.com (the parent's view could not "
                "be read)",
                Tone::neutral },
            { "Nameserver", "ns2.example.com has no address: it cannot be reached", Tone::bad },
            { "Nameserver", "ns1.example.com has no address: it cannot be reached", Tone::bad },
            { "Nameserver",
                "ns3.example.net answered without the AA flag: it is listed but not authoritative (lame "
                "delegation)",
                Tone::bad },
            { "Glue",
                "Addresses for the in-zone nameservers (ns1.example.com, ns1.example.com, ns2.example.com) "
                "came "
                "with the referral",
                Tone::neutral },
        }));
}

TEST(DelegationFindings, MissingGlue)
{
    // The optional last argument names in-zone servers that the referral left without an address.
    // Here ns1 has glue and ns2 does not, and the missing one is reported last.
    const auto findings = delegationFindings(name("example.com"), std::set<std::string> { "ns1.example.com", "ns2.example.com" },
        { "ns1.example.com", "ns2.example.com" }, {}, {}, {}, { "ns1.example.com" }, { "ns2.example.com" });
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(lines({ findings[2] }),
        (std::vector<Line> { { "Glue",
            "The parent's referral carries no address for the in-zone nameserver ns2.example.com: resolvers "
            "cannot reach it to resolve the zone",
            Tone::bad } }));
    EXPECT_EQ(findings[2].reference, "https://www.rfc-editor.org/rfc/rfc1034");
}

TEST(SerialFindings, Cases)
{
    const struct
    {
        // A server without a serial is one that did not answer.
        std::vector<ServerSerial> servers;
        // The summary comes first, then a warning for each silent server. Silent servers do not
        // count in the summary: with a and b at 5 and c silent it says 2 servers. Serials are
        // compared as plain values, so 4294967295 and 0 differ although serial arithmetic makes
        // them neighbours.
        std::vector<Line> expected;
    } cases[] = {
        { {}, { { "Serials", "No authoritative server answered the SOA query", Tone::bad } } },
        { { { "a", std::nullopt } },
            { { "Serials", "No authoritative server answered the SOA query", Tone::bad },
                { "Serials", "a did not answer the SOA query", Tone::warning } } },
        { { { "a", 5u } }, { { "Serials", "1 server serves serial 5", Tone::good } } },
        { { { "a", 5u }, { "b", 5u }, { "c", std::nullopt } },
            { { "Serials", "All 2 servers serve serial 5", Tone::good },
                { "Serials", "c did not answer the SOA query", Tone::warning } } },
        { { { "a", 4294967295u }, { "b", 0u } },
            { { "Serials", "The servers serve different serials: a 4294967295, b 0", Tone::warning } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(serialFindings(c.servers)), c.expected);
}

} // namespace
} // namespace vantrel::zonechecks
