// The Lookup tools' state: inputs and their defaults, what a run asks and stores, the status line
// and the report, against a DNS server on loopback.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/LoopbackDNS.h"
#include "core/RecentNames.h"
#include "kit/reports/GoldenExports.h"
#include "core/ResolverCatalogue.h"
#include "tools/lookup/DNSLookupState.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using LookupKind = DNSLookupState::Kind;
using testing::LoopbackDNS;

// Drives DNSLookupState through setters, start() and the event loop, then checks what was asked,
// stored and shown. A test writes settings and canned answers first, builds a state over a service
// bundle, starts a run and pumps events until it ends; only then are the outputs ready to read.
// The settings file and the loopback server link the parts: settings reach the state through the
// file, and the server both answers queries and stands in for the system's DNS server. A test that
// inspects recent names has to keep the bundle it handed to the state.
class LookupStateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Returns a new object over the same file on each call, so a value written through one
    // temporary is seen by the next one and by states holding their own copy. Tests rely on this
    // when they write a setting without keeping the object.
    AppSettings settings() const { return AppSettings(dir.filePath(QStringLiteral("settings.ini"))); }

    // Starts from the fake services and swaps in a client tied to the loopback server and a
    // catalogue built without a file. Two calls give two bundles, so a test that calls this twice
    // must not expect to find one bundle's catalogue in the other.
    AppServices services()
    {
        AppServices s = testing::fakeServices(settings());
        s.dnsClient = server.client();
        s.resolvers = std::make_shared<ResolverCatalogue>(settings(), std::nullopt);
        return s;
    }

    // Without a bundle a new one is made and handed straight to the state, which leaves the test
    // no handle on its recent names. Pass one in when the test has to look at them or needs a
    // different client or catalogue.
    std::unique_ptr<DNSLookupState> state(LookupKind kind, std::optional<AppServices> with = std::nullopt)
    {
        return std::make_unique<DNSLookupState>(kind, with ? *with : services());
    }

    // Answers arrive through the event loop, so a run cannot finish while a test merely waits.
    // Callers assert on the result, since outputs read from a run still in flight would say
    // nothing.
    static bool settle(DNSLookupState& s)
    {
        return testing::processEventsUntil([&] { return !s.isRunning(); });
    }

    // GoogleTest builds a new fixture for each test, so settings, canned answers and the count of
    // questions asked do not carry over from one test to the next.
    QTemporaryDir dir;
    LoopbackDNS server;
};

// --- Inputs ---

TEST_F(LookupStateTest, NewAndRestoredInputsFallBackFieldByField)
{
    // Both settings are written before the state is built, because a new form takes its defaults
    // from them. The EDNS size has no setting here and comes out as 1232.
    settings().setValue(AppSettings::dnsDNSSECKey, true);
    settings().setValue(AppSettings::dnsDefaultResolverKey, QStringLiteral("macos"));
    auto fresh = state(LookupKind::advanced);
    EXPECT_EQ(fresh->resolver(), ResolverChoice { ResolverChoice::HostResolver {} });
    EXPECT_TRUE(fresh->dnssec());
    EXPECT_EQ(fresh->ednsSize(), 1232);

    // A custom resolver whose id cannot be read falls back to System instead of leaving the form
    // without a resolver.
    settings().setValue(AppSettings::dnsDefaultResolverKey, QStringLiteral("custom:not-a-uuid"));
    EXPECT_EQ(state(LookupKind::basic)->resolver(), ResolverChoice { ResolverChoice::System {} });

    // The type and the class are unknown words, the resolver is good. Restoring replaces just the
    // bad fields, with A and internet, and keeps quad9; one bad field does not discard the record.
    DNSWindowState::Lookup saved { "example.org", "NOPE", "builtin:quad9" };
    saved.transport = "UDP";
    saved.dnsClass = "XX";
    auto restored = state(LookupKind::advanced);
    restored->restore(saved);
    EXPECT_EQ(restored->type(), dns::DNSRecordType::a);
    EXPECT_EQ(restored->transport(), TransportChoice::udp);
    EXPECT_EQ(restored->dnsClass(), dns::DNSClass::internet);
    EXPECT_EQ(restored->resolver(), ResolverChoice { ResolverChoice::BuiltIn { "quad9" } });
    EXPECT_TRUE(restored->dnssec()) << "a record without dnssec takes the setting";
    EXPECT_TRUE(restored->ednsEnabled());
    EXPECT_TRUE(restored->recursionDesired());

    // An explicit false wins over the setting, which is still true; only a missing value falls
    // through to it.
    saved.dnssec = false;
    restored->restore(saved);
    EXPECT_FALSE(restored->dnssec());

    // A favourite's record: absent DNSSEC is off whatever the setting says.
    saved.dnssec.reset();
    saved.ednsSize = 4000;
    restored->apply(saved);
    EXPECT_FALSE(restored->dnssec());
    EXPECT_EQ(restored->ednsSize(), 4000);

    // The basic kind keeps every field of the advanced form in its snapshot.
    DNSWindowState::Lookup full { "example.net", "MX", "other", "192.0.2.1", "dot", "853", true, true, false, 100,
        false, "CH", true, true, true, true };
    // The name has to be edited here: an untouched window hands back the record it read, which
    // would pass without going through the form at all. The EDNS size of 100 also has to survive
    // as 100, because limits are applied when options are built and not to the stored input.
    auto basic = state(LookupKind::basic);
    basic->restore(full);
    basic->setName(QStringLiteral("changed.example"));
    full.name = "changed.example";
    EXPECT_EQ(std::get<DNSWindowState::Lookup>(basic->snapshot()), full);
}

