/*
 * Passes ready-made lookup results to webFindings() and compares the label, text, tone and order
 * of what it reports. The arguments are the apex, whether it has a CNAME, the apex addresses, the
 * www addresses, the www alias target, the HTTPS records, the TLSA records and whether a random
 * name resolved. Expectations on single lines rely on the order of the findings.
 */
#include "zone-checks/WebFindings.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using namespace ZoneChecks;

const auto apex = name("example.test");

DNSResourceRecord https(const std::string& owner, std::uint16_t priority, const std::string& target,
    std::vector<DNSRData::SVCParam> params)
{
    return testing::record(
        owner, DNSRecordType::https, DNSRData::SVCB { priority, name(target), std::move(params) });
}

// Each protocol name is preceded by its length, so these six bytes read as "h2,h3".
const DNSRData::SVCParam alpn { 1, Bytes { 2, 'h', '2', 2, 'h', '3' } };
// The port is big-endian: 0x20 * 256 + 0xFB = 8443.
const DNSRData::SVCParam port { 3, Bytes { 0x20, 0xFB } };
const DNSRData::SVCParam ech { 5, Bytes { 0, 4, 1, 2, 3, 4 } };
// This hint has no wording of its own in the findings; a service record with nothing else is
// reported as "record present".
const DNSRData::SVCParam ipv4hint { 4, Bytes { 192, 0, 2, 1 } };

const Line noHTTPS { "HTTPS", "No HTTPS record: clients learn ALPN and ECH only at connection time",
    Tone::neutral };

TEST(WebFindings, AddressesAndAliases)
{
    // Missing addresses are reported neutrally, and www gets no line when it has neither an
    // address nor an alias.
    EXPECT_EQ(lines(webFindings(apex, false, {}, {}, std::nullopt, {}, {}, false)),
        (std::vector<Line> { { "Addresses", "example.test has no A or AAAA record", Tone::neutral },
            { "IPv6", "No AAAA record: IPv4 only", Tone::neutral }, noHTTPS }));
    // The CNAME fault does not suppress the other findings. Only www has an IPv6 address here,
    // which is enough for the IPv6 line to be good.
    EXPECT_EQ(lines(webFindings(apex, true, { "192.0.2.1" }, { "2001:db8::1" }, std::nullopt, {}, {}, true)),
        (std::vector<Line> {
            { "Apex",
                "A CNAME at the zone apex: invalid — it clashes with the SOA and NS records there, and some "
                "resolvers fail the zone. Providers offer ALIAS/ANAME records or CNAME flattening instead.",
                Tone::bad },
            { "Addresses", "example.test: 192.0.2.1", Tone::good },
            { "www", "2001:db8::1", Tone::neutral },
            { "IPv6", "Reachable over IPv6 (AAAA present)", Tone::good },
            noHTTPS,
            { "Wildcard", "A random name under the zone resolves: a wildcard record catches every name",
                Tone::neutral },
        }));
    const auto alias = lines(webFindings(
        apex, false, { "192.0.2.1", "192.0.2.2" }, {}, std::string("cdn.example.net"), {}, {}, false));
    EXPECT_EQ(alias[0], (Line { "Addresses", "example.test: 192.0.2.1, 192.0.2.2", Tone::good }));
    EXPECT_EQ(alias[1], (Line { "www", "www is an alias of cdn.example.net", Tone::neutral }));
    // An alias with addresses gets them after an arrow; without any, as above, the arrow is left
    // out. The www line stays second because the address line is present even for an empty apex.
    EXPECT_EQ(lines(webFindings(
                  apex, false, {}, { "192.0.2.9" }, std::string("cdn.example.net"), {}, {}, false))[1],
        (Line { "www", "www is an alias of cdn.example.net → 192.0.2.9", Tone::neutral }));
}

TEST(WebFindings, HTTPSRecords)
{
    // One byte is too short for the two-byte priority, so this record keeps its HTTPS type but
    // cannot be decoded. It yields no line at all, not even the one about a missing record.
    const auto undecodable = DNSResourceRecord::fromRawRData(
        name("example.test"), DNSRecordType::https, dns::DNSClass::internet, 60, Bytes { 0 });
    // A CNAME among the answers is not an HTTPS record, so the finding about its absence must
    // still appear.
    const auto cname
        = testing::record("www.example.test", DNSRecordType::cname, DNSRData::CNAME { name("cdn.test") });
    const struct
    {
        const char* name;
        std::vector<DNSResourceRecord> records;
        std::vector<Line> expected;
    } cases[] = {
        { "alias form", { https("example.test", 0, "svc.example.test", {}) },
            { { "HTTPS", "example.test: alias of svc.example.test", Tone::good } } },
        { "service form",
            { https("example.test", 1, ".", { alpn, ipv4hint, port, ech }),
                https("www.example.test", 1, ".", { ipv4hint }) },
            { { "HTTPS", "example.test: ALPN \"h2,h3\", port=8443, Encrypted Client Hello configured",
                  Tone::good },
                { "HTTPS", "www.example.test: record present", Tone::good } } },
        { "undecodable only", { undecodable }, {} },
        { "no HTTPS type", { cname }, { noHTTPS } },
    };
    for (const auto& c : cases) {
        auto findings = lines(webFindings(apex, false, {}, {}, std::nullopt, c.records, {}, false));
        // Drops the address and IPv6 lines, which come first because every row passes no
        // addresses. Another finding ahead of the HTTPS ones would need a larger offset.
        findings.erase(findings.begin(), findings.begin() + 2);
        EXPECT_EQ(findings, c.expected) << c.name;
    }
}

TEST(WebFindings, TLSAListing)
{
    const auto one = testing::record(
        "_443._tcp.example.test", DNSRecordType::tlsa, DNSRData::TLSA { 3, 1, 1, Bytes { 0xAB, 0xCD } });
    const auto two = testing::record(
        "_443._tcp.example.test", DNSRecordType::tlsa, DNSRData::TLSA { 2, 0, 2, Bytes { 1 } });
    // The TLSA line is last as long as no wildcard is reported. It gives the three numeric fields
    // in order and then the data in lower-case hexadecimal.
    EXPECT_EQ(lines(webFindings(apex, false, {}, {}, std::nullopt, {}, { one }, false)).back(),
        (Line { "TLSA", "1 DANE record at _443._tcp: 3 1 1 abcd", Tone::neutral }));
    // Several records share one line, split by semicolons in the order given, and the byte 1 is
    // padded to "01".
    EXPECT_EQ(lines(webFindings(apex, false, {}, {}, std::nullopt, {}, { one, two }, false)).back(),
        (Line { "TLSA", "2 DANE records at _443._tcp: 3 1 1 abcd; 2 0 2 01", Tone::neutral }));
}

} // namespace
} // namespace vantrel::zonechecks
