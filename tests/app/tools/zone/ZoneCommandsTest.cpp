// The dig and curl lines behind the zone check, and what bash makes of names typed to break them.
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "tools/zone/DNSZoneState.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Keeps a test's settings in its own temporary folder, so the user's settings play no part.
// commandsFor returns the text and leaves the command itself in `last`, for the checks that hand
// it to bash.
class ZoneCommandsTest : public ::testing::Test
{
protected:
    // Each call builds a new state and replaces `last`, so a test must check `last` before it asks
    // for the next command.
    QString commandsFor(const QString& name, const QString& selector = {})
    {
        DNSZoneState state(testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini")))));
        state.setName(name);
        state.setDkimSelector(selector);
        last = state.terminalCommand();
        return last.text();
    }

    QTemporaryDir dir;
    TerminalCommand last;
};

TEST_F(ZoneCommandsTest, TheCommandsOfTheFiveAreas)
{
    // In the CAA line awk exits with 0 only if it printed a CAA record, and `&& break` then ends
    // the climb at the nearest name that has one. The type is tested in the fourth field because
    // an answer can also hold a CNAME, which must not stop the climb.
    const QString withoutSelector = QStringLiteral(
        "# The zone and its SOA, then every authoritative server's serial, each asked directly\n"
        "dig example.test SOA\n"
        "dig +short example.test NS\n"
        "dig +norecurse @'<ns>' example.test SOA\n"
        "# The nameservers as the zone says, and as the parent delegates them\n"
        "dig example.test NS\n"
        "dig +norecurse @'<parent-ns>' example.test NS\n"
        "# DNSSEC: the DS at the parent, the keys in the zone\n"
        "dig example.test DS\n"
        "dig example.test DNSKEY +dnssec\n"
        "# Mail\n"
        "dig example.test MX\n"
        "dig example.test TXT\n"
        "dig _dmarc.example.test TXT\n"
        "dig _mta-sts.example.test TXT\n"
        "curl -s https://mta-sts.example.test/.well-known/mta-sts.txt\n"
        "dig _smtp._tls.example.test TXT\n"
        "# Web and TLS\n"
        "dig example.test A\n"
        "dig example.test AAAA\n"
        "dig www.example.test A\n"
        "dig example.test HTTPS\n"
        "dig _443._tcp.example.test TLSA\n"
        "# CAA: the records that govern the name, from it up to where they are set (RFC 8659)\n"
        "for n in example.test test; do dig +noall +answer +noidnin +noidnout -q \"$n\" CAA | "
        "awk '$4 == \"CAA\" { print; found = 1 } END { exit !found }' && break; done");
    // A URL gives its host; the name is written in its ASCII form.
    EXPECT_EQ(commandsFor(QStringLiteral("https://Example.TEST/path")), withoutSelector);
    // `last` still belongs to the call just above; the next line replaces it.
    EXPECT_TRUE(testing::bashParses(last));
    // A selector of nothing but white space counts as none, so no DKIM block appears.
    EXPECT_EQ(commandsFor(QStringLiteral("example.test"), QStringLiteral(" \t\n")), withoutSelector);

    // The selector, trimmed, adds its block before the web block.
    const QString withSelector = commandsFor(QStringLiteral("example.test"), QStringLiteral(" s1\n"));
    EXPECT_TRUE(withSelector.contains(
        QStringLiteral("dig _smtp._tls.example.test TXT\n# DKIM key for the selector\ndig "
                       "s1._domainkey.example.test TXT\n# Web and TLS\n")))
        << withSelector.toStdString();

    // The CAA climb starts at the name asked, below the zone, and never asks more than ten names.
    const QString deep = commandsFor(QStringLiteral("a.b.c.d.e.f.g.h.i.j.k.example.test"));
    // This name has thirteen labels, a to k and then example and test, so a full climb would ask
    // thirteen names. Ten of them end at j.k.example.test; k.example.test, example.test and test
    // are left out.
    EXPECT_TRUE(deep.contains(
        QStringLiteral("\nfor n in a.b.c.d.e.f.g.h.i.j.k.example.test b.c.d.e.f.g.h.i.j.k.example.test "
                       "c.d.e.f.g.h.i.j.k.example.test d.e.f.g.h.i.j.k.example.test "
                       "e.f.g.h.i.j.k.example.test f.g.h.i.j.k.example.test g.h.i.j.k.example.test "
                       "h.i.j.k.example.test i.j.k.example.test j.k.example.test; do ")))
        << deep.toStdString();

    const QString note = QStringLiteral("# Enter a domain to see the equivalent dig commands.");
    // None of these gives a domain: nothing, blanks, an IPv4 address, an IPv6 address and a name
    // with an empty label. The note that appears instead is itself a shell comment, so pasting it
    // runs nothing.
    for (const char* text : { "", "  ", "192.0.2.1", "2001:db8::1", "a..b.test" })
        EXPECT_EQ(commandsFor(QString::fromUtf8(text)), note) << text;
}

TEST_F(ZoneCommandsTest, TheChosenResolverIsAsked)
{
    // A port typed after the address becomes dig's -p, and without one no -p is written. The
    // brackets around an IPv6 address merely part it from the port, so dig gets ::1 without them.
    const struct
    {
        const char* address;
        const char* dig;
    } cases[] = {
        { "127.0.0.9:5353", "dig @127.0.0.9 -p 5353 " },
        { "127.0.0.9", "dig @127.0.0.9 " },
        { "[::1]:5300", "dig @::1 -p 5300 " },
    };
    for (const auto& c : cases) {
        DNSZoneState state(testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini")))));
        state.setName(QStringLiteral("example.test"));
        state.setResolver(ResolverChoice { ResolverChoice::Other {} });
        state.setOtherAddress(QString::fromUtf8(c.address));
        const auto command = state.terminalCommand();
        EXPECT_TRUE(testing::bashParses(command));
        const QString text = command.text();
        const QString dig = QString::fromUtf8(c.dig);
        EXPECT_TRUE(text.contains(QStringLiteral("\n") + dig + QStringLiteral("example.test SOA\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\n") + dig + QStringLiteral("_dmarc.example.test TXT\n")))
            << text.toStdString();
        // The parent's servers are asked directly, whatever the resolver.
        EXPECT_TRUE(text.contains(QStringLiteral("\ndig +norecurse @'<parent-ns>' example.test NS\n")));
    }
}

TEST_F(ZoneCommandsTest, ANameThatBeginsWithAHyphenIsAskedAsWritten)
{
    const QString text = commandsFor(QStringLiteral("-x.example.test"));
    EXPECT_TRUE(testing::bashParses(last));
    const QStringList lines = text.split(u'\n');
    // Without -q dig would take a first word beginning with -x for its reverse lookup option. The
    // _dmarc name below begins with an underscore and so needs no -q, though the two IDN switches
    // stay.
    EXPECT_EQ(lines[1], QStringLiteral("dig +noidnin +noidnout -q -x.example.test SOA"));
    EXPECT_TRUE(lines.contains(QStringLiteral("dig +noidnin +noidnout _dmarc.-x.example.test TXT")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("curl -s https://mta-sts.-x.example.test/.well-known/mta-sts.txt")));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("for n in -x.example.test example.test test; do ")))
        << lines.back().toStdString();
}

