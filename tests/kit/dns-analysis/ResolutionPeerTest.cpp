/*
 * Runs DNS traces and authoritative lookups against real nsd and unbound processes on loopback
 * addresses, so the code under test meets genuine referrals, refusals and NXDOMAIN answers. The
 * fixture starts the servers once for the suite and keeps them, their folder and their shared port
 * in static members, which the tests only read. Before a test body runs, the setup skips it when
 * the programs are missing and fails it when a server is not ready. Traces start at the private
 * root, while the finder asks unbound, which knows where the private zones live.
 */
#include "dns-analysis/AnswerSet.h"
#include "dns-analysis/AuthoritativeFinder.h"
#include "dns-analysis/DNSTrace.h"

#include "PeerServers.h"

#include <gtest/gtest.h>

namespace vantrel::dnsanalysis {
namespace {

using namespace testing;
using dns::DNSRecordType;

// The "@" takes the current origin, so the same line serves every zone below as long as it follows
// that zone's $ORIGIN line.
const char* soaLine = "@ 300 IN SOA ns.invalid. hostmaster.invalid. 1 3600 600 86400 300\n";

// A private tree: the root on 127.0.0.2, "test." on 127.0.0.3, "child.test." and "glueless." on
// 127.0.0.4, "loop." on 127.0.0.5, unbound on 127.0.0.9; all on one port.
//   lame.      is delegated to 127.0.0.3, which does not serve it (REFUSED);
//   sub.loop.  is delegated back to the root server, which refers to "loop." again;
//   glueless.  has a nameserver in "test." and no glue in the root.
class PrivateTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Returning here leaves s_folder null, and SetUp reads that as the reason to skip.
        if (!vantrel::testing::hasProgram("nsd") || !vantrel::testing::hasProgram("unbound"))
            return;
        s_folder = new TemporaryFolder();
        // The addresses of ns.lame and ns.loop are glue, so the trace can go on without a lookup.
        // The glueless delegation names ns2.test, whose address stands in the test zone alone.
        const std::map<std::string, std::string> root{
            {".", std::string("$ORIGIN .\n") + soaLine
                      + "@ 300 IN NS ns.root.\n"
                        "ns.root. 300 IN A 127.0.0.2\n"
                        "test. 300 IN NS ns1.test.\n"
                        "ns1.test. 300 IN A 127.0.0.3\n"
                        "lame. 300 IN NS ns.lame.\n"
                        "ns.lame. 300 IN A 127.0.0.3\n"
                        "loop. 300 IN NS ns.loop.\n"
                        "ns.loop. 300 IN A 127.0.0.5\n"
                        "glueless. 300 IN NS ns2.test.\n"}};
        // Alias needs two steps to reach www (alias, chain, www), and www has two addresses so
        // that comparisons of answer sets have an order to ignore. The ns2 record is what makes
        // the glueless delegation solvable.
        const std::map<std::string, std::string> test{
            {"test", std::string("$ORIGIN test.\n") + soaLine
                         + "@ 300 IN NS ns1.test.\n"
                           "ns1 300 IN A 127.0.0.3\n"
                           "ns2 300 IN A 127.0.0.4\n"
                           "www 300 IN A 192.0.2.10\n"
                           "www 300 IN A 192.0.2.11\n"
                           "alias 300 IN CNAME chain.test.\n"
                           "chain 300 IN CNAME www.test.\n"
                           "child 300 IN NS ns.child.test.\n"
                           "ns.child 300 IN A 127.0.0.4\n"}};
        const std::map<std::string, std::string> lower{
            {"child.test", std::string("$ORIGIN child.test.\n") + soaLine
                               + "@ 300 IN NS ns.child.test.\n"
                                 "ns 300 IN A 127.0.0.4\n"
                                 "www 300 IN A 192.0.2.20\n"},
            {"glueless", std::string("$ORIGIN glueless.\n") + soaLine
                             + "@ 300 IN NS ns2.test.\n"
                               "host 300 IN A 192.0.2.30\n"}};
        // The glue of ns.sub.loop is the root server's address, which closes the circle: root to
        // loop, loop to sub.loop, and sub.loop back to root.
        const std::map<std::string, std::string> loop{
            {"loop", std::string("$ORIGIN loop.\n") + soaLine
                         + "@ 300 IN NS ns.loop.\n"
                           "ns 300 IN A 127.0.0.5\n"
                           "sub 300 IN NS ns.sub.loop.\n"
                           "ns.sub 300 IN A 127.0.0.2\n"}};
        // The servers share one port on different addresses: all start again on a fresh port when
        // any of them found it taken.
        s_tree = testsupport::startOnFreePort([&](std::uint16_t port) {
                     // Set again on every attempt, so after a success it holds the port of the
                     // tree that was kept. The helpers below read it for their queries.
                     s_port = port;
                     auto tree = std::make_unique<Servers>();
                     tree->nsds.push_back(std::make_unique<Nsd>(*s_folder, "root", "127.0.0.2", port, root));
                     tree->nsds.push_back(std::make_unique<Nsd>(*s_folder, "test", "127.0.0.3", port, test));
                     tree->nsds.push_back(std::make_unique<Nsd>(*s_folder, "lower", "127.0.0.4", port, lower));
                     tree->nsds.push_back(std::make_unique<Nsd>(*s_folder, "loop", "127.0.0.5", port, loop));
                     // A static local zone without data makes unbound answer NXDOMAIN with no SOA,
                     // which the nosoa test depends on. Unbound also has a built-in empty zone for
                     // "test."; nodefault turns it off, as names below it would otherwise never
                     // reach 127.0.0.3.
                     tree->unbound = std::make_unique<Unbound>(
                         *s_folder, "127.0.0.9", port,
                         std::map<std::string, std::string>{{"test", "127.0.0.3"},
                                                            {"child.test", "127.0.0.4"},
                                                            {"glueless", "127.0.0.4"},
                                                            {".", "127.0.0.2"}},
                         "  local-zone: \"nosoa.\" static\n  local-zone: \"test.\" nodefault\n");
                     bool taken = tree->unbound->portTaken();
                     for (const auto& nsd : tree->nsds)
                         taken = taken || nsd->portTaken();
                     // One taken port discards the whole tree, since the servers must agree on a
                     // single port for referrals to work.
                     if (taken)
                         tree.reset();
                     // Ownership passes to the raw static pointer through release(), and
                     // TearDownTestSuite deletes it.
                     return tree;
                 }).release();
    }

