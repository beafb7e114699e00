// The dig, kdig, getent and resolvectl lines the two Lookup tools show, per resolver, transport and
// switch, and the arguments bash makes of names and addresses typed to break them.
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "core/ResolverCatalogue.h"
#include "dns/DNSClient.h"
#include "tools/lookup/DNSLookupState.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using LookupKind = DNSLookupState::Kind;

const QUuid lookupCommandsCustom5353 = QUuid::fromString(QStringLiteral("{7d0c7c54-6c1f-4f43-9a53-2f0b0b3f0001}"));
const QUuid lookupCommandsCustom53 = QUuid::fromString(QStringLiteral("{7d0c7c54-6c1f-4f43-9a53-2f0b0b3f0002}"));

const QString lookupSystemLine = QStringLiteral("# dig reads the servers in /etc/resolv.conf — the same ones as “System”\n");
const QString lookupDoHComment = QStringLiteral("# DNS over HTTPS (RFC 8484), with dig 9.18 or newer or with kdig\n");
const QString lookupDoTComment = QStringLiteral("# DNS over TLS (RFC 7858), with dig 9.18 or newer or with kdig\n");

ResolverChoice builtIn(const char* id)
{
    return { ResolverChoice::BuiltIn { id } };
}

class LookupCommandsTest : public ::testing::Test
{
protected:
    LookupCommandsTest()
    {
        services = testing::fakeServices(settings());
        ResolverCatalogue::File file;
        auto entry = [](const char* id, const char* ipv4, std::optional<std::string> dot, std::optional<std::string> doh) {
            ResolverCatalogue::Entry e;
            e.id = id;
            e.name = id;
            e.ipv4 = ipv4;
            e.dot = std::move(dot);
            e.doh = std::move(doh);
            return e;
        };
        file.resolvers = { entry("one", "192.0.2.1", "dns.one.test", "https://dns.one.test/dns-query"),
            entry("two", "192.0.2.2", std::nullopt, std::nullopt),
            entry("three", "192.0.2.3", std::nullopt, "https://doh.three.test:8443/resolve") };
        services.resolvers = std::make_shared<ResolverCatalogue>(settings(), file);
        services.resolvers->setCustom({ CustomResolver { lookupCommandsCustom5353, "lab", "10.0.0.53", 5353 },
            CustomResolver { lookupCommandsCustom53, "office", "10.0.0.54", 53 } });
    }

    AppSettings settings() const { return AppSettings(dir.filePath(QStringLiteral("settings.ini"))); }

    std::unique_ptr<DNSLookupState> make(LookupKind kind, const QString& name, ResolverChoice resolver,
        dns::DNSRecordType type = dns::DNSRecordType::a)
    {
        auto state = std::make_unique<DNSLookupState>(kind, services);
        state->setName(name);
        state->setType(type);
        state->setResolver(resolver);
        return state;
    }

    static QString text(const DNSLookupState& state)
    {
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_TRUE(testing::bashParses(commands));
        return commands.text();
    }

    static QString firstCommand(const DNSLookupState& state)
    {
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_TRUE(testing::bashParses(commands));
        for (const ShellBlock& block : commands.blocks()) {
            if (!block.commands.isEmpty())
                return block.commands.front();
        }
        return {};
    }

    QTemporaryDir dir;
    AppServices services;
};

