// The data column of the record rows (the record data's presentation) next to kdig's: both read the
// same answer from a DNS server on loopback, one record type at a time.
#include "app/core/LoopbackDNS.h"
#include "support/Processes.h"

#include <QString>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dns::DNSName;
using dns::DNSRData;
using dns::DNSRecordType;
using testing::LoopbackDNS;

constexpr const char* kdigOwner = "t.example.test";

Bytes kdigBytes(std::size_t count, std::uint8_t first)
{
    Bytes bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = std::uint8_t(first + index * 7);
    return bytes;
}

Bytes kdigText(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

DNSName kdigName(const char* text)
{
    return *DNSName::parse(text);
}

// How far our text may differ from kdig's and still say the same: hex digits in either case
// (RFC 6698 section 2.2, RFC 5155 section 3.3 leave the case free; dig writes them upper-case as we
// do, kdig lower-case), and SvcParam values with or without quotes (RFC 9460 section 2.1; dig
// quotes them as we do).
enum class KdigForm { exact, anyCase, unquoted };

struct KdigCase
{
    const char* name;
    DNSRecordType type;
    DNSRData data;
    KdigForm form = KdigForm::exact;
};

std::vector<KdigCase> kdigCases()
{
    DNSRData::SVCB service { 1, kdigName("."), {} };
    service.params = { { 1, Bytes { 2, 'h', '2', 2, 'h', '3' } }, { 3, Bytes { 0x20, 0xFB } },
        { 4, Bytes { 192, 0, 2, 1 } } };
    DNSRData::SVCB alias { 0, kdigName("svc.example.test"), {} };
    return {
        { "A", DNSRecordType::a, DNSRData::A { Bytes { 192, 0, 2, 1 } } },
        { "AAAA", DNSRecordType::aaaa,
            DNSRData::AAAA { Bytes { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } } },
        { "CNAME", DNSRecordType::cname, DNSRData::CNAME { kdigName("target.example.test") } },
        { "NS", DNSRecordType::ns, DNSRData::NS { kdigName("ns1.example.test") } },
        { "PTR", DNSRecordType::ptr, DNSRData::PTR { kdigName("host.example.test") } },
        { "MX", DNSRecordType::mx, DNSRData::MX { 10, kdigName("mail.example.test") } },
        { "null MX", DNSRecordType::mx, DNSRData::MX { 0, DNSName::root() } },
        { "TXT", DNSRecordType::txt,
            DNSRData::TXT { { kdigText("hello world"), kdigText("a\"b\\c"), Bytes { 0xC3, 0xA9, 0x01 } } } },
        { "HINFO", DNSRecordType::hinfo, DNSRData::HINFO { kdigText("PC"), kdigText("Linux") } },
        { "SOA", DNSRecordType::soa,
            DNSRData::SOA { kdigName("ns1.example.test"), kdigName("hostmaster.example.test"), 2024010101,
                7200, 3600, 1209600, 300 } },
        { "SRV", DNSRecordType::srv, DNSRData::SRV { 1, 2, 5060, kdigName("sip.example.test") } },
        { "CAA", DNSRecordType::caa, DNSRData::CAA { 128, "issue", "ca.example.net; account=12" } },
        { "TLSA", DNSRecordType::tlsa, DNSRData::TLSA { 3, 1, 1, kdigBytes(32, 1) }, KdigForm::anyCase },
        { "DNSKEY", DNSRecordType::dnskey,
            DNSRData::DNSKEY { 257, 3, 13, dns::SharedBytes(kdigBytes(64, 3)) } },
        { "DS", DNSRecordType::ds, DNSRData::DS { 12345, 13, 2, kdigBytes(32, 5) } },
        { "RRSIG", DNSRecordType::rrsig,
            DNSRData::RRSIG { DNSRecordType::a, 13, 3, 300, 1767225600, 1764547200, 12345,
                kdigName("example.test"), dns::SharedBytes(kdigBytes(64, 9)) } },
        { "NSEC", DNSRecordType::nsec,
            DNSRData::NSEC { kdigName("next.example.test"),
                { DNSRecordType::a, DNSRecordType::mx, DNSRecordType::rrsig, DNSRecordType::nsec,
                    DNSRecordType::caa } } },
        { "NSEC3", DNSRecordType::nsec3,
            DNSRData::NSEC3 { 1, 1, 10, Bytes { 0xAA, 0xBB, 0xCC, 0xDD }, kdigBytes(20, 11),
                { DNSRecordType::a, DNSRecordType::rrsig } },
            KdigForm::anyCase },
        { "HTTPS", DNSRecordType::https, service, KdigForm::unquoted },
        { "SVCB alias", DNSRecordType::svcb, alias },
        { "unknown type", DNSRecordType(65280), DNSRData::Opaque { Bytes { 1, 2, 3 } } },
    };
}

// kdig's data fields of a +short line, blanks collapsed (it pads some fields for alignment).
std::string kdigCollapsed(const std::string& text, KdigForm form)
{
    QString collapsed = QString::fromStdString(text).simplified();
    if (form == KdigForm::anyCase)
        collapsed = collapsed.toLower();
    if (form == KdigForm::unquoted)
        collapsed.remove(QLatin1Char('"'));
    return collapsed.toStdString();
}

TEST(LookupKdigPeer, RecordDataReadsAsKdigReadsIt)
{
    if (!testsupport::hasProgram("kdig"))
        GTEST_SKIP() << "kdig is not installed";
    LoopbackDNS server;
    for (const KdigCase& c : kdigCases()) {
        SCOPED_TRACE(c.name);
        LoopbackDNS::Reply reply;
        reply.answers
            = { dns::DNSResourceRecord(kdigName(kdigOwner), c.type, dns::DNSClass::internet, 300, c.data) };
        server.set(kdigOwner, c.type, reply);
        // As the client decodes the record from the wire.
        const auto decoded = dns::DNSResourceRecord::fromRawRData(
            kdigName(kdigOwner), c.type, dns::DNSClass::internet, 300, reply.answers[0].rawRData);
        const auto kdig = testsupport::runShell("kdig @127.0.0.1 -p " + std::to_string(server.port())
            + " +short +notcp +retry=0 +time=5 " + kdigOwner + " TYPE" + std::to_string(c.type.rawValue));
        ASSERT_EQ(kdig.status, 0) << kdig.output;
        std::string line = kdig.output;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        EXPECT_EQ(kdigCollapsed(decoded.rdata.presentation(), c.form), kdigCollapsed(line, c.form));
    }
}

} // namespace
} // namespace vantrel::app
