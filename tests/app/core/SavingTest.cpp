// The window model's side of Ctrl+S, Export Report… and the save buttons, with scripted
// file panels.
#include "AppEnvironment.h"
#include "FakeFilePanels.h"
#include "FakeServices.h"
#include "ModelTesting.h"
#include "core/ContentTypes.h"
#include "core/QtText.h"
#include "core/WindowModel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using testing::FakeFilePanels;

// A tool state whose save set, titles and report name a test sets.
class SavingToolState final : public ToolState
{
public:
    // Answers both canSave() and saveSet(), so the two cannot disagree; without a value there is
    // nothing to save.
    std::optional<SaveSet> set;
    // Left empty, the model falls back to the standard title of the tool.
    QString title;
    // Left empty, the model falls back to the standard report name of the tool.
    QString baseName;
    std::optional<reports::ReportDocument> document;

    bool canSave() const override { return set.has_value(); }
    std::optional<SaveSet> saveSet() const override { return set; }
    QString saveTitle() const override { return title; }
    QString reportBaseName() const override { return baseName; }
    std::optional<reports::ReportDocument> report() const override { return document; }
};

// The factory ignores the services it is handed, so a state starts empty and changes only when a
// test writes to its fields.
ToolRow savingRow(ToolKind tool)
{
    return { tool, [](const AppServices&) { return std::make_unique<SavingToolState>(); }, {}, {} };
}

// Waits for a task from plain test code by turning the event loop until it has ended. A failed
// wait leaves only this helper and marks the test as failed; the caller goes on, which is why
// tests check the number of panel calls before they index into them.
void run(QCoro::Task<> task)
{
    bool done = false;
    // The lambda is called on the spot, so its closure is gone while the coroutine may still be
    // suspended. The task and the flag are passed as parameters, which live in the coroutine
    // frame; captures would dangle after the first suspension.
    auto wrapper = [](QCoro::Task<> pending, bool& finished) -> QCoro::Task<> {
        co_await std::move(pending);
        finished = true;
    }(std::move(task), done);
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }, 30000));
}

// A window model over four tools with scripted states, and a fake that records each panel call
// instead of opening a panel.
class WindowModelSaving : public ::testing::Test
{
protected:
    // Static, so that it can be called while the fixture's own members are still being
    // initialized.
    static AppServices servicesWith(const std::shared_ptr<FakeFilePanels>& fake)
    {
        AppServices s = testing::fakeServices();
        s.panels = fake;
        return s;
    }
    // The unchecked cast holds only for tools listed in the table of the model below, whose states
    // come from savingRow().
    SavingToolState& state(ToolKind tool) { return static_cast<SavingToolState&>(model.state(tool)); }

    // Must be declared before the model: members are initialized in this order, and the model's
    // initializer already hands these panels on. The test keeps a share in the same object to read
    // the recorded calls.
    std::shared_ptr<FakeFilePanels> panels = std::make_shared<FakeFilePanels>();
    WindowModel model { servicesWith(panels), std::nullopt,
        ToolTable({ savingRow(ToolKind::inspect), savingRow(ToolKind::convert), savingRow(ToolKind::checksum),
            savingRow(ToolKind::base64) }) };
};

TEST_F(WindowModelSaving, OneFileGoesToTheSingleFilePanelUnderASafeName)
{
    model.setTool(ToolKind::inspect);
    // The state offers the raw name; making it safe is the model's part. The asterisk becomes
    // "wildcard", while the bytes and the content type must reach the panel unchanged.
    state(ToolKind::inspect).set = FileToSave { "PEM", "*.example.com.pem", "public.x509-certificate" };
    EXPECT_TRUE(model.canSave());
    run(model.save());
    ASSERT_EQ(panels->calls.size(), 1u);
    const auto& call = panels->calls[0];
    EXPECT_EQ(call.operation, "saveFile");
    ASSERT_EQ(call.files.size(), 1u);
    EXPECT_EQ(call.files[0], (FileToSave { "PEM", "wildcard.example.com.pem", "public.x509-certificate" }));
}

TEST_F(WindowModelSaving, SeveralFilesGoToSaveFilesEachUnderASafeName)
{
    model.setTool(ToolKind::convert);
    // Each name of the list is cleaned by itself and the order is kept: "../leaf.pem" ends as
    // "-leaf.pem", "key:1.pem" as "key-1.pem".
    state(ToolKind::convert).set
        = std::vector<FileToSave> { { "1", "../leaf.pem", "public.x509-certificate" },
              { "2", "key:1.pem", "public.data" } };
    run(model.save());
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].operation, "saveFiles");
    EXPECT_EQ(panels->calls[0].files,
        (std::vector<FileToSave> {
            { "1", "-leaf.pem", "public.x509-certificate" }, { "2", "key-1.pem", "public.data" } }));
}

