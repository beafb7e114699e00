#include "dns-analysis/AuthoritativeFinder.h"

#include "LoopbackAuthorities.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using namespace testing;
using dns::DNSFailure;
using dns::DNSHeaderFlags;
using dns::DNSRCode;
using dns::DNSRecordType;

// The servers answer, so no test waits this time-out out: it only bounds a broken run, and a
// loaded machine never reaches it. A silent server gets a short one.
dns::DNSQueryOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    dns::DNSQueryOptions o;
    o.timeout = timeout;
    return o;
}

dns::DNSResourceRecord aaaa(std::string_view owner, std::uint8_t last)
{
    Bytes bytes(16, 0);
    bytes[0] = 0x20;
    bytes[1] = 0x01;
    bytes[2] = 0x0d;
    bytes[3] = 0xb8;
    bytes[15] = last;
    return record(owner, DNSRecordType::aaaa, dns::DNSRData::AAAA{bytes});
}

std::vector<std::string> texts(const std::vector<dns::DNSName>& names)
{
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(n.ascii());
    return out;
}

TEST(FinalName, FollowsTheAliasChain)
{
    std::vector<dns::DNSResourceRecord> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(cname("n" + std::to_string(i) + ".test", "n" + std::to_string(i + 1) + ".test"));
    struct Case
    {
        const char* name;
        std::vector<dns::DNSResourceRecord> answers;
        std::string finalName;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"two aliases", {cname("n0.test", "n1.test"), cname("n1.test", "n2.test"), a("n2.test", {192, 0, 2, 1})},
         "n2.test", {"n1.test", "n2.test"}},
        {"twelve aliases stop at ten", twelve, "n10.test",
         {"n1.test", "n2.test", "n3.test", "n4.test", "n5.test", "n6.test", "n7.test", "n8.test", "n9.test", "n10.test"}},
        {"loop back to the name", {cname("n0.test", "n1.test"), cname("n1.test", "n0.test")}, "n0.test",
         {"n1.test", "n0.test"}},
        {"first CNAME of an owner counts", {cname("n0.test", "x.test"), cname("n0.test", "y.test")}, "x.test",
         {"x.test"}},
        {"chain not starting at the name", {cname("other.test", "x.test")}, "n0.test", {}},
        {"no alias", {a("n0.test", {192, 0, 2, 1})}, "n0.test", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackAuthorities resolver({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) {
            return respond(q, {c.answers, {}, {}});
        });
        auto found = AuthoritativeFinder::finalName(name("n0.test"), DNSRecordType::a, client(),
                                                    {dns::Resolver::UDP{"127.0.0.2", resolver.port()}}, options());
        EXPECT_EQ(found.name.ascii(), c.finalName);
        EXPECT_EQ(texts(found.chain), c.chain);
    }
}

TEST(FinalName, NothingSentForCNAMEAndFailuresGiveTheName)
{
    LoopbackAuthorities resolver({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage& q) -> std::optional<Reply> {
        return std::nullopt; // silent
    });
    const std::vector<dns::Resolver> via{dns::Resolver::UDP{"127.0.0.2", resolver.port()}};
    auto found = AuthoritativeFinder::finalName(name("n0.test"), DNSRecordType::cname, client(), via, options());
    EXPECT_EQ(found, (FinalName{name("n0.test"), {}}));
    EXPECT_TRUE(resolver.received().empty());
    found = AuthoritativeFinder::finalName(name("n0.test"), DNSRecordType::a, client(), via, options());
    EXPECT_EQ(found, (FinalName{name("n0.test"), {}}));
    EXPECT_EQ(resolver.received().size(), 1u);
}

