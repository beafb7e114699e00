#include "core/WindowModel.h"

#include "AppEnvironment.h"
#include "FakeServices.h"
#include "ModelTesting.h"
#include "coding/Coding.h"
#include "core/Favourites.h"
#include "core/SessionManager.h"
#include "tools/revocation/RevocationState.h"
#include "tools/server/ServerState.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// A tool state whose status and report a test sets, and which counts what it is asked.
class FakeToolState final : public ToolState
{
public:
    QString status;
    std::optional<reports::ReportDocument> document;
    int cancelled = 0;
    bool runnable = false;
    bool running = false;
    TerminalCommand command;
    bool favourable = false;
    bool takesCertificates = false;
    // What the state was asked, in order: "cancel", "restore", "run", "replayFavourite",
    // "receiveCertificate".
    std::vector<std::string> asked;
    ToolInputs inputs;
    // The PEMs of the certificate and issuer last handed over.
    std::vector<std::string> certificates;

    QString statusText() const override { return status; }
    mutable int reportsBuilt = 0;
    std::optional<reports::ReportDocument> report() const override
    {
        ++reportsBuilt;
        return document;
    }
    void cancel() override
    {
        ++cancelled;
        asked.push_back("cancel");
    }
    void restore(const ToolInputs& given) override
    {
        inputs = given;
        asked.push_back("restore");
    }
    bool canRun() const override { return runnable; }
    void run() override { asked.push_back("run"); }
    bool isRunning() const override { return running; }
    TerminalCommand terminalCommand() const override { return command; }
    std::optional<Favourite> favourite() const override
    {
        if (!favourable)
            return std::nullopt;
        Favourite f;
        f.name = f.host = QStringLiteral("example.net");
        f.port = QStringLiteral("443");
        return f;
    }

    bool receiveCertificate(const certificates::CertificateInfo& certificate,
        const std::optional<certificates::CertificateInfo>& issuer) override
    {
        asked.push_back("receiveCertificate");
        certificates = { certificate.pem };
        if (issuer)
            certificates.push_back(issuer->pem);
        return takesCertificates;
    }

    void setStatus(QString text)
    {
        status = std::move(text);
        emit statusTextChanged();
    }
    void setReport(reports::ReportDocument report)
    {
        document = std::move(report);
        emit reportChanged();
    }
    void touchInputs() { emit inputsSet(); }
};

ToolRow fakeRow(ToolKind tool)
{
    return { tool, [](const AppServices&) { return std::make_unique<FakeToolState>(); }, {}, {} };
}

class WindowModelRouting : public ::testing::Test
{
protected:
    FakeToolState& fake(ToolKind tool) { return static_cast<FakeToolState&>(model.state(tool)); }

    WindowModel model { testing::fakeServices(), std::nullopt,
        ToolTable({ fakeRow(ToolKind::server), fakeRow(ToolKind::inspect), fakeRow(ToolKind::dnsLookup) }) };
};

TEST_F(WindowModelRouting, StatusLineAndReportComeFromTheCurrentTool)
{
    QSignalSpy statusChanges(&model, &WindowModel::statusTextChanged);
    QSignalSpy reportChanges(&model, &WindowModel::reportChanged);
    fake(ToolKind::server).setStatus("Connecting to example.net…");
    fake(ToolKind::inspect).setStatus("2 objects");
    EXPECT_EQ(model.statusText(), "Connecting to example.net…");
    EXPECT_EQ(statusChanges.size(), 1);

    reports::ReportDocument report;
    report.title = "Inspect";
    fake(ToolKind::inspect).setReport(report);
    EXPECT_FALSE(model.currentReport());
    EXPECT_EQ(reportChanges.size(), 0);

    model.setTool(ToolKind::inspect);
    EXPECT_EQ(model.statusText(), "2 objects");
    ASSERT_TRUE(model.currentReport());
    EXPECT_EQ(model.currentReport()->title, "Inspect");
    EXPECT_EQ(statusChanges.size(), 2);
    EXPECT_EQ(reportChanges.size(), 1);

    // A tool without a state of its own says nothing.
    model.setTool(ToolKind::random);
    EXPECT_EQ(model.statusText(), QString());
    EXPECT_FALSE(model.currentReport());
}

TEST_F(WindowModelRouting, WhetherThereIsAReportIsAskedOfTheStateWithoutBuildingOneWhenItSaysSo)
{
    // The default answer builds the report; a state that answers itself is not asked for it.
    model.setTool(ToolKind::inspect);
    EXPECT_FALSE(model.hasReport());
    EXPECT_EQ(fake(ToolKind::inspect).reportsBuilt, 1);
    fake(ToolKind::inspect).setReport(reports::ReportDocument { "Inspect", {} });
    EXPECT_TRUE(model.hasReport());
}

