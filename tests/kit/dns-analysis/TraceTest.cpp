/*
 * Runs the iterative trace against scripted authorities on loopback addresses and checks the hops
 * it records and the text it ends with. Each handler plays several servers, told apart by the
 * address that was asked; glue in one reply leads the trace to the next address. All servers of
 * one LoopbackAuthorities share a port, which is passed to the trace. The scripted servers also
 * record what they received, so a test can prove that a query was not sent. Hops and problem are
 * independent: a trace can keep good hops and still end with a problem.
 */
#include "dns-analysis/DNSTrace.h"

#include "LoopbackAuthorities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace vantrel::dnsanalysis {
namespace {

using namespace testing;
using dns::DNSHeaderFlags;
using dns::DNSRCode;
using dns::DNSRecordType;

// Shared by the tests of this file; handlers name their zones and answers to suit it, and the
// trace must send it unchanged to each server.
const dns::DNSQuestion question{name("www.test"), DNSRecordType::a};

// Every server here answers (or is refused at once), so no test waits this time-out out: it only
// bounds a broken run, and a loaded machine never reaches it.
dns::DNSQueryOptions callerOptions()
{
    dns::DNSQueryOptions options;
    options.timeout = std::chrono::seconds(30);
    options.udpRetries = 3;
    return options;
}

dns::DNSResourceRecord ds(std::string_view owner)
{
    // The digest is filler of the right length: the tests look at the type of this record, not at
    // its content.
    return record(owner, DNSRecordType::ds, dns::DNSRData::DS{1, 13, 2, Bytes(32, 7)});
}

dns::DNSResourceRecord aaaa(std::string_view owner)
{
    // A filler address that must not be asked: the test that uses it runs with IPv6 off.
    return record(owner, DNSRecordType::aaaa, dns::DNSRData::AAAA{Bytes(16, 1)});
}

// Checks what every finished trace holds.
void expectWellFormed(const DNSTrace& trace)
{
    // A hop's id is its index, so ids run from 0 without a gap, and a server that failed leaves no
    // hole.
    for (std::size_t i = 0; i < trace.hops.size(); ++i) {
        EXPECT_EQ(trace.hops[i].id, static_cast<int>(i));
        // Only the last hop may be an answer. The last one is not checked here, because a trace
        // that ends with a problem can stop on a referral.
        if (i + 1 < trace.hops.size()) {
            EXPECT_FALSE(trace.hops[i].isAnswer);
        }
    }
    EXPECT_LE(trace.hops.size(), DNSTrace::maximumHops);
}

TEST(Trace, FollowsReferralsToTheAnswer)
{
    LoopbackAuthorities servers({"127.0.0.2", "127.0.0.3"}, [](const std::string& at, const dns::DNSMessage& q) {
        if (at == "127.0.0.2") // the root: DS before NS in the section
            return respond(q, {{}, {ds("test"), ns("test", "ns.test")}, {a("ns.test", {127, 0, 0, 3})}});
        return respond(q, {{a("www.test", {192, 0, 2, 1})}, {}, {}}, DNSHeaderFlags::aa);
    });
    // The last two arguments are the resolvers for looking up nameserver addresses, here none, and
    // whether nameservers are reached over IPv6.
    auto trace = DNSTrace::runForTesting(question, client(), {{"root-a", "127.0.0.2"}}, servers.port(),
                                         callerOptions(), {}, false);
    expectWellFormed(trace);
    EXPECT_EQ(trace.question, question);
    EXPECT_EQ(trace.problem, std::nullopt);
    ASSERT_EQ(trace.hops.size(), 2u);
    const auto& referral = trace.hops[0];
    // A hop's zone is the one whose server was asked, not the one it refers to: the root here,
    // "test" only in the next hop.
    EXPECT_EQ(referral.zone, dns::DNSName::root());
    EXPECT_EQ(referral.server, "root-a");
    EXPECT_EQ(referral.address, "127.0.0.2");
    EXPECT_FALSE(referral.isAnswer);
    // This reply carries a DS record and counts as DNSSEC; the answer below carries no such record
    // and does not.
    EXPECT_TRUE(referral.dnssec);
    // Two records, not three: the glue address steers the trace but is not listed in the hop. NS
    // comes first although the server sent DS first.
    ASSERT_EQ(referral.records.size(), 2u);
    EXPECT_EQ(referral.records[0].type, DNSRecordType::ns);
    EXPECT_EQ(referral.records[1].type, DNSRecordType::ds);
    const auto& answer = trace.hops[1];
    EXPECT_EQ(answer.zone, name("test"));
    EXPECT_EQ(answer.server, "ns.test");
    EXPECT_EQ(answer.address, "127.0.0.3");
    EXPECT_TRUE(answer.isAnswer);
    EXPECT_FALSE(answer.dnssec);
    EXPECT_TRUE(answer.flags.contains(DNSHeaderFlags::aa));
    EXPECT_EQ(answer.rcode, DNSRCode::noError);
    ASSERT_EQ(answer.records.size(), 1u);

    // One attempt per server, recursion off, DNSSEC records asked for.
    const auto sent = servers.received();
    // Exactly one query for each hop. The full question goes to the root too; it is not shortened
    // to the next label.
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& r : sent) {
        EXPECT_FALSE(r.recursionDesired);
        EXPECT_TRUE(r.dnssecOK);
        EXPECT_EQ(r.question, question);
    }
}