TEST_F(WindowModelSaving, ATextGoesToSaveText)
{
    model.setTool(ToolKind::checksum);
    // The name already obeys the rules, so both of its dots and the dash have to survive.
    state(ToolKind::checksum).set = TextToSave { "SHA-256: 00", "tool.sha256.txt" };
    run(model.save());
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].operation, "saveText");
    EXPECT_EQ(panels->calls[0].text, "SHA-256: 00");
    // The fake keeps the name proposed for a text in the same list as files, next to the text
    // itself.
    EXPECT_EQ(panels->calls[0].files[0].suggestedName, "tool.sha256.txt");
}

TEST_F(WindowModelSaving, NothingToSaveShowsNoPanel)
{
    // Runs over all tool kinds, also those for which the fixture's table has no row. save() must
    // still end by itself here, otherwise run() fails the test when its wait is over.
    for (ToolKind tool : allToolKinds) {
        model.setTool(tool);
        EXPECT_FALSE(model.canSave());
        run(model.save());
    }
    EXPECT_TRUE(panels->calls.empty());
}

TEST_F(WindowModelSaving, WithoutPanelsTheCommandsDoNothing)
{
    // Built from the plain fake services, to which no panels are added, with a file ready to save,
    // so that the missing panels are the only reason to do nothing.
    WindowModel bare(testing::fakeServices(), std::nullopt, ToolTable({ savingRow(ToolKind::inspect) }));
    bare.setTool(ToolKind::inspect);
    static_cast<SavingToolState&>(bare.state(ToolKind::inspect)).set
        = FileToSave { "x", "x.pem", "public.data" };
    // There is nothing to compare: the test passes when both tasks come to their end without
    // panels.
    run(bare.save());
    run(bare.exportReport(reports::ReportDocument { "t", {} }));
}

TEST_F(WindowModelSaving, ExportReportProposesTheToolsBaseName)
{
    model.setTool(ToolKind::base64);
    // The base name comes from the state of the chosen tool, while the document, with its own
    // title, is the one passed in by the caller.
    state(ToolKind::base64).baseName = "site.crt.b64 base64";
    run(model.exportReport(reports::ReportDocument { "Base64 of site.crt.b64", {} }));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].operation, "saveReport");
    EXPECT_EQ(panels->calls[0].baseName, "site.crt.b64 base64");
    EXPECT_EQ(panels->calls[0].report->title, "Base64 of site.crt.b64");

    // A state without a name of its own gets the tool's standard name.
    model.setTool(ToolKind::convert);
    // The convert state has an empty base name, so "conversion" is taken from the standard table.
    run(model.exportReport(reports::ReportDocument { "t", {} }));
    EXPECT_EQ(panels->calls[1].baseName, "conversion");
}

TEST_F(WindowModelSaving, TheSaveTitleIsTheToolsOwnElseTheStandardOne)
{
    model.setTool(ToolKind::base64);
    // The title of this state is still empty, which brings up the standard one; after the
    // assignment below the state's own title wins.
    EXPECT_EQ(model.saveTitle(), QStringLiteral("Save Base64\u2026"));
    state(ToolKind::base64).title = QStringLiteral("Save Decoded Bytes\u2026");
    EXPECT_EQ(model.saveTitle(), QStringLiteral("Save Decoded Bytes\u2026"));
}

TEST_F(WindowModelSaving, SaveCertificateProposesItsSafeDisplayName)
{
    certificates::CertificateInfo certificate;
    // The common name of the subject serves as the display name: "*.example.com" is made safe, and
    // ".pem" follows it.
    certificate.subject.components.push_back({ "2.5.4.3", "CN", "commonName", "*.example.com", 0 });
    certificate.pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    run(model.saveCertificate(certificate));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].operation, "saveFile");
    // The body of the PEM text is only a stub; the panel must get exactly these bytes.
    EXPECT_EQ(panels->calls[0].files[0],
        (FileToSave { QByteArray::fromStdString(certificate.pem), "wildcard.example.com.pem",
            "public.x509-certificate" }));

    // A name made only of characters a file cannot hold.
    certificate.subject.components[0].value = "/:?";
    // Each of the three characters would turn into a dash, and a name of nothing but dashes falls
    // back to "certificate", still followed by ".pem".
    run(model.saveCertificate(certificate));
    EXPECT_EQ(panels->calls[1].files[0].suggestedName, "certificate.pem");
    // The rule can also be reached through the model class, without a window, and gives what the
    // table of safe names expects for the same input.
    EXPECT_EQ(WindowModel::safeFileName("host:443"), "host-443");
}

