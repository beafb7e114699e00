// The s_client lines the server tools show, run against `openssl s_server` on loopback with the
// test PKI's files in place of the placeholders: the chain verifies against the given anchor, the
// client identity is sent, the request reaches the path, and the handshake without SNI gets the
// default certificate. Where the tool runs its own check against the same server, both agree.
#include "tools/server/ServerState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/RealEngines.h"
#include "app/core/ShellTesting.h"
#include "app/tools/server/ServerTesting.h"
#include "engine/peers/Peers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

namespace peers = engine::test;

class ServerCommandsPeer : public peers::PKISuite
{
protected:
    void SetUp() override
    {
        PKISuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        services = testing::fakeServices(AppSettings(settingsDir.filePath(QStringLiteral("settings.ini"))));
        auto engine = std::make_shared<testing::FakeEngineService>();
        engine->answer = [](const testing::FakeEngineService::Asked&) {
            return servertesting::inspected({ servertesting::object(servertesting::certificate("CA", "CA", 1)) });
        };
        services.engine = engine;
    }

    // s_server in the PKI's folder (so -WWW serves its files), on the port it reports.
    std::unique_ptr<testsupport::BackgroundProgram> serve(const std::string& options)
    {
        auto program = std::make_unique<testsupport::BackgroundProgram>(
            std::vector<std::string> { "bash", "-c", "cd '" + pki->path("") + "' && exec openssl s_server -accept 127.0.0.1:0 " + options },
            "ACCEPT ");
        port = testsupport::reportedPort(program->output(), "ACCEPT").value_or(0);
        EXPECT_NE(port, 0) << program->output();
        return program;
    }

    std::unique_ptr<ServerState> make(ServerState::Kind kind, const QString& serverName)
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(QStringLiteral("127.0.0.1"));
        state->setPort(QString::number(port));
        state->setServerName(serverName);
        return state;
    }

    // Runs a command line in the PKI's folder, the identity placeholders standing for its files.
    static QString run(QString line)
    {
        line = line.split(QStringLiteral("<client.pem>")).join(QStringLiteral("client.pem"));
        line = line.split(QStringLiteral("<client-key.pem>")).join(QStringLiteral("client.key"));
        EXPECT_FALSE(line.contains(QLatin1Char('<') + QStringLiteral("c"))) << line.toStdString();
        const testing::BashRun out = testing::runBash(line, QString::fromStdString(pki->path("")));
        EXPECT_EQ(out.exitCode, 0) << line.toStdString() << "\n" << out.err.toStdString();
        return QString::fromUtf8(out.out);
    }

    static QString fingerprintLine(const QString& output)
    {
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("Fingerprint=")))
                return line.trimmed();
        }
        return {};
    }

    static QString fingerprintOf(const char* file)
    {
        return fingerprintLine(run(QStringLiteral("openssl x509 -noout -fingerprint -sha256 -in ") + QLatin1String(file)));
    }

    static QStringList lines(const ServerState& state)
    {
        QStringList out;
        const TerminalCommand commands = state.terminalCommand();
        for (const ShellBlock& block : commands.blocks())
            out += block.commands;
        return out;
    }

    // For the checks the commands are compared with: the real engine, the test CA as system root.
    // Why it cannot be had, or nothing.
    std::string useRealEngine()
    {
        std::string missing = testing::missingEngines();
        if (missing.empty())
            services = testing::realEngineServices(AppSettings(settingsDir.filePath(QStringLiteral("settings.ini"))),
                protocol::EngineKind::openssl, pki->path("ca.pem"));
        return missing;
    }

    // Checks the state's form with the real engine.
    static void check(ServerState& state)
    {
        state.connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 60000));
        ASSERT_FALSE(state.failure()) << state.failure()->message;
        ASSERT_TRUE(state.sessionReport());
    }

    // The value after "label: " in an s_client output.
    static QString valueAfter(const QString& output, const QString& label)
    {
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(label))
                return line.mid(label.size()).trimmed();
        }
        return {};
    }

    QTemporaryDir settingsDir;
    AppServices services;
    std::uint16_t port = 0;
};