TEST_F(WindowModelRouting, CancelAllReachesEveryTool)
{
    model.setTool(ToolKind::inspect);
    model.cancelAll();
    EXPECT_EQ(fake(ToolKind::server).cancelled, 1);
    EXPECT_EQ(fake(ToolKind::inspect).cancelled, 1);
}

TEST_F(WindowModelRouting, TheMenusQuestionsGoToTheCurrentToolsState)
{
    FakeToolState& inspect = fake(ToolKind::inspect);
    FakeToolState& lookup = fake(ToolKind::dnsLookup);
    FakeToolState& server = fake(ToolKind::server);
    inspect.command.command(QStringLiteral("openssl x509 -in leaf.pem -noout -text"));
    inspect.favourable = true;
    server.runnable = true;
    server.running = true;

    model.setTool(ToolKind::inspect);
    EXPECT_EQ(model.terminalCommand().text(), QStringLiteral("openssl x509 -in leaf.pem -noout -text"));
    EXPECT_TRUE(model.canAddFavourite());
    model.addFavourite();
    ASSERT_TRUE(model.favouriteDraft());
    EXPECT_EQ(model.favouriteDraft()->favourite.host, QStringLiteral("example.net"));
    // The DNS items leave a tool outside the DNS section alone, whatever its state says.
    model.setTool(ToolKind::server);
    EXPECT_FALSE(model.isDNSRunning());
    model.startDNSTool();
    EXPECT_TRUE(server.asked.empty());

    model.setTool(ToolKind::dnsLookup);
    EXPECT_TRUE(model.terminalCommand().isEmpty());
    EXPECT_FALSE(model.canAddFavourite());
    model.setFavouriteDraft(std::nullopt);
    model.addFavourite();
    EXPECT_FALSE(model.favouriteDraft());
    model.startDNSTool();
    EXPECT_TRUE(lookup.asked.empty());
    lookup.runnable = true;
    lookup.running = true;
    model.startDNSTool();
    EXPECT_EQ(lookup.asked, std::vector<std::string> { "run" });
    EXPECT_TRUE(model.isDNSRunning());
}

TEST_F(WindowModelRouting, AReplayShowsTheToolAndRunsItsInputsAfterCancelling)
{
    const ToolInputs favourite = DNSWindowState::Lookup { "example.org", "MX", "system" };
    FakeToolState& lookup = fake(ToolKind::dnsLookup);

    model.replay(ToolKind::dnsLookup, favourite);
    EXPECT_EQ(model.tool(), ToolKind::dnsLookup);
    EXPECT_EQ(lookup.asked, (std::vector<std::string> { "cancel", "restore" })) << "nothing to run yet";
    EXPECT_EQ(lookup.inputs, favourite);

    lookup.asked.clear();
    lookup.runnable = true;
    model.setTool(ToolKind::server);
    model.replay(ToolKind::dnsLookup, favourite);
    EXPECT_EQ(model.tool(), ToolKind::dnsLookup);
    EXPECT_EQ(lookup.asked, (std::vector<std::string> { "cancel", "restore", "run" }));
    EXPECT_TRUE(fake(ToolKind::server).asked.empty());
}

TEST_F(WindowModelRouting, AHandedOverCertificateShowsItsToolOnlyWhenTheStateTookIt)
{
    certificates::CertificateInfo leaf;
    leaf.pem = "leaf";
    certificates::CertificateInfo issuer;
    issuer.pem = "issuer";

    model.handOver(ToolKind::dnsLookup, leaf, issuer);
    EXPECT_EQ(model.tool(), ToolKind::server);
    EXPECT_EQ(fake(ToolKind::dnsLookup).certificates, (std::vector<std::string> { "leaf", "issuer" }));

    fake(ToolKind::inspect).takesCertificates = true;
    model.handOver(ToolKind::inspect, leaf);
    EXPECT_EQ(model.tool(), ToolKind::inspect);
    EXPECT_EQ(fake(ToolKind::inspect).asked, std::vector<std::string> { "receiveCertificate" });
    EXPECT_EQ(fake(ToolKind::inspect).certificates, std::vector<std::string> { "leaf" });

    // Revocation's own state takes the pair as it stands.
    WindowModel standard(testing::fakeServices(), std::nullopt, testing::stateTools());
    standard.handOver(ToolKind::revocation, leaf, issuer);
    EXPECT_EQ(standard.tool(), ToolKind::revocation);
    const auto* revocation = standard.stateAs<RevocationState>(ToolKind::revocation);
    ASSERT_NE(revocation, nullptr);
    ASSERT_TRUE(revocation->certificate() && revocation->issuer());
    EXPECT_EQ(revocation->certificate()->pem, "leaf");
    EXPECT_EQ(revocation->issuer()->pem, "issuer");
}