    static void TearDownTestSuite()
    {
        // The servers were started with the folder, so they go first. After a skipped setup both
        // pointers are null and the deletes do nothing.
        delete s_tree;
        delete s_folder;
        s_tree = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        // The order of these checks matters: without the programs s_tree is null as well, and the
        // next assertion would turn a skip into a failure.
        if (!s_folder)
            GTEST_SKIP() << "nsd or unbound is not installed";
        ASSERT_NE(s_tree, nullptr) << "every port tried was taken";
        // A fatal failure in SetUp keeps the test body from running, so no test queries a server
        // that did not come up; its log becomes the failure message.
        for (const auto& server : s_tree->nsds)
            ASSERT_TRUE(server->ready()) << server->log();
        ASSERT_TRUE(s_tree->unbound->ready()) << s_tree->unbound->log();
    }

    static dns::DNSQueryOptions options()
    {
        dns::DNSQueryOptions o;
        o.timeout = std::chrono::milliseconds(1500);
        o.udpRetries = 1;
        return o;
    }
    // Built at each call because s_port is known only after the suite setup has run.
    static std::vector<dns::Resolver> recursive() { return {dns::Resolver::UDP{"127.0.0.9", s_port}}; }

    // Starts from a single root hint and uses s_port for the servers it meets on the way. The
    // fallback resolvers matter when a referral brings no address for its nameservers.
    static DNSTrace trace(std::string_view asked, std::vector<dns::Resolver> fallback = {})
    {
        return DNSTrace::runForTesting(dns::DNSQuestion{name(asked), DNSRecordType::a}, plainClient(),
                                       {{"root", "127.0.0.2"}}, s_port, options(), fallback, false);
    }

    // Turns each hop into text such as "test. @ns1.test", so a whole path can be compared at once
    // and printed when it differs.
    static std::vector<std::string> zones(const DNSTrace& trace)
    {
        std::vector<std::string> out;
        for (const auto& hop : trace.hops)
            out.push_back(hop.zone.description() + " @" + hop.server);
        return out;
    }

    // Holds the processes together, so one reset or delete drops the complete tree.
    struct Servers
    {
        std::vector<std::unique_ptr<Nsd>> nsds;
        std::unique_ptr<Unbound> unbound;
    };

    static inline TemporaryFolder* s_folder = nullptr;
    static inline Servers* s_tree = nullptr;
    static inline std::uint16_t s_port = 0;
};

TEST_F(PrivateTree, TraceWalksFromTheRootToTheAnswer)
{
    auto t = trace("www.child.test");
    EXPECT_EQ(t.problem, std::nullopt);
    // The first server is called "root" after the hint; the later names come from the NS records
    // of the referral before.
    EXPECT_EQ(zones(t), (std::vector<std::string>{". @root", "test. @ns1.test", "child.test. @ns.child.test"}));
    ASSERT_EQ(t.hops.size(), 3u);
    EXPECT_EQ(t.hops[1].address, "127.0.0.3");
    EXPECT_TRUE(t.hops[2].isAnswer);
    EXPECT_TRUE(t.hops[2].flags.contains(dns::DNSHeaderFlags::aa));
    ASSERT_EQ(t.hops[2].records.size(), 1u);
    EXPECT_EQ(t.hops[2].records[0].rdata.presentation(), "192.0.2.20");
    // A hop that is a referral carries the NS records it received, not an answer.
    EXPECT_EQ(t.hops[0].records.front().type, DNSRecordType::ns);
}

