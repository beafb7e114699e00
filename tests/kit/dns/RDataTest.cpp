#include "dns/DNSMessage.h"
#include "dns/RData.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

using test::hexBytes;
using test::hexText;

using test::name;

// Decodes RDATA as the message decoder does: failure or bytes left over give opaque data.
DNSRData decodeAlone(std::uint16_t type, const std::string& hex)
{
    return DNSResourceRecord::fromRawRData(DNSName::root(), DNSRecordType(type), DNSClass::internet, 0, hexBytes(hex))
        .rdata;
}

struct RoundTripCase
{
    const char* name;
    std::uint16_t type;
    std::string wire;
    DNSRData expected;
};

TEST(RData, DecodesAndWritesEverySupportedType)
{
    const RoundTripCase cases[] = {
        {"A", 1, "c0000201", DNSRData::A{hexBytes("c0000201")}},
        {"AAAA", 28, "20010db8000000000000000000000001", DNSRData::AAAA{hexBytes("20010db8000000000000000000000001")}},
        {"NS", 2, "026e73 00", DNSRData::NS{name("ns")}},
        {"CNAME", 5, "0161 0162 00", DNSRData::CNAME{name("a.b")}},
        {"PTR", 12, "0161 00", DNSRData::PTR{name("a")}},
        {"MX", 15, "000a 046d61696c 00", DNSRData::MX{10, name("mail")}},
        {"TXT two strings", 16, "026162 00", DNSRData::TXT{{test::textBytes("ab"), Bytes{}}}},
        {"TXT empty", 16, "", DNSRData::TXT{{}}},
        {"SPF", 99, "03763d73", DNSRData::TXT{{test::textBytes("v=s")}}},
        {"HINFO", 13, "03783836 046c696e78", DNSRData::HINFO{test::textBytes("x86"), test::textBytes("linx")}},
        {"SOA", 6, "026e73 00 0161 00 00000001 00000002 00000003 00000004 00000005",
         DNSRData::SOA{name("ns"), name("a"), 1, 2, 3, 4, 5}},
        {"SRV", 33, "0001 0002 0003 0174 00", DNSRData::SRV{1, 2, 3, name("t")}},
        {"CAA", 257, "00 05 6973737565 6361", DNSRData::CAA{0, "issue", "ca"}},
        {"TLSA", 52, "03 01 01 abcd", DNSRData::TLSA{3, 1, 1, hexBytes("abcd")}},
        {"DNSKEY", 48, "0101 03 08 aabb", DNSRData::DNSKEY{257, 3, 8, hexBytes("aabb")}},
        {"CDNSKEY empty key", 60, "0100 03 0d", DNSRData::DNSKEY{256, 3, 13, {}}},
        {"DS", 43, "3039 08 02 abcd", DNSRData::DS{12345, 8, 2, hexBytes("abcd")}},
        {"CDS empty digest", 59, "0001 08 02", DNSRData::DS{1, 8, 2, {}}},
        {"RRSIG", 46, "0001 08 02 00000e10 00000002 00000001 3039 0161 00 ff",
         DNSRData::RRSIG{DNSRecordType::a, 8, 2, 3600, 2, 1, 12345, name("a"), hexBytes("ff")}},
        {"NSEC", 47, "0161 00 00 01 60", DNSRData::NSEC{name("a"), {DNSRecordType::a, DNSRecordType::ns}}},
        {"NSEC no types", 47, "0161 00", DNSRData::NSEC{name("a"), {}}},
        {"NSEC3", 50, "01 00 000a 01 ab 02 0102 00 01 40",
         DNSRData::NSEC3{1, 0, 10, hexBytes("ab"), hexBytes("0102"), {DNSRecordType::a}}},
        {"SVCB", 64, "0001 00 0001 0003 026832 0003 0002 01bb",
         DNSRData::SVCB{1, DNSName::root(), {{1, hexBytes("026832")}, {3, hexBytes("01bb")}}}},
        {"HTTPS alias", 65, "0000 0161 00", DNSRData::SVCB{0, name("a"), {}}},
        {"unknown type", 999, "0102", DNSRData::Opaque{hexBytes("0102")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAlone(c.type, c.wire), c.expected);
        Bytes written;
        c.expected.encodeWire(written);
        EXPECT_EQ(hexText(written), hexText(hexBytes(c.wire)));
    }
}

TEST(RData, DataThatDoesNotDecodeIsOpaque)
{
    struct Case
    {
        const char* name;
        std::uint16_t type;
        std::string wire;
    };
    const Case cases[] = {
        {"A of three bytes", 1, "c00002"},
        {"A of five bytes", 1, "c000020101"},
        {"TXT string past the end", 16, "036162"},
        {"SOA with trailing bytes", 6, "00 00 00000001 00000002 00000003 00000004 00000005 ff"},
        {"SOA cut", 6, "00 00 00000001"},
        {"MX without exchange", 15, "000a"},
        {"NSEC window length 0", 47, "00 00 00"},
        {"NSEC window length 33", 47, "00 00 21" + std::string(66, '0')},
        {"NSEC window without length", 47, "00 00"},
        {"NSEC3 salt past the end", 50, "01 00 000a 05 ab"},
        {"SVCB key with one length byte", 64, "0001 00 0001 00"},
        {"SVCB value past the end", 64, "0001 00 0001 0005 6832"},
        {"DNSKEY cut", 48, "0101 03"},
        {"CAA tag past the end", 257, "00 09 6973"},
        {"HINFO missing os", 13, "03783836"},
        {"DNAME", 39, "0161 00"},
        {"SSHFP", 44, "0101 ab"},
        {"NSEC3PARAM", 51, "01 00 000a 00"},
        {"OPENPGPKEY", 61, "abcd"},
        {"OPT", 41, "0003 0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAlone(c.type, c.wire), DNSRData(DNSRData::Opaque{hexBytes(c.wire)}));
    }
}

TEST(RData, TypeBitmaps)
{
    struct Case
    {
        const char* name;
        std::string wire;
        std::vector<std::uint16_t> types;
    };
    const Case cases[] = {
        {"window 0, A and NS", "00 01 60", {1, 2}},
        {"window 1, type 256", "01 01 80", {256}},
        {"two windows", "00 01 40 01 01 40", {1, 257}},
        {"windows in wire order", "01 01 40 00 01 40", {257, 1}},
        {"last type of a window", "ff 20 " + std::string(62, '0') + "01", {65535}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = hexBytes(c.wire);
        WireReader reader(bytes);
        auto types = DNSRData::readTypeBitmap(reader);
        ASSERT_TRUE(types.ok()) << types.error().message;
        std::vector<std::uint16_t> raw;
        for (auto t : *types)
            raw.push_back(t.rawValue);
        EXPECT_EQ(raw, c.types);
    }

    Bytes bytes = hexBytes("00 21");
    WireReader reader(bytes);
    auto bad = DNSRData::readTypeBitmap(reader);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "The answer is not a valid DNS message: an NSEC bitmap window of 33 bytes.");

    Bytes written;
    DNSRData::appendTypeBitmap({DNSRecordType::ns, DNSRecordType::a, DNSRecordType::ns}, written);
    EXPECT_EQ(hexText(written), "00 01 60");
    written.clear();
    DNSRData::appendTypeBitmap({DNSRecordType(257), DNSRecordType::a}, written);
    EXPECT_EQ(hexText(written), "00 01 40 01 01 40");
    written.clear();
    DNSRData::appendTypeBitmap({}, written);
    EXPECT_TRUE(written.empty());
}

TEST(RData, NamesInsideDataUsePointersIntoTheMessage)
{
    // Question a.example at 12; MX exchange is a pointer to it; upper case in a name folds.
    auto wire = hexBytes("1234 8180 0001 0002 0000 0000 01 61 07 6578616d706c65 00 0001 0001"
                         " c0 0c 000f 0001 00000001 0004 000a c0 0c"
                         " c0 0c 0005 0001 00000001 0004 01 42 c0 0e");
    auto message = DNSMessage::decode(wire);
    ASSERT_TRUE(message.ok()) << message.error().message;
    EXPECT_EQ(message->answers[0].rdata, DNSRData(DNSRData::MX{10, name("a.example")}));
    EXPECT_EQ(message->answers[1].rdata, DNSRData(DNSRData::CNAME{name("b.example")}));
    // The same MX bytes alone: the pointer does not point backwards within them.
    EXPECT_EQ(decodeAlone(15, "000a c00c"), DNSRData(DNSRData::Opaque{hexBytes("000ac00c")}));
}

TEST(RData, CAAValueIsTextWithReplacementCharacters)
{
    auto caa = decodeAlone(257, "00 05 6973737565 ff");
    ASSERT_TRUE(caa.is<DNSRData::CAA>());
    EXPECT_EQ(caa.as<DNSRData::CAA>()->value, "\uFFFD");
    Bytes written;
    caa.encodeWire(written);
    EXPECT_EQ(hexText(written), hexText(hexBytes("00 05 6973737565 efbfbd")));
}

TEST(RData, WritersCutOverlongStrings)
{
    Bytes long300(300, 'z');
    Bytes written;
    DNSRData(DNSRData::TXT{{long300}}).encodeWire(written);
    ASSERT_EQ(written.size(), 256u);
    EXPECT_EQ(written[0], 255);
}

TEST(RData, DerivedValues)
{
    EXPECT_EQ(DNSRData::keyTag(hexBytes("01 01 03 08")), 1033);
    EXPECT_EQ(DNSRData::keyTag({}), 0);
    // RSA/MD5 takes its tag from the end of the modulus, not from the sum over the data.
    EXPECT_EQ(DNSRData::keyTag(hexBytes("01 01 03 01 03 01 00 01 AA BB CC DD EE")), 0xCCDD);
    EXPECT_EQ(DNSRData::keyTag(hexBytes("01 01 03 08 03 01 00 01 AA BB CC DD EE")), 0x6CA5);
    EXPECT_FALSE(DNSRData(DNSRData::SVCB{1, name("a"), {}}).targetName().has_value());
    EXPECT_FALSE(DNSRData(DNSRData::SOA{}).targetName().has_value());
    EXPECT_EQ(DNSRData(DNSRData::SRV{0, 0, 1, name("t")}).targetName(), name("t"));
    EXPECT_EQ(DNSRData(DNSRData::TXT{{test::textBytes("ab"), test::textBytes("cd")}}).textValue(), "abcd");
    EXPECT_FALSE(DNSRData(DNSRData::A{}).textValue().has_value());
    EXPECT_EQ((DNSRData::SVCParam{65280, {}}.keyName()), "key65280");
    EXPECT_EQ((DNSRData::SVCParam{6, {}}.keyName()), "ipv6hint");
}

TEST(RData, EqualityIsOrderSensitive)
{
    DNSRData ab(DNSRData::TXT{{test::textBytes("a"), test::textBytes("b")}});
    DNSRData ba(DNSRData::TXT{{test::textBytes("b"), test::textBytes("a")}});
    EXPECT_NE(ab, ba);
    DNSRData nsecAB(DNSRData::NSEC{name("a"), {DNSRecordType::a, DNSRecordType::ns}});
    DNSRData nsecBA(DNSRData::NSEC{name("a"), {DNSRecordType::ns, DNSRecordType::a}});
    EXPECT_NE(nsecAB, nsecBA);
    // Same bytes, different case: an A and an AAAA never compare equal.
    EXPECT_NE(DNSRData(DNSRData::A{hexBytes("01")}), DNSRData(DNSRData::AAAA{hexBytes("01")}));
    EXPECT_EQ(std::hash<DNSRData>{}(ab), std::hash<DNSRData>{}(DNSRData(DNSRData::TXT{{test::textBytes("a"),
                                                                                         test::textBytes("b")}})));
}

} // namespace
} // namespace vantrel::dns
