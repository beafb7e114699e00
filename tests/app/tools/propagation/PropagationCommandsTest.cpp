// The dig loop the Propagation tool shows: which resolvers it names, the question, and what bash
// makes of names typed to break it.
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "core/ResolverCatalogue.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// No test here starts a run: the commands follow from the inputs and the resolver list alone.
class PropagationCommandsTest : public ::testing::Test
{
protected:
    AppSettings settings() const { return AppSettings(dir.filePath(QStringLiteral("settings.ini"))); }

    // The loop lists the catalogue entries first and the custom resolvers after them, each group
    // in the order given here.
    std::unique_ptr<DNSPropagationState> make(std::vector<ResolverCatalogue::Entry> entries,
        std::vector<CustomResolver> custom, const QString& name,
        dns::DNSRecordType type = dns::DNSRecordType::a)
    {
        AppServices services = testing::fakeServices(settings());
        services.resolvers = std::make_shared<ResolverCatalogue>(
            settings(), ResolverCatalogue::File { 1, std::nullopt, entries });
        services.resolvers->setCustom(std::move(custom));
        auto state = std::make_unique<DNSPropagationState>(services);
        state->setName(name);
        state->setType(type);
        return state;
    }

    static ResolverCatalogue::Entry entry(const char* id, const char* ipv4)
    {
        ResolverCatalogue::Entry e;
        e.id = id;
        e.name = id;
        e.ipv4 = ipv4;
        // Each entry has an HTTPS URL besides its address, yet the expected lines ask the address:
        // for a catalogue entry the address comes first.
        e.doh = "https://dns.example/dns-query";
        return e;
    }

    QTemporaryDir dir;
};

TEST_F(PropagationCommandsTest, OneLoopOverEveryResolverAddress)
{
    // The name has spaces at its ends, capitals and an umlaut, and must come out trimmed and in
    // its ASCII form, xn--bcher-kva.example.
    const auto state = make({ entry("one", "192.0.2.1"), entry("two", "192.0.2.2") },
        { CustomResolver { QUuid::createUuid(), "lab", "10.0.0.53", 5353 },
            CustomResolver { QUuid::createUuid(), "doh", "https://doh.example/dns-query", 443 } },
        QStringLiteral("  Bücher.Example "), dns::DNSRecordType::mx);
    EXPECT_EQ(state->terminalCommand().text().toStdString(),
        "# One query per resolver, 3 s each: its response code, then the records it answered\n"
        "ask() { printf '%s: ' \"$1\"; shift; dig \"$@\" +time=3 +tries=1 +noidnin +noidnout "
        "xn--bcher-kva.example MX "
        "+noall +comments +answer +nottlid +noclass | awk '/status:/ { s = $6; sub(/,/, \"\", s) } "
        "/^[^;]/ { sub(/^[^ \\t]+[ \\t]+[^ \\t]+[ \\t]+/, \"\"); a = a \" \" $0 } "
        "END { print (s == \"\" ? \"no answer\" : s) a }'; }\n"
        "ask 192.0.2.1 @192.0.2.1\n"
        "ask 192.0.2.2 @192.0.2.2\n"
        "ask 10.0.0.53:5353 @10.0.0.53 -p 5353\n"
        "ask https://doh.example/dns-query +https=/dns-query +tls-ca @doh.example");
    // bash reads it as one command line.
    EXPECT_EQ(testing::runBash(state->terminalCommand().text(), {}, { QStringLiteral("-n") }).exitCode, 0);
}

TEST_F(PropagationCommandsTest, EachServerAsItsRowAsksIt)
{
    const auto state = make({ entry("v6", "[2001:db8::53]:5353"), entry("bare v6", "::1") },
        { CustomResolver { QUuid::createUuid(), "loopback v6", "[::1]", 8053 },
            CustomResolver { QUuid::createUuid(), "doh", "https://[::1]:8443/q?x=1", 443 },
            CustomResolver { QUuid::createUuid(), "named", "dns.example", 53 },
            CustomResolver { QUuid::createUuid(), "lab", "127.0.2.112", 53 },
            CustomResolver { QUuid::createUuid(), "lab high", "127.0.2.112", 22053 } },
        QStringLiteral("example.org"));
    const auto lines = state->terminalCommand().blocks().front().commands;
    // Seven servers and, before them, the line that defines ask.
    ASSERT_EQ(lines.size(), 8);
    // The label is quoted because bash would read the brackets as a file name pattern. dig gets
    // the address without brackets and the port on its own.
    EXPECT_EQ(lines[1], QStringLiteral("ask '[2001:db8::53]:5353' @2001:db8::53 -p 5353"));
    EXPECT_EQ(lines[2], QStringLiteral("ask ::1 @::1"));
    EXPECT_EQ(lines[3], QStringLiteral("ask '[::1]:8053' @::1 -p 8053"));
    // The port comes from the URL, 8443, and not from the resolver's own 443. The label keeps the
    // whole URL, while +https gets the path without its query.
    EXPECT_EQ(lines[4], QStringLiteral("ask 'https://[::1]:8443/q?x=1' +https=/q +tls-ca @::1 -p 8443"));
    // Port 53 is dig's default, so neither the label nor the options mention it.
    EXPECT_EQ(lines[5], QStringLiteral("ask dns.example @dns.example"));
    // One server on two ports: each label says which, as the rows do.
    EXPECT_EQ(lines[6], QStringLiteral("ask 127.0.2.112 @127.0.2.112"));
    EXPECT_EQ(lines[7], QStringLiteral("ask 127.0.2.112:22053 @127.0.2.112 -p 22053"));
    EXPECT_EQ(testing::runBash(state->terminalCommand().text(), {}, { QStringLiteral("-n") }).exitCode, 0);
}

TEST_F(PropagationCommandsTest, NoQuestionNoResolversAndNamesThatNeedQuoting)
{
    // No name and an unusable name give the same note, and text() shows a note as a shell comment.
    EXPECT_EQ(make({}, {}, QString())->terminalCommand().text(),
        QStringLiteral("# Enter a name to see the equivalent dig loop."));
    EXPECT_EQ(make({}, {}, QStringLiteral("a..b"))->terminalCommand().text(),
        QStringLiteral("# Enter a name to see the equivalent dig loop."));

    const QString empty = make({}, {}, QStringLiteral("example.org"))->terminalCommand().text();
    // The search text has a space after "ask", so the definition "ask()" does not match and only a
    // call would.
    EXPECT_FALSE(empty.contains(QStringLiteral("\nask "))) << empty.toStdString();
    EXPECT_EQ(testing::runBash(empty, {}, { QStringLiteral("-n") }).exitCode, 0);

    // An address asks its reverse name; a custom address that would break the line is quoted.
    const auto reverse = make({}, { CustomResolver { QUuid::createUuid(), "odd", "a b;rm -rf x", 53 } },
        QStringLiteral("192.0.2.7"));
    const QString text = reverse->terminalCommand().text();
    // Label and server are each quoted as one word, so the semicolon cannot end the command and
    // start another.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nask 'a b;rm -rf x' @'a b;rm -rf x'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" 7.2.0.192.in-addr.arpa PTR +noall"))) << text.toStdString();
    // With -n bash only parses the text and runs none of it.
    EXPECT_EQ(testing::runBash(text, {}, { QStringLiteral("-n") }).exitCode, 0);
}

} // namespace
} // namespace vantrel::app
