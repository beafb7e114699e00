// Whole runs of the Propagation tool's state against a small DNS world on loopback (resolvers, the
// zone's nameservers and their answers per client subnet).
#include "tools/propagation/DNSPropagationState.h"

#include "app/tools/propagation/DNSPropagationStateTesting.h"
#include "core/RecentNames.h"

#include <QSignalSpy>
#include <QUuid>
#include <algorithm>
#include <gtest/gtest.h>
#include <netdb.h>

namespace vantrel::app {
namespace {

using testing::PropagationWorld;
using Tone = reports::Tone;
using CheckKind = DNSPropagationState::Row::LocationCheck::Kind;

// Gives the resolver a fresh random id on each call. A test that wants to match a row id
// ("custom:" plus the id's text) must therefore keep the returned object rather than build an
// equal one again.
CustomResolver propagationCustom(const char* name, std::string address, std::uint16_t port)
{
    return { QUuid::createUuid(), name, std::move(address), port };
}

// --- Runs ---

TEST_F(PropagationStateTest, ThirtyResolversAgainstTheZonesAnswer)
{
    // Indexes into the 30 resolvers. Index i becomes row i, so the same constants pick the row to
    // check after the run. Indexes not named here keep the plain answer.
    constexpr int slow = 3, refusing = 7, lying = 11, bareRefusal = 15, silent = 19, nxdomain = 23, empty = 27;
    const auto delay = std::chrono::milliseconds(150);
    for (int i = 0; i < PropagationWorld::resolverCount; ++i)
        world.setResolver(i, { std::nullopt, dns::DNSRCode::noError, delay });
    world.setResolver(slow, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(600) });
    world.setResolver(refusing, { std::nullopt, dns::DNSRCode::refused, delay });
    world.setResolver(bareRefusal, { std::nullopt, dns::DNSRCode::refused, delay, false, true });
    world.setResolver(lying,
        { std::vector { PropagationWorld::a("www.prop.test", "198.51.100.7") }, dns::DNSRCode::noError,
            delay });
    world.setResolver(silent, { std::nullopt, dns::DNSRCode::noError, delay, true });
    world.setResolver(nxdomain, { std::nullopt, dns::DNSRCode::nxDomain, delay });
    world.setResolver(empty, { std::vector<dns::DNSResourceRecord> {}, dns::DNSRCode::noError, delay });

    DNSPropagationState& s = state(PropagationWorld::resolverCount);
    // The spy exists before the name is set and the run starts, so the count of 2 checked below
    // also shows that setting the name does not rebuild the rows.
    QSignalSpy rowsSet(&s, &DNSPropagationState::rowsChanged);
    s.setName(QStringLiteral("www.prop.test"));
    s.start();
    // These checks sit between start() and settle() on purpose: no events are processed here, so
    // no answer can have reached the rows yet.
    ASSERT_EQ(s.rows().size(), 30u) << "the resolver rows are there, pending, as the run starts";
    EXPECT_TRUE(std::all_of(s.rows().begin(), s.rows().end(), [](const auto& r) { return r.isPending(); }));
    EXPECT_EQ(s.summary(), QStringLiteral("Checking\u2026 0 of 30 answered"));
    ASSERT_TRUE(settle(s));

