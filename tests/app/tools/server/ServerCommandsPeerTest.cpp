// The s_client lines the server tools show, run against `openssl s_server` on loopback with the
// test PKI's files in place of the placeholders: the chain verifies against the given anchor, the
// client identity is sent, the request reaches the path, and the handshake without SNI gets the
// default certificate.
#include "tools/server/ServerState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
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

} // namespace
} // namespace vantrel::app
