// Whole zone checks through the Zone tool's state over a private DNS tree on loopback (nsd,
// unbound, the MTA-STS policy server) with the real engine checking the key-set signatures.
#include "ZoneTree.h"
#include "app/core/AppEnvironment.h"
#include "app/core/RealEngines.h"
#include "app/tools/dns/DigOutput.h"
#include "core/QtText.h"
#include "tools/zone/DNSZoneState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace vantrel::app {
namespace {

using Tone = zonechecks::ZoneFinding::Tone;

// The tree of every test here, made on first use and ended with the program.
const zone::peers::LoopbackZoneTree* zoneStateTree()
{
    static const zone::peers::LoopbackZoneTree tree;
    return &tree;
}

class ZoneStatePeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = zone::peers::LoopbackZoneTree::missingProgram(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        if (const auto missing = testing::missingEngines(); !missing.empty())
            GTEST_SKIP() << missing;
        tree = zoneStateTree();
        ASSERT_EQ(tree->problem(), "");
        AppSettings settings(folder.filePath(QStringLiteral("settings.ini")));
        settings.setValue(AppSettings::dnsTimeoutKey, 2);
        services
            = testing::realEngineServices(settings, protocol::EngineKind::openssl, "/nonexistent/roots.pem");
        services.http = tree->http();
    }