TEST_F(ServerCommandsPeer, ClientAuthLinesVerifySendTheIdentityAndFetchThePath)
{
    const auto server = serve("-cert leaf.pem -key leaf.key -Verify 1 -CAfile client-ca.pem -WWW");
    auto state = make(ServerState::Kind::clientAuth, QStringLiteral("localhost"));
    state->setPath(QStringLiteral("leaf.pem"));
    bool loaded = false;
    auto load = [&]() -> QCoro::Task<> { loaded = co_await state->loadAnchor(QByteArray("ca"), QStringLiteral("ca.pem")); };
    load();
    ASSERT_TRUE(testing::processEventsUntil([&] { return loaded; }));

    const QStringList all = lines(*state);
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(run(all[0]).contains(QStringLiteral("Verify return code: 0 (ok)")));
    EXPECT_EQ(fingerprintLine(run(all[1])), fingerprintOf("leaf.pem"));
    QFile leaf(QString::fromStdString(pki->path("leaf.pem")));
    ASSERT_TRUE(leaf.open(QIODevice::ReadOnly));
    const QString page = run(all[2]);
    EXPECT_TRUE(page.startsWith(QStringLiteral("HTTP/1.0 200 ok"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8(leaf.readAll()))) << page.toStdString();
}

TEST_F(ServerCommandsPeer, WithoutSNITheDefaultCertificateComes)
{
    const auto server = serve("-cert leaf.pem -key leaf.key -servername other.test -cert2 other.pem -key2 other.key");
    auto state = make(ServerState::Kind::advanced, QStringLiteral("other.test"));
    state->setCompareWithoutSNI(true);

    const QStringList all = lines(*state);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(fingerprintLine(run(all[1])), fingerprintOf("other.pem"));
    const QString withoutSNI = run(all[2]);
    EXPECT_EQ(fingerprintLine(withoutSNI), fingerprintOf("leaf.pem"));
    EXPECT_TRUE(withoutSNI.contains(QStringLiteral("subject=CN = localhost"))) << withoutSNI.toStdString();
}

// The request for the path is HTTP/1.1: the command offers the ALPN the tool offers, so a server
// preferring h2 settles on http/1.1 for both.
TEST_F(ServerCommandsPeer, ClientAuthWithAPathOffersTheToolsALPN)
{
    if (const std::string missing = useRealEngine(); !missing.empty())
        GTEST_SKIP() << missing;
    const auto server = serve("-cert leaf.pem -key leaf.key -alpn h2,http/1.1 -www");
    auto state = make(ServerState::Kind::clientAuth, QStringLiteral("localhost"));
    state->setPath(QStringLiteral("status"));
    check(*state);
    ASSERT_TRUE(state->sessionReport()->alpn);
    EXPECT_EQ(*state->sessionReport()->alpn, "http/1.1");

    const QStringList all = lines(*state);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(valueAfter(run(all[0]), QStringLiteral("ALPN protocol:")), qtText(*state->sessionReport()->alpn));
    ASSERT_TRUE(state->sessionReport()->http);
    EXPECT_EQ(state->sessionReport()->http->status, 200);
    EXPECT_TRUE(run(all[2]).startsWith(QStringLiteral("HTTP/1.0 200 ok")));
}

// An address as host without a server name: neither the tool nor its command sends SNI, so both
// get the default certificate and s_server never sees the extension.
TEST_F(ServerCommandsPeer, AnAddressAsHostSendsNoServerName)
{
    if (const std::string missing = useRealEngine(); !missing.empty())
        GTEST_SKIP() << missing;
    const auto server = serve("-cert leaf.pem -key leaf.key -servername other.test -cert2 other.pem -key2 other.key");
    auto state = make(ServerState::Kind::standard, QString());
    check(*state);
    ASSERT_FALSE(state->sessionReport()->peerChain.empty());
    const QString toolFingerprint = QStringLiteral("sha256 Fingerprint=")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(state->sessionReport()->peerChain.front().fingerprintSHA256.data()),
                                  int(state->sessionReport()->peerChain.front().fingerprintSHA256.size()))
                                  .toHex(':')
                                  .toUpper());
    EXPECT_EQ(toolFingerprint, fingerprintOf("leaf.pem"));
    const std::string text = state->report()->renderText();
    EXPECT_NE(text.find("not sent"), std::string::npos) << text;

    const QStringList all = lines(*state);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(fingerprintLine(run(all[1])), toolFingerprint);
    // s_server logs each handshake's cipher after any server name it was given.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        const std::string out = server->output();
        return out.find("CIPHER is") != out.rfind("CIPHER is");
    }, 60000)) << server->output();
    EXPECT_EQ(server->output().find("Hostname in TLS extension"), std::string::npos) << server->output();
}

} // namespace
} // namespace vantrel::app