    // 30 resolvers plus two nameservers. The nameservers are appended after the resolvers, which
    // keeps row i equal to resolver i for the index checks below.
    ASSERT_EQ(s.rows().size(), 32u);
    EXPECT_EQ(rowsSet.count(), 2) << "once with the resolvers, once with the nameservers appended";
    EXPECT_EQ(s.rows()[0].id, "builtin:r00");
    EXPECT_EQ(s.rows()[30].id, "ns:ns1.prop.test");
    EXPECT_EQ(s.rows()[31].id, "ns:ns2.prop.test");
    EXPECT_TRUE(std::none_of(s.rows().begin(), s.rows().end(), [](const auto& r) { return r.isPending(); }));
    EXPECT_EQ(s.expectedSource(), QStringLiteral("the authoritative answer of ns1.prop.test"));
    EXPECT_EQ(s.referenceServer(), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(s.delegation());
    EXPECT_EQ(s.delegation()->zone.ascii(), "prop.test");

    // The zone's nameservers are asked for what they hold, the resolvers to recurse.
    int nameserverQueries = 0;
    // Anything that is not ns1 or ns2 counts as a resolver here, the system resolver included, and
    // must be asked with recursion desired. Queries carrying a client subnet are location checks
    // and are left out.
    for (const auto& seen : world.seen()) {
        const bool nameserver = seen.address == PropagationWorld::ns1 || seen.address == PropagationWorld::ns2;
        nameserverQueries += nameserver ? 1 : 0;
        if (!seen.subnet) {
            EXPECT_EQ(seen.recursionDesired, !nameserver) << seen.address << " " << seen.question.name.ascii();
        }
    }
    // A lower bound, not an exact count: besides the record queries, the location check for
    // `lying` also goes to a nameserver.
    EXPECT_GE(nameserverQueries, 2);

    // Never more than 8 resolver queries outstanding: every answer is held back by `delay`, so
    // the resolver queries that arrive within one `delay` were all in flight together.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    // The resolvers have addresses in 127.0.x with x other than 0, while the zone's first
    // nameserver is 127.0.0.3. The second test drops the 127.0.0 group so that only queries under
    // the in-flight limit are measured.
    for (const auto& seen : world.seen())
        if (seen.address.starts_with("127.0.") && !seen.address.starts_with("127.0.0."))
            arrivals.push_back(seen.at);
    ASSERT_GE(arrivals.size(), 30u);
    // The window count below needs ascending times: with arrival i as the latest, each earlier
    // difference is zero or more.
    std::sort(arrivals.begin(), arrivals.end());
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // Counts arrival i itself and the earlier ones less than 150 ms before it. With eight
        // arrivals at 0 ms and a ninth at 150 ms, the ninth counts 1, because the first answers
        // could already be out by then. A ninth at 149 ms would count 9 and fail.
        const auto together = std::count_if(
            arrivals.begin(), arrivals.begin() + i + 1, [&](auto at) { return arrivals[i] - at < delay; });
        EXPECT_LE(together, DNSPropagationState::maxQueriesInFlight);
    }

    struct Expectation
    {
        int resolver;
        QString text;
        std::optional<QString> note;
        Tone tone;
    };
    // Both kinds of refusal must read the same. NXDOMAIN is bad here because there is a reference
    // that says the name exists; without a reference the same answer is a warning, as a later test
    // shows. The slow resolver is still good: time does not affect the verdict.
    const Expectation expectations[] = {
        { 0, "192.0.2.1", std::nullopt, Tone::good },
        { slow, "192.0.2.1", std::nullopt, Tone::good },
        { refusing, "REFUSED",
            "the server declined the query: a resolver for its own customers only, or a policy",
            Tone::warning },
        { bareRefusal, "REFUSED",
            "the server declined the query: a resolver for its own customers only, or a policy",
            Tone::warning },
        { lying, "198.51.100.7",
            "Different; the zone's servers do not say whether answers depend on location.", Tone::warning },
        { silent, "No answer", std::nullopt, Tone::warning },
        { nxdomain, "NXDOMAIN", "the name does not exist here", Tone::bad },
        { empty, "No A record", "Different.", Tone::warning },
    };
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.resolver);
        const auto& r = s.rows()[std::size_t(e.resolver)];
        EXPECT_EQ(s.verdict(r), (DNSPropagationState::Verdict { e.text, e.note, e.tone }));
    }
    // Only the differing NOERROR answer with records was explained.
    EXPECT_TRUE(s.rows()[lying].locationCheck);
    // An empty answer differs from the reference but has no records whose origin the zone could
    // explain, so its note stays a bare "Different."
    EXPECT_FALSE(s.rows()[empty].locationCheck);
    EXPECT_FALSE(s.rows()[nxdomain].locationCheck);

    // 24 agree: 30 less the six that refuse (two), lie, stay silent, deny the name or come back
    // empty. 26 answered: 30 less the two refusals, the silent one and the NXDOMAIN. The empty
    // NOERROR reply still counts as an answer.
    const auto t = s.tallies();
    EXPECT_EQ(t, (DNSPropagationState::Tallies { 24, 0, 0, 1, 0, 26, 30 }));
    // The numbers in the sentence need not add up to the total: 24 agree and 1 differs, while the
    // refusals, the silence, the NXDOMAIN and the empty answer are not spelled out.
    EXPECT_EQ(s.summary(),
        QStringLiteral(
            "24 of 30 resolvers agree with the authoritative answer of ns1.prop.test; 1 differ without the "
            "zone saying why (it ignores the client-subnet option)"));
    // The summary's tone is not simply the worst row's tone: the NXDOMAIN row is bad, yet the
    // whole is a warning.
    EXPECT_EQ(s.summaryTone(), Tone::warning);
    EXPECT_EQ(s.statusText(), s.summary());
}

