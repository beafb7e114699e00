/*
 * Checks the findings that place a name in its zone, then drives whole runs of runZoneCheck
 * against DNS servers scripted on loopback. ZoneRunServers supplies both the answers and the
 * inputs of a run, and its switches change how the servers reply while they are up. What a run
 * delivers goes through a sink into a ZoneRunRecord, which the run tests read after pumping the
 * event loop until an expected state is reached. Promises hold back the engine or the servers
 * where a test needs a certain order of events, and Release makes sure they are let go.
 */
#include "tools/zone/ZoneRun.h"

#include "ZoneTestSupport.h"
#include "app/core/AppEnvironment.h"
#include "http/HttpClient.h"
#include "kit/dns-analysis/LoopbackAuthorities.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace vantrel::app::zone {
namespace {

using namespace zonetest;

// Makes a fresh key pair on each call, so two calls give different records. Whatever must agree on
// the key, such as a signature's key tag, has to work from one kept result.
DNSResourceRecord zoneRunKey()
{
    return record("example.test", DNSRecordType::dnskey, DNSRData::DNSKEY { 257, 3, 13, zoneP256Key() });
}

TEST(ZoneRun, ZoneAreaFindings)
{
    const auto soa = record("example.test", DNSRecordType::soa,
        DNSRData::SOA {
            name("ns1.example.test"), name("hostmaster.example.test"), 7, 7200, 3600, 1209600, 300 });
    const dnsanalysis::ZoneDelegation withSOA { name("example.test"), {}, soa };
    const dnsanalysis::ZoneDelegation withoutSOA { name("example.test"), {}, std::nullopt };
    // The name equals the zone, so it is the apex, and without an SOA there is nothing to add:
    // exactly one finding.
    EXPECT_EQ(zoneAreaFindings(name("example.test"), withoutSOA),
        (std::vector<zonechecks::ZoneFinding> {
            { "Zone", "example.test is a zone apex", zonechecks::ZoneFinding::Tone::good } }));
    // The same zone with its SOA, asked about a name one label down: the wording changes from apex
    // to belonging.
    const auto below = zoneAreaFindings(name("www.example.test"), withSOA);
    ASSERT_EQ(below.size(), 5u); // where, then the four SOA findings
    EXPECT_EQ(below[0].text, "www.example.test belongs to the zone example.test");
    EXPECT_EQ(below[1].label, "Primary");
}

// Sets a promise once, at the latest when it goes, so that nothing waiting on it waits for ever.
struct Release
{
    // A reference, so the promise must be declared before its Release and outlive it.
    std::promise<void>& promise;
    bool done = false;
    void now()
    {
        // A second set_value would throw, and from the destructor that would end the program. The
        // exchange lets now() be called early and again on destruction.
        if (!std::exchange(done, true))
            promise.set_value();
    }
    ~Release() { now(); }
};

// One resolver (127.0.0.9) and the zone's nameserver (127.0.0.2) on one port.
struct ZoneRunServers
{
    // Declared before `signature`, whose initialiser computes the key tag from this record's raw
    // data; members are initialised in declaration order.
    DNSResourceRecord key = zoneRunKey();
    DNSResourceRecord signature = record("example.test", DNSRecordType::rrsig,
        DNSRData::RRSIG { DNSRecordType::dnskey, 13, 2, 300, 1'800'000'000, 1'600'000'000,
            DNSRData::keyTag(key.rawRData), name("example.test"), Bytes(64, 7) });
    // Atomic, like the other switches, so a test can flip it after the servers have started.
    std::atomic<bool> hasZone = true;
    // The resolver validates and the zone fails: SERVFAIL unless checking is disabled.
    std::atomic<bool> refusing = false;
    // Once `holding` is set, every answer waits for `held` (set before it).
    std::shared_future<void> held;
    // Storing true here publishes the earlier write to `held`, so a handler that sees the flag
    // also sees the future.
    std::atomic<bool> holding = false;
    // Declared last and so destroyed first, before the members its handler reads through `this`.
    LoopbackAuthorities servers { { "127.0.0.2", "127.0.0.9" },
        [this](const std::string& address,
            const dns::DNSMessage& q) -> std::optional<dnsanalysis::testing::Reply> {
            // Needs no resetting: once the promise is set, the wait returns at once for later
            // questions too.
            if (holding)
                held.wait();
            const auto& question = q.questions.front();
            const auto owner = question.name.ascii();
            const bool apex = owner == "example.test";
            if (!hasZone)
                return respond(q, {}, {}, DNSRCode::nxDomain);
            if (refusing && address == "127.0.0.9" && !q.header.flags.contains(DNSHeaderFlags::cd))
                return respond(q, {}, {}, DNSRCode::servFail);
            if (question.type == DNSRecordType::soa && (apex || owner == "www.example.test"))
                return respond(q,
                    Sections { {},
                        { record("example.test", DNSRecordType::soa,
                            DNSRData::SOA { name("ns1.example.test"), name("h.example.test"), 7, 7200, 3600,
                                1209600, 300 }) },
                        {} },
                    address == "127.0.0.2" ? DNSHeaderFlags::aa : DNSHeaderFlags {});
            if (question.type == DNSRecordType::ns && apex)
                return respond(q,
                    Sections { { dnsanalysis::testing::ns("example.test", "ns1.example.test") }, {},
                        { dnsanalysis::testing::a("ns1.example.test", { 127, 0, 0, 2 }) } },
                    address == "127.0.0.2" ? DNSHeaderFlags::aa : DNSHeaderFlags {});
            if (question.type == DNSRecordType::dnskey && apex)
                return zoneAnswer(q, { key, signature });
            // Everything else, the mail and web lookups included, gets NXDOMAIN; those areas still
            // have to finish.
            return respond(q, {}, {}, DNSRCode::nxDomain);
        } };