TEST_F(LookupStateTest, AWindowNobodyTouchedIsWrittenBackAsRead)
{
    auto fresh = state(LookupKind::advanced);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fresh->snapshot())) << "nothing saved, nothing written";

    // Only name, type and resolver are given; the remaining fields stay at their defaults in the
    // record. Comparing with the whole record shows that the form's own defaults, such as udp and
    // 1232, were not filled in on the way back.
    const DNSWindowState::Lookup partial { "example.org", "TXT", "builtin:quad9" };
    fresh->restore(partial);
    fresh->setName(QStringLiteral("example.org")); // the same text: no change
    EXPECT_EQ(fresh->snapshot(), ToolInputs { partial });

    // This is the first real change, since trace was off. From here the snapshot comes from the
    // form and not from the record that was read.
    fresh->setTrace(true);
    const auto written = std::get<DNSWindowState::Lookup>(fresh->snapshot());
    EXPECT_EQ(written.trace, true);
    EXPECT_EQ(written.transport, "udp") << "a changed form writes every field";
    EXPECT_EQ(written.ednsSize, 1232);
}

TEST_F(LookupStateTest, EverySetSchedulesASaveButOnlyChangesNotify)
{
    auto s = state(LookupKind::basic);
    // The two signals are counted apart. Three setter calls give three inputsSet, but only the
    // first name differs from what the form held: the second repeats it and trace is already
    // false, so inputsChanged fires once.
    QSignalSpy changed(s.get(), &DNSLookupState::inputsChanged);
    QSignalSpy set(s.get(), &ToolState::inputsSet);
    s->setName(QStringLiteral("example.com"));
    s->setName(QStringLiteral("example.com"));
    s->setTrace(false);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(set.size(), 3);
}

TEST_F(LookupStateTest, PortFieldReadings)
{
    // Spaces and tabs at the ends, a plus sign and leading zeros are accepted, so "00053" reads as
    // 53. A line break is not trimmed, and 65536 is one above what 16 bits hold. "-0" reads as 0
    // while "-53" has no reading.
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        { "", std::nullopt },
        { " \t53 ", 53 },
        { "+53", 53 },
        { "0", 0 },
        { "-0", 0 },
        { "00053", 53 },
        { "65535", 65535 },
        { "65536", std::nullopt },
        { "5 3", std::nullopt },
        { "dns", std::nullopt },
        { "+", std::nullopt },
        { "-53", std::nullopt },
        { "53\n", std::nullopt },
    };
    auto s = state(LookupKind::advanced);
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        s->setPort(QString::fromUtf8(text));
        // Zero and no value are different results: "0" gives a port number of 0, while an empty
        // field gives none. One state serves the whole table, so a rejected text must also clear
        // the number read from the text before it.
        EXPECT_EQ(s->portNumber(), expected);
    }
}