TEST_F(PropagationStateTest, LocationChecksTellLocationStaleAndUnexplainedApart)
{
    // Resolvers 0 and 1 differ; the zone answers resolver 0's network with its answer (location),
    // resolver 1's with the reference (stale). Resolver 2 agrees.
    const auto other = PropagationWorld::a("www.prop.test", "203.0.113.5");
    world.setResolver(0, { std::vector { other } });
    world.setResolver(1, { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.99") } });
    PropagationWorld::Subnets subnets;
    subnets.mode = PropagationWorld::Subnets::Mode::scoped;
    subnets.scope = 24;
    subnets.byNetwork[PropagationWorld::resolverNetwork(0)] = { other };
    world.setSubnets(PropagationWorld::ns1, subnets);

    DNSPropagationState& s = state(3);
    check(s);
    ASSERT_TRUE(s.rows()[0].locationCheck);
    // The scope of 24 set on the nameserver comes back in the check and ends up in the note as
    // "/24". A difference explained by location is neutral, not a warning.
    EXPECT_EQ(
        *s.rows()[0].locationCheck, (DNSPropagationState::Row::LocationCheck { CheckKind::location, 24 }));
    EXPECT_EQ(s.verdict(s.rows()[0]).line(),
        QStringLiteral("203.0.113.5 \u2014 By location: the zone answers for this resolver's network with a "
                       "scope of /24."));
    EXPECT_EQ(s.verdict(s.rows()[0]).tone, Tone::neutral);
    ASSERT_TRUE(s.rows()[1].locationCheck);
    EXPECT_EQ(s.rows()[1].locationCheck->kind, CheckKind::stale);
    EXPECT_EQ(s.verdict(s.rows()[1]).tone, Tone::bad);
    // One resolver in each group, 1 + 1 + 1 = 3. The single stale row is enough to make the
    // summary bad.
    EXPECT_EQ(s.summary(),
        QStringLiteral(
            "1 of 3 resolvers agree with the authoritative answer of ns1.prop.test; 1 answers for its own "
            "location; 1 stale"));
    EXPECT_EQ(s.summaryTone(), Tone::bad);

    // The checks went to the reference server only, without recursion, carrying each resolver's /24.
    std::vector<std::string> networks;
    // Done before the loop of cases further down, because each of its runs sends more checks to
    // the nameserver.
    for (const auto& seen : world.seen())
        if (seen.subnet) {
            EXPECT_EQ(seen.address, PropagationWorld::ns1);
            EXPECT_EQ(seen.subnet->sourcePrefix, 24);
            networks.push_back(seen.subnet->address);
        }
    // Checks may arrive in either order, so the networks are sorted before comparing. The exact
    // match also shows that resolver 2, which agrees, caused no check and that no network was
    // asked about twice.
    std::sort(networks.begin(), networks.end());
    EXPECT_EQ(networks,
        (std::vector { PropagationWorld::resolverNetwork(0), PropagationWorld::resolverNetwork(1) }));

    // A scope of 0 makes every differing row stale; silence makes them unknown.
    struct Case
    {
        PropagationWorld::Subnets::Mode mode;
        CheckKind kind;
        const char* summaryEnd;
        Tone tone;
    };
    // The resolvers' answers stay as they are; only the zone's behaviour towards the subnet option
    // changes. So resolver 0, explained by location a moment ago, turns stale once the zone says
    // its answer holds everywhere.
    const Case cases[] = {
        { PropagationWorld::Subnets::Mode::scopeZero, CheckKind::stale, "; 2 stale", Tone::bad },
        { PropagationWorld::Subnets::Mode::silent, CheckKind::unknown,
            "; 2 differ; the zone could not be asked about their network", Tone::warning },
        { PropagationWorld::Subnets::Mode::ignore, CheckKind::unexplained,
            "; 2 differ without the zone saying why (it ignores the client-subnet option)", Tone::warning },
    };
    for (const Case& c : cases) {
        // Only the mode changes; the entry for resolver 0's network stays in place. The same state
        // object is run again, so the kinds from the previous run must be replaced.
        subnets.mode = c.mode;
        world.setSubnets(PropagationWorld::ns1, subnets);
        check(s);
        for (std::size_t i : { 0u, 1u }) {
            ASSERT_TRUE(s.rows()[i].locationCheck);
            EXPECT_EQ(s.rows()[i].locationCheck->kind, c.kind);
        }
        // Only the end is compared, since the count of agreeing resolvers in front is the same in
        // each case.
        EXPECT_TRUE(s.summary().endsWith(QString::fromUtf8(c.summaryEnd))) << s.summary().toStdString();
        EXPECT_EQ(s.summaryTone(), c.tone);
    }
}

TEST_F(PropagationStateTest, AResolverNamedByHostIsNotCountedAsTheZoneIgnoringTheOption)
{
    // No address family is asked for, so the first result may be IPv6. The test needs IPv4 first,
    // because the world listens on loopback IPv4 addresses.
    addrinfo hints {};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // `found` is read only after getaddrinfo reports success, and its family is taken before the
    // list is freed below.
    const bool local = getaddrinfo("localhost", nullptr, &hints, &found) == 0 && found->ai_family == AF_INET;
    if (found)
        freeaddrinfo(found);
    // The skip leaves the test at once, so it comes after the list has been freed.
    if (!local)
        GTEST_SKIP() << "localhost does not lead to 127.0.0.1 here";

    // Both custom resolvers differ; the zone's server ignores the option. The one named by host
    // gives no network to send, so it is told apart and the zone is not asked about it.
    const auto other = std::vector { PropagationWorld::a("www.prop.test", "203.0.113.5") };
    // Both resolvers give the same differing answer, so the way each one is addressed is the only
    // thing that can separate their verdicts.
    world.setResolver(0, { other });
    world.setResolverAt(PropagationWorld::localhost, { other });
    // No built-in resolvers: the four rows are the two custom ones, in the order given, followed
    // by the two nameservers.
    DNSPropagationState& s = state(0,
        { propagationCustom("By name", "localhost", world.port()),
            propagationCustom("By address", PropagationWorld::resolverAddress(0), world.port()) });
    check(s);
    ASSERT_EQ(s.rows().size(), 4u);
    EXPECT_EQ(s.rows()[0].addressText(), QStringLiteral("localhost:") + QString::number(world.port()));
    ASSERT_TRUE(s.rows()[0].locationCheck);
    EXPECT_EQ(s.rows()[0].locationCheck->kind, CheckKind::noSubnet);
    EXPECT_EQ(*s.verdict(s.rows()[0]).note,
        QStringLiteral(
            "Different; the resolver is given by name, so the zone could not be asked about its network."));
    ASSERT_TRUE(s.rows()[1].locationCheck);
    EXPECT_EQ(s.rows()[1].locationCheck->kind, CheckKind::unexplained);

    // The two differing rows fall into separate tallies. Counting the one given by name as
    // unexplained would blame the zone for a question it was not asked.
    const auto t = s.tallies();
    EXPECT_EQ(t.unexplained, 1);
    EXPECT_EQ(t.unchecked, 1);
    EXPECT_EQ(s.summary(),
        QStringLiteral(
            "0 of 2 resolvers agree with the authoritative answer of ns1.prop.test; 1 differ without the "
            "zone saying why (it ignores the client-subnet option); 1 differ; the zone could not be asked "
            "about its network"));
    // Each query adds 1 if it carries a client subnet and 0 if not.
    std::size_t checks = 0;
    for (const auto& seen : world.seen())
        checks += seen.subnet.has_value();
    EXPECT_EQ(checks, 1u) << "only the resolver with an address was checked";
}

TEST_F(PropagationStateTest, TheReferenceComesFromTheExpectedFieldOrTheFirstNameserver)
{
    struct Case
    {
        const char* name;
        QString expected;
        QString source;
        std::string set;
        Tone tone;
    };
    const Case cases[] = {
        { "empty", QString(), "the authoritative answer of ns1.prop.test", "192.0.2.1", Tone::good },
        { "separators only", QStringLiteral(" ,;\n"), "the authoritative answer of ns1.prop.test",
            "192.0.2.1", Tone::good },
        { "typed", QStringLiteral("192.0.2.9"), "the Expected field", "192.0.2.9", Tone::warning },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DNSPropagationState& s = state(2);
        s.setExpected(c.expected);
        check(s);
        EXPECT_EQ(s.expectedSource(), c.source);
        ASSERT_TRUE(s.expectedSet());
        EXPECT_EQ(s.expectedSet()->displayText(), c.set);
        // The location checks still ask the first nameserver with a usable answer.
        EXPECT_EQ(s.referenceServer(), QStringLiteral("127.0.0.3"));
        EXPECT_EQ(s.verdict(s.rows()[0]).tone, c.tone);
    }
}

TEST_F(PropagationStateTest, AnAliasIsAskedAsEnteredOfResolversAndByItsTargetOfTheZone)
{
    // The address record has to go first: in DNS, a name that holds a CNAME holds no other
    // ordinary records beside it.
    world.removeRecords("www.prop.test", dns::DNSRecordType::a);
    world.setRecords("www.prop.test", dns::DNSRecordType::cname,
        { dnsanalysis::testing::cname("www.prop.test", "edge.prop.test") });
    world.setRecords(
        "edge.prop.test", dns::DNSRecordType::a, { PropagationWorld::a("edge.prop.test", "192.0.2.50") });

    DNSPropagationState& s = state(2);
    check(s, QStringLiteral("WWW.prop.test"));
    ASSERT_EQ(s.aliasChain().size(), 1u);
    EXPECT_EQ(s.aliasChain()[0].ascii(), "edge.prop.test");
    EXPECT_EQ(s.expectedSet()->displayText(), "192.0.2.50");
    // The resolver was asked for the alias, the zone for the target, and still they agree: the
    // comparison rests on the addresses reached, not on the name that was asked.
    EXPECT_EQ(s.verdict(s.rows()[0]).tone, Tone::good);
    for (const auto& seen : world.seen()) {
        if (seen.address == PropagationWorld::ns1 || seen.address == PropagationWorld::ns2) {
            EXPECT_EQ(seen.question.name.ascii(), "edge.prop.test");
        } else if (seen.address != PropagationWorld::system) {
            EXPECT_EQ(seen.question.name.ascii(), "www.prop.test");
        }
    }

    // Asking for the alias itself follows nothing.
    s.setType(dns::DNSRecordType::cname);
    check(s, QStringLiteral("www.prop.test"));
    EXPECT_TRUE(s.aliasChain().empty());
    // The alias's target is now the record's value, so it appears as the expected set and not in
    // the chain.
    EXPECT_EQ(s.expectedSet()->displayText(), "edge.prop.test");
}

TEST_F(PropagationStateTest, WithoutTheZonesServersTheRowsAreComparedWithTheExpectedValueOnly)
{
    world.setDelegationFails(true);
    world.setResolver(1, { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.5") } });
    DNSPropagationState& s = state(3);
    check(s);
    ASSERT_TRUE(s.delegationProblem());
    EXPECT_TRUE(s.delegationProblem()->contains(QStringLiteral("SERVFAIL")))
        << s.delegationProblem()->toStdString();
    EXPECT_FALSE(s.delegation());
    EXPECT_EQ(s.rows().size(), 3u) << "no nameserver rows";
    EXPECT_FALSE(s.expectedSet());
    EXPECT_EQ(s.summary(),
        QStringLiteral("3 of 3 resolvers answered, 2 distinct answers; nothing to compare with"));
    // With no reference, differing answers are not a fault: the tone is neutral and the row has no
    // note.
    EXPECT_EQ(s.summaryTone(), Tone::neutral);
    EXPECT_EQ(s.verdict(s.rows()[1]),
        (DNSPropagationState::Verdict { "203.0.113.5", std::nullopt, Tone::neutral }));

    // A typed value is enough for comparing but brings no nameserver to ask. The differing row
    // gets a plain "Different." and the summary says nothing about why.
    s.setExpected(QStringLiteral("192.0.2.1"));
    check(s);
    EXPECT_FALSE(s.referenceServer());
    EXPECT_FALSE(s.rows()[1].locationCheck) << "no server to ask about locations";
    EXPECT_EQ(s.verdict(s.rows()[1]).line(), QStringLiteral("203.0.113.5 \u2014 Different."));
    EXPECT_EQ(s.summary(), QStringLiteral("2 of 3 resolvers agree with the Expected field"));
    EXPECT_EQ(s.summaryTone(), Tone::warning);

    // A name nobody has: no reference, no NOERROR answer.
    s.setExpected(QString());
    world.setDelegationFails(false);
    world.setResolver(1, {});
    check(s, QStringLiteral("gone.prop.test"));
    EXPECT_FALSE(s.expectedSet());
    EXPECT_EQ(s.summary(),
        QStringLiteral("0 of 3 resolvers answered, 0 distinct answers; nothing to compare with"));
    // Bad because no resolver gave a NOERROR answer, although each row on its own is just a
    // warning: without a reference, NXDOMAIN contradicts nothing.
    EXPECT_EQ(s.summaryTone(), Tone::bad);
    EXPECT_EQ(s.verdict(s.rows()[0]),
        (DNSPropagationState::Verdict { "NXDOMAIN", "the name does not exist here", Tone::warning }));
    // The delegation works again, so there are nameserver rows, but their NXDOMAIN does not serve
    // as a reference.
    EXPECT_EQ(s.verdict(row(s, "ns:ns1.prop.test")).text, QStringLiteral("NXDOMAIN"));
}

TEST_F(PropagationStateTest, CancelKeepsWhatArrivedAndDropsWhatArrivesLater)
{
    // Resolver 0 answers at once, the other two after 400 ms. That gap is where the cancel falls.
    for (int i = 0; i < 3; ++i)
        world.setResolver(
            i, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(i == 0 ? 0 : 400) });
    DNSPropagationState& s = state(3);
    s.setName(QStringLiteral("www.prop.test"));
    s.start();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !s.rows()[0].isPending(); }));
    s.cancel();
    EXPECT_FALSE(s.isRunning());
    // Created after the cancel, so the change of row 0 that the test waited for is not counted.
    QSignalSpy late(&s, &DNSPropagationState::rowChanged);
    // The order matters: first the workers finish and post their results, then the event loop
    // delivers what was posted. Without both steps a count of 0 would prove nothing, since late
    // answers might still be queued.
    blockingPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(late.count(), 0);
    EXPECT_TRUE(s.rows()[1].isPending());
    EXPECT_TRUE(s.rows()[2].isPending());
    EXPECT_FALSE(s.lastRun()) << "a cancelled run did not end";
    // A cancelled run leaves its unanswered rows pending; they are not turned into "No answer".
    EXPECT_EQ(s.verdict(s.rows()[1]).text, QStringLiteral("Waiting\u2026"));

    // A new run while the old one's answers are still on their way: none of them land.
    const auto first = PropagationWorld::a("www.prop.test", "198.51.100.1");
    for (int i = 0; i < 3; ++i)
        world.setResolver(
            i, { std::vector { first }, dns::DNSRCode::noError, std::chrono::milliseconds(300) });
    s.start();
    // The list is copied once so that both iterators come from the same container.
    const auto asked = [&] {
        const auto seen = world.seen();
        return std::count_if(
            seen.begin(), seen.end(), [](const auto& q) { return q.address.starts_with("127.0.1"); });
    };
    const auto before = asked();
    ASSERT_TRUE(testing::processEventsUntil([&] { return asked() >= before + 3; }));
    s.cancel();
    for (int i = 0; i < 3; ++i)
        world.setResolver(i, {});
    check(s);
    // Drains the pool and the event queue once more, so that stragglers of the cancelled run had
    // their chance to do harm before the rows are read.
    blockingPool()->waitForDone();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.verdict(s.rows()[std::size_t(i)]).text, QStringLiteral("192.0.2.1")) << i;
}

