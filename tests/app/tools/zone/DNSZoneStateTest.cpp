/*
 * Drives a DNSZoneState through its public interface and checks inputs, status lines, areas,
 * reports and saved inputs. Where a run must finish, the questions go to ZoneStateServers on
 * loopback addresses: stateAsking() points a state at them, start() launches the run, and ended()
 * turns the event loop until isRunning() is false. Other tests skip the network and feed findings
 * in through complete(), or replace services.engine before a state is made. The states of
 * makeState() share the fixture's settings and services and are drained in TearDown(); tests that
 * destroy a state in mid-run own it themselves and wait for the blocking pool on their own.
 */
#include "tools/zone/DNSZoneState.h"

#include "ZoneTestSupport.h"
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/ResolverCatalogue.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace zone::zonetest;
using Tone = zonechecks::ZoneFinding::Tone;

// The label is the same for all findings made here, so two of them compare equal when tone and
// text do. The tests rely on that when they look for a finding again in a report.
zonechecks::ZoneFinding zoneStateFinding(Tone tone, std::string text = "x")
{
    return { "Label", std::move(text), tone };
}

// A zone example.test whose nameserver (127.0.0.2) and resolver (127.0.0.9) share one port; the
// resolver can be made silent or to know no such zone.
struct ZoneStateServers
{
    // Both flags are read anew for each question, so a test can change the servers' behaviour
    // between two runs without building them again.
    std::atomic<bool> silent = false;
    std::atomic<bool> hasZone = true;
    // The key set, signed (the signature's bytes are the engine's business).
    DNSResourceRecord key
        = record("example.test", DNSRecordType::dnskey, DNSRData::DNSKEY { 257, 3, 13, zoneP256Key() });
    // The key tag is computed from key, so key has to be declared first: members are initialised
    // in declaration order. The algorithm 13 repeats the key's, and 2 is the number of labels in
    // example.test.
    DNSResourceRecord signature = record("example.test", DNSRecordType::rrsig,
        DNSRData::RRSIG { DNSRecordType::dnskey, 13, 2, 300, 1'800'000'000, 1'600'000'000,
            DNSRData::keyTag(key.rawRData), name("example.test"), Bytes(64, 7) });
    // Declared last because the handler reads the members above through this. Members are
    // destroyed in reverse order, so the servers go before the flags and records they answer from.
    LoopbackAuthorities servers { { "127.0.0.2", "127.0.0.9" },
        [this](const std::string& address,
            const dns::DNSMessage& q) -> std::optional<dnsanalysis::testing::Reply> {
            // Tested before the address is looked at, so silence covers the nameserver as well as
            // the resolver. The same holds for hasZone below.
            if (silent)
                return std::nullopt;
            const auto& question = q.questions.front();
            const auto owner = question.name.ascii();
            const bool inZone = owner == "example.test" || owner.ends_with(".example.test");
            if (!hasZone || !inZone)
                return respond(q, {}, {}, DNSRCode::nxDomain);
            // Only the nameserver's address answers with the authoritative flag; the resolver's
            // answers go out without it, as from a cache.
            const auto flags = address == "127.0.0.2" ? DNSHeaderFlags::aa : DNSHeaderFlags {};
            if (question.type == DNSRecordType::soa)
                return respond(q,
                    Sections { {},
                        { record("example.test", DNSRecordType::soa,
                            DNSRData::SOA { name("ns1.example.test"), name("h.example.test"), 7, 7200, 3600,
                                1209600, 300 }) },
                        {} },
                    flags);
            if (question.type == DNSRecordType::ns && owner == "example.test")
                return respond(q,
                    Sections { { dnsanalysis::testing::ns("example.test", "ns1.example.test") }, {},
                        { dnsanalysis::testing::a("ns1.example.test", { 127, 0, 0, 2 }) } },
                    flags);
            if (question.type == DNSRecordType::dnskey && owner == "example.test")
                return zoneAnswer(q, { key, signature });
            // Other questions inside the zone get a reply without records and without nxDomain:
            // the name exists but has no such data. A TXT question for a DKIM selector ends here,
            // for example.
            return respond(q, {}, flags);
        } };

    // The resolver typed as Other….
    QString address() const { return QStringLiteral("127.0.0.9:%1").arg(servers.port()); }
};

class DNSZoneStateTest : public ::testing::Test
{
protected:
    DNSZoneStateTest()
    {
        // Set before the services and the states are made. One second keeps runs against silent
        // servers short, and a later test expects the same value in the query's options.
        settings.setValue(AppSettings::dnsTimeoutKey, 1);
        services = testing::fakeServices(settings);
    }