// A resolver that knows the zone "test." with four nameservers: ns1 with AAAA glue before A glue,
// ns2 glueless (resolved by lookups), ns3 glueless and unresolvable, ns4 with AAAA glue only.
// ns1 is listed twice; glue for a host that is no nameserver is added.
Reply zoneResolver(const dns::DNSMessage& q, bool nsOfOtherOwner = false)
{
    const auto& asked = q.questions.front();
    if (asked.type == DNSRecordType::soa) {
        if (asked.name == name("test"))
            return respond(q, {{soa("test")}, {}, {}}, DNSHeaderFlags::aa);
        if (asked.name == name("nosoa.test"))
            return respond(q, {}, {}, DNSRCode::nxDomain);
        return respond(q, {{}, {soa("test")}, {}}, DNSHeaderFlags::aa, DNSRCode::nxDomain);
    }
    if (asked.type == DNSRecordType::ns) {
        if (nsOfOtherOwner)
            return respond(q, {{ns("other", "ns1.test")}, {}, {}});
        return respond(q, {{ns("test", "ns1.test"), ns("test", "ns2.test"), ns("test", "ns1.test"),
                            ns("test", "ns3.test"), ns("test", "ns4.test")},
                           {},
                           {aaaa("ns1.test", 1), a("ns1.test", {192, 0, 2, 1}), a("stranger.test", {192, 0, 2, 99}),
                            aaaa("ns4.test", 4)}});
    }
    if (asked.name == name("ns2.test") && asked.type == DNSRecordType::a)
        return respond(q, {{a("renamed.test", {192, 0, 2, 2})}, {}, {}});
    if (asked.name == name("ns2.test") && asked.type == DNSRecordType::aaaa)
        return respond(q, {{aaaa("ns2.test", 2)}, {}, {}});
    return respond(q, {}, {}, DNSRCode::servFail);
}

TEST(Delegation, FindsTheZoneItsNameserversAndTheirAddresses)
{
    for (const char* asked : {"test", "deep.below.test"}) {
        SCOPED_TRACE(asked);
        LoopbackAuthorities resolver({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage& q) {
            return zoneResolver(q);
        });
        auto found = AuthoritativeFinder::delegation(name(asked), client(),
                                                     {dns::Resolver::UDP{"127.0.0.2", resolver.port()}}, options());
        ASSERT_TRUE(found.ok()) << found.error().message;
        EXPECT_EQ(found->zone, name("test"));
        ASSERT_TRUE(found->soa);
        EXPECT_EQ(*found->soa, soa("test"));
        const std::vector<ZoneDelegation::Nameserver> expected{
            {name("ns1.test"), {"192.0.2.1", "2001:db8::1"}},
            {name("ns2.test"), {"192.0.2.2", "2001:db8::2"}},
            {name("ns3.test"), {}},
            {name("ns4.test"), {"2001:db8::4"}},
        };
        EXPECT_EQ(found->nameservers, expected);
        EXPECT_EQ(found->nameservers[3].preferredAddress(), "2001:db8::4");
        EXPECT_EQ(found->nameservers[2].preferredAddress(), std::nullopt);
        // Only the glueless hosts were looked up, each for A and AAAA.
        std::multiset<std::string> lookups;
        for (const auto& r : resolver.received())
            if (r.question.type == DNSRecordType::a || r.question.type == DNSRecordType::aaaa)
                lookups.insert(r.question.name.ascii() + "/" + r.question.type.name());
        EXPECT_EQ(lookups, (std::multiset<std::string>{"ns2.test/A", "ns2.test/AAAA", "ns3.test/A", "ns3.test/AAAA"}));
    }
}

TEST(Delegation, Failures)
{
    struct Case
    {
        const char* name;
        const char* asked;
        bool nsOfOtherOwner;
        DNSFailure::Kind kind;
        std::string message;
    };
    const Case cases[] = {
        {"no SOA", "nosoa.test", false, DNSFailure::Kind::unexpectedAnswer,
         "The resolver did not say which zone holds nosoa.test (no SOA in its NXDOMAIN answer)."},
        {"NS of another owner", "test", true, DNSFailure::Kind::unexpectedAnswer,
         "The resolver returned no NS records for test (NOERROR)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackAuthorities resolver({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) {
            return zoneResolver(q, c.nsOfOtherOwner);
        });
        auto found = AuthoritativeFinder::delegation(name(c.asked), client(),
                                                     {dns::Resolver::UDP{"127.0.0.2", resolver.port()}}, options());
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), (DNSFailure{c.kind, c.message, std::nullopt}));
    }

    LoopbackAuthorities silent({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage&) -> std::optional<Reply> {
        return std::nullopt;
    });
    auto found = AuthoritativeFinder::delegation(name("test"), client(),
                                                 {dns::Resolver::UDP{"127.0.0.2", silent.port()}},
                                                 options(std::chrono::milliseconds(400)));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().kind, DNSFailure::Kind::timeout);
}