TEST_F(PropagationStateTest, ThreeRowOrders)
{
    // Six resolvers: 0 slow but right, 1 and 4 silent, 2 different, 3 NXDOMAIN, 5 plain. With two
    // nameservers that makes eight rows, six of them with an answer.
    world.setResolver(0, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(200) });
    world.setResolver(1, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(0), true });
    world.setResolver(2, { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.5") } });
    world.setResolver(3, { std::nullopt, dns::DNSRCode::nxDomain });
    world.setResolver(4, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(0), true });
    DNSPropagationState& s = state(6);
    check(s);
    const auto ids = [](const std::vector<DNSPropagationState::Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(s.sortedRows()), ids(s.rows()));

    s.setSort(DNSPropagationState::Sort::fastest);
    const auto fastest = s.sortedRows();
    ASSERT_EQ(fastest.size(), s.rows().size());
    // Answered rows by time (then id); the two that never answered last, by id.
    EXPECT_EQ(fastest[fastest.size() - 2].id, "builtin:r01");
    EXPECT_EQ(fastest.back().id, "builtin:r04");
    // With eight rows, i runs from 1 to 5 and compares the six answered rows pairwise. The bound
    // keeps the last two out, as they have no answer to read a time from. Equal times are likely
    // on loopback, so the id must break the tie.
    for (std::size_t i = 1; i + 2 < fastest.size(); ++i) {
        const auto a = fastest[i - 1].answer()->elapsedMilliseconds;
        const auto b = fastest[i].answer()->elapsedMilliseconds;
        EXPECT_TRUE(a < b || (a == b && fastest[i - 1].id < fastest[i].id)) << i;
    }
    EXPECT_LT(
        std::find_if(fastest.begin(), fastest.end(), [](const auto& r) { return r.id == "builtin:r05"; }),
        std::find_if(fastest.begin(), fastest.end(), [](const auto& r) { return r.id == "builtin:r00"; }))
        << "a 200 ms answer comes after an immediate one";

    s.setSort(DNSPropagationState::Sort::problemsFirst);
    // bad (NXDOMAIN with a reference), warnings in stored order, then the good ones in stored order.
    EXPECT_EQ(ids(s.sortedRows()),
        (std::vector<std::string> { "builtin:r03", "builtin:r01", "builtin:r02", "builtin:r04", "builtin:r00",
            "builtin:r05", "ns:ns1.prop.test", "ns:ns2.prop.test" }));

    // The report follows the order on screen.
    const auto report = s.report();
    ASSERT_TRUE(report);
    // The table is the report's last block; std::get throws if a block of another kind is put
    // after it.
    const auto& table = std::get<reports::TableBlock>(report->blocks.back().variant()).table;
    ASSERT_EQ(table.rows.size(), 8u);
    EXPECT_EQ(table.rows[0].cells[2], "Resolver 3");
}

