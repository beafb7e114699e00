/*
 * Checks that a window model shows the status and report of its current tool, while cancelling and
 * save requests reach background tools too. The routing tests use a fake tool state whose setters
 * store a value and then emit the matching signal, so signal counts can be compared with what the
 * getters return. Another test decodes a stored session, passes each window through a model and
 * compares the encoded result as text. The rest cover a real window's copy button, the tool view
 * table and the engine text in the status bar.
 */
#include "WindowModel.h"

#include "EngineStatus.h"
#include "Fixtures.h"
#include "StatusBarView.h"
#include "ToolViews.h"
#include "UiEnvironment.h"
#include "core/SessionManager.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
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

    QString statusText() const override { return status; }
    std::optional<reports::ReportDocument> report() const override { return document; }
    void cancel() override { ++cancelled; }

    void setStatus(QString text)
    {
        // The signal carries no value, so a listener has to read statusText() back; storing first
        // means it finds the new text.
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
    return { tool, [](const AppServices&) { return std::make_unique<FakeToolState>(); }, {} };
}

class WindowModelRouting : public ::testing::Test
{
protected:
    // The cast is unchecked, so ask only for the server and inspect tools, the two whose rows
    // below make a FakeToolState.
    FakeToolState& fake(ToolKind tool) { return static_cast<FakeToolState&>(model.state(tool)); }

    // No saved window is given, and the tests rely on such a model starting on the server tool.
    WindowModel model { testing::services(), std::nullopt,
        ToolTable({ fakeRow(ToolKind::server), fakeRow(ToolKind::inspect) }) };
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
    // The inspect report exists by now, yet the current tool is still server, which has none.
    EXPECT_FALSE(model.currentReport());
    EXPECT_EQ(reportChanges.size(), 0);

    model.setTool(ToolKind::inspect);
    EXPECT_EQ(model.statusText(), "2 objects");
    ASSERT_TRUE(model.currentReport());
    EXPECT_EQ(model.currentReport()->title, "Inspect");
    // The spies count from the start of the test: one status change from the server text plus one
    // from the switch makes 2. The report spy stood at 0, so the switch alone gives 1.
    EXPECT_EQ(statusChanges.size(), 2);
    EXPECT_EQ(reportChanges.size(), 1);

    // A tool without a state of its own says nothing.
    model.setTool(ToolKind::random);
    EXPECT_EQ(model.statusText(), QString());
    EXPECT_FALSE(model.currentReport());
}

TEST_F(WindowModelRouting, CancelAllReachesEveryTool)
{
    // Leaves server in the background and inspect in front, so one call to cancelAll has to reach
    // both, each exactly once.
    model.setTool(ToolKind::inspect);
    model.cancelAll();
    EXPECT_EQ(fake(ToolKind::server).cancelled, 1);
    EXPECT_EQ(fake(ToolKind::inspect).cancelled, 1);
}

TEST_F(WindowModelRouting, AToolsKeptInputsAskForASessionSave)
{
    QSignalSpy saves(&model, &WindowModel::persistedFieldSet);
    // Server is the current tool here, so the request comes from a background tool.
    fake(ToolKind::inspect).touchInputs();
    EXPECT_EQ(saves.size(), 1);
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
    // windowState takes the frame as an argument, so the saved one is handed back in; the other
    // fields have to survive the trip through the model.
    for (const WindowState& saved : *windows)
        again.push_back(WindowModel(testing::services(), saved).windowState(saved.frame));
    // Comparing text makes key order, number form and absent keys count. The frame must come out
    // as 10.0 and not 10, and the second window, which has no "starttls", must not gain one.
    EXPECT_EQ(encodeSession(again), std::string(earlierSessionFile));
}

TEST(WindowRootRouting, CopyReportFollowsTheCurrentToolsReport)
{
    testing::RecordingSession session;
    KeyWindowTracker tracker;
    EngineStatus status(testing::silentProbe(), [] { return protocol::EngineKind::openssl; });
    // Declared after the session, tracker and status it is given, so it is destroyed before them.
    WindowManager manager(
        testing::services(), session, status, tracker, ToolTable({ fakeRow(ToolKind::match) }));
    WindowModel& model = manager.openWindow();
    MainWindow* window = manager.windows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* copy = window->findChild<QToolButton*>(QStringLiteral("copyReportButton"));
    ASSERT_NE(copy, nullptr);

    model.setTool(ToolKind::match);
    EXPECT_FALSE(copy->isEnabled());
    static_cast<FakeToolState&>(model.state(ToolKind::match))
        .setReport(reports::ReportDocument { "Match", {} });
    // No tool switch happens in between, so the button has to follow the report change itself.
    EXPECT_TRUE(copy->isEnabled());
    // Chain has no row in this table and so no report to copy.
    model.setTool(ToolKind::chain);
    EXPECT_FALSE(copy->isEnabled());
    window->close();
    // Runs deletions queued with deleteLater now, while the manager, status and session are still
    // alive; otherwise one could stay pending past the end of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ToolViews, EveryToolHasAViewRowInSidebarOrder)
{
    const auto& table = toolViewTable();
    for (std::size_t i = 0; i < allToolKinds.size(); ++i) {
        EXPECT_EQ(table[i].tool, allToolKinds[i]);
        EXPECT_TRUE(table[i].makeView);
    }
}

TEST(EngineStatusServices, TheBarShowsTheVersionOfTheServicesEngine)
{
    // Stored settings would otherwise carry over: an engine key left by an earlier test would
    // change the first expected text. The call at the end does the same for later tests.
    testing::clearSettings();
    const AppServices services = testing::services();
    EngineStatus status(services.engine, services.settings);
    WindowModel model(services);
    StatusBarView bar(model, status);
    EXPECT_EQ(bar.engineText(), "OpenSSL");
    status.refresh();
    ASSERT_TRUE(testing::processEventsUntil([&] { return status.versions().size() == 2; }, 5000));
    // Version texts that do not name the engine follow its name.
    EXPECT_EQ(bar.engineText(), "OpenSSL (FakeSSL 9.8.7)");

    services.settings.setValue(AppSettings::engineKey, QStringLiteral("libressl"));
    // Both versions are already known from the refresh above, so the new engine's text is expected
    // at once, with no wait.
    status.noticeEngineSetting();
    EXPECT_EQ(bar.engineText(), "LibreSSL rules (FakeTLS 1.2)");
    testing::clearSettings();
}

} // namespace
} // namespace vantrel::app
