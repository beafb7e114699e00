// The openssl s_client lines the three server tools show, per kind and form input, and what bash
// makes of values typed to break them.
#include "tools/server/ServerState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "app/tools/server/ServerTesting.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace vantrel::app {
namespace {

using ServerKind = ServerState::Kind;
namespace st = servertesting;

// Checks the openssl s_client text that a ServerState builds from its form inputs: first as whole
// texts, then input by input, then by running a part of it in bash. A test makes a state, sets
// values as a user would type them and reads terminalCommand(), mostly through text() or
// handshake(), which also have bash parse it. The states share fake services, with an engine that
// answers from a script and a settings file in a temporary folder. Settings are written before the
// state is made, and anchors and identities load asynchronously, so they are awaited before the
// text is read.
class ServerCommandsTest : public ::testing::Test
{
protected:
    ServerCommandsTest()
    {
        services = testing::fakeServices(settings());
        // Puts the fixture's own engine in place of the fake one, so a test can change the answer
        // later through the same pointer.
        services.engine = engine;
        // Every file read as an anchor holds one certificate.
        engine->answer = [](const testing::FakeEngineService::Asked&) {
            return st::inspected({ st::object(st::certificate("Anchor", "Anchor", 1)) });
        };
    }

    // Makes a new object per call over the same ini file. The tests rely on a value set through
    // one being seen by the services, which were given another.
    AppSettings settings() const { return AppSettings(dir.filePath(QStringLiteral("settings.ini"))); }

    std::unique_ptr<ServerState> make(ServerKind kind, const QString& host, const QString& port = QStringLiteral("443"))
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(host);
        state->setPort(port);
        return state;
    }

    // Spins the event loop until the load has ended, then checks that an anchor is there. The
    // assertions leave this helper alone, so the calling test goes on after a failure.
    static void loadAnchor(ServerState& state, const QString& name)
    {
        bool done = false;
        // The coroutine reaches its variables through the captures of this lambda, so the lambda
        // is kept in a variable that lives through the wait.
        auto load = [&]() -> QCoro::Task<> {
            co_await state.loadAnchor(QByteArray("anchor"), name);
            done = true;
        };
        load();
        ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
        ASSERT_TRUE(state.anchor());
    }

    static QString text(const ServerState& state)
    {
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_TRUE(testing::bashParses(commands));
        return commands.text();
    }

    // The first command line without its " </dev/null": the handshake with every option the inputs give.
    static QString handshake(const ServerState& state)
    {
        const TerminalCommand commands = state.terminalCommand();
        EXPECT_TRUE(testing::bashParses(commands));
        // Without a host there is no block, so front() is guarded; the empty line then fails the
        // suffix check below.
        QString line = commands.hasCommand() ? commands.blocks().front().commands.front() : QString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(" </dev/null"))) << line.toStdString();
        line.chop(QStringLiteral(" </dev/null").size());
        return line;
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::FakeEngineService> engine = std::make_shared<testing::FakeEngineService>();
    AppServices services;
};

const QString serverDetailsComment = QStringLiteral("# Connection details, OCSP staple and the certificate chain\n");
const QString serverDecodedComment = QStringLiteral("# The server certificate, decoded\n");
// Ends the second command line: the handshake gets no input, its messages are dropped, and x509
// decodes the first certificate it reads, which is the server's own.
const QString serverDecoded = QStringLiteral(" </dev/null 2>/dev/null | openssl x509 -noout -text -fingerprint -sha256");