TEST_F(PropagationStateTest, TheReportTagsEachRowAndNamesTheQuestion)
{
    const auto other = PropagationWorld::a("www.prop.test", "203.0.113.5");
    world.setResolver(0, { std::vector { other } });
    world.setResolver(1, { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.99") } });
    world.setResolver(2, { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.77") } });
    world.setResolver(3, { std::nullopt, dns::DNSRCode::refused });
    world.setResolver(4, { std::nullopt, dns::DNSRCode::noError, std::chrono::milliseconds(0), true });
    PropagationWorld::Subnets subnets;
    subnets.mode = PropagationWorld::Subnets::Mode::scoped;
    subnets.byNetwork[PropagationWorld::resolverNetwork(0)] = { other };
    // An entry with no records differs from having no entry: the zone then gives this network
    // nothing, instead of its ordinary answer. The resolver's records are stale either way.
    subnets.byNetwork[PropagationWorld::resolverNetwork(2)] = {};
    world.setSubnets(PropagationWorld::ns1, subnets);

    DNSPropagationState& s = state(6);
    EXPECT_FALSE(s.report());
    EXPECT_FALSE(s.hasReport());
    // The trailing space is deliberate: it must not show in the report's title or base name.
    check(s, QStringLiteral("www.prop.test "));
    EXPECT_EQ(s.reportBaseName(), QStringLiteral("www.prop.test A propagation"));
    const auto report = s.report();
    ASSERT_TRUE(report);
    EXPECT_TRUE(s.hasReport());
    EXPECT_EQ(report->title, "DNS Propagation: www.prop.test A");
    const auto& rows = std::get<reports::RowsBlock>(report->blocks.at(1).variant()).rows;
    EXPECT_EQ(rows.at(0).value, "192.0.2.1");
    EXPECT_EQ(rows.at(1).value, "the authoritative answer of ns1.prop.test");
    const auto& table = std::get<reports::TableBlock>(report->blocks.back().variant()).table;
    // In stored order: the six resolvers, then the two nameservers. A row's tag is finer than its
    // tone: refused and silent are both warnings but are tagged differently.
    const std::vector<std::pair<std::string, std::optional<Tone>>> tags = {
        { "LOCATION", Tone::neutral }, // answers for its own network
        { "STALE", Tone::bad }, // the zone gives its network the reference
        { "STALE", Tone::bad }, // the zone gives its network nothing
        { "PROBLEM", Tone::warning }, // refused
        { "NO ANSWER", Tone::warning },
        { "OK", Tone::good },
        { "OK", Tone::good },
        { "OK", Tone::good },
    };
    ASSERT_EQ(table.rows.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.rows[i].cells[0], tags[i].first);
        EXPECT_EQ(table.rows[i].tone, tags[i].second);
    }
    EXPECT_EQ(table.rows[0].cells[1], "\U0001F1F3\U0001F1F1 Here, NL");
    EXPECT_EQ(table.rows[6].cells[1], "Authoritative");
    EXPECT_EQ(table.rows[6].cells[2], "ns1.prop.test");
    EXPECT_EQ(table.rows[6].cells[3], "127.0.0.3");
    // Row 4 is the silent resolver. Its time cell is empty rather than zero, which would read as
    // an immediate answer.
    EXPECT_EQ(table.rows[4].cells[5], "") << "no time without an answer";
    EXPECT_EQ(table.rows[3].cells[4],
        "REFUSED \u2014 the server declined the query: a resolver for its own customers only, or a policy");
}

TEST_F(PropagationStateTest, AddressTextsAskTheSameServerAgain)
{
    struct Case
    {
        std::string address;
        std::uint16_t port;
        QString text;
    };
    // The rules behind the texts: port 53 is left out, another port is appended, and an IPv6
    // address gets brackets once a port follows it. A port written in the address wins over the
    // port field (5300 over 53), and a URL ignores the field altogether (8443 does not appear).
    const Case cases[] = {
        { "192.0.2.53", 53, "192.0.2.53" },
        { "192.0.2.53", 853, "192.0.2.53:853" },
        { "192.0.2.53:5300", 53, "192.0.2.53:5300" },
        { "2001:db8::53", 53, "2001:db8::53" },
        { "2001:db8::53", 5353, "[2001:db8::53]:5353" },
        { "[2001:db8::53]:5300", 53, "[2001:db8::53]:5300" },
        { "https://dns.example/dns-query", 8443, "https://dns.example/dns-query" },
    };
    // Kept in a vector because the ids are random and are compared with the rows' ids below.
    std::vector<CustomResolver> custom;
    for (const Case& c : cases)
        custom.push_back(propagationCustom("c", c.address, c.port));
    DNSPropagationState& s = state(1, custom);
    s.setName(QStringLiteral("www.prop.test"));
    s.start();
    // Only the rows are wanted: stop before anything is sent to these documentation addresses.
    s.cancel();
    // One built-in resolver and the seven cases, so case i is row i + 1. The run was stopped
    // before any nameserver row was added.
    ASSERT_EQ(s.rows().size(), 1 + std::size(cases));
    EXPECT_EQ(s.rows()[0].addressText(), QString::fromStdString(world.entries(1)[0].ipv4));
    EXPECT_EQ(s.rows()[0].locationText(), QStringLiteral("\U0001F1F3\U0001F1F1 Here, NL"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& r = s.rows()[i + 1];
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(r.id, "custom:" + uuidText(custom[i].id));
        EXPECT_EQ(r.addressText(), cases[i].text);
        EXPECT_EQ(r.locationText(), QStringLiteral("Custom"));
        // The round trip: reading the shown text with 53 as the default port must give back the
        // row's own resolver. This is why no port other than 53 may be dropped from the text.
        EXPECT_EQ(
            dns::Resolver::address(r.addressText().toStdString(), 53, dns::DNSTransport::udp), r.resolver);
    }
    EXPECT_TRUE(s.rows().back().resolver.as<dns::Resolver::DoH>());
    blockingPool()->waitForDone();
    QCoreApplication::processEvents();
    // The expected text can match no address, so any query that was sent fails the test and prints
    // where it went.
    for (const auto& seen : world.seen())
        EXPECT_EQ(seen.address, "nothing is asked") << seen.address;
}

TEST_F(PropagationStateTest, RecentNamesKeepTheNameThatWasAsked)
{
    // Held in a local variable so that the test can read the recent names after the run.
    AppServices s = services(1);
    DNSPropagationState& p = state(s);
    p.setType(dns::DNSRecordType::mx);
    // Slows the zone's answers so that the run is still under way when the name is edited below.
    world.setNameserverDelay(std::chrono::milliseconds(200));
    p.setName(QStringLiteral("  WWW.prop.test\n"));
    p.start();
    p.setName(QStringLiteral("edited.prop.test"));
    ASSERT_TRUE(settle(p));
    ASSERT_FALSE(s.recentNames->entries().empty());
    // The entry holds the name as it stood at start(), with the surrounding blanks and line break
    // removed but the capitals kept, and not the later edit.
    EXPECT_EQ(s.recentNames->entries().front(), (RecentNames::Entry { "WWW.prop.test", "MX" }));
}

TEST_F(PropagationStateTest, AnExpectedTextWithSemicolonsIsOneValue)
{
    world.setRecords("_dmarc.prop.test", dns::DNSRecordType::txt,
        { PropagationWorld::txt("_dmarc.prop.test", "v=DMARC1; p=reject; rua=mailto:d@prop.test") });
    DNSPropagationState& s = state(2);
    s.setType(dns::DNSRecordType::txt);
    s.setExpected(QStringLiteral("v=DMARC1; p=reject; rua=mailto:d@prop.test"));
    check(s, QStringLiteral("_dmarc.prop.test"));
    // For address records a semicolon separates values. Applied to this TXT value it would give
    // three pieces, from "v=DMARC1" to the "rua" part, and no resolver's answer would match.
    EXPECT_EQ(s.expectedSet()->values.size(), 1u);
    EXPECT_EQ(s.verdict(s.rows()[0]).tone, Tone::good);
    EXPECT_EQ(s.summary(), QStringLiteral("2 of 2 resolvers agree with the Expected field"));
    EXPECT_EQ(s.summaryTone(), Tone::good);
}

} // namespace
} // namespace vantrel::app
