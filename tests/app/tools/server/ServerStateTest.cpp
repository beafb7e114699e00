// The server tools' state as the window builds it: the inputs it keeps, and what Open… and Paste
// do with it.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "coding/Coding.h"
#include "core/SessionManager.h"
#include "tools/server/ServerState.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using Inputs = WindowState::AdvancedServerState;

std::string text(const Inputs& inputs)
{
    return coding::encodeJson(inputs);
}

// One window over the application's tools, with the default port set to 8443.
class ServerStateWindow : public ::testing::Test
{
protected:
    ServerStateWindow()
    {
        AppSettings settings(settingsDir.filePath(QStringLiteral("settings.ini")));
        settings.setValue(AppSettings::defaultPortKey, 8443);
        services = testing::fakeServices(settings);
        services.panels = panels;
        model = std::make_unique<WindowModel>(services, std::nullopt, testing::stateTools());
    }

    ServerState& state(ToolKind tool) { return *model->stateAs<ServerState>(tool); }
    const Inputs& inputs(ToolKind tool) { return state(tool).inputs(); }

    QTemporaryDir settingsDir;
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services;
    std::unique_ptr<WindowModel> model;
};

TEST_F(ServerStateWindow, EachKindKeepsOnlyItsOwnFields)
{
    const Inputs saved { "h.example", "8443", "sni", protocol::STARTTLSProtocol::imap, "192.0.2.1", true,
        std::string("/p"), std::nullopt };
    struct Case
    {
        const char* name;
        ServerState::Kind kind;
        Inputs expected;
    };
    const Case cases[] = {
        { "server", ServerState::Kind::standard,
            { "h.example", "8443", "sni", protocol::STARTTLSProtocol::imap, "", false, std::nullopt, false } },
        { "advanced", ServerState::Kind::advanced,
            { "h.example", "8443", "sni", protocol::STARTTLSProtocol::imap, "192.0.2.1", true, std::nullopt,
                false } },
        { "client auth", ServerState::Kind::clientAuth,
            { "h.example", "8443", "sni", protocol::STARTTLSProtocol::imap, "", false, std::string("/p"),
                false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerState s(c.kind, services);
        s.restore(saved);
        EXPECT_EQ(text(s.inputs()), text(c.expected));
    }

    // Nothing saved: empty fields and the port of the defaultPort setting, read when the state is made.
    EXPECT_EQ(text(ServerState(ServerState::Kind::clientAuth, services).inputs()),
        text(Inputs { "", "8443", "", std::nullopt, "", false, std::string(), false }));
    services.settings.setValue(AppSettings::defaultPortKey, 70000);
    EXPECT_EQ(text(ServerState(ServerState::Kind::advanced, services).inputs()),
        text(Inputs { "", "443", "", std::nullopt, "", false, std::nullopt, false }));
}

TEST_F(ServerStateWindow, APastedAddressFillsTheServerFields)
{
    struct Case
    {
        const char* name;
        ToolKind tool;
        QString text;
        std::string host;
        std::string port;
        std::optional<protocol::STARTTLSProtocol> starttls;
    };
    const Case cases[] = {
        { "host and port", ToolKind::server, QStringLiteral("example.net:636"), "example.net", "636", {} },
        { "scheme with STARTTLS", ToolKind::serverAdvanced, QStringLiteral("imap://mail.example.net"),
            "mail.example.net", "143", protocol::STARTTLSProtocol::imap },
        { "bare host takes the default port", ToolKind::clientAuth, QStringLiteral("\nexample.org "),
            "example.org", "8443", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setTool(c.tool);
        Inputs typed = inputs(c.tool);
        typed.serverName = "sni.example.com";
        typed.starttls = protocol::STARTTLSProtocol::pop3;
        state(c.tool).restore(typed);

        testing::paste(*model, {}, c.text);
        EXPECT_EQ(model->tool(), c.tool);
        EXPECT_EQ(inputs(c.tool).host, c.host);
        EXPECT_EQ(inputs(c.tool).port, c.port);
        EXPECT_EQ(inputs(c.tool).starttls, c.starttls);
        EXPECT_EQ(inputs(c.tool).serverName, "");
    }
}

TEST_F(ServerStateWindow, AnOverlongPastedAddressChangesNothingAndSaysWhy)
{
    model->setTool(ToolKind::serverAdvanced);
    testing::paste(*model, {}, QStringLiteral("example.org:8443"));
    const Inputs before = inputs(ToolKind::serverAdvanced);
    QSignalSpy status(&state(ToolKind::serverAdvanced), &ToolState::statusTextChanged);

    // One line of 20 MB that parses as a host name.
    const QString huge = QString(20 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral(".example");
    testing::paste(*model, {}, huge);
    EXPECT_EQ(text(inputs(ToolKind::serverAdvanced)), text(before));
    EXPECT_EQ(model->statusText(), QStringLiteral("The pasted address is longer than 255 bytes."));
    EXPECT_EQ(status.size(), 1);
    EXPECT_LT(encodeSession({ model->windowState({}) }).size(), 4096u);

    // 255 bytes are a name; the next paste clears the problem and checks it (the fake engine
    // answers no probe).
    const QString label(63, QLatin1Char('b'));
    const QString longest = QStringList { label, label, label, label }.join(QLatin1Char('.'));
    ASSERT_EQ(longest.size(), 255);
    testing::paste(*model, {}, longest);
    EXPECT_EQ(inputs(ToolKind::serverAdvanced).host, longest.toStdString());
    EXPECT_TRUE(testing::processEventsUntil([&] { return !state(ToolKind::serverAdvanced).isRunning(); }));
    EXPECT_EQ(model->statusText(), QStringLiteral("Connection failed"));
}

TEST_F(ServerStateWindow, ServerToolsOpenSeveralFilesAndServerHandsOnToInspect)
{
    for (ToolKind tool : { ToolKind::server, ToolKind::serverAdvanced, ToolKind::clientAuth }) {
        SCOPED_TRACE(std::string(id(tool)));
        model->setTool(tool);
        model->openFile();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }, 30000));
        EXPECT_TRUE(panels->calls.back().allowsMultiple);
        panels->calls.clear();
    }

    model->setTool(ToolKind::server);
    testing::paste(*model, {}, QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"));
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    EXPECT_EQ(inputs(ToolKind::server).host, "");

    // Tools without file input show no panel.
    for (ToolKind tool : { ToolKind::random, ToolKind::dnsLookup, ToolKind::dnsZone }) {
        model->setTool(tool);
        model->openFile();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(panels->calls.empty());
}

TEST_F(ServerStateWindow, PastedFilesBecomeTheAnchorOrTheIdentity)
{
    certificates::CertificateInfo anchor;
    anchor.subject.components = { { "2.5.4.3", "CN", "commonName", "Pasted CA", 0 } };
    anchor.fingerprintSHA256 = Bytes(32, 1);
    auto* engine = static_cast<testing::FakeEngineService*>(services.engine.get());
    engine->answer = [&](const testing::FakeEngineService::Asked&) {
        return EngineResult<protocol::EngineResponse>(protocol::response::Inspected {
            { coding::Case<"certificate", certificates::CertificateInfo> { anchor } } });
    };
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("ca.pem"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    file.close();

    model->setTool(ToolKind::serverAdvanced);
    testing::paste(*model, { QUrl::fromLocalFile(files.filePath(QStringLiteral("missing.pem"))) }, QString());
    ASSERT_TRUE(testing::processEventsUntil([&] { return state(ToolKind::serverAdvanced).anchorProblem().has_value(); }));
    EXPECT_EQ(state(ToolKind::serverAdvanced).anchorProblem(), QStringLiteral("\u201Cmissing.pem\u201D could not be read."));
    testing::paste(*model, { QUrl::fromLocalFile(path) }, QString());
    ASSERT_TRUE(testing::processEventsUntil([&] { return state(ToolKind::serverAdvanced).anchorInfo().has_value(); }));
    EXPECT_EQ(state(ToolKind::serverAdvanced).anchorInfo(), anchor);
    EXPECT_FALSE(state(ToolKind::serverAdvanced).anchorProblem());

    // Client Auth collects the certificate and waits for its key.
    model->setTool(ToolKind::clientAuth);
    testing::paste(*model, { QUrl::fromLocalFile(path) }, QString());
    ASSERT_TRUE(testing::processEventsUntil([&] { return state(ToolKind::clientAuth).identityProblem().has_value(); }));
    EXPECT_EQ(state(ToolKind::clientAuth).identityProblem(),
        QStringLiteral("The private key is missing: drop it too (or a PKCS#12 / JKS holding both)."));
    EXPECT_EQ(state(ToolKind::clientAuth).identityName(), QStringLiteral("ca.pem"));
}

} // namespace
} // namespace vantrel::app