TEST_F(ServerCommandsTest, WholeTextsOfTheThreeKinds)
{
    // The blanks and the tab around the host are trimmed, so they reach neither -connect nor
    // -servername.
    auto standard = make(ServerKind::standard, QStringLiteral(" \texample.test  "));
    const QString s = QStringLiteral("openssl s_client -connect example.test:443 -servername example.test -alpn h2,http/1.1 -status -showcerts");
    EXPECT_EQ(text(*standard), serverDetailsComment + s + QStringLiteral(" </dev/null\n") + serverDecodedComment + s + serverDecoded);

    auto advanced = make(ServerKind::advanced, QStringLiteral("h.test"), QStringLiteral("8443"));
    advanced->setConnectAddress(QStringLiteral(" 192.0.2.10 "));
    advanced->setServerName(QStringLiteral("my host"));
    advanced->setCompareWithoutSNI(true);
    loadAnchor(*advanced, QStringLiteral("root ca.pem"));
    const QString a = QStringLiteral("openssl s_client -connect 192.0.2.10:8443 -servername 'my host' -alpn h2,http/1.1 -status -showcerts "
                                     "-CAfile 'root ca.pem'");
    // The third block repeats the handshake with -noservername and keeps address, ALPN and
    // -CAfile, so SNI is the one thing that differs.
    EXPECT_EQ(text(*advanced),
        serverDetailsComment + a + QStringLiteral(" </dev/null\n") + serverDecodedComment + a + serverDecoded
            + QStringLiteral("\n# The certificate a client without SNI gets\n"
                             "openssl s_client -connect 192.0.2.10:8443 -noservername -alpn h2,http/1.1 -status -showcerts -CAfile 'root ca.pem' "
                             "</dev/null 2>/dev/null | openssl x509 -noout -subject -issuer -fingerprint -sha256"));

    // Written after the first two kinds were checked, so that their texts have no -groups, and
    // before this state is made.
    settings().setValue(AppSettings::classicalGroupsOnlyKey, true);
    auto clientAuth = make(ServerKind::clientAuth, QStringLiteral("api.test"));
    // The path is trimmed and gets its leading slash: " status " is requested as /status. It also
    // narrows ALPN to http/1.1, the version the request is written in.
    clientAuth->setPath(QStringLiteral(" status "));
    loadAnchor(*clientAuth, QStringLiteral("Pasted text"));
    const QString c = QStringLiteral("openssl s_client -connect api.test:443 -servername api.test -alpn http/1.1 -status -showcerts "
                                     "-CAfile <ca.pem> -cert <client.pem> -key <client-key.pem> -enable_pha -groups X25519:P-256:P-384:P-521");
    // The last command has no </dev/null because its input is the request from printf.
    EXPECT_EQ(text(*clientAuth),
        QStringLiteral("# -cert/-key: the client identity as PEM (a PKCS#12: openssl pkcs12 -in bundle.p12 -nodes -out client.pem)\n")
            + serverDetailsComment + c + QStringLiteral(" </dev/null\n") + serverDecodedComment + c + serverDecoded
            + QStringLiteral("\n# The request for the path, with the identity (a server may ask for the certificate only now)\n"
                             "printf 'GET %s HTTP/1.1\\r\\nHost: %s\\r\\nConnection: close\\r\\n\\r\\n' /status api.test | ")
            + c + QStringLiteral(" -quiet"));
}