TEST_F(PrivateTree, TraceEndings)
{
    struct Case
    {
        const char* name;
        const char* asked;
        bool withFallback;
        std::optional<std::string> problem;
        std::size_t hops;
    };
    const Case cases[] = {
        {"authoritative NXDOMAIN", "nothing.test", false, std::nullopt, 2},
        {"CNAME ends the trace", "alias.test", false, std::nullopt, 2},
        {"lame delegation refuses", "www.lame", false, "ns.lame answered REFUSED", 1},
        {"referral loop", "www.sub.loop", false, "the referral loops", 3},
        {"glueless without fallback", "host.glueless", false, "no address for the nameservers of glueless.", 1},
        {"glueless through unbound", "host.glueless", true, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = trace(c.asked, c.withFallback ? recursive() : std::vector<dns::Resolver>{});
        EXPECT_EQ(t.problem, c.problem);
        EXPECT_EQ(t.hops.size(), c.hops) << ::testing::PrintToString(zones(t));
    }
    auto alias = trace("alias.test");
    ASSERT_FALSE(alias.hops.empty());
    EXPECT_EQ(alias.hops.back().records.front().type, DNSRecordType::cname);
}

TEST_F(PrivateTree, FinalNameFollowsTheResolversAliases)
{
    auto found = AuthoritativeFinder::finalName(name("alias.test"), DNSRecordType::a, plainClient(), recursive(),
                                                options());
    EXPECT_EQ(found.name, name("www.test"));
    // The chain lists the alias targets in the order followed, without the name asked; its last
    // entry is the final name.
    EXPECT_EQ(found.chain, (std::vector<dns::DNSName>{name("chain.test"), name("www.test")}));
}

TEST_F(PrivateTree, DelegationAndAuthoritativeAnswersAgreeWithTheResolver)
{
    // A name inside the zone, the zone's own name and a name that does not exist must all lead to
    // the same zone cut.
    for (const char* asked : {"www.child.test", "child.test", "nothing.child.test"}) {
        SCOPED_TRACE(asked);
        auto delegation = AuthoritativeFinder::delegation(name(asked), plainClient(), recursive(), options());
        ASSERT_TRUE(delegation.ok()) << delegation.error().message;
        EXPECT_EQ(delegation->zone, name("child.test"));
        EXPECT_EQ(delegation->nameserverNames(), "ns.child.test");
        EXPECT_EQ(delegation->nameservers[0].preferredAddress(), "127.0.0.4");
        ASSERT_TRUE(delegation->soa);
        EXPECT_EQ(delegation->soa->name, name("child.test"));
    }

    // Glueless in the resolver's NS answer: the address comes from lookups.
    auto glueless = AuthoritativeFinder::delegation(name("host.glueless"), plainClient(), recursive(), options());
    ASSERT_TRUE(glueless.ok()) << glueless.error().message;
    ASSERT_EQ(glueless->nameservers.size(), 1u);
    EXPECT_EQ(glueless->nameservers[0].addresses, std::vector<std::string>{"127.0.0.4"});

    const dns::DNSQuestion question{name("www.test"), DNSRecordType::a};
    auto test = AuthoritativeFinder::delegation(question.name, plainClient(), recursive(), options());
    ASSERT_TRUE(test.ok()) << test.error().message;
    // The zone has one nameserver, hence one answer. The port has to be passed because these
    // servers do not listen on the standard DNS port.
    auto answers = AuthoritativeFinder::askAuthoritative(question, *test, plainClient(), options(), s_port);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].result.ok()) << answers[0].result.error().message;
    auto fromResolver = plainClient().query(question, recursive(), options());
    ASSERT_TRUE(fromResolver.ok());
    const AnswerSet authoritative(answers[0].result->message, question);
    EXPECT_EQ(authoritative.displayText(), "192.0.2.10, 192.0.2.11");
    EXPECT_TRUE(authoritative.matches(AnswerSet(fromResolver->message, question)));
    // The typed text lists the addresses in the opposite order and still matches, whereas a set
    // with one of the two missing does not.
    EXPECT_TRUE(authoritative.matches(AnswerSet("192.0.2.11\n192.0.2.10", DNSRecordType::a)));
    EXPECT_FALSE(authoritative.matches(AnswerSet("192.0.2.10", DNSRecordType::a)));
}

TEST_F(PrivateTree, DelegationWithoutSOAFailsInTheSystemsWords)
{
    auto missing = AuthoritativeFinder::delegation(name("www.nosoa"), plainClient(), recursive(), options());
    ASSERT_FALSE(missing.ok());
    // The whole failure is compared, so a change to the wording, the kind or the empty last field
    // breaks this test.
    EXPECT_EQ(missing.error(),
              (dns::DNSFailure{dns::DNSFailure::Kind::unexpectedAnswer,
                               "The resolver did not say which zone holds www.nosoa (no SOA in its NXDOMAIN answer).",
                               std::nullopt}));
}

} // namespace
} // namespace vantrel::dnsanalysis