// Replies that end the trace at the first server. Each leaves one hop marked as the answer, even
// where the reply is useless and a problem is reported with it.
TEST(Trace, EndingsOfAnAnswerStep)
{
    struct Case
    {
        const char* name;
        std::function<Reply(const dns::DNSMessage&)> reply;
        // Empty when the trace ended properly; otherwise the exact text.
        std::optional<std::string> problem;
        // The types the hop must list, in this order.
        std::vector<DNSRecordType> records;
    };
    const Case cases[] = {
        {"authoritative NXDOMAIN",
         [](const dns::DNSMessage& q) { return respond(q, {{}, {soa("test")}, {}}, DNSHeaderFlags::aa, DNSRCode::nxDomain); },
         std::nullopt,
         {DNSRecordType::soa}},
        {"NXDOMAIN without AA, even with NS",
         [](const dns::DNSMessage& q) {
             // The NS and glue would make a complete referral, but the response code wins:
             // following it would send the trace back to this same server.
             return respond(q, {{}, {ns("test", "ns.test")}, {a("ns.test", {127, 0, 0, 2})}}, {}, DNSRCode::nxDomain);
         },
         "the server returned neither an answer nor a referral",
         {DNSRecordType::ns}},
        {"non-authoritative CNAME is not followed",
         [](const dns::DNSMessage& q) {
             // A filled answer section ends the trace even without the AA flag. The NS record
             // beside it is neither followed nor listed, and no query for elsewhere.example is
             // made.
             return respond(q, {{cname("www.test", "elsewhere.example")}, {ns("test", "ns.test")}, {}});
         },
         std::nullopt,
         {DNSRecordType::cname}},
        {"no AA, no answer, no NS",
         [](const dns::DNSMessage& q) { return respond(q, {{}, {soa("test")}, {}}); },
         "the server returned neither an answer nor a referral",
         {DNSRecordType::soa}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case. The handler refers to the loop variable, so the servers must
        // not outlive the iteration.
        LoopbackAuthorities servers({"127.0.0.2"},
                                    [&](const std::string&, const dns::DNSMessage& q) { return c.reply(q); });
        auto trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, servers.port(),
                                             callerOptions(), {}, false);
        expectWellFormed(trace);
        EXPECT_EQ(trace.problem, c.problem);
        ASSERT_EQ(trace.hops.size(), 1u);
        EXPECT_TRUE(trace.hops[0].isAnswer);
        std::vector<DNSRecordType> types;
        for (const auto& r : trace.hops[0].records)
            types.push_back(r.type);
        EXPECT_EQ(types, c.records);
    }
}

TEST(Trace, EmptyRootListAsksNothing)
{
    // Port 53 is never contacted: without a root server there is nobody to ask.
    auto trace = DNSTrace::runForTesting(question, client(), {}, 53, callerOptions(), {}, false);
    EXPECT_TRUE(trace.hops.empty());
    // The zone is written as ".", the text form of the root.
    EXPECT_EQ(trace.problem, "no server of . answered");
}

