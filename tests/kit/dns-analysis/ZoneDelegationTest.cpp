/*
 * Checks the value behaviour of a zone delegation: which nameserver address is preferred, how
 * names are listed, and what equality and hash take into account.
 */
#include "dns-analysis/ZoneDelegation.h"

#include "LoopbackAuthorities.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using testing::name;
using Nameserver = ZoneDelegation::Nameserver;

// The first strict IPv4 literal wins, wherever it stands. Without one, the first entry is returned
// as it is, even the malformed "1.2.3.".
TEST(ZoneDelegationNameserver, PreferredAddress)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> addresses;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"IPv6 then IPv4", {"2001:db8::1", "192.0.2.1"}, "192.0.2.1"},
        {"IPv6 only", {"2001:db8::1", "2001:db8::2"}, "2001:db8::1"},
        {"first IPv4", {"192.0.2.7", "192.0.2.1"}, "192.0.2.7"},
        {"not IPv4 literals", {"256.1.1.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "::ffff:1.2.3.4", "0.0.0.0"},
         "0.0.0.0"},
        {"nothing valid", {"1.2.3.", "x"}, "1.2.3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((Nameserver{name("ns.example"), c.addresses}.preferredAddress()), c.expected);
    }
}

TEST(ZoneDelegation, NamesAndIdentity)
{
    EXPECT_EQ(ZoneDelegation{}.nameserverNames(), "");
    ZoneDelegation d{name("example"), {Nameserver{name("NS1.example"), {}}, Nameserver{dns::DNSName::root(), {}}}, {}};
    // Names come out in lower case without a final dot; the root alone keeps its dot.
    EXPECT_EQ(d.nameserverNames(), "ns1.example, .");
    EXPECT_EQ(d.nameservers[0].id(), "ns1.example");

    auto other = d;
    EXPECT_EQ(d, other);
    EXPECT_EQ(std::hash<ZoneDelegation>{}(d), std::hash<ZoneDelegation>{}(other));
    other.soa = testing::soa("example");
    EXPECT_NE(d, other);
    other = d;
    // The order of nameservers is part of the identity: the same two swapped are a different
    // delegation.
    std::swap(other.nameservers[0], other.nameservers[1]);
    EXPECT_NE(d, other);
    other = d;
    other.nameservers[0].addresses.push_back("192.0.2.1");
    EXPECT_NE(d, other);
    // Addresses reach the hash too, not only the names.
    EXPECT_NE(std::hash<ZoneDelegation>{}(d), std::hash<ZoneDelegation>{}(other));
}

} // namespace
} // namespace vantrel::dnsanalysis