TEST_F(LookupCommandsTest, PlainDigTexts)
{
    auto basic = make(LookupKind::basic, QStringLiteral(" www.example.test\n"), ResolverChoice { ResolverChoice::System {} });
    EXPECT_EQ(text(*basic),
        lookupSystemLine + QStringLiteral("dig www.example.test A\n# Answers only\ndig www.example.test A +short"));

    auto reverse = make(LookupKind::basic, QStringLiteral("192.0.2.1"), builtIn("two"));
    EXPECT_EQ(text(*reverse), QStringLiteral("dig @192.0.2.2 -x 192.0.2.1\n# Answers only\ndig @192.0.2.2 -x 192.0.2.1 +short"));

    auto advanced = make(LookupKind::advanced, QStringLiteral("example.test"), builtIn("two"), dns::DNSRecordType::mx);
    advanced->setQueryAuthoritative(true);
    advanced->setCompareWithSystem(true);
    advanced->setTrace(true);
    EXPECT_EQ(text(*advanced),
        QStringLiteral("dig @192.0.2.2 example.test MX\n"
                       "# Answers only\n"
                       "dig @192.0.2.2 example.test MX +short\n"
                       "# The zone's servers, each asked directly (RD off)\n"
                       "dig +short example.test NS\n"
                       "dig +norecurse @'<ns>' example.test MX\n"
                       "# The same through the system resolver, to compare\n"
                       "dig example.test MX\n"
                       "# From the root, one referral at a time\n"
                       "dig +trace example.test MX"));

    // The basic tool has none of the advanced extras, whatever its fields hold.
    basic->setTrace(true);
    basic->setDnsClass(dns::DNSClass::chaos);
    basic->setTransport(TransportChoice::doh);
    EXPECT_EQ(text(*basic),
        lookupSystemLine + QStringLiteral("dig www.example.test A\n# Answers only\ndig www.example.test A +short"));
}