// Seven roots that all refuse. Asking them in list order reaches root2 to root7 and leaves root8
// out.
TEST(Trace, AStepAsksAtMostSixServersAndKeepsTheLastText)
{
    std::vector<std::string> addresses;
    std::vector<TraceServer> roots;
    for (int i = 2; i <= 8; ++i) {
        addresses.push_back("127.0.0." + std::to_string(i));
        roots.push_back({"root" + std::to_string(i), addresses.back()});
    }
    LoopbackAuthorities servers(addresses, [](const std::string&, const dns::DNSMessage& q) {
        return respond(q, {}, {}, DNSRCode::refused);
    });
    auto trace = DNSTrace::runForTesting(question, client(), roots, servers.port(), callerOptions(), {}, false);
    // A refusal is not a hop; it only leaves its text behind, and the next refusal replaces that
    // text.
    EXPECT_TRUE(trace.hops.empty());
    // The sixth server asked, since the list starts at root2.
    EXPECT_EQ(trace.problem, "root7 answered REFUSED");
    EXPECT_EQ(servers.countAt("127.0.0.8"), 0u);
    EXPECT_EQ(servers.received().size(), 6u);

    // A failure of the last asked server leaves the client's message.
    roots[5].address = "127.0.0.99"; // nothing listens there
    // Index 5 is root7, the last one asked. Asking its dead address directly, with the options a
    // trace uses, yields the expected message, so the test need not spell out wording that can
    // depend on the system.
    auto direct = client().query(question, dns::Resolver{dns::Resolver::UDP{"127.0.0.99", servers.port()}},
                                 DNSTrace::traceOptions(callerOptions()));
    ASSERT_FALSE(direct.ok());
    // The five refusals before it must not hide this last failure.
    trace = DNSTrace::runForTesting(question, client(), roots, servers.port(), callerOptions(), {}, false);
    EXPECT_TRUE(trace.hops.empty());
    EXPECT_EQ(trace.problem, direct.error().message);
}

// Within one step the servers are tried in turn: r1 answers SERVFAIL, r2 gives the referral, and
// the trace goes on from there.
TEST(Trace, AServerThatFailsCostsOnlyItsTurn)
{
    LoopbackAuthorities servers({"127.0.0.2", "127.0.0.3", "127.0.0.4"},
                                [](const std::string& at, const dns::DNSMessage& q) {
                                    if (at == "127.0.0.2")
                                        return respond(q, {}, {}, DNSRCode::servFail);
                                    if (at == "127.0.0.3")
                                        return respond(q, {{}, {ns("test", "ns.test")}, {a("ns.test", {127, 0, 0, 4})}});
                                    return respond(q, {{a("www.test", {192, 0, 2, 1})}, {}, {}}, DNSHeaderFlags::aa);
                                });
    auto trace = DNSTrace::runForTesting(question, client(), {{"r1", "127.0.0.2"}, {"r2", "127.0.0.3"}},
                                         servers.port(), callerOptions(), {}, false);
    expectWellFormed(trace);
    ASSERT_EQ(trace.hops.size(), 2u);
    // The first hop belongs to r2. The failure of r1 leaves no hop, and its text is dropped once
    // another server of the step has answered.
    EXPECT_EQ(trace.hops[0].server, "r2");
    EXPECT_EQ(trace.problem, std::nullopt);
}

TEST(Trace, GlueChoosesTheNextServers)
{
    // ns1 has three A glue records, ns2 none, ns3 only AAAA; ns1 is listed twice.
    LoopbackAuthorities servers({"127.0.0.2", "127.0.0.3", "127.0.0.4"},
                                [](const std::string& at, const dns::DNSMessage& q) {
                                    // The root's reply. The glue records are deliberately mixed,
                                    // so picking an address must go by owner name and not by
                                    // position.
                                    if (at == "127.0.0.2")
                                        return respond(q, {{},
                                                           {ns("test", "ns1.test"), ns("test", "ns2.test"),
                                                            ns("test", "ns3.test"), ns("test", "ns1.test")},
                                                           {a("ns1.test", {127, 0, 0, 3}), aaaa("ns3.test"),
                                                            a("ns1.test", {127, 0, 0, 4}), a("ns1.test", {127, 0, 0, 5})}});
                                    // Both addresses of ns1 that are served would refuse, so a try
                                    // at the second one would show up in the counts.
                                    return respond(q, {}, {}, DNSRCode::refused);
                                });
    dns::DNSClient c = client();
    auto trace = DNSTrace::runForTesting(question, c, {{"root", "127.0.0.2"}}, servers.port(), callerOptions(),
                                         {dns::Resolver{dns::Resolver::UDP{"127.0.0.2", servers.port()}}}, false);
    // Both entries of ns1 were asked at its first glue address; nothing else, and no lookup.
    EXPECT_EQ(servers.countAt("127.0.0.3"), 2u);
    // The further glue of ns1 is not tried, even after the first address refused.
    EXPECT_EQ(servers.countAt("127.0.0.4"), 0u);
    // This one query is the step at the root itself.
    EXPECT_EQ(servers.countAt("127.0.0.2"), 1u);
    EXPECT_EQ(trace.problem, "ns1.test answered REFUSED");
    // Only the root's referral is a hop; the step at "test" found no server that answered.
    ASSERT_EQ(trace.hops.size(), 1u);
}