TEST_F(LookupStateTest, OptionsFollowTheKindAndTheSettings)
{
    auto advanced = state(LookupKind::advanced);
    auto basic = state(LookupKind::basic);
    // Both kinds get the same inputs, so any difference in the options below comes from the kind
    // alone.
    for (DNSLookupState* s : { advanced.get(), basic.get() }) {
        s->setDnssec(true);
        s->setRequestNSID(true);
        s->setRecursionDesired(false);
        s->setCheckingDisabled(true);
        s->setEdnsSize(100);
    }
    const auto small = advanced->options();
    ASSERT_TRUE(small.edns);
    // The requested 100 is raised to the lower limit of 512; further down 65535 is cut to the
    // upper limit of 4096.
    EXPECT_EQ(small.edns->udpPayloadSize, 512);
    EXPECT_TRUE(small.edns->dnssecOK);
    EXPECT_TRUE(small.edns->requestNSID);
    EXPECT_FALSE(small.recursionDesired);
    EXPECT_TRUE(small.checkingDisabled);
    EXPECT_EQ(small.udpRetries, 1);
    advanced->setEdnsSize(65535);
    EXPECT_EQ(advanced->options().edns->udpPayloadSize, 4096);
    advanced->setEdnsEnabled(false);
    EXPECT_FALSE(advanced->options().edns) << "no OPT record, so neither DO nor NSID";
    EXPECT_FALSE(advanced->options().requestsDNSSEC());

    // The basic kind ignores the setters above: size 1232, no DNSSEC or NSID request, recursion on
    // and checking left enabled, although the form holds the opposite values.
    const auto fixed = basic->options();
    ASSERT_TRUE(fixed.edns);
    EXPECT_EQ(*fixed.edns, (dns::EDNSOptions { 1232, false, false, std::nullopt }));
    EXPECT_TRUE(fixed.recursionDesired);
    EXPECT_FALSE(fixed.checkingDisabled);

    // Values are held between 1 and 30 seconds, so 0.5 becomes 1 and 90 becomes 30, but zero and
    // negative values count as unset and give the default of 5. The invalid QVariant means that
    // nothing is stored; it must come first, because a value once written stays in the file.
    const std::pair<QVariant, int> timeouts[] = { { QVariant(), 5 }, { 0.5, 1 }, { 90, 30 }, { 0, 5 }, { -3, 5 } };
    for (const auto& [stored, seconds] : timeouts) {
        SCOPED_TRACE(stored.toString().toStdString());
        if (stored.isValid())
            settings().setValue(AppSettings::dnsTimeoutKey, stored);
        // The state was built before these writes, so this also shows that the time-out is read
        // when options are built and not once at construction.
        EXPECT_EQ(basic->options().timeout, std::chrono::seconds(seconds));
    }
}

