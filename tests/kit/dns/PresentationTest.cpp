/*
 * Pins the exact text that DNS records and messages are shown as, from single data values up to
 * whole lines, durations, hex dumps, flags and DNSSEC sentences. Most tests run a table of inputs
 * and expected strings, with the row named in the failure trace. No server or outside tool takes
 * part, so malformed values can be covered too, such as an address of the wrong length.
 */
#include "dns/Presentation.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel::dns {
namespace {

using test::hexBytes;
using test::textBytes;

using test::name;

struct Case
{
    const char* name;
    DNSRData data;
    std::string expected;
};

// The AAAA rows fix which zeros become "::": the longest run wins, the first of equal runs wins,
// and a single zero group stays. Groups 2001, 0, 1, 0, 0, 0, 0, 1 hold runs of one and four, so
// the result is 2001:0:1::1. Only the mapped and translated prefixes end in dotted IPv4 form. An
// address of the wrong length falls back to the form with \#, a byte count and hex.
TEST(Presentation, RecordData)
{
    // For the NSEC3 row: 20 bytes are 160 bits, which makes 32 base32hex digits of 5 bits. With
    // all bits set each digit is 31, written V.
    Bytes twenty(20, 0xFF);
    // In TXT, quotes and backslashes get a backslash, and bytes outside printable ASCII become
    // three decimal digits: a newline is \010, and the UTF-8 bytes C3 BC are \195\188. CAA values
    // do not escape the quote. The alpn value 02 6832 02 6833 is two strings with a length byte
    // each, h2 and h3, and port 01bb is 1 * 256 + 187 = 443.
    const Case cases[] = {
        {"A", DNSRData::A{hexBytes("c0000201")}, "192.0.2.1"},
        {"A without bytes", DNSRData::A{}, "\\# 0 "},
        {"AAAA", DNSRData::AAAA{hexBytes("20010db8000000000000000000000001")}, "2001:db8::1"},
        {"AAAA of three bytes", DNSRData::AAAA{hexBytes("010203")}, "\\# 3 010203"},
        {"AAAA all zero", DNSRData::AAAA{hexBytes("00000000000000000000000000000000")}, "::"},
        {"AAAA loopback", DNSRData::AAAA{hexBytes("00000000000000000000000000000001")}, "::1"},
        {"AAAA zeros at the end", DNSRData::AAAA{hexBytes("20010db8000000000000000000000000")}, "2001:db8::"},
        {"AAAA first of two equal runs", DNSRData::AAAA{hexBytes("20010db8000000000001000000000001")},
         "2001:db8::1:0:0:1"},
        {"AAAA longer run wins", DNSRData::AAAA{hexBytes("20010000000100000000000000000001")}, "2001:0:1::1"},
        {"AAAA one zero group", DNSRData::AAAA{hexBytes("20010db8000000010001000100010001")}, "2001:db8:0:1:1:1:1:1"},
        {"AAAA IPv4-mapped", DNSRData::AAAA{hexBytes("00000000000000000000ffffc0000201")}, "::ffff:192.0.2.1"},
        {"AAAA IPv4-translated", DNSRData::AAAA{hexBytes("0000000000000000ffff0000c0000201")}, "::ffff:0:192.0.2.1"},
        {"AAAA IPv4-compatible in hex", DNSRData::AAAA{hexBytes("000000000000000000000000c0000201")}, "::c000:201"},
        {"AAAA low bits only in hex", DNSRData::AAAA{hexBytes("00000000000000000000000000010000")}, "::1:0"},
        {"AAAA translation prefix in hex", DNSRData::AAAA{hexBytes("0064ff9b0000000000000000c0000201")},
         "64:ff9b::c000:201"},
        {"opaque empty", DNSRData::Opaque{}, "\\# 0"},
        {"opaque", DNSRData::Opaque{hexBytes("ab01")}, "\\# 2 ab01"},
        {"NS", DNSRData::NS{name("ns.example")}, "ns.example."},
        {"CNAME to the root", DNSRData::CNAME{DNSName::root()}, "."},
        {"MX", DNSRData::MX{10, name("mail.example")}, "10 mail.example."},
        {"TXT escapes", DNSRData::TXT{{textBytes("\"\\\n")}}, "\"\\\"\\\\\\010\""},
        {"TXT two strings", DNSRData::TXT{{textBytes("a"), textBytes("b c")}}, "\"a\" \"b c\""},
        {"TXT no strings", DNSRData::TXT{{}}, ""},
        {"TXT empty string", DNSRData::TXT{{Bytes{}}}, "\"\""},
        {"TXT UTF-8 bytes escaped", DNSRData::TXT{{textBytes("\u00FC")}}, "\"\\195\\188\""},
        {"HINFO", DNSRData::HINFO{textBytes("x86"), textBytes("Linux")}, "\"x86\" \"Linux\""},
        {"SOA", DNSRData::SOA{name("ns"), name("host.example"), 1, 2, 3, 4, 5}, "ns. host.example. 1 2 3 4 5"},
        {"SRV", DNSRData::SRV{0, 5, 5060, name("sip")}, "0 5 5060 sip."},
        {"CAA quote stays bare", DNSRData::CAA{0, "issue", "a\"b"}, "0 issue \"a\"b\""},
        {"TLSA lower-case hex", DNSRData::TLSA{3, 1, 1, hexBytes("abcd")}, "3 1 1 abcd"},
        {"DNSKEY base64", DNSRData::DNSKEY{257, 3, 13, textBytes("key")}, "257 3 13 a2V5"},
        {"DS upper-case hex", DNSRData::DS{2371, 13, 2, hexBytes("abcd")}, "2371 13 2 ABCD"},
        {"DS empty digest", DNSRData::DS{1, 8, 2, {}}, "1 8 2 "},
        {"RRSIG", DNSRData::RRSIG{DNSRecordType::a, 13, 2, 3600, 0, 1700000000, 12345, name("example"),
                                  textBytes("sig")},
         "A 13 2 3600 19700101000000 20231114221320 12345 example. c2ln"},
        {"NSEC", DNSRData::NSEC{name("b.example"), {DNSRecordType::a, DNSRecordType(65534)}},
         "b.example. A TYPE65534"},
        {"NSEC no types", DNSRData::NSEC{name("b"), {}}, "b."},
        {"NSEC3", DNSRData::NSEC3{1, 1, 10, hexBytes("ab"), twenty, {DNSRecordType::a, DNSRecordType::rrsig}},
         "1 1 10 AB VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV A RRSIG"},
        {"NSEC3 empty salt", DNSRData::NSEC3{1, 0, 0, {}, hexBytes("00"), {}}, "1 0 0 - 00"},
        {"SVCB", DNSRData::SVCB{1, DNSName::root(), {{1, hexBytes("026832 026833")}, {3, hexBytes("01bb")}}},
         "1 . alpn=\"h2,h3\" port=443"},
        {"SVCB without parameters", DNSRData::SVCB{0, name("svc.example"), {}}, "0 svc.example."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.data.presentation(), c.expected);
    }
}

TEST(Presentation, TimesIgnoreTheLocalZone)
{
    // This zone is 14 hours ahead of UTC, so any use of local time would shift both timestamps.
    // tzset makes the C library read the changed variable.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    // The largest 32-bit value must be read as unsigned and land in 2106; read as signed it would
    // be -1, a second before 1970. The empty signature leaves the space before it in place.
    DNSRData sig(DNSRData::RRSIG{DNSRecordType::a, 8, 1, 0, 0, 4294967295u, 0, DNSName::root(), {}});
    EXPECT_EQ(sig.presentation(), "A 8 1 0 19700101000000 21060207062815 0 . ");
    // The environment belongs to the whole process, so the zone must not stay set for tests that
    // run later.
    unsetenv("TZ");
    tzset();
}

TEST(Presentation, ServiceParameters)
{
    // `value` is hex text, with spaces only to set the parts of the value apart.
    struct ParamCase
    {
        const char* name;
        std::uint16_t key;
        std::string value;
        std::string expected;
    };
    // Cut values keep what could be read whole. In 0001 0003 00 the odd last byte is dropped,
    // leaving keys 1 and 3; in 026832 05 6833 the second length promises five bytes but two
    // follow, so only h2 remains. Six bytes of ipv4hint give one address. A port needs two bytes,
    // or it prints as a question mark, and bytes after them are ignored. A key without a name
    // shows its value as quoted hex.
    const ParamCase cases[] = {
        {"mandatory", 0, "0001 0003 00", "mandatory=alpn,port"},
        {"mandatory short", 0, "00", "mandatory="},
        {"alpn cut keeps what was read", 1, "026832 05 6833", "alpn=\"h2\""},
        {"no-default-alpn ignores its value", 2, "ff", "no-default-alpn"},
        {"port", 3, "01bb ff", "port=443"},
        {"port of one byte", 3, "01", "port=?"},
        {"ipv4hint of six bytes", 4, "c0000201 c000", "ipv4hint=192.0.2.1"},
        {"ipv4hint two", 4, "c0000201 c0000202", "ipv4hint=192.0.2.1,192.0.2.2"},
        {"ech", 5, "6563", "ech=ZWM="},
        {"ipv6hint", 6, "20010db8000000000000000000000001", "ipv6hint=2001:db8::1"},
        {"dohpath escaped", 7, "2f71 22", "dohpath=\"/q\\\"\""},
        {"ohttp", 8, "", "ohttp"},
        {"key9 empty", 9, "", "key9"},
        {"key9 value", 9, "0102", "key9=\"0102\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ((DNSRData::SVCParam{c.key, hexBytes(c.value)}.presentation()), c.expected);
    }
}

// Five bits make a digit and no padding is added. "f" is 01100110: 01100 is 12, written C, and the
// remaining 110 is filled up to 11000, which is 24, written O.
TEST(Presentation, Base32Hex)
{
    EXPECT_EQ(DNSRData::base32Hex({}), "");
    EXPECT_EQ(DNSRData::base32Hex(textBytes("f")), "CO");
    EXPECT_EQ(DNSRData::base32Hex(textBytes("foobar")), "CPNMUOJ1E8");
}

TEST(Presentation, Lines)
{
    // line() puts tabs between the five fields, while the space inside the MX data stays part of
    // the last one.
    DNSResourceRecord mx(name("alpha.example"), DNSRecordType::mx, DNSClass::internet, 3600,
                         DNSRData(DNSRData::MX{10, name("mail.alpha.example")}));
    EXPECT_EQ(DNSPresentation::line(mx), "alpha.example.\t3600\tIN\tMX\t10 mail.alpha.example.");
    EXPECT_EQ(DNSPresentation::paddedLine(mx), "alpha.example.               3600     IN MX       10 mail.alpha.example.");

    // The 39 letters and the closing dot make 40 characters. Fields too wide for their column are
    // not cut, and one space still separates them from the next.
    std::string forty(39, 'o');
    DNSResourceRecord wide(name(forty), DNSRecordType::nsec3param, DNSClass(3), 123456789,
                           DNSRData(DNSRData::Opaque{}));
    EXPECT_EQ(DNSPresentation::paddedLine(wide), forty + ". 123456789 CH NSEC3PARAM \\# 0");
}

TEST(Presentation, DurationsAndTTLs)
{
    struct DurationCase
    {
        std::uint32_t seconds;
        std::string duration;
        std::string ttl;
    };
    // A duration shows at most two units and skips those that are zero: 86401 is 1 d 1 s, while
    // 90061 is 1 d 1 h 1 min 1 s and loses the last two. From 60 s on, the TTL text puts the raw
    // seconds first.
    const DurationCase cases[] = {
        {0, "0 s", "0 s"},
        {59, "59 s", "59 s"},
        {60, "1 min", "60 (1 min)"},
        {3600, "1 h", "3600 (1 h)"},
        {3661, "1 h 1 min", "3661 (1 h 1 min)"},
        {86401, "1 d 1 s", "86401 (1 d 1 s)"},
        {90061, "1 d 1 h", "90061 (1 d 1 h)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DNSPresentation::duration(c.seconds), c.duration);
        EXPECT_EQ(DNSPresentation::ttlText(c.seconds), c.ttl);
    }
}

TEST(Presentation, HexDump)
{
    EXPECT_EQ(DNSPresentation::hexDump({}), "");
    // Fifteen letters and a newline fill the first row of 16 bytes, so 0x7F starts a second row at
    // offset 0010. Neither byte is printable, so both show as dots. The short row is padded to
    // keep the text column in line, and no newline follows it.
    Bytes seventeen = textBytes("ABCDEFGHIJKLMNO\n");
    seventeen.push_back(0x7F);
    EXPECT_EQ(DNSPresentation::hexDump(seventeen),
              "0000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 0a  ABCDEFGHIJKLMNO.\n"
              "0010  7f                                               .");
}

TEST(Presentation, FlagsText)
{
    DNSMessage message;
    EXPECT_EQ(DNSPresentation::flagsText(message), "");
    // Flags that are not set leave no gap or placeholder in the text.
    message.header.flags = DNSHeaderFlags{DNSHeaderFlags::qr, DNSHeaderFlags::aa, DNSHeaderFlags::cd};
    EXPECT_EQ(DNSPresentation::flagsText(message), "QR AA CD");
}

TEST(Presentation, DNSSECSentences)
{
    EXPECT_EQ(DNSPresentation::dnssecText(DNSSECVerdict::validated), "Validated by the resolver (AD)");
    EXPECT_EQ(DNSPresentation::dnssecText(DNSSECVerdict::signedNotValidated),
              "Signed (RRSIG present), not validated by this resolver");
    // E2 80 94 is the UTF-8 form of an em dash. The space after it also ends the last hex escape.
    EXPECT_EQ(DNSPresentation::dnssecText(DNSSECVerdict::notRequested),
              "Not requested \xE2\x80\x94 turn on DNSSEC in Lookup (advanced) to ask");
    EXPECT_EQ(DNSPresentation::dnssecText(DNSSECVerdict::unsigned_),
              "No signatures in the answer: the zone is not signed, or the server strips them");
}

} // namespace
} // namespace vantrel::dns