// The same referral, with IPv4 glue for two of four nameservers, is run with IPv6 off and on. Off,
// the glue is enough; on, A glue is of no use, and AAAA addresses must be asked from the fallback
// resolver.
TEST(Trace, GluelessReferralsLookUpAddressesThroughTheFallback)
{
    struct Case
    {
        const char* name;
        bool ipv6;
        DNSRecordType lookupType;
    };
    for (const auto& c : {Case{"IPv4", false, DNSRecordType::a}, Case{"IPv6 with A glue only", true, DNSRecordType::aaaa}}) {
        SCOPED_TRACE(c.name);
        LoopbackAuthorities servers(
            {"127.0.0.2", "127.0.0.3", "127.0.0.9"}, [](const std::string& at, const dns::DNSMessage& q) {
                const auto& asked = q.questions.front();
                // Recognised by its address, which the referrals never name, so each query that
                // arrives there is an address lookup.
                if (at == "127.0.0.9") { // the fallback resolver: only ns2 resolves
                    if (asked.name == name("ns2.test") && asked.type == DNSRecordType::a)
                        return respond(q, {{a("elsewhere", {127, 0, 0, 3})}, {}, {}});
                    if (asked.name == name("ns2.test"))
                        return respond(q, {{record("ns2.test", DNSRecordType::aaaa, dns::DNSRData::AAAA{
                                                                                       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}})},
                                            {},
                                            {}});
                    // ns1, ns3 and ns4 do not exist for the fallback, so a lookup that fails must
                    // not stop the next one.
                    return respond(q, {}, {}, DNSRCode::nxDomain);
                }
                // The root can be asked in both cases, since the caller gives its address
                // directly; the IPv6 switch matters from the next step on.
                if (at == "127.0.0.2")
                    return respond(q, {{},
                                       {ns("test", "ns1.test"), ns("test", "ns2.test"), ns("test", "ns3.test"),
                                        ns("test", "ns4.test")},
                                       {a("ns1.test", {127, 0, 0, 3}), a("ns2.test", {127, 0, 0, 3})}});
                return respond(q, {{a("www.test", {192, 0, 2, 1})}, {}, {}}, DNSHeaderFlags::aa);
            });
        auto trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, servers.port(),
                                             callerOptions(),
                                             {dns::Resolver{dns::Resolver::UDP{"127.0.0.9", servers.port()}}}, c.ipv6);
        std::vector<std::string> looked;
        // Keeps the order in which lookups arrived, so the check below covers the order as well as
        // the names.
        for (const auto& r : servers.received())
            if (r.address == "127.0.0.9") {
                EXPECT_EQ(r.question.type, c.lookupType);
                EXPECT_TRUE(r.recursionDesired); // the caller's options, unchanged
                looked.push_back(r.question.name.ascii());
            }
        if (!c.ipv6) {
            // Glue for ns1 and ns2: no lookup at all.
            EXPECT_TRUE(looked.empty());
            EXPECT_EQ(trace.problem, std::nullopt);
        } else {
            // The lookups go on after ns2 gave an address, but end after three names: ns4 is not
            // asked although ns1 and ns3 failed.
            EXPECT_EQ(looked, (std::vector<std::string>{"ns1.test", "ns2.test", "ns3.test"}));
            // ns2's AAAA is ::1, where nothing of ours listens.
            EXPECT_NE(trace.problem, std::nullopt);
            // The root's referral stays in the trace although the next step came to nothing.
            EXPECT_EQ(trace.hops.size(), 1u);
        }
    }
}

// The referral has no glue, and there is no fallback resolver that could find the address of
// ns.elsewhere.
TEST(Trace, StopsWhenNoNameserverHasAnAddress)
{
    LoopbackAuthorities servers({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage& q) {
        return respond(q, {{}, {ns("test", "ns.elsewhere")}, {}});
    });
    auto trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, servers.port(),
                                         callerOptions(), {}, false);
    ASSERT_EQ(trace.hops.size(), 1u);
    // Names the zone that could not be entered, with its final dot, not the root that referred to
    // it.
    EXPECT_EQ(trace.problem, "no address for the nameservers of test.");
}