TEST_F(LookupStateTest, TransportNotesAndWhenARunCanStart)
{
    // The catalogue holds a single entry with an IPv4 address and no encrypted endpoint. "plain"
    // is therefore found and named in its note, while "gone" is not found and gets the wording
    // "This resolver".
    ResolverCatalogue::File file;
    ResolverCatalogue::Entry plain;
    plain.id = "plain";
    plain.name = "Plain DNS";
    plain.ipv4 = "192.0.2.1";
    file.resolvers = { plain };
    AppServices with = services();
    with.resolvers = std::make_shared<ResolverCatalogue>(settings(), file);
    auto s = state(LookupKind::advanced, with);

    struct Case
    {
        ResolverChoice choice;
        TransportChoice transport;
        std::optional<QString> note;
    };
    // A note is expected where the resolver cannot serve the transport as picked. The outcomes
    // differ: the system's servers fall back to UDP, the plain entry is still tried over TLS at
    // its address on port 853, and a missing HTTPS endpoint has no fallback and asks for a URL.
    const Case cases[] = {
        { { ResolverChoice::System {} }, TransportChoice::tcp, std::nullopt },
        { { ResolverChoice::System {} }, TransportChoice::dot,
            QStringLiteral("The system's servers speak plain DNS; the query goes over UDP.") },
        { { ResolverChoice::HostResolver {} }, TransportChoice::doh,
            QStringLiteral("The host resolver chooses its own transport.") },
        { { ResolverChoice::BuiltIn { "plain" } }, TransportChoice::dot,
            QStringLiteral("Plain DNS publishes no DNS-over-TLS name; the query goes to its address on port 853 "
                           "and the certificate must match it.") },
        { { ResolverChoice::BuiltIn { "gone" } }, TransportChoice::doh,
            QStringLiteral("This resolver publishes no DNS-over-HTTPS endpoint; pick Other\u2026 and type its URL.") },
        { { ResolverChoice::Other {} }, TransportChoice::doh, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.storage() + " " + std::string(rawValue(c.transport)));
        s->setResolver(c.choice);
        s->setTransport(c.transport);
        EXPECT_EQ(s->transportNote(), c.note);
    }
    // The advanced form shows a note for System with DNS-over-TLS; the basic one stays silent
    // because it does not use the transport input.
    auto basic = state(LookupKind::basic, with);
    basic->setTransport(TransportChoice::dot);
    EXPECT_EQ(basic->transportNote(), std::nullopt);

    // With Other selected, canRun() needs a name that parses and an address that is not blank.
    // Spaces and a tab count as blank, and "a..b" fails because of the empty label between its
    // dots.
    s->setName(QStringLiteral("example.com"));
    s->setResolver({ ResolverChoice::Other {} });
    s->setOtherAddress(QStringLiteral("  \t"));
    EXPECT_FALSE(s->canRun());
    s->setOtherAddress(QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(s->canRun());
    s->setName(QStringLiteral("a..b"));
    EXPECT_FALSE(s->canRun());
}

TEST_F(LookupStateTest, StartReportsInputProblemsAndSkipsEmptyNames)
{
    auto s = state(LookupKind::basic);
    s->setName(QStringLiteral("a..b"));
    s->start();
    ASSERT_TRUE(s->inputProblem());
    EXPECT_FALSE(s->isRunning());
    // A copy is kept so that the second start can be compared with the problem that stood before
    // it.
    const auto problem = s->inputProblem();

    s->setName(QStringLiteral("   "));
    s->start();
    EXPECT_EQ(s->inputProblem(), problem) << "an empty name leaves the problem in place";
    EXPECT_FALSE(s->isRunning());
    // The generation counts runs that began; neither the bad name nor the blank one gets that far.
    EXPECT_EQ(s->generation(), 0);
}

TEST_F(LookupStateTest, NamesWithSpacesOrTabs)
{
    server.set("www.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("www.example.test", "192.0.2.1") } });
    struct Case
    {
        const char* name;
        QString typed;
        bool asked;
    };
    const Case cases[] = {
        { "spaces and tabs at the ends", QStringLiteral(" \twww.example.test\t "), true },
        { "a space inside", QStringLiteral("www.exa mple.test"), false },
        { "a tab inside", QStringLiteral("www.example\t.test"), false },
        { "a space inside, ends trimmed", QStringLiteral(" www .example.test "), false },
    };
    // Both kinds go through the same table, because the check on the name does not depend on the
    // kind.
    for (const auto kind : { LookupKind::basic, LookupKind::advanced }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AppServices with = services();
            auto s = state(kind, with);
            // The server is shared by the whole loop and remembers the questions of earlier cases,
            // so rejected names are measured against the count just before the start and not
            // against zero.
            const auto before = server.questions().size();
            const auto recent = with.recentNames->entries().size();
            s->setName(c.typed);
            EXPECT_EQ(s->canRun(), c.asked);
            s->start();
            if (c.asked) {
                ASSERT_TRUE(settle(*s));
                EXPECT_FALSE(s->inputProblem());
                ASSERT_TRUE(s->result());
                EXPECT_EQ(s->result()->question.name.ascii(), "www.example.test");
                ASSERT_FALSE(with.recentNames->entries().empty());
                EXPECT_EQ(with.recentNames->entries().front().name, "www.example.test");
            } else {
                EXPECT_FALSE(s->isRunning());
                // canRun() only says no; start() is what puts the reason into inputProblem(), and
                // it does so without beginning a run.
                EXPECT_EQ(s->inputProblem(), QStringLiteral("A name cannot contain spaces or tabs."));
                EXPECT_EQ(s->generation(), 0);
                EXPECT_EQ(server.questions().size(), before) << "nothing is asked";
                EXPECT_EQ(with.recentNames->entries().size(), recent);
            }
        }
    }
}

// --- Runs ---

TEST_F(LookupStateTest, BasicLookupAnswersRecordsTheNameAndReports)
{
    server.set("www.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("www.example.test", "192.0.2.1") } });
    AppServices with = services();
    auto s = state(LookupKind::basic, with);
    // Advanced inputs play no part in the basic kind.
    s->setTransport(TransportChoice::dot);
    s->setPort(QStringLiteral("853"));
    s->setCompareWithSystem(true);
    s->setQueryAuthoritative(true);
    s->setDnsClass(dns::DNSClass(3));
    s->setName(QStringLiteral("  www.example.test\n"));
    s->start();
    // No events are processed between start() and these checks, so the run is surely still in
    // flight and the progress text can be read.
    EXPECT_TRUE(s->isRunning());
    EXPECT_EQ(s->statusLine(), QStringLiteral("Looking up www.example.test\n (A)\u2026"))
        << "spaces and tabs trimmed, the line break kept";
    ASSERT_TRUE(settle(*s));

    ASSERT_TRUE(s->result()) << (s->failure() ? s->failure()->message : "");
    ASSERT_TRUE(s->lastQuery());
    EXPECT_EQ(s->lastQuery()->question.dnsClass, dns::DNSClass::internet);
    // The system's server is the loopback one, asked over UDP on its own port. Neither
    // DNS-over-TLS nor port 853 from the form reaches the plan.
    EXPECT_EQ(s->lastQuery()->resolvers,
        (std::vector<dns::Resolver> { dns::Resolver::UDP { "127.0.0.1", server.port() } }));
    EXPECT_FALSE(s->lastQuery()->compareWithSystem);
    EXPECT_FALSE(s->systemComparison());
    EXPECT_TRUE(s->authoritativeAnswers().empty());
    EXPECT_FALSE(s->authoritativeProblem());
    EXPECT_EQ(s->resolverTitleUsed(), QStringLiteral("System (") + QString::fromStdString(server.address()) + ")");

    // The fourth part is only counted, not compared; the first three are fixed by the canned
    // answer and the server's address.
    const QStringList parts = s->statusLine().split(QStringLiteral(" \u00b7 "));
    ASSERT_EQ(parts.size(), 4) << s->statusLine().toStdString();
    EXPECT_EQ(parts[0], QStringLiteral("1 answer"));
    EXPECT_EQ(parts[1], QStringLiteral("NOERROR"));
    EXPECT_EQ(parts[2], QStringLiteral("127.0.0.1:%1 (UDP)").arg(server.port()));

    ASSERT_EQ(with.recentNames->entries().size(), 1u);
    EXPECT_EQ(with.recentNames->entries().front(), (RecentNames::Entry { "www.example.test", "A" }));
    const auto report = s->report(false);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, "DNS Lookup: www.example.test A");
    EXPECT_NE(report->text().find("System (" + server.address() + ") \u2014"), std::string::npos);
    EXPECT_EQ(s->reportBaseName(), QStringLiteral("www.example.test A lookup"));
}

TEST_F(LookupStateTest, RecentNamesKeepTheQuestionAsked)
{
    // An empty canned reply is still a reply: it gives a result with zero answers, and the name is
    // recorded. The host resolver's path differs and records nothing when there are no records.
    server.set("asked.example.test", dns::DNSRecordType::mx, {});
    AppServices with = services();
    auto s = state(LookupKind::basic, with);
    s->setName(QStringLiteral("asked.example.test"));
    s->setType(dns::DNSRecordType::mx);
    s->start();
    // The form changes while the answer is on its way.
    s->setName(QStringLiteral("typed.later.test"));
    s->setType(dns::DNSRecordType::txt);
    ASSERT_TRUE(settle(*s));
    ASSERT_TRUE(s->result());
    // Nine characters are exactly "0 answers"; what follows in the status line is left out of the
    // comparison.
    EXPECT_EQ(s->statusLine().left(9), QStringLiteral("0 answers"));
    ASSERT_EQ(with.recentNames->entries().size(), 1u);
    EXPECT_EQ(with.recentNames->entries().front(), (RecentNames::Entry { "asked.example.test", "MX" }));
}

TEST_F(LookupStateTest, AFailedQueryStillComparesAndRecordsNothing)
{
    server.set("www.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("www.example.test", "192.0.2.1") } });
    // A server that never answers: the query runs into its time-out.
    settings().setValue(AppSettings::dnsTimeoutKey, 1);
    // A second server plays the silent resolver, while the fixture's server stays the system's one
    // and can answer. That is what lets the main query fail and the comparison succeed in the same
    // run.
    LoopbackDNS silent;
    silent.set("www.example.test", dns::DNSRecordType::a, { .silent = true });
    AppServices with = services();
    auto s = state(LookupKind::advanced, with);
    s->setName(QStringLiteral("www.example.test"));
    s->setResolver({ ResolverChoice::Other {} });
    s->setOtherAddress(QString::fromStdString(silent.address()));
    s->setCompareWithSystem(true);
    s->setDnssec(true);
    s->start();
    ASSERT_TRUE(settle(*s));
    ASSERT_TRUE(s->failure());
    EXPECT_EQ(s->failure()->kind, dns::DNSFailure::Kind::timeout);
    EXPECT_FALSE(s->result());
    ASSERT_TRUE(s->systemComparison()) << "the comparison runs after a failure";
    EXPECT_EQ(s->statusLine(), QString::fromStdString(s->failure()->message));
    // DNSSEC was requested, but without an answer there is nothing to judge, so the list stays
    // empty.
    EXPECT_TRUE(s->signatureVerdicts().empty());
    EXPECT_TRUE(with.recentNames->entries().empty());
    EXPECT_FALSE(s->report(false)) << "no report after a failed query";
    EXPECT_FALSE(s->hasReport());
}

TEST_F(LookupStateTest, WithoutSystemServersBothQueriesSaySo)
{
    AppServices with = services();
    with.dnsClient = testing::offlineDNSClient();
    auto s = state(LookupKind::advanced, with);
    s->setName(QStringLiteral("example.test"));
    s->setCompareWithSystem(true);
    s->start();
    ASSERT_TRUE(settle(*s));
    const dns::DNSFailure none { dns::DNSFailure::Kind::noResolver, "This computer has no DNS server configured.",
        std::nullopt };
    // Both queries go to the system's servers, and the client has none, so they fail separately
    // with an equal failure. The title then has no address to put in brackets.
    EXPECT_EQ(s->failure(), none);
    EXPECT_EQ(s->systemComparisonFailure(), none);
    EXPECT_EQ(s->resolverTitleUsed(), QStringLiteral("System"));
}

TEST_F(LookupStateTest, TheHostResolverAnswersOnItsOwnPath)
{
    server.set("host.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("host.example.test", "192.0.2.7") } });
    AppServices with = services();
    auto s = state(LookupKind::advanced, with);
    s->setName(QStringLiteral("host.example.test"));
    s->setResolver({ ResolverChoice::HostResolver {} });
    s->setCompareWithSystem(true);
    s->start();
    ASSERT_TRUE(settle(*s));
    // This path stores its answer in hostResolverOutcome() and leaves result() empty, so code that
    // reads only result() would take a good answer for none.
    ASSERT_TRUE(s->hostResolverOutcome());
    const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&s->hostResolverOutcome()->value);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->records.size(), 1u);
    EXPECT_FALSE(s->result());
    EXPECT_FALSE(s->systemComparison()) << "no comparison on the host resolver's path";
    // The plan marks the path with a flag and carries no resolver list, because no server is
    // picked by the form.
    EXPECT_TRUE(s->lastQuery()->viaHostResolver);
    EXPECT_TRUE(s->lastQuery()->resolvers.empty());
    EXPECT_EQ(s->statusLine(), QStringLiteral("1 record from the host resolver"));
    EXPECT_EQ(with.recentNames->entries().size(), 1u);

    const auto report = s->report(false);
    ASSERT_TRUE(report);
    const std::string text = report->text();
    EXPECT_NE(text.find("Host resolver (libc)"), std::string::npos);
    EXPECT_NE(text.find("Answer (1)"), std::string::npos);
    reports::golden::expectExports(*report, "lookup-host-resolver");

    // A name that does not exist, and one without records of the type.
    struct Case
    {
        const char* name;
        QString status;
        reports::ReportRow row;
        const char* golden;
    };
    // The server knows this name but has no records for it, while missing.example.test is never
    // set. That difference gives "no record" for one and NXDOMAIN for the other.
    server.set("bare.example.test", dns::DNSRecordType::a, {});
    const Case cases[] = {
        { "missing.example.test", QStringLiteral("NXDOMAIN from the host resolver"),
            { "Status", "NXDOMAIN \u2014 the name does not exist.", reports::Tone::bad }, "lookup-host-resolver-nxdomain" },
        { "bare.example.test", QStringLiteral("No record of that type (host resolver)"),
            { "Status", "no record of that type at that name.", reports::Tone::warning }, "lookup-host-resolver-no-record" },
    };
    // The same state is used again, so the new outcome has to replace the one from the run before.
    // The host resolver stays selected throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s->setName(QString::fromUtf8(c.name));
        s->start();
        ASSERT_TRUE(settle(*s));
        EXPECT_EQ(s->statusLine(), c.status);
        const auto outcome = s->report(false);
        ASSERT_TRUE(outcome);
        // Without records the report ends with the two rows for resolver and status, and no answer
        // table follows them.
        EXPECT_EQ(outcome->blocks.back(),
            reports::ReportBlock(reports::RowsBlock { { { "Resolver", "Host resolver (libc)", std::nullopt }, c.row } }));
        reports::golden::expectExports(*outcome, c.golden);
    }
    EXPECT_EQ(with.recentNames->entries().size(), 1u) << "no recent name without records";
}