// A validating resolver for the zone "test.": nosuch.test does not exist, broken.test fails
// validation (SERVFAIL unless checking is disabled), lost.test fails whatever is asked.
Reply validatingResolver(const dns::DNSMessage& q)
{
    const auto& asked = q.questions.front();
    const bool checkingDisabled = q.header.flags.contains(DNSHeaderFlags::cd);
    if (asked.name == name("nosuch.test"))
        return respond(q, {{}, {soa("test")}, {}}, {}, DNSRCode::nxDomain);
    if (asked.name == name("gone.test"))
        return checkingDisabled ? respond(q, {{}, {soa("test")}, {}}, {}, DNSRCode::nxDomain)
                                : respond(q, {}, {}, DNSRCode::servFail);
    if (asked.name == name("lost.test") || (asked.name == name("broken.test") && !checkingDisabled))
        return respond(q, {}, {}, DNSRCode::servFail);
    if (asked.name == name("broken.test") && asked.type == DNSRecordType::soa)
        return respond(q, {{soa("broken.test")}, {}, {}});
    if (asked.name == name("broken.test") && asked.type == DNSRecordType::ns)
        return respond(q, {{ns("broken.test", "ns1.broken.test")}, {}, {a("ns1.broken.test", {192, 0, 2, 1})}});
    if (asked.name == name("test") && asked.type == DNSRecordType::soa)
        return respond(q, {{soa("test")}, {}, {}});
    if (asked.name == name("test") && asked.type == DNSRecordType::ns)
        return respond(q, {{ns("test", "ns.test")}, {}, {a("ns.test", {192, 0, 2, 9})}});
    return respond(q, {}, {}, DNSRCode::refused);
}

TEST(ExistingZoneCut, NonexistentNamesAndRefusedZones)
{
    LoopbackAuthorities resolver({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage& q) {
        return validatingResolver(q);
    });
    const std::vector<dns::Resolver> via{dns::Resolver::UDP{"127.0.0.2", resolver.port()}};
    const auto cut = [&](const char* asked) {
        return AuthoritativeFinder::existingZoneCut(name(asked), client(), via, options());
    };

    const auto plain = cut("test");
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain->delegation.zone, name("test"));
    EXPECT_FALSE(plain->checkingDisabled);

    // The zone that says NXDOMAIN is named; the name is not checked as its parent.
    const struct
    {
        const char* asked;
        std::string message;
    } missing[] = {
        {"nosuch.test", "nosuch.test does not exist: the zone test answers NXDOMAIN for it."},
        {"gone.test", "gone.test does not exist: the zone test answers NXDOMAIN for it."},
        {"lost.test", "The resolver did not say which zone holds lost.test (no SOA in its SERVFAIL answer)."},
    };
    for (const auto& c : missing) {
        const auto found = cut(c.asked);
        ASSERT_FALSE(found.ok()) << c.asked;
        EXPECT_EQ(found.error().message, c.message);
    }

    // A zone the resolver refuses is found with checking disabled, and every later question of the
    // cut carries the bit.
    const auto refused = cut("broken.test");
    ASSERT_TRUE(refused.ok()) << refused.error().message;
    EXPECT_TRUE(refused->checkingDisabled);
    EXPECT_EQ(refused->delegation.zone, name("broken.test"));
    EXPECT_EQ(refused->delegation.nameservers,
              (std::vector<ZoneDelegation::Nameserver>{{name("ns1.broken.test"), {"192.0.2.1"}}}));

    // delegation() itself keeps its reading: the authority's SOA of an NXDOMAIN names the zone.
    const auto parent = AuthoritativeFinder::delegation(name("nosuch.test"), client(), via, options());
    ASSERT_TRUE(parent.ok());
    EXPECT_EQ(parent->zone, name("test"));
}