    // Runs while the states still exist. Cancelling comes first so that workers stop waiting; only
    // then can the wait for the pool end soon, and the last step delivers what the workers had
    // queued for this thread.
    void TearDown() override
    {
        for (auto& state : states)
            state->cancel();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    // The reference stays valid when a later call makes the vector grow, because the vector holds
    // pointers and the states themselves do not move. Tests use that to keep two states at once.
    DNSZoneState& makeState()
    {
        states.push_back(std::make_unique<DNSZoneState>(services));
        return *states.back();
    }

    // A state that asks `servers` through the Other… choice.
    DNSZoneState& stateAsking(const ZoneStateServers& servers)
    {
        DNSZoneState& state = makeState();
        state.setResolver(ResolverChoice { ResolverChoice::Other {} });
        state.setOtherAddress(servers.address());
        // The resolver's address carries its own port, but nameservers found through NS records
        // come without one. Without this line their questions would not go to the test's port.
        state.setNameserverPort(servers.servers.port());
        return state;
    }

    // Blocks the test but not the event loop, which the run needs for its results to arrive.
    // Callers assert the result, since the checks that follow read a finished run.
    static bool ended(const DNSZoneState& state)
    {
        return testing::processEventsUntil([&] { return !state.isRunning(); });
    }

    // The order of these members matters: settings opens a file inside folder, services is built
    // from settings, and states comes last so that it is destroyed before the things its elements
    // were made with.
    QTemporaryDir folder;
    AppSettings settings { folder.filePath(QStringLiteral("settings.ini")) };
    AppServices services;
    std::vector<std::unique_ptr<DNSZoneState>> states;
};

// Each row compares canRun(), which decides for the form, with what start() then does. The two
// differ for Other… with a blank address: canRun() is false, yet start() runs.
TEST_F(DNSZoneStateTest, WhatTheDomainFieldAllows)
{
    const struct
    {
        const char* text;
        ResolverChoice resolver;
        const char* otherAddress;
        // Read before start(), because canRun() is also false while a run is in progress.
        bool canRun;
        // What start() shows, and whether it runs.
        std::optional<QString> problem;
        // Expected of both hasRun() and isRunning() right after start(): refused input leaves no
        // trace of a run.
        bool runs;
    } cases[] = {
        { "example.test", {}, "", true, std::nullopt, true },
        { "https://www.example.test/some/path", {}, "", true, std::nullopt, true },
        { "192.0.2.1", {}, "", false, QStringLiteral("Enter a domain name, not an address."), false },
        { "2001:db8::1", {}, "", false, QStringLiteral("Enter a domain name, not an address."), false },
        // A space inside is no name, not a name of its own (the root, or the first word).
        { " good test ", {}, "", false,
            QStringLiteral("\u201Cgood test\u201D has a space inside; a domain name has none."), false },
        { "good\ttest", {}, "", false,
            QStringLiteral("\u201Cgood\ttest\u201D has a space inside; a domain name has none."), false },
        { "", {}, "", false, std::nullopt, false },
        { "   ", {}, "", false, std::nullopt, false },
        // Other… with a blank address cannot be started from the form, but start() (a paste, a
        // favourite) runs and asks the system.
        { "example.test", { ResolverChoice::Other {} }, " \t ", false, std::nullopt, true },
        { "example.test", { ResolverChoice::Other {} }, "127.0.0.1", true, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(" / ") + c.resolver.storage());
        DNSZoneState& state = makeState();
        state.setName(QString::fromUtf8(c.text));
        state.setResolver(c.resolver);
        state.setOtherAddress(QString::fromUtf8(c.otherAddress));
        EXPECT_EQ(state.canRun(), c.canRun);
        state.start();
        EXPECT_EQ(state.inputProblem(), c.problem);
        EXPECT_EQ(state.hasRun(), c.runs);
        EXPECT_EQ(state.isRunning(), c.runs);
        // Nothing runs twice, and nothing can start while a run is in progress.
        EXPECT_FALSE(c.runs && state.canRun());
        // The row does not wait for an outcome, so it does not matter whether the system's
        // resolver would have answered.
        state.cancel();
    }

    // A name that cannot be a DNS name says why, in the name parser's words.
    DNSZoneState& state = makeState();
    // The two dots enclose an empty label, which a DNS name cannot have.
    state.setName(QStringLiteral("a..example.test"));
    EXPECT_FALSE(state.canRun());
    state.start();
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(state.inputProblem());
    EXPECT_FALSE(state.inputProblem()->isEmpty());
    EXPECT_FALSE(state.hasRun());
    EXPECT_EQ(state.statusText(), *state.inputProblem());

    // A selector that cannot be a label says so at the form, instead of a missing key after a run.
    DNSZoneState& selector = makeState();
    selector.setName(QStringLiteral("example.test"));
    // A DNS label holds at most 63 octets, so 64 characters are the shortest selector that is too
    // long.
    selector.setDkimSelector(QString(64, u's'));
    EXPECT_FALSE(selector.canRun());
    selector.start();
    EXPECT_FALSE(selector.hasRun());
    ASSERT_TRUE(selector.inputProblem());
    EXPECT_TRUE(selector.inputProblem()->startsWith(QStringLiteral("DKIM selector: The label")))
        << selector.inputProblem()->toStdString();
    // Correcting the field is enough to make canRun() true again; the problem shown by the refused
    // start() does not block the form.
    selector.setDkimSelector(QStringLiteral("sel1"));
    EXPECT_TRUE(selector.canRun());
}

// No run is started here: complete() puts findings straight into the areas, and the line and tone
// are worked out from them. The mixed row has 2 bad, 1 warning, 7 good and 1 neutral, and the
// neutral one appears in no count.
TEST_F(DNSZoneStateTest, StatusLineAndToneCountTheFindings)
{
    const struct
    {
        const char* name;
        std::vector<Tone> tones;
        const char* line;
        // The worst finding decides: bad outweighs warning, and warning outweighs good. Neutral
        // findings do not lower the tone, so a row with nothing else is still good.
        reports::Tone tone;
    } cases[] = {
        { "nothing", {}, "All clear: 0 checks passed", reports::Tone::good },
        { "one good", { Tone::good }, "All clear: 1 check passed", reports::Tone::good },
        { "one bad", { Tone::bad }, "1 problem, 0 checks passed", reports::Tone::bad },
        { "mixed",
            { Tone::bad, Tone::good, Tone::warning, Tone::bad, Tone::good, Tone::good, Tone::good, Tone::good,
                Tone::good, Tone::good, Tone::neutral },
            "2 problems, 1 warning, 7 checks passed", reports::Tone::bad },
        { "warnings", { Tone::warning, Tone::neutral, Tone::warning, Tone::good }, "2 warnings, 1 check passed",
            reports::Tone::warning },
        { "info only", { Tone::neutral, Tone::neutral }, "All clear: 0 checks passed", reports::Tone::good },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DNSZoneState& state = makeState();
        // Spread over two areas: the counts take every area.
        std::vector<zonechecks::ZoneFinding> mail, web;
        // Even positions go to mail and odd ones to web. In the mixed row the bad findings sit at
        // 0 and 3, one in each area, so the expected 2 problems can only come from adding both
        // areas up.
        for (std::size_t i = 0; i < c.tones.size(); ++i)
            (i % 2 ? web : mail).push_back(zoneStateFinding(c.tones[i], std::to_string(i)));
        state.complete("mail", mail);
        state.complete("web", web);
        // An unknown id must be ignored. If its bad finding counted, the row without tones would
        // read 1 problem instead of all clear.
        state.complete("no such area", { zoneStateFinding(Tone::bad) });
        EXPECT_EQ(state.statusLine().toStdString(), c.line);
        EXPECT_EQ(state.summaryTone(), c.tone);
    }
}

TEST_F(DNSZoneStateTest, AreasAndStatusWhileRunningAndWhenCancelled)
{
    ZoneStateServers servers;
    // With no answers coming in, the one area that gets done is the one completed by hand below,
    // which makes the count of 1 of 5 predictable.
    servers.silent = true;
    DNSZoneState& state = stateAsking(servers);
    EXPECT_FALSE(state.report());
    EXPECT_EQ(state.statusText(), QStringLiteral("Enter a domain and press Check"));
    std::vector<std::string> ids;
    for (const auto& area : state.areas())
        ids.push_back(area.id + "=" + area.title);
    EXPECT_EQ(ids,
        (std::vector<std::string> { "zone=Zone & SOA", "delegation=Delegation & serials", "dnssec=DNSSEC",
            "mail=Mail", "web=Web & TLS" }));

    state.setName(QStringLiteral("example.test"));
    // Attached before start(), so signals sent by start() itself would be counted too. That is why
    // the check below is a lower bound and not an exact number.
    QSignalSpy areas(&state, &DNSZoneState::areasChanged);
    // start() and cancel() each raise the generation by one, so it reads before + 1 during the run
    // and before + 2 once it is cancelled.
    const auto before = state.generation();
    state.start();
    EXPECT_EQ(state.generation(), before + 1);
    EXPECT_TRUE(state.isRunning());
    state.complete("zone", { zoneStateFinding(Tone::bad) });
    // Findings, then the done flag: each write is seen.
    EXPECT_GE(areas.size(), 2);
    EXPECT_EQ(state.statusLine(), QStringLiteral("Checking\u2026 1 of 5 areas done"));
    EXPECT_EQ(state.statusText(), state.statusLine());
    // The zone area already holds a bad finding, but the tone stays neutral until the run has a
    // verdict.
    EXPECT_EQ(state.summaryTone(), reports::Tone::neutral);

    state.cancel();
    EXPECT_FALSE(state.isRunning());
    EXPECT_EQ(state.generation(), before + 2);
    // Cancelling does not undo the run: hasRun() stays true, which is what keeps a report
    // available, and it is not recorded as a failure either.
    EXPECT_TRUE(state.hasRun());
    EXPECT_FALSE(state.failure());
    // A cancelled check says so, neutrally, whatever its finished areas found.
    EXPECT_TRUE(state.wasCancelled());
    EXPECT_EQ(state.statusLine(), QStringLiteral("Check cancelled: 1 of 5 areas done"));
    EXPECT_EQ(state.summaryTone(), reports::Tone::neutral);
    // Cancelling what has ended changes nothing.
    state.cancel();
    EXPECT_EQ(state.statusLine(), QStringLiteral("Check cancelled: 1 of 5 areas done"));

    // The report of a cancelled run: every area that did not finish is "not checked".
    const auto report = state.zoneReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->name, "example.test");
    // The report has the typed name but no zone, since the run was stopped before it found one.
    EXPECT_FALSE(report->zone);
    EXPECT_EQ(report->summary, "Check cancelled: 1 of 5 areas done");
    ASSERT_EQ(report->areas.size(), 5u);
    EXPECT_EQ(report->areas[0].findings, (std::vector { zoneStateFinding(Tone::bad) }));
    // Starts at 1 because area 0 was completed by hand and keeps its own finding. The placeholder
    // is neutral, so an unfinished area does not look like a problem.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(report->areas[i].findings,
            (std::vector<zonechecks::ZoneFinding> { { "Status", "not checked", Tone::neutral } }));
    ASSERT_TRUE(state.report());
    EXPECT_EQ(state.report()->title, "DNS Zone: example.test");
    EXPECT_TRUE(state.canSave());
    EXPECT_EQ(state.reportBaseName(), QStringLiteral("example.test zone report"));

    // The cancelled run's late answers do not reach a new one.
    servers.silent = false;
    // The same state runs again with its inputs unchanged; only the servers now answer. The flags
    // and the line of the cancelled run must be gone afterwards.
    state.start();
    ASSERT_TRUE(ended(state));
    EXPECT_FALSE(state.failure());
    EXPECT_FALSE(state.wasCancelled());
    EXPECT_FALSE(state.statusLine().startsWith(QStringLiteral("Check cancelled")));
    for (const auto& area : state.areas())
        EXPECT_TRUE(area.done) << area.id;
    // Cancelling a check that has ended leaves its verdict.
    const auto verdict = state.statusLine();
    state.cancel();
    EXPECT_EQ(state.statusLine(), verdict);
    ASSERT_TRUE(state.zone());
    EXPECT_EQ(state.zone()->ascii(), "example.test");
}