// Run before they are filled in, the placeholder lines hand the placeholder to dig as a word: the
// shell reads no redirection and writes no file.
TEST_F(ZoneCommandsTest, PlaceholdersAreWordsNotRedirections)
{
    const QString text = commandsFor(QStringLiteral("example.test"));
    QTemporaryDir empty;
    // Shell functions take the place of dig and curl, so the script runs without the network and
    // dig's words come back as printed lines. In the CAA loop the fourth word printed is
    // +noidnout, so awk finds no record and the loop runs through both names.
    const testing::BashRun run = testing::runBash(
        QStringLiteral("dig() { printf '%s\\n' \"$*\"; }; curl() { :; }\n") + text, empty.path());
    // Unquoted, `@<ns> example.test` would mean reading from a file ns and writing to one called
    // example.test. In an empty folder ns does not exist, so bash would complain here.
    EXPECT_EQ(run.err, QByteArray());
    const QStringList printed = QString::fromUtf8(run.out).split(u'\n');
    EXPECT_TRUE(printed.contains(QStringLiteral("+norecurse @<ns> example.test SOA")))
        << run.out.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("+norecurse @<parent-ns> example.test NS")))
        << run.out.toStdString();
    // A redirection that did take effect would have left a file in the folder the script ran in.
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST_F(ZoneCommandsTest, ASelectorStaysOneWord)
{
    // The semicolon, the spaces and the $( ) would each end or change the word if they were not
    // quoted.
    const QString selector = QStringLiteral("s1; touch pwned $(id)");
    const QString text = commandsFor(QStringLiteral("example.test"), selector);
    EXPECT_TRUE(testing::bashParses(last));
    // value(0) gives an empty string when no line matches, so the comparison below fails instead
    // of reading past the end of the list.
    const auto line = text.split(u'\n').filter(QStringLiteral("_domainkey")).value(0);
    // Exactly three words mean that the selector stayed inside the name: touch is not a command of
    // its own and $(id) is still literal text.
    EXPECT_EQ(testing::bashWords(line),
        (QStringList { QStringLiteral("dig"), selector + QStringLiteral("._domainkey.example.test"),
            QStringLiteral("TXT") }));
}

} // namespace
} // namespace vantrel::app