TEST(AskAuthoritative, OneAnswerPerNameserverInTheDelegationOrder)
{
    using namespace std::chrono_literals;
    LoopbackAuthorities servers({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
                                [](const std::string& at, const dns::DNSMessage& q) -> std::optional<Reply> {
                                    const std::map<std::string, std::chrono::milliseconds> delays{
                                        {"127.0.0.2", 150ms}, {"127.0.0.3", 250ms}, {"127.0.0.4", 0ms}};
                                    if (at == "127.0.0.5")
                                        return std::nullopt;
                                    std::uint8_t last = static_cast<std::uint8_t>(at.back() - '0');
                                    return respond(q, {{a("www.test", {192, 0, 2, last})}, {}, {}}, DNSHeaderFlags::aa,
                                                   DNSRCode::noError, delays.at(at));
                                });
    const ZoneDelegation delegation{name("test"),
                                    {{name("ns1.test"), {"127.0.0.2"}},
                                     {name("ns2.test"), {"2001:db8::1", "127.0.0.3"}},
                                     {name("ns3.test"), {"127.0.0.4"}},
                                     {name("ns4.test"), {}},
                                     {name("ns5.test"), {"127.0.0.5"}}},
                                    std::nullopt};
    const dns::DNSQuestion question{name("www.test"), DNSRecordType::a};
    auto answers = AuthoritativeFinder::askAuthoritative(question, delegation, client(), options(), servers.port());
    ASSERT_EQ(answers.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].nameserver, delegation.nameservers[i]);
        ASSERT_TRUE(answers[i].result.ok());
        EXPECT_EQ(answers[i].result->server.address, "127.0.0." + std::to_string(i + 2));
        EXPECT_EQ(answers[i].result->message.answers.front().rdata.presentation(), "192.0.2." + std::to_string(i + 2));
    }
    ASSERT_FALSE(answers[3].result.ok());
    EXPECT_EQ(answers[3].result.error(), (DNSFailure{DNSFailure::Kind::network, "ns4.test has no address.", std::nullopt}));
    ASSERT_FALSE(answers[4].result.ok());
    EXPECT_EQ(answers[4].result.error().kind, DNSFailure::Kind::timeout);
    EXPECT_EQ(servers.received().size(), 4u);

    EXPECT_TRUE(AuthoritativeFinder::askAuthoritative(question, ZoneDelegation{}, client(), options(), 53).empty());
}

TEST(AskAuthoritative, RecursionIsOffWhateverTheOptionsSay)
{
    LoopbackAuthorities servers({"127.0.0.2", "127.0.0.3"}, [](const std::string&, const dns::DNSMessage& q) {
        return std::optional<Reply>(respond(q, {{a("www.test", {192, 0, 2, 1})}, {}, {}}, DNSHeaderFlags::aa));
    });
    const ZoneDelegation delegation{
        name("test"), {{name("ns1.test"), {"127.0.0.2"}}, {name("ns2.test"), {"127.0.0.3"}}}, std::nullopt};
    for (bool recursion : {true, false}) {
        SCOPED_TRACE(recursion ? "asked with RD" : "asked without RD");
        auto asked = options();
        asked.recursionDesired = recursion;
        asked.edns = dns::EDNSOptions{1232, true, false, std::nullopt};
        const auto before = servers.received().size();
        auto answers = AuthoritativeFinder::askAuthoritative({name("www.test"), DNSRecordType::a}, delegation,
                                                             client(), asked, servers.port());
        ASSERT_EQ(answers.size(), 2u);
        const auto received = servers.received();
        ASSERT_EQ(received.size(), before + 2);
        for (std::size_t i = before; i < received.size(); ++i) {
            EXPECT_FALSE(received[i].recursionDesired) << received[i].address;
            EXPECT_TRUE(received[i].dnssecOK) << received[i].address; // the rest of the options stay
        }
    }
}

} // namespace
} // namespace vantrel::dnsanalysis