// Both rows reach the same zone from different input: one name in mixed case that is the apex
// itself, and one web address whose host lies below the apex.
TEST_F(DNSZoneStateTest, TheRunFindsTheZoneAndNamesItsResolver)
{
    ZoneStateServers servers;
    const struct
    {
        const char* typed;
        const char* where;
    } cases[] = {
        { "Example.TEST", "example.test is a zone apex" },
        { "https://WWW.example.test/path", "www.example.test belongs to the zone example.test" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        DNSZoneState& state = stateAsking(servers);
        state.setName(QString::fromUtf8(c.typed));
        // The spaces and the line break are there to be trimmed; the question looked for after the
        // loop has the bare selector in it.
        state.setDkimSelector(QStringLiteral("  sel1 \n"));
        state.start();
        ASSERT_TRUE(ended(state));
        ASSERT_FALSE(state.failure()) << state.failure()->toStdString();
        ASSERT_TRUE(state.delegation());
        const auto& zoneArea = state.areas().front();
        ASSERT_FALSE(zoneArea.findings.empty());
        EXPECT_EQ(zoneArea.findings.front().text, c.where);
        EXPECT_EQ(zoneArea.findings.front().tone, Tone::good);
        // The SOA findings follow.
        EXPECT_GT(zoneArea.findings.size(), 1u);
        ASSERT_TRUE(state.lastQuery());
        EXPECT_EQ(state.lastQuery()->question.type, dns::DNSRecordType::soa);
        EXPECT_TRUE(state.lastQuery()->queryAuthoritative);
        EXPECT_EQ(state.lastQuery()->options.timeout, std::chrono::seconds(1));
        ASSERT_EQ(state.lastQuery()->resolvers.size(), 1u);
        EXPECT_EQ(state.resolverTitleUsed(), QStringLiteral("Other\u2026"));
        // A run that ended by itself has a verdict, so neutral is ruled out. Which of the other
        // tones it is depends on the findings and is left open.
        EXPECT_EQ(state.summaryTone() == reports::Tone::neutral, false);
        // The commands ask the zone the run found, and the name where a record belongs to it.
        const QString commands = state.terminalCommand().text();
        EXPECT_TRUE(commands.contains(QStringLiteral(" _dmarc.example.test TXT\n"))) << commands.toStdString();
        EXPECT_TRUE(commands.contains(QStringLiteral(" www.example.test A\n"))) << commands.toStdString();
        EXPECT_FALSE(commands.contains(QStringLiteral("www.www."))) << commands.toStdString();
        // Taken from the query and not from the typed text, which may be a web address or in mixed
        // case.
        const QString name = QString::fromStdString(state.lastQuery()->question.name.ascii());
        // The CAA climb starts at the name.
        EXPECT_TRUE(commands.contains(QStringLiteral("\nfor n in ") + name + QLatin1Char(' ')))
            << commands.toStdString();
        // Findings name the resolver by its address, not by the menu item.
        const auto& dnssec = state.areas()[2].findings;
        const auto validation = std::find_if(dnssec.begin(), dnssec.end(),
            [](const zonechecks::ZoneFinding& f) { return f.label == "Validation"; });
        // The iterator is dereferenced next, so a missing finding has to stop the test here.
        ASSERT_NE(validation, dnssec.end());
        // rfind() with position 0 can match only at the very start, so this tests a prefix and
        // leaves the rest of the sentence open.
        EXPECT_EQ(validation->text.rfind(servers.address().toStdString() + " did not set the AD flag", 0), 0u)
            << validation->text;
    }
    // The selector went to the mail area trimmed: its question reached the resolver.
    bool askedSelector = false;
    // The list holds the questions of both rows, so one match from either is enough.
    for (const auto& r : servers.servers.received())
        askedSelector = askedSelector || r.question.name.ascii() == "sel1._domainkey.example.test";
    EXPECT_TRUE(askedSelector);
}

TEST_F(DNSZoneStateTest, TheHostResolverStandsForTheSystemAndNoCutIsAFailure)
{
    ZoneStateServers servers;
    servers.hasZone = false;
    // The system's servers: none on this test's port, so the run can only fail, and quickly.
    DNSZoneState& state = makeState();
    // An empty snapshot replaces the machine's own configuration, so the outcome does not depend
    // on where the test runs.
    state.setSystemConfiguration([] { return sysdns::Snapshot {}; });
    state.setResolver(ResolverChoice { ResolverChoice::HostResolver {} });
    state.setName(QStringLiteral("example.test"));
    state.start();
    ASSERT_TRUE(ended(state));
    ASSERT_TRUE(state.lastQuery());
    // The query records the choice that was really used: the host resolver was selected, but the
    // run went through the system choice, and the title shown must agree with that.
    EXPECT_EQ(state.lastQuery()->choice, ResolverChoice { ResolverChoice::System {} });
    EXPECT_FALSE(state.lastQuery()->viaHostResolver);
    EXPECT_EQ(state.resolverTitleUsed(), state.resolverTitle(ResolverChoice { ResolverChoice::System {} }));

    ASSERT_TRUE(state.failure());
    EXPECT_EQ(state.statusLine(), *state.failure());
    EXPECT_EQ(state.summaryTone(), reports::Tone::bad);
    EXPECT_FALSE(state.zone());
    EXPECT_FALSE(state.delegation());
    // After a failure the areas are marked done although they found nothing, so nothing appears to
    // be pending.
    for (const auto& area : state.areas()) {
        EXPECT_TRUE(area.done) << area.id;
        EXPECT_TRUE(area.findings.empty()) << area.id;
    }

    // Through the resolver that knows no such zone: the failure names the domain.
    DNSZoneState& other = stateAsking(servers);
    other.setName(QStringLiteral("example.test"));
    other.start();
    ASSERT_TRUE(ended(other));
    ASSERT_TRUE(other.failure());
    EXPECT_TRUE(other.failure()->contains(QStringLiteral("example.test"))) << other.failure()->toStdString();
    const auto report = other.zoneReport();
    ASSERT_TRUE(report);
    // The failure text serves as the report's summary. The areas stay empty here, unlike after a
    // cancelled run, where unfinished ones say "not checked".
    EXPECT_EQ(report->summary, other.failure()->toStdString());
    for (const auto& area : report->areas)
        EXPECT_TRUE(area.findings.empty()) << area.title;
}

TEST_F(DNSZoneStateTest, TheEngineChecksTheKeySetForTheDNSSECArea)
{
    // The area runs on a worker; the engine answers on this thread.
    auto engine = std::make_shared<testing::FakeEngineService>();
    // Captured by reference, so one engine serves all rows: true and false are its answers to a
    // verification, and an empty value makes it fail. Each run is awaited before the next row
    // changes it.
    std::optional<bool> verdict = true;
    engine->answer =
        [&verdict](const testing::FakeEngineService::Asked& asked) -> EngineResult<protocol::EngineResponse> {
        if (std::holds_alternative<protocol::request::VerifySignature>(asked.request)) {
            if (!verdict)
                return Failure { EngineCallError { EngineCallError::Kind::failure,
                    protocol::EngineFailure(
                        protocol::EngineFailure::Code::internalError, "engine gone", {}) } };
            return EngineResult<protocol::EngineResponse>(protocol::response::SignatureVerified { *verdict });
        }
        // Any other request gets the version. The expected text below says FakeSSL 9.8.7, so the
        // finding drops the last word of this string.
        return EngineResult<protocol::EngineResponse>(protocol::response::Version { protocol::EngineVersion {
            protocol::EngineKind::openssl, "FakeSSL 9.8.7 test", "FakeSSL 9.8.7 test" } });
    };
    // Has to happen before stateAsking(), because a state gets the services when it is made.
    services.engine = engine;
    ZoneStateServers servers;
    // Finds the finding by its label in area 2, which is DNSSEC in the order of areas(). An empty
    // result means the check reached no decision.
    const auto keySet = [](const DNSZoneState& state) -> std::optional<zonechecks::ZoneFinding> {
        for (const auto& f : state.areas()[2].findings)
            if (f.label == "Key set signature")
                return f;
        return std::nullopt;
    };

    const struct
    {
        const char* name;
        std::optional<bool> verdict;
        std::optional<std::string> text;
        Tone tone;
    } cases[] = {
        { "verified", true,
            "The RRSIG over the DNSKEY set verifies with key tag "
                + std::to_string(DNSRData::keyTag(servers.key.rawRData))
                + " (ECDSAP256SHA256), checked by FakeSSL 9.8.7",
            Tone::good },
        { "not verified", false,
            "The RRSIG over the DNSKEY set does NOT verify with key tag "
                + std::to_string(DNSRData::keyTag(servers.key.rawRData))
                + ": validating resolvers reject the zone",
            Tone::bad },
        // An engine that fails decides nothing: no finding.
        { "engine failure", std::nullopt, std::nullopt, Tone::neutral },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        verdict = c.verdict;
        // Clears the previous row's requests, so that the count below covers this run alone.
        engine->asked.clear();
        DNSZoneState& state = stateAsking(servers);
        state.setName(QStringLiteral("example.test"));
        state.start();
        ASSERT_TRUE(ended(state));
        const auto finding = keySet(state);
        // Compares presence first: in the failure row both sides are empty, and the text and tone
        // are then skipped.
        ASSERT_EQ(finding.has_value(), c.text.has_value());
        if (finding) {
            EXPECT_EQ(finding->text, *c.text);
            EXPECT_EQ(finding->tone, c.tone);
        }
        // One request per signature, to the engine chosen in the settings, with 20 seconds.
        const auto verifications
            = std::count_if(engine->asked.begin(), engine->asked.end(), [](const auto& a) {
                  return std::holds_alternative<protocol::request::VerifySignature>(a.request);
              });
        // The zone serves a single RRSIG over its key set. Requests for the version may be in the
        // list as well and are not counted.
        EXPECT_EQ(verifications, 1);
        for (const auto& asked : engine->asked) {
            if (std::holds_alternative<protocol::request::VerifySignature>(asked.request)) {
                EXPECT_FALSE(asked.kind);
                EXPECT_EQ(asked.timeoutSeconds, 20);
            }
        }
    }
}

TEST_F(DNSZoneStateTest, StoppedWhileTheKeySetWaitsForTheEngine)
{
    // The engine keeps every request but the version until the run stops.
    auto engine = std::make_shared<testing::ScriptedEngine>();
    // Version requests pass, so the one request found waiting below is the signature check.
    engine->holdIf = [](const protocol::EngineRequest& r) { return !std::holds_alternative<protocol::request::Version>(r); };
    // Stopping the run has to release the held request; otherwise the worker would keep waiting
    // and waitForDone() below could not return.
    engine->cancelOnStop = true;
    services.engine = engine;
    ZoneStateServers servers;
    for (const bool destroy : { false, true }) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        engine->clear();
        // Owned by the test instead of makeState(), because the second pass destroys it in
        // mid-run. TearDown() therefore does not cancel it, and the loop drains the pool itself.
        auto state = std::make_unique<DNSZoneState>(services);
        state->setResolver(ResolverChoice { ResolverChoice::Other {} });
        state->setOtherAddress(servers.address());
        state->setNameserverPort(servers.servers.port());
        state->setName(QStringLiteral("example.test"));
        state->start();
        // Counts finished areas. The wait below needs this count and the waiting request together:
        // 4 done means the other areas have ended, and 1 waiting means DNSSEC has really reached
        // the engine.
        const auto done = [&] {
            return std::count_if(
                state->areas().begin(), state->areas().end(), [](const auto& a) { return a.done; });
        };
        // Every area but DNSSEC ends; DNSSEC's worker waits for the engine.
        ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1 && done() == 4; }));
        EXPECT_TRUE(state->isRunning());
        EXPECT_EQ(state->statusLine(), QStringLiteral("Checking\u2026 4 of 5 areas done"));
        if (destroy) {
            state.reset();
        } else {
            state->cancel();
            EXPECT_FALSE(state->isRunning());
            EXPECT_FALSE(state->areas()[2].done);
            EXPECT_EQ(state->zoneReport()->areas[2].findings,
                (std::vector<zonechecks::ZoneFinding> { { "Status", "not checked", Tone::neutral } }));
        }
        // The waiting worker is let go: nothing outlives the run.
        blockingPool()->waitForDone();
        // Delivers what the released worker may have queued. In the cancelled pass it must not
        // mark the area done, and in the other pass it must not reach the destroyed state.
        QCoreApplication::processEvents();
        // Empty in the pass that destroyed the state, where getting this far is the check.
        if (state) {
            EXPECT_FALSE(state->areas()[2].done);
            EXPECT_FALSE(state->isRunning());
        }
    }
}