// Starts from host h.test and port 443, changes the form per case and compares the whole handshake
// line, so an option that appears, vanishes or moves fails the case.
TEST_F(ServerCommandsTest, HandshakeWordsFollowTheForm)
{
    struct Case
    {
        const char* name;
        ServerKind kind;
        std::function<void(ServerState&)> fill;
        QString expected;
    };
    // Port text that is no number falls back to 443, while "0" is a number and stays. An IPv6
    // address gets brackets, so ::1 becomes [::1]:443, quoted because brackets are a pattern to
    // bash.
    const Case cases[] = {
        { "unparsable port takes the default", ServerKind::standard, [](ServerState& s) { s.setPort(QStringLiteral("https")); },
            QStringLiteral("openssl s_client -connect h.test:443 -servername h.test -alpn h2,http/1.1 -status -showcerts") },
        { "port 0 parses", ServerKind::standard, [](ServerState& s) { s.setPort(QStringLiteral("0")); },
            QStringLiteral("openssl s_client -connect h.test:0 -servername h.test -alpn h2,http/1.1 -status -showcerts") },
        { "IPv6 host in brackets, no SNI for an address", ServerKind::standard, [](ServerState& s) { s.setHost(QStringLiteral("::1")); },
            QStringLiteral("openssl s_client -connect '[::1]:443' -noservername -alpn h2,http/1.1 -status -showcerts") },
        { "IPv4 host: no SNI", ServerKind::standard, [](ServerState& s) { s.setHost(QStringLiteral("192.0.2.1")); },
            QStringLiteral("openssl s_client -connect 192.0.2.1:443 -noservername -alpn h2,http/1.1 -status -showcerts") },
        { "IPv4 host, named connect address: still no SNI", ServerKind::advanced,
            [](ServerState& s) {
                // SNI follows the host and not the connect address: connecting to a name does not
                // bring -servername back.
                s.setHost(QStringLiteral("192.0.2.1"));
                s.setConnectAddress(QStringLiteral("h.test"));
            },
            QStringLiteral("openssl s_client -connect h.test:443 -noservername -alpn h2,http/1.1 -status -showcerts") },
        { "IPv4 host with a typed server name", ServerKind::standard,
            [](ServerState& s) {
                s.setHost(QStringLiteral("192.0.2.1"));
                s.setServerName(QStringLiteral("sni.test"));
            },
            QStringLiteral("openssl s_client -connect 192.0.2.1:443 -servername sni.test -alpn h2,http/1.1 -status -showcerts") },
        { "Client Auth without a path offers h2", ServerKind::clientAuth, [](ServerState&) {},
            QStringLiteral("openssl s_client -connect h.test:443 -servername h.test -alpn h2,http/1.1 -status -showcerts "
                           "-cert <client.pem> -key <client-key.pem> -enable_pha") },
        { "Client Auth with a path offers HTTP/1.1 alone", ServerKind::clientAuth, [](ServerState& s) { s.setPath(QStringLiteral("x")); },
            QStringLiteral("openssl s_client -connect h.test:443 -servername h.test -alpn http/1.1 -status -showcerts "
                           "-cert <client.pem> -key <client-key.pem> -enable_pha") },
        { "IPv6 connect address", ServerKind::advanced, [](ServerState& s) { s.setConnectAddress(QStringLiteral("2001:db8::5")); },
            QStringLiteral("openssl s_client -connect '[2001:db8::5]:443' -servername h.test -alpn h2,http/1.1 -status -showcerts") },
        { "standard ignores the advanced inputs", ServerKind::standard,
            [](ServerState& s) {
                // The standard kind must leave these inputs out of its line even when they are
                // set.
                s.setConnectAddress(QStringLiteral("192.0.2.10"));
                s.setCompareWithoutSNI(true);
                s.setPath(QStringLiteral("/x"));
            },
            QStringLiteral("openssl s_client -connect h.test:443 -servername h.test -alpn h2,http/1.1 -status -showcerts") },
        { "server name replaces the host as SNI", ServerKind::standard, [](ServerState& s) { s.setServerName(QStringLiteral("sni.test")); },
            QStringLiteral("openssl s_client -connect h.test:443 -servername sni.test -alpn h2,http/1.1 -status -showcerts") },
        { "hostile host is one word", ServerKind::standard, [](ServerState& s) { s.setHost(QStringLiteral("a.test;id")); },
            QStringLiteral("openssl s_client -connect 'a.test;id:443' -servername 'a.test;id' -alpn h2,http/1.1 -status -showcerts") },
    };
    for (const Case& c : cases) {
        auto state = make(c.kind, QStringLiteral("h.test"));
        c.fill(*state);
        EXPECT_EQ(handshake(*state).toStdString(), c.expected.toStdString()) << c.name;
    }

    // With STARTTLS the line has no -alpn, and -starttls with the protocol's word stands between
    // the server name and -status.
    for (const protocol::STARTTLSProtocol protocol : protocol::allSTARTTLSProtocols) {
        auto state = make(ServerKind::advanced, QStringLiteral("mail.test"), QStringLiteral("25"));
        state->setStarttls(protocol);
        const QString word = QString::fromUtf8(protocol::rawValue(protocol).data());
        EXPECT_EQ(handshake(*state).toStdString(),
            (QStringLiteral("openssl s_client -connect mail.test:25 -servername mail.test -starttls ") + word
                + QStringLiteral(" -status -showcerts"))
                .toStdString())
            << word.toStdString();
    }
}

TEST_F(ServerCommandsTest, DefaultPortSettingAndEmptyHost)
{
    settings().setValue(AppSettings::defaultPortKey, 8443);
    // A host of blanks counts as empty: the text is then a shell comment with nothing to run. The
    // empty port takes the default from the settings once a host is there.
    auto state = make(ServerKind::clientAuth, QStringLiteral(" \t "), QString());
    EXPECT_EQ(text(*state), QStringLiteral("# Enter a host to see the equivalent openssl s_client command."));
    EXPECT_FALSE(state->terminalCommand().hasCommand());

    state->setHost(QStringLiteral("h.test"));
    // The blank after the port is part of the check: without it 84430 would pass too.
    EXPECT_TRUE(handshake(*state).startsWith(QStringLiteral("openssl s_client -connect h.test:8443 ")));
    EXPECT_EQ(state->terminalCommand().blocks().size(), 2) << "no path, no request block";
}

