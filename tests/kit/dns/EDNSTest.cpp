#include "dns/EDNS.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

using test::hexBytes;
using test::hexText;

TEST(EDNS, WritesTheOPTRecord)
{
    struct Case
    {
        const char* name;
        EDNSOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"DO and NSID", {1232, true, true, std::nullopt}, "00 0029 04d0 0000 8000 0004 0003 0000"},
        {"no options", {4096, false, false, std::nullopt}, "00 0029 1000 0000 0000 0000"},
        {"client subnet /24", {1232, false, false, ClientSubnet("192.0.2.77", 24, 0)},
         "00 0029 04d0 0000 0000 000b 0008 0007 0001 18 00 c00002"},
        {"NSID first, then client subnet", {512, false, true, ClientSubnet("192.0.2.77", 20, 0)},
         "00 0029 0200 0000 0000 000f 0003 0000 0008 0007 0001 14 00 c00000"},
        {"address that is no IP leaves the option out", {512, false, false, ClientSubnet("abc", std::nullopt, 0)},
         "00 0029 0200 0000 0000 0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer;
        c.options.ednsInfo().appendOPTRecord(buffer);
        EXPECT_EQ(hexText(buffer), hexText(hexBytes(c.expected)));
    }
}

TEST(EDNS, ClientSubnetOptionData)
{
    struct Case
    {
        const char* name;
        ClientSubnet subnet;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"IPv4 /24", ClientSubnet("192.0.2.77", 24, 0), "0001 18 00 c00002"},
        {"IPv4 /20 clears low bits", ClientSubnet("192.0.2.77", 20, 0), "0001 14 00 c00000"},
        {"IPv4 /40 clamps to 32", ClientSubnet("192.0.2.77", 40, 0), "0001 20 00 c000024d"},
        {"IPv4 /0", ClientSubnet("192.0.2.77", 0, 0), "0001 00 00"},
        {"scope written unchanged", ClientSubnet("10.1.2.3", 8, 16), "0001 08 10 0a"},
        {"IPv6 default /56", ClientSubnet("2001:db8::1", std::nullopt, 0), "0002 38 00 20010db8000000"},
        {"IPv6 /129 clamps", ClientSubnet("::1", 129, 0), "0002 80 00 00000000000000000000000000000001"},
        {"no address", ClientSubnet("abc", 24, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = c.subnet.optionData();
        ASSERT_EQ(data.has_value(), c.expected.has_value());
        if (data) {
            EXPECT_EQ(hexText(*data), hexText(hexBytes(*c.expected)));
        }
    }
    EXPECT_EQ(ClientSubnet("192.0.2.1", std::nullopt, 0).sourcePrefix, 24);
    EXPECT_EQ(ClientSubnet("fe80::1", std::nullopt, 0).sourcePrefix, 56);
    EXPECT_EQ(ClientSubnet("a:b", std::nullopt, 0).sourcePrefix, 56);
}

TEST(EDNS, ReadsClientSubnetFromAnAnswer)
{
    struct Case
    {
        const char* name;
        std::string data;
        std::optional<ClientSubnet> expected;
    };
    auto subnet = [](std::string address, std::uint8_t source, std::uint8_t scope) {
        ClientSubnet s;
        s.address = std::move(address);
        s.sourcePrefix = source;
        s.scopePrefix = scope;
        return s;
    };
    const Case cases[] = {
        {"IPv4", "0001 18 18 c00002", subnet("192.0.2.0", 24, 24)},
        {"no address bytes", "0001 18 00", subnet("0.0.0.0", 24, 0)},
        {"IPv6 compressed text", "0002 38 00 20010db8", subnet("2001:db8::", 56, 0)},
        // RFC 5952: only the IPv4-mapped form is dotted; ::/96 stays hex.
        {"IPv6 under ::/96", "0002 80 00 00000000000000000000000001020304", subnet("::102:304", 128, 0)},
        {"IPv4-mapped IPv6", "0002 80 00 00000000000000000000ffff01020304", subnet("::ffff:1.2.3.4", 128, 0)},
        {"unknown family", "0003 18 00 c00002", std::nullopt},
        {"five IPv4 address bytes", "0001 20 00 c000020101", std::nullopt},
        {"too short", "0001 18", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClientSubnet::fromOptionData(hexBytes(c.data)), c.expected);
    }
}

TEST(EDNS, ReadsTheOPTRecord)
{
    auto info = EDNSInfo::fromOPTRecord(1232, 0x01008000, {});
    EXPECT_EQ(info.udpPayloadSize, 1232);
    EXPECT_EQ(info.extendedRCode, 1);
    EXPECT_EQ(info.version, 0);
    EXPECT_TRUE(info.dnssecOK);
    EXPECT_TRUE(info.options.empty());

    struct Case
    {
        const char* name;
        std::string rdata;
        std::size_t options;
        std::optional<std::string> nsidText;
    };
    const Case cases[] = {
        {"declared length past the end", "0003 0005 4142", 0, std::nullopt},
        {"empty NSID skipped for the second", "0003 0000 0003 0002 4142", 2, "AB"},
        {"printable NSID", "0003 0003 6e7331", 1, "ns1"},
        {"binary NSID as hex", "0003 0002 00ff", 1, "00ff"},
        {"three trailing bytes ignored", "0003 0001 41 000300", 1, "A"},
        {"kept before a broken option", "0003 0001 41 0008 0009 00", 1, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = EDNSInfo::fromOPTRecord(512, 0, hexBytes(c.rdata));
        EXPECT_EQ(read.options.size(), c.options);
        EXPECT_EQ(read.nsidText(), c.nsidText);
    }
}

TEST(EDNS, FirstClientSubnetOptionDecides)
{
    auto info = EDNSInfo::fromOPTRecord(512, 0, hexBytes("0008 0002 0003 0008 0007 0001 18 00 c00002"));
    ASSERT_EQ(info.options.size(), 2u);
    EXPECT_FALSE(info.clientSubnet().has_value());
}

TEST(EDNS, RoundTrip)
{
    EDNSInfo info{4096, 0, true, 0, {{3, test::textBytes("x")}, {10, hexBytes("0102030405060708")}}};
    Bytes buffer;
    info.appendOPTRecord(buffer);
    // owner(1) type(2) class(2) ttl(4) rdlength(2)
    std::uint32_t ttl = (std::uint32_t(buffer[5]) << 24) | (buffer[6] << 16) | (buffer[7] << 8) | buffer[8];
    auto back = EDNSInfo::fromOPTRecord(static_cast<std::uint16_t>(buffer[3] << 8 | buffer[4]), ttl,
                                        std::span(buffer).subspan(11));
    EXPECT_EQ(back, info);
}

} // namespace
} // namespace vantrel::dns