// Compares each row twice: with the standard functions, which need only the tool, and with a model
// over testing::stateTools(), whose fresh states must agree with them. A change of a standard text
// has to be made here as well.
TEST(StandardSaveTable, TitlesAndReportNamesOfEveryTool)
{
    struct Row
    {
        ToolKind tool;
        QString title;
        QString reportName;
    };
    // Joined to the titles as one character, U+2026; three separate dots would not compare equal.
    const QString dots = QStringLiteral("\u2026");
    const Row rows[] = {
        { ToolKind::server, "Save Certificate" + dots, "server TLS report" },
        { ToolKind::serverAdvanced, "Save Certificate" + dots, "server TLS report" },
        { ToolKind::clientAuth, "Save Certificate" + dots, "server TLS report" },
        { ToolKind::revocation, "Save" + dots, "certificate revocation report" },
        { ToolKind::inspect, "Save as PEM" + dots, "certificate report" },
        { ToolKind::match, "Save" + dots, "match report" },
        { ToolKind::chain, "Save Chain" + dots, "certificate chain report" },
        { ToolKind::convert, "Save Converted Files" + dots, "conversion" },
        { ToolKind::base64, "Save Base64" + dots, "Pasted text base64" },
        { ToolKind::checksum, "Save Checksums" + dots, "Pasted text checksums" },
        { ToolKind::random, "Save" + dots, "random" },
        { ToolKind::dnsLookup, "Save" + dots, "dns A lookup" },
        { ToolKind::dnsLookupAdvanced, "Save" + dots, "dns A lookup" },
        { ToolKind::dnsPropagation, "Save" + dots, "dns A propagation" },
        { ToolKind::dnsZone, "Save" + dots, "dns zone report" },
    };
    // Declared before the model and so destroyed after it: the settings file stays in place for as
    // long as the model can use it, and the settings of the user are not touched.
    QTemporaryDir settings;
    WindowModel model(
        testing::fakeServices(AppSettings(settings.filePath(QStringLiteral("settings.ini")))), std::nullopt,
        testing::stateTools());
    for (const Row& row : rows) {
        EXPECT_EQ(qtText(standardSaveTitle(row.tool)), row.title);
        EXPECT_EQ(qtText(standardReportBaseName(row.tool)), row.reportName);
        // The application's own tool table: the interim states give the same for a fresh window.
        model.setTool(row.tool);
        // The model answers for the tool chosen last, so setTool() has to come before these reads.
        EXPECT_EQ(model.saveTitle(), row.title);
        EXPECT_EQ(model.reportBaseName(), row.reportName);
        // A fresh window has no result yet, hence nothing to save even where the title names a
        // certificate.
        EXPECT_FALSE(model.canSave());
    }
}

TEST(InterimStates, ReportNamesFollowTheInputs)
{
    QTemporaryDir settings;
    WindowState saved;
    // The host carries a port of its own. The report name repeats the host as typed and leaves out
    // the separate port field, "443".
    saved.serverHost = "example.com:8443";
    saved.serverPort = "443";
    saved.advanced = WindowState::AdvancedServerState { "mail.example.net", "25", "", std::nullopt, "", false,
        std::nullopt, false };
    DNSWindowState dns;
    dns.lookup.name = "example.org";
    dns.lookup.type = "MX";
    // An empty name is replaced by "dns", but the type still counts: the result is "dns TXT
    // lookup", not the standard "dns A lookup".
    dns.advanced.name = "";
    dns.advanced.type = "TXT";
    dns.propagation = { "example.org", "AAAA", "" };
    dns.zone = DNSWindowState::Zone { "example.org", "system", std::nullopt, std::nullopt };
    saved.dns = dns;
    // The saved window goes in as the second argument, so the names come from restored inputs,
    // without any lookup or connection having been run.
    WindowModel model(
        testing::fakeServices(AppSettings(settings.filePath(QStringLiteral("settings.ini")))), saved,
        testing::stateTools());

    // No client authentication state was saved above, so that row expects the standard name.
    const std::pair<ToolKind, QString> expected[] = {
        // The host as typed: the colon of the port stays.
        { ToolKind::server, "example.com:8443 TLS report" },
        { ToolKind::serverAdvanced, "mail.example.net TLS report" },
        { ToolKind::clientAuth, "server TLS report" },
        { ToolKind::dnsLookup, "example.org MX lookup" },
        { ToolKind::dnsLookupAdvanced, "dns TXT lookup" },
        { ToolKind::dnsPropagation, "example.org AAAA propagation" },
        { ToolKind::dnsZone, "example.org zone report" },
    };
    for (const auto& [tool, name] : expected) {
        model.setTool(tool);
        EXPECT_EQ(model.reportBaseName(), name);
    }
    model.setTool(ToolKind::server);
    EXPECT_EQ(model.saveTitle(), QStringLiteral("Save Certificate\u2026"));
    // Restored inputs alone are no result: the names follow them, but there is still nothing to
    // save.
    EXPECT_FALSE(model.canSave());
}

} // namespace
} // namespace vantrel::app