    void TearDown() override
    {
        if (state)
            state->cancel();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    DNSZoneState& makeState()
    {
        state = std::make_unique<DNSZoneState>(services);
        state->setResolver(ResolverChoice { ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(tree->resolverAddress()));
        state->setNameserverPort(tree->port());
        return *state;
    }

    // A finished check of `domain`, as the user starts it.
    const DNSZoneState& check(const QString& domain, const QString& selector = {})
    {
        DNSZoneState& s = state ? *state : makeState();
        s.setName(domain);
        s.setDkimSelector(selector);
        EXPECT_TRUE(s.canRun());
        s.start();
        EXPECT_TRUE(testing::processEventsUntil([&] { return !s.isRunning(); }, 60000));
        return s;
    }

    // The first finding of the area with that label and a text holding `text`.
    static const zonechecks::ZoneFinding* labelled(
        const DNSZoneState& s, const std::string& area, const std::string& label, const std::string& text)
    {
        for (const auto& a : s.areas()) {
            if (a.id != area)
                continue;
            for (const auto& f : a.findings)
                if (f.label == label && f.text.find(text) != std::string::npos)
                    return &f;
        }
        return nullptr;
    }

    static std::string dump(const DNSZoneState& s)
    {
        std::string out = s.statusLine().toStdString() + "\n";
        for (const auto& a : s.areas())
            for (const auto& f : a.findings)
                out += a.id + " | " + f.label + " | " + std::string(zonechecks::findingRawValue(f.tone)) + " | "
                    + f.text + "\n";
        return out;
    }

    QTemporaryDir folder;
    const zone::peers::LoopbackZoneTree* tree = nullptr;
    AppServices services;
    std::unique_ptr<DNSZoneState> state;
};

TEST_F(ZoneStatePeer, AGoodSignedZone)
{
    const auto& s = check(QStringLiteral("https://www.Good.TEST/"), QStringLiteral(" sel1 "));
    ASSERT_FALSE(s.failure());
    ASSERT_TRUE(s.zone());
    EXPECT_EQ(s.zone()->ascii(), "good.test");
    for (const auto& area : s.areas())
        EXPECT_TRUE(area.done) << area.id;
    EXPECT_EQ(s.counts().problems, 0) << dump(s);
    EXPECT_EQ(s.counts().warnings, 0) << dump(s);
    EXPECT_EQ(s.summaryTone(), reports::Tone::good);
    EXPECT_TRUE(s.statusLine().startsWith(QStringLiteral("All clear: "))) << s.statusLine().toStdString();
    const struct
    {
        const char* area;
        const char* label;
        const char* text;
    } expected[] = {
        { "zone", "Zone", "www.good.test belongs to the zone good.test" },
        { "delegation", "Delegation", "The parent and the zone agree on 2 nameservers" },
        { "delegation", "Serials", "All 2 servers serve serial 2024021501" },
        { "dnssec", "Chain of trust", "The parent's DS matches a key in the zone" },
        // The real engine checked the key set.
        { "dnssec", "Key set signature", "checked by OpenSSL" },
        // The policy came over HTTPS from the test CA's server.
        { "mail", "MTA-STS policy", "mode enforce, mx mail.good.test" },
        { "mail", "DKIM", "sel1" },
        { "web", "CAA", "Only ca.test may issue" },
    };
    for (const auto& e : expected) {
        const auto* finding = labelled(s, e.area, e.label, e.text);
        ASSERT_NE(finding, nullptr) << e.label << "\n" << dump(s);
        EXPECT_EQ(finding->tone, Tone::good) << finding->text;
    }
    const auto report = s.report();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, "DNS Zone: www.good.test");
}

// A name the tree does not hold is not checked as the zone above it.
TEST_F(ZoneStatePeer, ANameThatDoesNotExist)
{
    const auto& s = check(QStringLiteral("nosuch.test"));
    ASSERT_TRUE(s.failure());
    EXPECT_EQ(s.failure()->toStdString(), "nosuch.test does not exist: the zone test answers NXDOMAIN for it.");
    EXPECT_FALSE(s.zone());
    EXPECT_EQ(s.summaryTone(), reports::Tone::bad);
}

// The dig lines of a check below the apex, run (through kdig, which reads them alike) against the
// same resolver: they ask the zone the check found and answer what the check judged.
TEST_F(ZoneStatePeer, TheCommandsAskWhatTheCheckAsked)
{
    if (!vantrel::testing::hasProgram("kdig"))
        GTEST_SKIP() << "kdig is not installed";
    const auto& s = check(QStringLiteral("www.good.test"));
    ASSERT_FALSE(s.failure());
    std::map<std::string, std::string> answers;
    const TerminalCommand commands = s.terminalCommand();
    for (const auto& block : commands.blocks())
        for (const auto& line : block.commands) {
            const std::string command = line.toStdString();
            if (!command.starts_with("dig @127.0.0.9 -p " + std::to_string(tree->port()) + " ")
                || command.find("+nssearch") != std::string::npos)
                continue;
            const auto ran = testsupport::runShell("k" + command + " +short +time=5");
            EXPECT_EQ(ran.status, 0) << command << "\n" << ran.output;
            answers[command.substr(command.rfind(' ', command.rfind(' ') - 1) + 1)] = ran.output;
        }
    const struct
    {
        const char* question;
        const char* area;
        const char* label;
        const char* text;
    } expected[] = {
        { "good.test MX", "mail", "MX 10", "mail.good.test" },
        { "_dmarc.good.test TXT", "mail", "DMARC", "v=DMARC1; p=reject" },
        { "_mta-sts.good.test TXT", "mail", "MTA-STS", "20240215" },
        { "_smtp._tls.good.test TXT", "mail", "TLSRPT", "mailto:tls@good.test" },
        { "good.test A", "web", "Addresses", "127.0.0.3" },
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(answers.contains(e.question)) << e.question;
        EXPECT_NE(answers[e.question].find(e.text), std::string::npos) << e.question << ": " << answers[e.question];
        EXPECT_NE(labelled(s, e.area, e.label, e.text), nullptr) << e.label << "\n" << dump(s);
    }
    EXPECT_FALSE(answers.contains("_dmarc.www.good.test TXT"));
}

TEST_F(ZoneStatePeer, ZonesWithOneFaultEach)
{
    const struct
    {
        const char* zone;
        const char* area;
        const char* label;
        Tone tone;
        const char* text;
    } cases[] = {
        { "stale.test", "delegation", "Delegation", Tone::warning, "disagree on the nameservers" },
        { "lame.test", "delegation", "Nameserver", Tone::bad, "ns2.lame.test answered without the AA flag" },
        { "serials.test", "delegation", "Serials", Tone::warning, "The servers serve different serials" },
        { "badds.test", "dnssec", "Chain of trust", Tone::bad, "No DS at the parent matches" },
        { "expired.test", "dnssec", "Key set signature", Tone::bad, "outside its validity window" },
        { "expired.test", "dnssec", "Signatures", Tone::bad, "expired on Feb 1, 2020" },
        { "mail.test", "mail", "MX", Tone::neutral, "Null MX" },
        { "mail.test", "mail", "SPF lookups", Tone::bad, "11 DNS lookups" },
        // A server that cannot be reached could not be checked: a warning, never a fault found.
        { "silent.test", "delegation", "Serials", Tone::warning,
            "ns2.silent.test did not answer the SOA query" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const auto& s = check(QString::fromUtf8(c.zone));
        ASSERT_FALSE(s.failure()) << s.failure()->toStdString();
        const auto* finding = labelled(s, c.area, c.label, c.text);
        ASSERT_NE(finding, nullptr) << dump(s);
        EXPECT_EQ(finding->tone, c.tone) << finding->text;
        EXPECT_EQ(
            s.summaryTone(), s.counts().problems ? reports::Tone::bad : reports::Tone::warning);
    }
    const auto& silent = check(QStringLiteral("silent.test"));
    for (const auto& area : silent.areas())
        for (const auto& f : area.findings)
            EXPECT_NE(f.tone, Tone::bad) << dump(silent);
}

// A nameserver that never answers costs the check one time-out: each question reaches it once, not
// once per try the time-out setting allows, and the check reads as one that waited for every
// question.
TEST_F(ZoneStatePeer, ASilentNameserverIsAskedEachQuestionOnce)
{
    tree->silentNameserver().takeReceived();
    const auto& s = check(QStringLiteral("silent.test"));
    ASSERT_FALSE(s.failure()) << s.failure()->toStdString();
    // Its NS and its SOA question.
    EXPECT_EQ(tree->silentNameserver().takeReceived(), 2u);
    const auto delegation = std::find_if(
        s.areas().begin(), s.areas().end(), [](const DNSZoneState::Area& a) { return a.id == "delegation"; });
    ASSERT_NE(delegation, s.areas().end());
    std::vector<std::string> lines;
    for (const auto& f : delegation->findings)
        lines.push_back(f.label + " | " + std::string(zonechecks::findingRawValue(f.tone)) + " | " + f.text);
    const std::vector<std::string> expected {
        "Delegation | good | The parent and the zone agree on 2 nameservers: ns1.silent.test, ns2.silent.test",
        "Glue | info | Addresses for the in-zone nameservers (ns1.silent.test, ns2.silent.test) came with "
        "the referral",
        "Serials | good | 1 server serves serial 2024021501",
        "Serials | warning | ns2.silent.test did not answer the SOA query",
    };
    EXPECT_EQ(lines, expected) << dump(s);
}

// The commands pasted into a terminal and run with dig as they stand: the serial lines ask each
// nameserver the check asked, on the check's port and without recursion, and read the serial the
// check read from it; the CAA climb stops where the check found the records; every other dig line
// gets an answer from the server it names (the parent's server filled in).
TEST_F(ZoneStatePeer, TheCommandsReadTheSerialsAndTheCAARecordsTheCheckRead)
{
    for (const char* program : { "dig", "script" })
        if (!vantrel::testing::hasProgram(program))
            GTEST_SKIP() << program << " is not installed";
    const auto linesOf = [](const TerminalCommand& commands) {
        QStringList lines;
        for (const auto& block : commands.blocks())
            lines += block.commands;
        return lines;
    };

    const auto& serials = check(QStringLiteral("serials.test"));
    ASSERT_TRUE(serials.delegation()) << dump(serials);
    const auto* differ = labelled(serials, "delegation", "Serials", "The servers serve different serials");
    ASSERT_NE(differ, nullptr) << dump(serials);
    const QStringList serialLines
        = linesOf(serials.terminalCommand()).filter(QStringLiteral("+norecurse @127.0.0."));
    ASSERT_EQ(serialLines.size(), 2) << linesOf(serials.terminalCommand()).join(u'\n').toStdString();
    for (const auto& nameserver : serials.delegation()->nameservers) {
        SCOPED_TRACE(nameserver.host.ascii());
        const QString at
            = QStringLiteral("@%1 -p %2 ").arg(qtText(*nameserver.preferredAddress())).arg(tree->port());
        const QStringList mine = serialLines.filter(at).filter(QStringLiteral(" SOA"));
        ASSERT_EQ(mine.size(), 1) << serialLines.join(u'\n').toStdString();
        const testing::DigOutcome printed = testing::digOutcome(testing::runInTerminal(mine.front()).out);
        ASSERT_EQ(printed.answers.size(), 1u) << mine.front().toStdString() << "\n" << printed;
        const std::string serial
            = QString::fromStdString(printed.answers.front()).section(u' ', 3, 3).toStdString();
        EXPECT_NE(differ->text.find(nameserver.host.unicode() + " " + serial), std::string::npos)
            << differ->text << " / " << printed;
    }

    const auto& good = check(QStringLiteral("www.good.test"));
    const auto* caa = labelled(good, "web", "CAA", "Only ca.test may issue (set at good.test)");
    ASSERT_NE(caa, nullptr) << dump(good);
    const QStringList lines = linesOf(good.terminalCommand());
    ASSERT_TRUE(lines.back().startsWith(QStringLiteral("for n in www.good.test good.test test; do ")))
        << lines.back().toStdString();
    // The record as dig prints it, less its TTL (unbound's cache counts it down).
    QStringList climbed
        = QString::fromUtf8(testing::runInTerminal(lines.back()).out).simplified().split(u' ');
    if (climbed.size() > 1)
        climbed.removeAt(1);
    EXPECT_EQ(climbed.join(u' '), QStringLiteral("good.test. IN CAA 0 issue \"ca.test\""))
        << lines.back().toStdString();
    for (QString line : lines) {
        if (!line.startsWith(QStringLiteral("dig ")))
            continue;
        line.replace(QStringLiteral("<parent-ns>"), QStringLiteral("127.0.0.2"));
        const testing::DigOutcome printed = testing::digOutcome(testing::runInTerminal(line).out);
        EXPECT_TRUE(printed.rcode == "NOERROR" || printed.rcode == "NXDOMAIN") << line.toStdString() << "\n"
                                                                               << printed;
    }
}

} // namespace
} // namespace vantrel::app