TEST_F(DNSZoneStateTest, DestroyedWhileRunning)
{
    ZoneStateServers servers;
    servers.silent = true;
    // Held by the test so that it can be destroyed at a chosen moment. The nameserver port is not
    // set, as the silent servers would not answer there anyway.
    auto state = std::make_unique<DNSZoneState>(services);
    state->setResolver(ResolverChoice { ResolverChoice::Other {} });
    state->setOtherAddress(servers.address());
    state->setName(QStringLiteral("example.test"));
    state->start();
    // Without a run in progress the destruction below would prove nothing.
    ASSERT_TRUE(state->isRunning());
    state.reset();
    // The run's blocking work stops and its coroutine ends without touching the state.
    blockingPool()->waitForDone();
    // Anything still queued by the run is handled now, so an access to the destroyed state would
    // happen inside this test and not in a later one.
    QCoreApplication::processEvents();
}

TEST_F(DNSZoneStateTest, SavedInputs)
{
    // A new window's resolver is the default one of the settings.
    settings.setValue(AppSettings::dnsDefaultResolverKey, QStringLiteral("macos"));
    // Made after the setting was written, since a new state takes its resolver from there. The
    // stored word macos stands for the host resolver choice.
    DNSZoneState& fresh = makeState();
    EXPECT_EQ(fresh.resolver(), ResolverChoice { ResolverChoice::HostResolver {} });
    // A window nobody touched writes nothing back.
    EXPECT_EQ(fresh.snapshot(), ToolInputs {});

    const DNSWindowState::Zone saved { "example.test", "builtin:quad9", std::string("192.0.2.53"),
        std::string("sel1") };
    // A restored state writes the same inputs back although nobody has edited it, unlike the fresh
    // one above.
    DNSZoneState& restored = makeState();
    restored.restore(saved);
    EXPECT_EQ(restored.name(), QStringLiteral("example.test"));
    EXPECT_EQ(restored.resolver().storage(), "builtin:quad9");
    EXPECT_EQ(restored.otherAddress(), QStringLiteral("192.0.2.53"));
    EXPECT_EQ(restored.dkimSelector(), QStringLiteral("sel1"));
    EXPECT_EQ(restored.snapshot(), ToolInputs { saved });
    EXPECT_EQ(restored.savedInputs(), saved);

    // Absent optional fields read as empty; an unknown resolver as the system; written back whole
    // once an input changed.
    DNSZoneState& sparse = makeState();
    sparse.restore(DNSWindowState::Zone { "example.org", "nonsense", std::nullopt, std::nullopt });
    EXPECT_EQ(sparse.otherAddress(), QString());
    EXPECT_EQ(sparse.dkimSelector(), QString());
    EXPECT_EQ(sparse.resolver(), ResolverChoice { ResolverChoice::System {} });
    // This one change makes the snapshot complete: the unknown resolver is written as system, and
    // the absent address as an empty string that is present.
    sparse.setDkimSelector(QStringLiteral("s2"));
    EXPECT_EQ(sparse.snapshot(),
        (ToolInputs { DNSWindowState::Zone { "example.org", "system", std::string(), std::string("s2") } }));

    // apply() sets every field through its setter (each schedules the save, changed or not) and
    // clears a shown problem; it starts nothing.
    restored.setName(QStringLiteral("192.0.2.1"));
    restored.start();
    ASSERT_TRUE(restored.inputProblem());
    // Both spies are attached after the name was changed and refused, so they count only what
    // apply() sends.
    QSignalSpy set(&restored, &ToolState::inputsSet);
    QSignalSpy changed(&restored, &DNSZoneState::inputsChanged);
    restored.apply(saved);
    // Four fields give four signals, but only the name differs from before, so inputsChanged comes
    // once. The second apply() changes nothing: 8 signals in all, and still 1 change.
    EXPECT_EQ(set.size(), 4);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(restored.inputProblem());
    EXPECT_FALSE(restored.isRunning());
    restored.apply(saved);
    EXPECT_EQ(set.size(), 8);
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(DNSZoneStateTest, PasteAndReplayStartTheCheck)
{
    ZoneStateServers servers;
    DNSZoneState& state = stateAsking(servers);
    // Pasting trims the text, sets the name and starts the check without a separate start().
    state.receiveText(QStringLiteral("  example.test\n"));
    EXPECT_EQ(state.name(), QStringLiteral("example.test"));
    EXPECT_TRUE(state.isRunning());
    ASSERT_TRUE(ended(state));

    // Two lines are no name: the name stays and the status line says why.
    state.receiveText(QStringLiteral("a.test\nb.test"));
    // A refused paste leaves the earlier name in place, and its reason takes over the status text
    // from the finished run.
    EXPECT_EQ(state.name(), QStringLiteral("example.test"));
    EXPECT_EQ(state.statusText(), QStringLiteral("The pasted name is more than one line."));

    // A favourite: whatever runs is cancelled, its inputs are put in place and the check starts.
    state.setName(QStringLiteral("192.0.2.1"));
    state.start();
    // Taken after the refused start(), so the increase checked below can only come from replay().
    const auto generation = state.generation();
    // The saved inputs have no field for the nameserver port, so the one set by stateAsking()
    // stays in force and the run still reaches the test's servers.
    state.replay(
        DNSWindowState::Zone { "www.example.test", "other", servers.address().toStdString(), std::nullopt });
    EXPECT_FALSE(state.inputProblem());
    // Only an increase is required, not a step of one, because replay() may cancel before it
    // starts.
    EXPECT_GT(state.generation(), generation);
    EXPECT_TRUE(state.isRunning());
    ASSERT_TRUE(ended(state));
    EXPECT_EQ(
        state.areas().front().findings.front().text, "www.example.test belongs to the zone example.test");
}

} // namespace
} // namespace vantrel::app