TEST_F(LookupStateTest, CancelAndNewerRunsDropLateAnswers)
{
    // The 2500 ms wait near the end has to stay longer than this time-out; raise one and the other
    // must grow with it, or the late end of the slow query goes unobserved.
    settings().setValue(AppSettings::dnsTimeoutKey, 2);
    server.set("slow.example.test", dns::DNSRecordType::a, { .silent = true });
    server.set("fast.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("fast.example.test", "192.0.2.2") } });
    AppServices with = services();
    auto s = state(LookupKind::basic, with);
    QSignalSpy running(s.get(), &ToolState::runningChanged);

    s->setName(QStringLiteral("slow.example.test"));
    s->start();
    const auto started = s->generation();
    s->cancel();
    EXPECT_FALSE(s->isRunning());
    // Cancelling moves the generation on, so the number taken after the start no longer matches
    // the current one.
    EXPECT_GT(s->generation(), started);
    EXPECT_EQ(s->statusLine(), QStringLiteral("Enter a name and press Look Up"));
    // One signal for the start and one for the cancel.
    EXPECT_EQ(running.size(), 2);
    ASSERT_TRUE(s->lastQuery()) << "the plan stays after a cancel";

    // A newer run overtakes one in flight: only its answer lands.
    s->start();
    s->setName(QStringLiteral("fast.example.test"));
    s->start();
    EXPECT_TRUE(s->isRunning()) << "start is ignored while running";
    // Unlike start(), run() takes a question directly and goes ahead while another run is in
    // flight. Both layers around the question must hold a value, which they do here because the
    // name is valid.
    s->run(**s->question());
    ASSERT_TRUE(settle(*s));
    ASSERT_TRUE(s->result());
    EXPECT_EQ(s->result()->question.name.ascii(), "fast.example.test");
    // The overtaken query ends at its time-out; nothing of it is stored.
    const auto kept = *s->result();
    // The condition is never true, so events are processed for the full 2500 ms and the overtaken
    // query gets its chance to report.
    testing::processEventsUntil([] { return false; }, 2500);
    EXPECT_EQ(s->result(), kept);
    EXPECT_FALSE(s->failure());
    EXPECT_FALSE(s->isRunning());

    s->cancel();
    EXPECT_EQ(s->result(), kept) << "cancel keeps the outputs";
}

TEST_F(LookupStateTest, RecentNamesLookUpAndFavouritesReplay)
{
    server.set("menu.example.test", dns::DNSRecordType::aaaa, {});
    auto s = state(LookupKind::basic);
    s->setType(dns::DNSRecordType::mx);
    // The type given as text replaces MX before the run starts.
    s->lookUp(QStringLiteral("menu.example.test"), QStringLiteral("AAAA"));
    EXPECT_EQ(s->type(), dns::DNSRecordType::aaaa);
    EXPECT_TRUE(s->isRunning());
    // While running, the fields change and nothing is looked up.
    const auto generation = s->generation();
    // An unreadable type leaves AAAA selected while the name still changes. The unchanged
    // generation shows that no second run began.
    s->lookUp(QStringLiteral("other.example.test"), QStringLiteral("NOT A TYPE"));
    EXPECT_EQ(s->name(), QStringLiteral("other.example.test"));
    EXPECT_EQ(s->type(), dns::DNSRecordType::aaaa);
    EXPECT_EQ(s->generation(), generation);
    ASSERT_TRUE(settle(*s));

    s->lookUp(QStringLiteral("a..b"), QStringLiteral("A"));
    EXPECT_TRUE(s->inputProblem());
    EXPECT_FALSE(s->isRunning());

    DNSWindowState::Lookup favourite { "menu.example.test", "AAAA", "system" };
    // Replaying fills the form from the record, clears the problem left by "a..b" and starts a run
    // by itself.
    s->replay(favourite);
    EXPECT_FALSE(s->inputProblem());
    EXPECT_TRUE(s->isRunning());
    ASSERT_TRUE(settle(*s));
    EXPECT_TRUE(s->result());
}

TEST_F(LookupStateTest, AdvancedStepsFollowTheSwitches)
{
    server.set("www.example.test", dns::DNSRecordType::a,
        { .answers = { LoopbackDNS::a("www.example.test", "192.0.2.1") } });
    auto s = state(LookupKind::advanced);
    int traced = 0;
    // The replacement tracer makes the trace step predictable: it counts its calls, returns a
    // single refused hop at the root, and reports through the problem text whether it was given
    // recursion. It counts in a local variable, so the run must have ended before the test
    // returns.
    s->setTracer([&traced](const dns::DNSQuestion& question, const dns::DNSClient&, const std::vector<dns::Resolver>&,
                     const dns::DNSQueryOptions& options, std::stop_token) {
        ++traced;
        dnsanalysis::DNSTrace trace;
        trace.question = question;
        dnsanalysis::DNSTrace::Hop root;
        root.zone = dns::DNSName::root();
        root.server = "root.test";
        root.address = "127.0.0.9";
        root.rcode = dns::DNSRCode::refused;
        root.dnssec = true;
        trace.hops = { root };
        trace.problem = options.recursionDesired ? "asked with recursion" : "asked without recursion";
        return trace;
    });
    s->setName(QStringLiteral("www.example.test"));
    s->setQueryAuthoritative(true);
    s->setRecursionDesired(false);
    s->start();
    // The trace switch counts when its step is reached, not when the run began.
    s->setTrace(true);
    ASSERT_TRUE(settle(*s));
    EXPECT_EQ(traced, 1);
    ASSERT_TRUE(s->traceResult());
    // The form has recursion switched off, yet the tracer receives it switched on: the trace does
    // not take this option from the form.
    EXPECT_EQ(s->traceResult()->problem, "asked with recursion");
    // The loopback server knows no SOA: the zone cannot be found.
    EXPECT_TRUE(s->authoritativeProblem());
    EXPECT_FALSE(s->delegation());
    EXPECT_TRUE(s->authoritativeAnswers().empty());
    EXPECT_TRUE(s->aliasChain().empty());

    const auto report = s->report(false);
    ASSERT_TRUE(report);
    // The trace table is found by its first column heading, so other blocks may come before it
    // without breaking the test.
    const auto trace = std::find_if(report->blocks.begin(), report->blocks.end(), [](const reports::ReportBlock& b) {
        const auto* t = std::get_if<reports::TableBlock>(&b);
        return t && t->table.columns.front() == "Zone";
    });
    ASSERT_NE(trace, report->blocks.end());
    const auto& hop = std::get<reports::TableBlock>(*trace).table.rows.front();
    // The hop sets no time, hence 0 ms, and its dnssec flag adds "signed" to the kind. The refused
    // code gives the row its warning tone, while the trace's problem closes the report as a
    // "Stopped" row in the bad tone.
    EXPECT_EQ(hop.cells, (std::vector<std::string> { ".", "root.test", "127.0.0.9", "0 ms", "referral, signed", "REFUSED" }));
    EXPECT_EQ(hop.tone, reports::Tone::warning);
    EXPECT_EQ(report->blocks.back(),
        reports::ReportBlock(reports::RowsBlock { { { "Stopped", "asked with recursion", reports::Tone::bad } } }));
    EXPECT_EQ(s->report(true)->blocks.size(), report->blocks.size() + 4) << "two raw sections with their dumps";
}

} // namespace
} // namespace vantrel::app
