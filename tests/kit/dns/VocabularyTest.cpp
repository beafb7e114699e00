#include "dns/Vocabulary.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

TEST(Vocabulary, RecordTypeNames)
{
    EXPECT_EQ(DNSRecordType(61).name(), "OPENPGPKEY");
    EXPECT_EQ(DNSRecordType(39).name(), "TYPE39");
    EXPECT_EQ(DNSRecordType(65280).name(), "TYPE65280");
    EXPECT_EQ(DNSRecordType::caa.name(), "CAA");
    EXPECT_EQ(DNSRecordType::nsec3param.description(), "NSEC3PARAM");

    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::uint16_t> expected;
    };
    const Case cases[] = {
        {"lower case", "aaaa", 28},
        {"leading blank", " AAAA", 28},
        {"generic lower case", "type28", 28},
        {"generic", "TYPE28", 28},
        {"mnemonic without constant", "openpgpkey", 61},
        {"blanks on both sides", " mx ", 15},
        {"tab is a blank", "\tmx", 15},
        {"TYPE alone", "TYPE", std::nullopt},
        {"too large", "TYPE65536", std::nullopt},
        {"largest", "TYPE65535", 65535},
        {"empty", "", std::nullopt},
        {"line feed is not trimmed", "MX\n", std::nullopt},
        {"sign", "TYPE+1", std::nullopt},
        {"unknown", "FOO", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = DNSRecordType::fromName(c.input);
        ASSERT_EQ(t.has_value(), c.expected.has_value());
        if (t) {
            EXPECT_EQ(t->rawValue, *c.expected);
        }
    }
    ASSERT_EQ(DNSRecordType::pickerTypes().size(), 15u);
    EXPECT_EQ(DNSRecordType::pickerTypes().front(), DNSRecordType::a);
    EXPECT_EQ(DNSRecordType::pickerTypes().back(), DNSRecordType::any);
}

TEST(Vocabulary, Classes)
{
    for (const char* text : {"chaos", "CH", " class3 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DNSClass::fromName(text), DNSClass::chaos);
    }
    EXPECT_EQ(DNSClass::fromName("hesiod"), DNSClass::hesiod);
    EXPECT_EQ(DNSClass::fromName("in"), DNSClass::internet);
    EXPECT_FALSE(DNSClass::fromName("CLASS").has_value());
    EXPECT_FALSE(DNSClass::fromName("CLASS70000").has_value());
    EXPECT_EQ(DNSClass(2).name(), "CLASS2");
    EXPECT_EQ(DNSClass(254).name(), "NONE");
}

TEST(Vocabulary, OpcodesAndResponseCodes)
{
    EXPECT_EQ(DNSOpcode(0x15).rawValue, 5);
    EXPECT_EQ(DNSOpcode(0x15).name(), "UPDATE");
    EXPECT_EQ(DNSOpcode(3).name(), "OPCODE3");

    EXPECT_EQ(DNSRCode(0x1003).rawValue, 3);
    EXPECT_EQ(DNSRCode(0x1003).name(), "NXDOMAIN");
    EXPECT_EQ(DNSRCode(24).name(), "RCODE24");
    EXPECT_EQ(DNSRCode(24).explanation(), "The server answered with RCODE24.");
    EXPECT_EQ(DNSRCode(6).explanation(), "The server answered with YXDOMAIN.");
    EXPECT_EQ(DNSRCode(3841).explanation(), "The server answered with RCODE3841.");
    EXPECT_EQ(DNSRCode(17).name(), "BADKEY");
    EXPECT_EQ(DNSRCode::nxDomain.explanation(), "The name does not exist.");
    EXPECT_EQ(DNSRCode::badCookie.explanation(), "The server wants a DNS cookie it did not get.");
}

TEST(Vocabulary, HeaderFlags)
{
    DNSHeaderFlags all(std::uint16_t{0xFFFF});
    EXPECT_EQ(all.rawValue, 0x87B0);
    EXPECT_EQ(all.names(), (std::vector<std::string>{"QR", "AA", "TC", "RD", "RA", "AD", "CD"}));

    DNSHeaderFlags z(std::uint16_t{0x0040});
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.text(), "");
    EXPECT_EQ(z.digText(), "");

    DNSHeaderFlags literal{DNSHeaderFlags::rd, DNSHeaderFlags::cd};
    EXPECT_EQ(literal.rawValue, 0x0110);

    DNSHeaderFlags answer{DNSHeaderFlags::qr, DNSHeaderFlags::rd, DNSHeaderFlags::ra};
    EXPECT_EQ(answer.text(), "QR RD RA");
    EXPECT_EQ(answer.digText(), "qr rd ra");
    EXPECT_TRUE(answer.contains(DNSHeaderFlags::rd));
    EXPECT_TRUE(literal.isSuperset(DNSHeaderFlags::cd));
    EXPECT_TRUE(DNSHeaderFlags::cd.isSubset(literal));
    EXPECT_TRUE(answer.isDisjoint(DNSHeaderFlags::cd));
    EXPECT_EQ((answer - DNSHeaderFlags::rd).text(), "QR RA");
    EXPECT_EQ((answer ^ literal).text(), "QR RA CD");
    EXPECT_EQ((answer & literal), DNSHeaderFlags::rd);
    answer.remove(DNSHeaderFlags::qr);
    EXPECT_EQ(answer.text(), "RD RA");
}

TEST(Vocabulary, DNSSECNames)
{
    EXPECT_EQ(DNSSECAlgorithm::name(13), "ECDSAP256SHA256");
    EXPECT_EQ(DNSSECAlgorithm::name(2), "algorithm 2");
    EXPECT_EQ(DNSSECAlgorithm::digestName(2), "SHA-256");
    EXPECT_EQ(DNSSECAlgorithm::digestName(0), "digest type 0");
}

} // namespace
} // namespace vantrel::dns