    ZoneRunInputs inputs(ZoneQueries::VerifySignature verify)
    {
        ZoneRunInputs in;
        in.context.name = name("www.example.test");
        in.context.client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
        in.context.via = { dns::Resolver::UDP { "127.0.0.9", servers.port() } };
        in.context.options.timeout = 3s; // answers come at once; room for a busy machine
        in.context.nameserverPort = servers.port();
        // Every HTTP request fails at once, so a run depends on no web server.
        in.http = [](const http::Request&, std::stop_token) -> Result<http::Response, http::Error> {
            return Failure(http::Error {});
        };
        in.verify = std::move(verify);
        in.engineText = zoneEngineText;
        // A fixed clock inside the signature's window: 1'600'000'000 < 1'700'000'000 <
        // 1'800'000'000. With the real time the result would change once the signature expired.
        in.now = Date { 1'700'000'000 };
        return in;
    }
};

// Keeps what a run delivers. The callbacks capture `this`, so the record must stay in place for as
// long as the run can call them.
struct ZoneRunRecord
{
    std::mutex lock;
    std::optional<std::string> zone, failure;
    // Keeps arrival order, repeats included, whereas `findings` holds just the latest list for an
    // area.
    std::vector<std::string> areas;
    std::map<std::string, std::vector<zonechecks::ZoneFinding>> findings;