TEST(WindowModelStates, TypedHandOversGetTheStateOnlyWhenItIsOfThatClass)
{
    const WindowModel standard(testing::fakeServices(), std::nullopt, testing::stateTools());
    ServerState* server = standard.stateAs<ServerState>(ToolKind::serverAdvanced);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server, &standard.state(ToolKind::serverAdvanced));
    EXPECT_EQ(server->kind(), ServerState::Kind::advanced);
    // A tool whose row made a plain state, or a state of another class.
    EXPECT_EQ(standard.stateAs<ServerState>(ToolKind::chain), nullptr);
    const WindowModel faked(testing::fakeServices(), std::nullopt, ToolTable({ fakeRow(ToolKind::server) }));
    EXPECT_EQ(faked.stateAs<ServerState>(ToolKind::server), nullptr);
    EXPECT_NE(faked.stateAs<ToolState>(ToolKind::server), nullptr);
}

TEST_F(WindowModelRouting, AToolsKeptInputsAskForASessionSave)
{
    QSignalSpy saves(&model, &WindowModel::persistedFieldSet);
    fake(ToolKind::inspect).touchInputs();
    EXPECT_EQ(saves.size(), 1);
}

TEST_F(WindowModelRouting, AFavouriteReplaysInItsToolAfterTheToolIsShown)
{
    // The tool is shown first, then the state cancels, takes the favourite's inputs and runs.
    std::vector<std::string> calls;
    QObject::connect(&model, &WindowModel::toolChanged, [&](ToolKind tool) {
        calls.push_back("show " + std::string(id(tool)));
    });
    FakeToolState& lookup = fake(ToolKind::dnsLookup);
    FakeToolState& server = fake(ToolKind::server);
    lookup.runnable = server.runnable = true;
    model.setTool(ToolKind::inspect);
    calls.clear();

    Favourite dns;
    dns.kind = FavouriteKind::dnsLookup;
    dns.host = QStringLiteral("example.org");
    dns.dnsLookup = DNSWindowState::Lookup { "example.org", "MX", "builtin:quad9" };
    model.replay(dns);
    calls.insert(calls.end(), lookup.asked.begin(), lookup.asked.end());
    EXPECT_EQ(calls, (std::vector<std::string> { "show dnsLookup", "cancel", "restore", "run" }));
    EXPECT_EQ(lookup.inputs, ToolInputs(*dns.dnsLookup));

    // Without its saved request a DNS favourite gives its host as the name.
    dns.dnsLookup.reset();
    model.replay(dns);
    const auto* named = std::get_if<DNSWindowState::Lookup>(&lookup.inputs);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name, "example.org");

    Favourite check;
    check.kind = FavouriteKind::standard;
    check.host = QStringLiteral("mail.example.org");
    check.port = QStringLiteral("587");
    check.starttls = protocol::STARTTLSProtocol::smtp;
    check.checkRevocation = true;
    check.connectAddress = QStringLiteral("192.0.2.1"); // only Server (advanced) takes these
    check.path = QStringLiteral("/login");
    model.replay(check);
    EXPECT_EQ(model.tool(), ToolKind::server);
    EXPECT_EQ(server.asked, (std::vector<std::string> { "cancel", "restore", "run" }));
    EXPECT_EQ(server.inputs,
        ToolInputs(WindowState::AdvancedServerState { "mail.example.org", "587", "", protocol::STARTTLSProtocol::smtp,
            "", false, std::nullopt, true }));
}

TEST_F(WindowModelRouting, TheFavouriteSheetsFollowTheirFields)
{
    QSignalSpy drafts(&model, &WindowModel::favouriteDraftChanged);
    QSignalSpy managers(&model, &WindowModel::showsFavouritesManagerChanged);
    FavouriteDraft draft;
    model.setFavouriteDraft(draft);
    model.setFavouriteDraft(draft);
    model.setFavouriteDraft(std::nullopt);
    EXPECT_EQ(drafts.size(), 3) << "every set of the draft is heard";
    model.setShowsFavouritesManager(true);
    model.setShowsFavouritesManager(true);
    model.setShowsFavouritesManager(false);
    EXPECT_EQ(managers.size(), 2) << "only changes of the flag";

    // The menu's enabling follows the tool and the shown tool's inputs, not another tool's.
    QSignalSpy enabling(&model, &WindowModel::canAddFavouriteChanged);
    model.setTool(ToolKind::inspect);
    fake(ToolKind::inspect).touchInputs();
    fake(ToolKind::server).touchInputs();
    EXPECT_EQ(enabling.size(), 2);
}