// A referral to a zone that was already referred to ends the trace; without that check these
// servers would send it round until the hop limit.
TEST(Trace, ReferralLoops)
{
    // a refers to b, b refers back to a.
    LoopbackAuthorities loop({"127.0.0.2", "127.0.0.3", "127.0.0.4"}, [](const std::string& at, const dns::DNSMessage& q) {
        if (at == "127.0.0.3")
            return respond(q, {{}, {ns("b", "ns.b")}, {a("ns.b", {127, 0, 0, 4})}});
        return respond(q, {{}, {ns("a", "ns.a")}, {a("ns.a", {127, 0, 0, 3})}});
    });
    auto trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, loop.port(), callerOptions(),
                                         {}, false);
    expectWellFormed(trace);
    // The root, "a" and "b". The reply of "b" is kept as a hop, and only then is its target found
    // to be known.
    EXPECT_EQ(trace.hops.size(), 3u);
    EXPECT_EQ(trace.problem, "the referral loops");

    // A referral back to the root is followed once.
    LoopbackAuthorities root({"127.0.0.2"}, [](const std::string&, const dns::DNSMessage& q) {
        return respond(q, {{}, {ns(".", "root.test")}, {a("root.test", {127, 0, 0, 2})}});
    });
    trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, root.port(), callerOptions(), {},
                                    false);
    // The start at the root does not count as a referral to it, so the first reply is followed,
    // and the second one closes the loop.
    EXPECT_EQ(trace.hops.size(), 2u);
    EXPECT_EQ(trace.problem, "the referral loops");
    EXPECT_EQ(trace.hops[1].zone, dns::DNSName::root());
    // The second hop carries the nameserver's name from the referral, while the first one used the
    // name from the root list.
    EXPECT_EQ(trace.hops[1].server, "root.test");
}

TEST(Trace, SixteenHopsAtMost)
{
    struct Case
    {
        const char* name;
        // Queries are counted from 1, so 0 matches none of them.
        int answerAt; // the query that answers; 0: never
        std::size_t hops;
        std::optional<std::string> problem;
    };
    for (const auto& c : {Case{"16 referrals", 0, 16, "more than 16 referrals"}, Case{"15 referrals and an answer", 16, 16, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Atomic, since the handler and the test can run on different threads. Declared before the
        // servers, whose handler refers to it, so it is destroyed after them.
        std::atomic<int> queries{0};
        LoopbackAuthorities servers({"127.0.0.2"}, [&](const std::string&, const dns::DNSMessage& q) {
            const int n = ++queries;
            if (n == c.answerAt)
                return respond(q, {{a("www.test", {192, 0, 2, 1})}, {}, {}}, DNSHeaderFlags::aa);
            // A new zone name for each query (z1, z2 and so on), so that the loop check does not
            // end the trace before the limit does.
            const std::string zone = "z" + std::to_string(n);
            return respond(q, {{}, {ns(zone, "ns." + zone)}, {a("ns." + zone, {127, 0, 0, 2})}});
        });
        auto trace = DNSTrace::runForTesting(question, client(), {{"root", "127.0.0.2"}}, servers.port(),
                                             callerOptions(), {}, false);
        expectWellFormed(trace);
        EXPECT_EQ(trace.hops.size(), c.hops);
        EXPECT_EQ(trace.problem, c.problem);
        // The limit holds before sending: after the sixteenth referral no seventeenth query goes
        // out. An answer to the sixteenth query is still accepted.
        EXPECT_EQ(queries.load(), 16);
    }
}

TEST(Trace, RootHintsAreTheThirteenPublishedServers)
{
    ASSERT_EQ(RootHints::servers.size(), 13u);
    char letter = 'a';
    for (const auto& server : RootHints::servers) {
        // The letter moves on with each server, so this fixes the order from a to m as well as the
        // names.
        EXPECT_EQ(server.name, std::string(1, letter++) + ".root-servers.net");
        EXPECT_TRUE(dns::DNSName::isAddress(server.ipv4));
        EXPECT_TRUE(dns::DNSName::isAddress(server.ipv6));
        // isAddress also accepts IPv4, as the line for ipv4 shows; the colon proves the family.
        EXPECT_NE(server.ipv6.find(':'), std::string_view::npos);
    }
    // The first and last entries are compared in full, to catch addresses put beside the wrong
    // name.
    EXPECT_EQ(RootHints::servers[0].ipv4, "198.41.0.4");
    EXPECT_EQ(RootHints::servers[12].ipv6, "2001:dc3::35");
}

} // namespace
} // namespace vantrel::dnsanalysis