    ZoneRunSink sink()
    {
        return { [this](const dnsanalysis::ZoneDelegation& d) { zone = d.zone.ascii(); },
            [this](const std::string& f) { failure = f; },
            [this](const std::string& area, std::vector<zonechecks::ZoneFinding> f) {
                areas.push_back(area);
                findings[area] = std::move(f);
            } };
    }
};

TEST(ZoneRun, AreasArriveInTheOrderTheyFinish)
{
    ZoneRunServers s;
    // The engine holds the DNSSEC area until the test lets it go.
    std::promise<void> release;
    auto released = release.get_future().share();
    // Let the engine go whatever happens below, so no worker waits for ever.
    Release releaser { release };
    const auto verify = [released](const protocol::VerifySignatureRequest&) -> std::optional<bool> {
        released.wait();
        return true;
    };
    RunControl control;
    ZoneRunRecord got;
    auto task = runZoneCheck(s.inputs(verify), got.sink(), control.begin());
    // Four of the five areas can finish while the engine is held; the checks below show that the
    // absent one is "dnssec".
    ASSERT_TRUE(testing::processEventsUntil([&] { return got.areas.size() == 4; })) << got.areas.size();
    EXPECT_EQ(got.zone, "example.test");
    EXPECT_EQ(got.areas.front(), "zone");
    EXPECT_EQ(std::count(got.areas.begin(), got.areas.end(), "dnssec"), 0);
    releaser.now();
    ASSERT_TRUE(testing::processEventsUntil([&] { return got.areas.size() == 5; }));
    EXPECT_EQ(got.areas.back(), "dnssec");
    // Drops the first and last areas, whose places are fixed, and sorts the middle three, which
    // may finish in any order.
    std::vector<std::string> sorted(got.areas.begin() + 1, got.areas.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string> { "delegation", "mail", "web" }));
    EXPECT_FALSE(got.failure);
    EXPECT_EQ(got.findings["zone"][0].text, "www.example.test belongs to the zone example.test");
    const auto& dnssec = got.findings["dnssec"];
    EXPECT_NE(std::find_if(dnssec.begin(), dnssec.end(),
                  [](const zonechecks::ZoneFinding& f) { return f.label == "Key set signature"; }),
        dnssec.end());
}

TEST(ZoneRun, AResolverThatRefusesTheZoneIsAskedWithCheckingDisabled)
{
    ZoneRunServers s;
    s.refusing = true;
    RunControl control;
    ZoneRunRecord got;
    auto task = runZoneCheck(s.inputs({}), got.sink(), control.begin());
    // Also stops on a failure, so the next line can report its text instead of waiting for areas
    // that will not come.
    ASSERT_TRUE(testing::processEventsUntil([&] { return got.areas.size() == 5 || got.failure; }));
    ASSERT_FALSE(got.failure) << *got.failure;
    EXPECT_EQ(got.zone, "example.test");
    // The areas saw the zone's records, and the DNSSEC area says why they had to be asked so.
    const auto& dnssec = got.findings["dnssec"];
    const auto validation = std::find_if(dnssec.begin(), dnssec.end(),
        [](const zonechecks::ZoneFinding& f) { return f.label == "Validation"; });
    ASSERT_NE(validation, dnssec.end());
    EXPECT_EQ(validation->tone, zonechecks::ZoneFinding::Tone::bad);
    EXPECT_NE(validation->text.find("refuses the zone"), std::string::npos) << validation->text;
    // A DNSKEY finding shows that the key records got through despite the refusal.
    EXPECT_NE(std::find_if(dnssec.begin(), dnssec.end(),
                  [](const zonechecks::ZoneFinding& f) { return f.label == "DNSKEY"; }),
        dnssec.end());
}

TEST(ZoneRun, NoZoneCutAndStaleRuns)
{
    ZoneRunServers s;
    s.hasZone = false;
    RunControl control;
    ZoneRunRecord failing;
    bool ended = false;
    // Sets `done` when the run ends, whatever it delivered. A cancelled run calls no sink, so this
    // is the one sign the test can wait for. The flag is held by reference and must outlive the
    // coroutine.
    auto run
        = [](ZoneRunInputs in, ZoneRunSink sink, RunControl::Ticket ticket, bool& done) -> QCoro::Task<> {
        co_await runZoneCheck(std::move(in), std::move(sink), ticket);
        done = true;
    };
    auto task = run(s.inputs({}), failing.sink(), control.begin(), ended);
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
    ASSERT_TRUE(failing.failure);
    EXPECT_NE(failing.failure->find("www.example.test"), std::string::npos) << *failing.failure;
    EXPECT_TRUE(failing.areas.empty());

    // A run cancelled before its cut arrives delivers nothing: the servers hold their answers
    // until the run is cancelled.
    s.hasZone = true;
    std::promise<void> answer;
    s.held = answer.get_future().share();
    Release answerNow { answer };
    s.holding = true;
    ZoneRunRecord cancelled;
    // Still true from the first run; left so, the wait below would return before the second had
    // ended.
    ended = false;
    auto second = run(s.inputs({}), cancelled.sink(), control.begin(), ended);
    // Cancelling before the answers are released guarantees that the zone cut arrives too late. In
    // the reverse order the run might deliver it first.
    control.cancel();
    answerNow.now();
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
    EXPECT_FALSE(cancelled.zone);
    EXPECT_FALSE(cancelled.failure);
    EXPECT_TRUE(cancelled.areas.empty());
}

} // namespace
} // namespace vantrel::app::zone