TEST_F(ServerCommandsTest, NoSecretEverEntersTheText)
{
    auto state = make(ServerKind::clientAuth, QStringLiteral("h.test"));
    const certificates::CertificateInfo leaf = st::certificate("Client", "Client", 7);
    // Replaces the constructor's answer: the bundle opens to a certificate and its private key.
    // The leaf is captured by reference and lives until the test ends.
    engine->answer = [&](const testing::FakeEngineService::Asked&) {
        return st::inspected({ st::object(leaf), st::object(st::keyOf(leaf)) });
    };
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("me.p12"), QByteArray("bundle") } });
    // Loading has just been started. Without this wait the text could be read before there is an
    // identity, and the checks below would prove nothing.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->identity().has_value(); }));
    // Adds the request block, which names the certificate and key too, to the text that is
    // searched.
    state->setPath(QStringLiteral("/"));
    const QString commands = text(*state);
    EXPECT_FALSE(commands.contains(QStringLiteral("PRIVATE KEY")));
    EXPECT_FALSE(commands.contains(QStringLiteral("me.p12")));
    EXPECT_TRUE(commands.contains(QStringLiteral("-cert <client.pem> -key <client-key.pem>")));
}

TEST_F(ServerCommandsTest, TypedValuesReachTheServerAsTheyWere)
{
    // printf must not read the path or the host as its format: "%" and "\" stay as typed.
    struct Case
    {
        const char* name;
        QString path;
        QString serverName;
        QByteArray request;
    };
    // The doubled backslashes belong to C++: the first path holds single ones and must come out
    // character for character. Read as a format, its %% would shrink to % and its \x41 would turn
    // into A.
    const Case cases[] = {
        { "printf directives", QStringLiteral("/a%sb%%\\n\\x41"), QString(), "GET /a%sb%%\\n\\x41 HTTP/1.1\r\nHost: h.test\r\n" },
        { "quotes and expansions", QStringLiteral("/it's $(id) `id` $HOME"), QStringLiteral("s'n $i"),
            "GET /it's $(id) `id` $HOME HTTP/1.1\r\nHost: s'n $i\r\n" },
        { "non-ASCII", QStringLiteral("/café"), QStringLiteral("bücher.test"), "GET /café HTTP/1.1\r\nHost: bücher.test\r\n" },
        { "control character", QStringLiteral("/a\tb\x01"), QString(), "GET /a\tb\x01 HTTP/1.1\r\nHost: h.test\r\n" },
    };
    for (const Case& c : cases) {
        auto state = make(ServerKind::clientAuth, QStringLiteral("h.test"));
        state->setPath(c.path);
        state->setServerName(c.serverName);
        const TerminalCommand commands = state->terminalCommand();
        ASSERT_TRUE(testing::bashParses(commands)) << c.name;
        // A path is set in each case, so the last block is the request.
        const QString request = commands.blocks().back().commands.front();
        // Cuts the line ahead of the pipe, so printf runs alone and no connection is opened.
        const QString printf = request.left(request.indexOf(QStringLiteral(" | openssl s_client")));
        const testing::BashRun run = testing::runBash(printf);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.out, c.request + "Connection: close\r\n\r\n") << c.name;
        EXPECT_EQ(request.count(QLatin1Char('\n')), 0) << c.name;
    }

    // A line feed in the server name stays inside its word in every line.
    auto state = make(ServerKind::advanced, QStringLiteral("h.test"));
    // Unquoted, the line feed would end the command and bash would take the rest as another one.
    state->setServerName(QStringLiteral("a\nrm -rf ~"));
    state->setCompareWithoutSNI(true);
    const TerminalCommand commands = state->terminalCommand();
    EXPECT_TRUE(testing::bashParses(commands));
    EXPECT_EQ(commands.blocks().size(), 3);
    EXPECT_TRUE(handshake(*state).contains(QStringLiteral("-servername $'a\\nrm -rf ~' ")));
    // Read back by bash, the quoted form is one word with a real line feed in it.
    EXPECT_EQ(testing::bashWords(QStringLiteral("$'a\\nrm -rf ~'")), QStringList { QStringLiteral("a\nrm -rf ~") });
}

} // namespace
} // namespace vantrel::app