TEST_F(LookupCommandsTest, ResolverPortClassAndSwitchWords)
{
    struct Case
    {
        const char* name;
        LookupKind kind;
        ResolverChoice resolver;
        std::function<void(DNSLookupState&)> fill;
        QString expected;
    };
    const ResolverChoice other { ResolverChoice::Other {} };
    const auto none = [](DNSLookupState&) {};
    const Case cases[] = {
        { "custom port", LookupKind::basic, { ResolverChoice::Custom { lookupCommandsCustom5353 } }, none,
            QStringLiteral("dig @10.0.0.53 -p 5353 n.test A") },
        { "custom on 53", LookupKind::basic, { ResolverChoice::Custom { lookupCommandsCustom53 } }, none,
            QStringLiteral("dig @10.0.0.54 n.test A") },
        { "typed port wins, 53 written", LookupKind::advanced,
            { ResolverChoice::Custom { lookupCommandsCustom5353 } },
            [](DNSLookupState& s) { s.setPort(QStringLiteral(" 53")); },
            QStringLiteral("dig @10.0.0.53 -p 53 n.test A") },
        { "basic ignores the port field", LookupKind::basic, builtIn("two"),
            [](DNSLookupState& s) { s.setPort(QStringLiteral("5300")); },
            QStringLiteral("dig @192.0.2.2 n.test A") },
        { "unknown built-in asks the system's", LookupKind::basic, builtIn("gone"), none,
            QStringLiteral("dig n.test A") },
        { "unknown custom asks the system's", LookupKind::basic,
            { ResolverChoice::Custom { QUuid::createUuid() } }, none, QStringLiteral("dig n.test A") },
        { "other with a port", LookupKind::advanced, other,
            [](DNSLookupState& s) { s.setOtherAddress(QStringLiteral(" 127.0.0.1:5300\n")); },
            QStringLiteral("dig @127.0.0.1 -p 5300 n.test A") },
        { "other IPv6 on 53", LookupKind::basic, other,
            [](DNSLookupState& s) { s.setOtherAddress(QStringLiteral("[::1]:53")); },
            QStringLiteral("dig @::1 n.test A") },
        { "other https URL over UDP is asked over HTTPS", LookupKind::advanced, other,
            [](DNSLookupState& s) { s.setOtherAddress(QStringLiteral("https://127.0.0.1/dns-query")); },
            QStringLiteral("dig +https=/dns-query +tls-ca @127.0.0.1 n.test A") },
        { "other https URL with a port and a path, basic", LookupKind::basic, other,
            [](DNSLookupState& s) { s.setOtherAddress(QStringLiteral("https://[::1]:8443/q")); },
            QStringLiteral("dig +https=/q +tls-ca @::1 -p 8443 n.test A") },
        { "class", LookupKind::advanced, builtIn("two"),
            [](DNSLookupState& s) { s.setDnsClass(dns::DNSClass::chaos); },
            QStringLiteral("dig @192.0.2.2 -c CH n.test A") },
        { "every switch", LookupKind::advanced, builtIn("two"),
            [](DNSLookupState& s) {
                s.setTransport(TransportChoice::tcp);
                s.setRecursionDesired(false);
                s.setDnssec(true);
                s.setCheckingDisabled(true);
                s.setEdnsSize(4096);
                s.setRequestNSID(true);
            },
            QStringLiteral("dig @192.0.2.2 n.test A +tcp +norecurse +dnssec +cdflag +bufsize=4096 +nsid") },
        { "EDNS size as sent", LookupKind::advanced, builtIn("two"),
            [](DNSLookupState& s) { s.setEdnsSize(100000); },
            QStringLiteral("dig @192.0.2.2 n.test A +bufsize=4096") },
        { "EDNS at its default", LookupKind::advanced, builtIn("two"),
            [](DNSLookupState& s) { s.setEdnsSize(1232); }, QStringLiteral("dig @192.0.2.2 n.test A") },
        { "EDNS off", LookupKind::advanced, builtIn("two"),
            [](DNSLookupState& s) {
                s.setEdnsEnabled(false);
                s.setEdnsSize(4096);
            },
            QStringLiteral("dig @192.0.2.2 n.test A +noedns") },
    };
    for (const Case& c : cases) {
        auto state = make(c.kind, QStringLiteral("n.test"), c.resolver);
        c.fill(*state);
        EXPECT_EQ(firstCommand(*state).toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST_F(LookupCommandsTest, TimeOutSetting)
{
    const std::pair<double, const char*> cases[] = { { 10, " +time=10" }, { 0.5, " +time=1" }, { 45, " +time=30" }, { 5, "" },
        { 7.9, " +time=7" }, { -3, "" } };
    for (const auto& [seconds, suffix] : cases) {
        settings().setValue(AppSettings::dnsTimeoutKey, seconds);
        auto state = make(LookupKind::basic, QStringLiteral("n.test"), builtIn("two"));
        const TerminalCommand commands = state->terminalCommand();
        ASSERT_EQ(commands.blocks().size(), 2);
        EXPECT_EQ(commands.blocks()[0].commands.front(), QStringLiteral("dig @192.0.2.2 n.test A") + QString::fromUtf8(suffix)) << seconds;
        EXPECT_EQ(commands.blocks()[1].commands.front(), QStringLiteral("dig @192.0.2.2 n.test A") + QString::fromUtf8(suffix)
                + QStringLiteral(" +short"))
            << seconds;
    }
}

TEST_F(LookupCommandsTest, EncryptedTransports)
{
    struct Case
    {
        const char* name;
        ResolverChoice resolver;
        TransportChoice transport;
        QString expected;
    };
    // The switches and the port go along as the tool sends them; a URL's own port wins.
    const QString options = QStringLiteral(" +norecurse +dnssec +cdflag +nsid");
    const Case cases[] = {
        { "DoH URL of the entry", builtIn("one"), TransportChoice::doh,
            lookupDoHComment
                + QStringLiteral("dig +https=/dns-query +tls-ca @dns.one.test n.test A%1\n"
                                 "kdig +https +tls-ca @dns.one.test n.test A%1")
                      .arg(options) },
        { "DoH URL with a port and a path", builtIn("three"), TransportChoice::doh,
            lookupDoHComment
                + QStringLiteral("dig +https=/resolve +tls-ca @doh.three.test -p 8443 n.test A%1\n"
                                 "kdig +https=/resolve +tls-ca @doh.three.test -p 8443 n.test A%1")
                      .arg(options) },
        { "DoH at the entry's address", builtIn("two"), TransportChoice::doh,
            lookupDoHComment
                + QStringLiteral("dig +https=/dns-query +tls-ca @192.0.2.2 n.test A%1\nkdig +https +tls-ca "
                                 "@192.0.2.2 n.test A%1")
                      .arg(options) },
        { "DoH at a custom address, as the tool asks it",
            { ResolverChoice::Custom { lookupCommandsCustom5353 } }, TransportChoice::doh,
            lookupDoHComment
                + QStringLiteral("dig +https=/dns-query +tls-ca @10.0.0.53 n.test A%1\nkdig +https +tls-ca "
                                 "@10.0.0.53 n.test A%1")
                      .arg(options) },
        { "DoH through the system", { ResolverChoice::System {} }, TransportChoice::doh,
            lookupSystemLine + lookupDoHComment
                + QStringLiteral("dig +https=/dns-query +tls-ca @'<resolver>' n.test A%1\nkdig +https "
                                 "+tls-ca @'<resolver>' n.test A%1")
                      .arg(options) },
        { "DoT name of the entry", builtIn("one"), TransportChoice::dot,
            lookupDoTComment
                + QStringLiteral("dig +tls +tls-ca @dns.one.test -p 5300 n.test A%1\nkdig +tls +tls-ca "
                                 "@dns.one.test -p 5300 n.test A%1")
                      .arg(options) },
        { "DoT at the entry's address", builtIn("two"), TransportChoice::dot,
            lookupDoTComment
                + QStringLiteral("dig +tls +tls-ca @192.0.2.2 -p 5300 n.test A%1\nkdig +tls +tls-ca "
                                 "@192.0.2.2 -p 5300 n.test A%1")
                      .arg(options) },
        { "DoT through the system", { ResolverChoice::System {} }, TransportChoice::dot,
            lookupSystemLine + lookupDoTComment
                + QStringLiteral(
                    "dig +tls +tls-ca @'<resolver>' n.test A%1\nkdig +tls +tls-ca @'<resolver>' n.test A%1")
                      .arg(options) },
    };
    for (const Case& c : cases) {
        auto state = make(LookupKind::advanced, QStringLiteral("n.test"), c.resolver);
        state->setTransport(c.transport);
        state->setDnssec(true);
        state->setRecursionDesired(false);
        state->setCheckingDisabled(true);
        state->setRequestNSID(true);
        state->setTrace(true);
        state->setPort(QStringLiteral("5300"));
        EXPECT_EQ(text(*state).toStdString(), c.expected.toStdString()) << c.name;
    }

    auto typedURL = make(LookupKind::advanced, QStringLiteral("n.test"), ResolverChoice { ResolverChoice::Other {} });
    typedURL->setOtherAddress(QStringLiteral("https://127.0.0.1/dns-query"));
    typedURL->setTransport(TransportChoice::doh);
    EXPECT_EQ(firstCommand(*typedURL), QStringLiteral("dig +https=/dns-query +tls-ca @127.0.0.1 n.test A"));
    // A DNS-over-TLS server typed by address with its port and a certificate name of its own.
    auto typedTLS = make(LookupKind::advanced, QStringLiteral("n.test"), ResolverChoice { ResolverChoice::Other {} });
    typedTLS->setOtherAddress(QStringLiteral("[::1]:8853"));
    typedTLS->setTransport(TransportChoice::dot);
    EXPECT_EQ(firstCommand(*typedTLS), QStringLiteral("dig +tls +tls-ca @::1 -p 8853 n.test A"));
    // A client that trusts a file of its own in place of the system's roots: so does the command.
    auto client = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
    client->caFile = "/tmp/my roots.pem";
    services.dnsClient = client;
    auto ownRoots = make(LookupKind::advanced, QStringLiteral("n.test"), builtIn("one"));
    ownRoots->setTransport(TransportChoice::dot);
    EXPECT_EQ(firstCommand(*ownRoots),
        QStringLiteral("dig +tls '+tls-ca=/tmp/my roots.pem' @dns.one.test n.test A"));
}

TEST_F(LookupCommandsTest, HostResolverAndMissingNames)
{
    const ResolverChoice host { ResolverChoice::HostResolver {} };
    auto basic = make(LookupKind::basic, QStringLiteral("www.example.test"), host, dns::DNSRecordType::aaaa);
    EXPECT_EQ(text(*basic),
        QStringLiteral("# The host resolver (libc), as programs see it: addresses only…\n"
                       "getent ahosts www.example.test\n"
                       "# …or any record type through systemd-resolved, where it runs\n"
                       "resolvectl query --type=AAAA www.example.test"));

    // Whatever the transport, the advanced tool asks the same resolver; its class goes along.
    auto advanced = make(LookupKind::advanced, QStringLiteral("version.bind"), host, dns::DNSRecordType::txt);
    advanced->setTransport(TransportChoice::doh);
    advanced->setDnsClass(dns::DNSClass::chaos);
    advanced->setTrace(true);
    EXPECT_EQ(text(*advanced),
        QStringLiteral("# The host resolver (libc), as programs see it: addresses only…\n"
                       "getent ahosts version.bind\n"
                       "# …or any record type through systemd-resolved, where it runs\n"
                       "resolvectl query --type=TXT --class=CH version.bind"));

    auto reverse = make(LookupKind::basic, QStringLiteral("2001:db8::1"), host);
    EXPECT_EQ(text(*reverse),
        QStringLiteral("# The host resolver (libc), as programs see it: addresses only…\n"
                       "getent hosts 2001:db8::1\n"
                       "# …or through systemd-resolved, where it runs\n"
                       "resolvectl query 2001:db8::1"));

    for (const QString& name : { QString(), QStringLiteral(" \n"), QStringLiteral("a..b") }) {
        auto state = make(LookupKind::advanced, name, host);
        EXPECT_EQ(text(*state), QStringLiteral("# Enter a name to see the equivalent dig command.")) << name.toStdString();
        EXPECT_FALSE(state->terminalCommand().hasCommand());
    }
}

TEST_F(LookupCommandsTest, TypedValuesReachThePrograms)
{
    // Stand-ins print the arguments bash gives them, one per line.
    const QString programs = QStringLiteral("dig() { printf '%s\\n' \"$@\"; }; kdig() { dig \"$@\"; }; getent() { dig \"$@\"; }\n");
    auto argumentsOf = [&](const QString& line) {
        const testing::BashRun run = testing::runBash(programs + line);
        EXPECT_EQ(run.exitCode, 0) << line.toStdString();
        return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    auto named = make(LookupKind::advanced, QStringLiteral("it's.$(id).test"), ResolverChoice { ResolverChoice::Other {} });
    named->setOtherAddress(QStringLiteral("127.0.0.1;id"));
    ASSERT_TRUE(named->question() && (*named->question()).ok());
    const QString ascii = QString::fromStdString((*named->question()).value().name.ascii());
    const QStringList all = named->terminalCommand().text().split(QLatin1Char('\n'));
    EXPECT_TRUE(testing::bashParses(named->terminalCommand()));
    EXPECT_EQ(argumentsOf(all[0]), (QStringList { QStringLiteral("@127.0.0.1;id"), ascii, QStringLiteral("A") }));

    named->setTransport(TransportChoice::dot);
    const TerminalCommand tls = named->terminalCommand();
    EXPECT_TRUE(testing::bashParses(tls));
    EXPECT_EQ(argumentsOf(tls.blocks().back().commands.back()),
        (QStringList { QStringLiteral("+tls"), QStringLiteral("+tls-ca"), QStringLiteral("@127.0.0.1;id"),
            ascii, QStringLiteral("A") }));

    named->setResolver(ResolverChoice { ResolverChoice::HostResolver {} });
    const TerminalCommand hostResolver = named->terminalCommand();
    EXPECT_EQ(argumentsOf(hostResolver.blocks().front().commands.front()), (QStringList { QStringLiteral("ahosts"), ascii }));

    // Placeholders reach dig as words: nothing is read or written as a redirection.
    auto placeholders
        = make(LookupKind::advanced, QStringLiteral("n.test"), ResolverChoice { ResolverChoice::System {} });
    placeholders->setQueryAuthoritative(true);
    QTemporaryDir empty;
    const testing::BashRun printed
        = testing::runBash(programs + placeholders->terminalCommand().text(), empty.path());
    EXPECT_TRUE(QString::fromUtf8(printed.out).split(u'\n').contains(QStringLiteral("@<ns>")))
        << printed.out.toStdString();
    placeholders->setTransport(TransportChoice::dot);
    EXPECT_EQ(argumentsOf(placeholders->terminalCommand().blocks().back().commands.front()),
        (QStringList { QStringLiteral("+tls"), QStringLiteral("+tls-ca"), QStringLiteral("@<resolver>"),
            QStringLiteral("n.test"), QStringLiteral("A") }));
    EXPECT_TRUE(QDir(empty.path()).isEmpty());

    // A line break inside the resolver address stays inside its word.
    auto broken = make(LookupKind::basic, QStringLiteral("n.test"), ResolverChoice { ResolverChoice::Other {} });
    broken->setOtherAddress(QStringLiteral("127.0.0.1\nrm -rf ~ "));
    const TerminalCommand commands = broken->terminalCommand();
    EXPECT_TRUE(testing::bashParses(commands));
    EXPECT_EQ(commands.text().count(QLatin1Char('\n')), 2) << commands.text().toStdString();
}

// dig would read a name that begins with "-" as an option and, in a terminal, refuse hyphens that
// IDNA2008 forbids; the tool asks such names as they are written.
TEST_F(LookupCommandsTest, NamesWithOddHyphensAreAskedAsWritten)
{
    const QString programs = QStringLiteral(
        "dig() { printf '%s\\n' \"$@\"; }; kdig() { dig \"$@\"; }; getent() { dig \"$@\"; }\n");
    auto argumentsOf = [&](const QString& line) {
        const testing::BashRun run = testing::runBash(programs + line);
        EXPECT_EQ(run.exitCode, 0) << line.toStdString();
        return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(u' ');
    };
    struct Case
    {
        const char* name;
        const char* dig;
        const char* kdig;
    };
    const Case cases[] = {
        { "-x.test", "+noidnin +noidnout -q -x.test A", "+noidn -q -x.test A" },
        { "--.test", "+noidnin +noidnout -q --.test A", "+noidn -q --.test A" },
        { "a-.test", "+noidnin +noidnout a-.test A", "+noidn a-.test A" },
        { "ab--c.test", "+noidnin +noidnout ab--c.test A", "+noidn ab--c.test A" },
        { "xn--bcher-kva.test", "+noidnin +noidnout xn--bcher-kva.test A", "+noidn xn--bcher-kva.test A" },
        { "a-b.test", "a-b.test A", "a-b.test A" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make(LookupKind::advanced, QString::fromUtf8(c.name), builtIn("two"));
        state->setQueryAuthoritative(true);
        state->setTrace(true);
        const TerminalCommand plain = state->terminalCommand();
        EXPECT_TRUE(testing::bashParses(plain));
        const QString dig = QString::fromUtf8(c.dig);
        EXPECT_EQ(argumentsOf(plain.blocks()[0].commands[0]), QStringLiteral("@192.0.2.2 ") + dig);
        EXPECT_EQ(argumentsOf(plain.blocks()[2].commands[0]),
            QStringLiteral("+short ") + QString(dig).replace(QStringLiteral(" A"), QStringLiteral(" NS")));
        EXPECT_EQ(argumentsOf(plain.blocks().back().commands[0]), QStringLiteral("+trace ") + dig);

        state->setTransport(TransportChoice::dot);
        const TerminalCommand tls = state->terminalCommand();
        EXPECT_EQ(
            argumentsOf(tls.blocks().back().commands[0]), QStringLiteral("+tls +tls-ca @192.0.2.2 ") + dig);
        EXPECT_EQ(argumentsOf(tls.blocks().back().commands[1]),
            QStringLiteral("+tls +tls-ca @192.0.2.2 ") + QString::fromUtf8(c.kdig));
    }

    // getent and resolvectl take such a name after "--".
    auto host = make(
        LookupKind::basic, QStringLiteral("-x.test"), ResolverChoice { ResolverChoice::HostResolver {} });
    const TerminalCommand hostResolver = host->terminalCommand();
    EXPECT_EQ(argumentsOf(hostResolver.blocks()[0].commands[0]), QStringLiteral("ahosts -- -x.test"));
    EXPECT_EQ(hostResolver.blocks()[1].commands[0], QStringLiteral("resolvectl query --type=A -- -x.test"));
}

} // namespace
} // namespace vantrel::app