TEST(WindowModelFavourites, AddingMakesADraftThatNamesTheStoredCheckItWouldRename)
{
    QTemporaryDir dir;
    AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
    QFile file(dir.filePath(QStringLiteral("favourites.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    services.favourites = std::make_shared<Favourites>(file.fileName());
    WindowModel model(services, std::nullopt, ToolTable({ fakeRow(ToolKind::server) }));
    auto& server = static_cast<FakeToolState&>(model.state(ToolKind::server));
    server.favourable = true;

    model.addFavourite();
    ASSERT_TRUE(model.favouriteDraft());
    const FavouriteDraft first = *model.favouriteDraft();
    EXPECT_FALSE(first.existing);
    EXPECT_EQ(first.favourite.name, QStringLiteral("example.net"));

    Favourite stored = first.favourite;
    stored.name = QStringLiteral("Mine");
    services.favourites->add(stored);
    model.addFavourite();
    ASSERT_TRUE(model.favouriteDraft());
    EXPECT_NE(model.favouriteDraft()->id, first.id);
    ASSERT_TRUE(model.favouriteDraft()->existing);
    EXPECT_EQ(model.favouriteDraft()->existing->name, QStringLiteral("Mine"));
    EXPECT_EQ(services.favourites->entries().size(), 1) << "a draft stores nothing";
}

// What the application wrote for three windows before the tools held their own inputs: every
// field of the server tools and the DNS tools set, a window without a "dns" record, and one whose
// "dns" record has no "zone".
constexpr const char* earlierSessionFile
    = R"([{"frame":[[10.0,20.0],[900.0,600.0]],"tool":"dnsZone","sidebarVisible":false,"showRaw":true,)"
      R"("serverHost":"mail.example.net","serverPort":"25","serverName":"mx.example.net","starttls":"smtp",)"
      R"("serverCheckRevocation":true,"advanced":{"host":"a.example","port":"8443","serverName":"sni.example",)"
      R"("starttls":"imap","connectAddress":"192.0.2.1","compareWithoutSNI":true,"checkRevocation":false},)"
      R"("clientAuth":{"host":"c.example","port":"443","serverName":"","connectAddress":"",)"
      R"("compareWithoutSNI":false,"path":"/login","checkRevocation":true},"dns":{"lookup":{"name":"example.org",)"
      R"("type":"MX","resolver":"system","otherAddress":"192.0.2.53","transport":"dot","port":"853",)"
      R"("dnssec":true,"checkingDisabled":false,"ednsEnabled":true,"ednsSize":1232,"recursionDesired":true,)"
      R"("dnsClass":"IN","queryAuthoritative":false,"compareWithSystem":true,"requestNSID":false,"trace":true},)"
      R"("advanced":{"name":"example.net","type":"A","resolver":"macos"},"propagation":{"name":"www.example.com",)"
      R"("type":"CNAME","expected":"edge.example.net"},"zone":{"name":"example.com","resolver":"other",)"
      R"("otherAddress":"192.0.2.54","dkimSelector":"selector1"}}},)"
      R"({"frame":[[-40.0,0.0],[1040.0,700.0]],"tool":"server","sidebarVisible":true,"showRaw":false,)"
      R"("serverHost":"","serverPort":"443","serverName":"","serverCheckRevocation":false,)"
      R"("advanced":{"host":"","port":"443","serverName":"","connectAddress":"","compareWithoutSNI":false,)"
      R"("checkRevocation":false},"clientAuth":{"host":"","port":"443","serverName":"","connectAddress":"",)"
      R"("compareWithoutSNI":false,"path":"","checkRevocation":false}},)"
      R"({"frame":[[64.0,48.0],[800.0,500.0]],"tool":"dnsLookupAdvanced","sidebarVisible":true,"showRaw":false,)"
      R"("serverHost":"x.example","serverPort":"993","serverName":"","starttls":"pop3",)"
      R"("serverCheckRevocation":false,"advanced":{"host":"","port":"443","serverName":"","connectAddress":"",)"
      R"("compareWithoutSNI":false,"checkRevocation":true},"clientAuth":{"host":"","port":"443","serverName":"",)"
      R"("connectAddress":"","compareWithoutSNI":false,"path":"","checkRevocation":false},)"
      R"("dns":{"lookup":{"name":"","type":"A","resolver":"system"},"advanced":{"name":"example.org","type":"TXT",)"
      R"("resolver":"builtin:quad9","transport":"doh"},"propagation":{"name":"","type":"A","expected":""}}}])";

TEST(WindowSessionFile, AnEarlierFileIsWrittenBackByteForByte)
{
    const auto windows = decodeSession(earlierSessionFile);
    ASSERT_TRUE(windows.ok()) << windows.error().text();
    ASSERT_EQ(windows->size(), 3u);
    std::vector<WindowState> again;
    for (const WindowState& saved : *windows)
        again.push_back(WindowModel(testing::fakeServices(), saved, testing::stateTools()).windowState(saved.frame));
    EXPECT_EQ(encodeSession(again), std::string(earlierSessionFile));
}

// Services over a settings file of the test's own.
struct OwnSettings
{
    QTemporaryDir dir;
    AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
};

TEST(WindowModelState, FreshModelWritesDefaultsWithTheDefaultPort)
{
    struct Case
    {
        const char* name;
        std::optional<QVariant> stored;
        std::string port;
    };
    const Case cases[] = {
        { "unset", std::nullopt, "443" },
        { "zero", 0, "443" },
        { "too large", 70000, "443" },
        { "in range", 8443, "8443" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnSettings settings;
        if (c.stored)
            settings.services.settings.setValue(AppSettings::defaultPortKey, *c.stored);
        const WindowModel model(settings.services, std::nullopt, testing::stateTools());
        EXPECT_EQ(model.tool(), ToolKind::server);
        EXPECT_TRUE(model.sidebarVisible());
        EXPECT_FALSE(model.showRaw());
        const WindowState s = model.windowState({ 1, 2, 3, 4 });
        EXPECT_EQ(s.frame, (WindowState::Frame { 1, 2, 3, 4 }));
        EXPECT_EQ(s.serverHost, "");
        EXPECT_EQ(s.serverPort, c.port);
        EXPECT_EQ(s.starttls, std::nullopt);
        EXPECT_EQ(s.serverCheckRevocation, false);
        ASSERT_TRUE(s.advanced && s.clientAuth);
        EXPECT_EQ(s.advanced->port, c.port);
        EXPECT_EQ(s.advanced->path, std::nullopt);
        EXPECT_EQ(s.advanced->checkRevocation, false);
        EXPECT_EQ(s.clientAuth->port, c.port);
        EXPECT_EQ(s.clientAuth->path, std::string());
        EXPECT_EQ(s.clientAuth->connectAddress, "");
        EXPECT_FALSE(s.clientAuth->compareWithoutSNI);
    }
}

TEST(WindowModelState, ASavedWindowComesBackAsSaved)
{
    const WindowState saved = testing::savedWindow();
    const WindowModel model(testing::fakeServices(), saved, testing::stateTools());
    EXPECT_EQ(model.tool(), ToolKind::dnsZone);
    EXPECT_FALSE(model.sidebarVisible());
    EXPECT_TRUE(model.showRaw());
    EXPECT_EQ(coding::encodeJson(model.windowState(saved.frame)), coding::encodeJson(saved));
}

TEST(WindowModelState, EachToolReadsOnlyItsOwnRecord)
{
    const OwnSettings settings;
    settings.services.settings.setValue(AppSettings::defaultPortKey, 8443);
    WindowState saved = testing::savedWindow();
    saved.advanced.reset();
    saved.clientAuth->connectAddress = "ignored";
    saved.clientAuth->compareWithoutSNI = true;
    saved.clientAuth->path.reset();
    saved.clientAuth->checkRevocation.reset();
    saved.serverCheckRevocation.reset();
    const WindowState s = WindowModel(settings.services, saved, testing::stateTools()).windowState(saved.frame);
    EXPECT_EQ(s.serverHost, "mail.example.net");
    EXPECT_EQ(s.serverCheckRevocation, false);
    ASSERT_TRUE(s.advanced);
    EXPECT_EQ(s.advanced->host, "");
    EXPECT_EQ(s.advanced->port, "8443");
    ASSERT_TRUE(s.clientAuth);
    EXPECT_EQ(s.clientAuth->host, "c.example");
    EXPECT_EQ(s.clientAuth->connectAddress, "");
    EXPECT_FALSE(s.clientAuth->compareWithoutSNI);
    EXPECT_EQ(s.clientAuth->path, std::string());
    EXPECT_EQ(s.clientAuth->checkRevocation, false);
}

} // namespace
} // namespace vantrel::app
