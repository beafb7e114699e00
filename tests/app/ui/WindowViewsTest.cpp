// The window's tool views, made from the model's table and kept per window, and what the window
// hands the model (its title, the panels' window).
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "core/QtText.h"
#include "tools/server/ServerTools.h"
#include "toolset/ToolList.h"
#include "toolset/ToolViews.h"
#include "windows/StatusBarView.h"
#include "windows/WindowRoot.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// A state whose report a test sets.
class ReportingState final : public ToolState
{
public:
    std::optional<reports::ReportDocument> document;
    std::optional<reports::ReportDocument> report() const override { return document; }
    void setReport(reports::ReportDocument report)
    {
        // Stored before the signal, since a listener gets no value with it and reads report()
        // back.
        document = std::move(report);
        emit reportChanged();
    }
};

// A tall view in a scroll area, made over a server state.
class TallServerView final : public QScrollArea
{
public:
    TallServerView(ServerState& state, WindowModel&, QWidget* parent)
        : QScrollArea(parent)
        , kind(state.kind())
    {
        auto* content = new QLabel(QStringLiteral("tall"));
        // Makes the content overflow the area, so the scroll bar has a range that contains 300; it
        // would otherwise clamp the value. A resizable widget still keeps its minimum height.
        content->setMinimumHeight(5000);
        setWidget(content);
        setWidgetResizable(true);
    }
    ServerState::Kind kind;
};

// One window over the tools given, the others blank.
class WindowViews : public testing::WindowTest
{
protected:
    void open(const std::vector<ToolRow>& rows) { openWindow(ToolTable(rows)); }
    QWidget* shownView() const { return window->root()->toolView(); }
};

TEST_F(WindowViews, EachToolsViewIsMadeOnceAndKeepsItsScrollPosition)
{
    int made = 0;
    ToolRow server = serverToolRow(ServerState::Kind::standard);
    const ToolViewFactory tall = viewFor<ServerState, TallServerView>();
    // Wraps the usual factory to count its calls; the view itself still comes from tall.
    server.makeView = [&made, tall](ToolState& state, WindowModel& m, QWidget* parent) {
        ++made;
        return tall(state, m, parent);
    };
    open({ server });
    auto* view = dynamic_cast<TallServerView*>(shownView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind, ServerState::Kind::standard);
    view->verticalScrollBar()->setValue(300);

    // Switching away must hide the view rather than destroy it: the same pointer, the scroll value
    // and a count of 1 are checked after coming back.
    model->setTool(ToolKind::chain);
    EXPECT_NE(shownView(), view);
    EXPECT_FALSE(view->isVisible());
    model->setTool(ToolKind::server);
    EXPECT_EQ(shownView(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->verticalScrollBar()->value(), 300);
    EXPECT_EQ(made, 1);
}

TEST_F(WindowViews, EveryViewCarriesItsToolsId)
{
    open({ serverToolRow(ServerState::Kind::standard) });
    for (ToolKind tool : allToolKinds) {
        SCOPED_TRACE(std::string(id(tool)));
        model->setTool(tool);
        EXPECT_EQ(shownView()->property(toolProperty).toString(), qtText(id(tool)));
        EXPECT_EQ(window->windowTitle(), windowTitle(tool));
    }
    // After a visit to each tool the stack holds one page per tool, so no switch added a second
    // page for the same tool.
    EXPECT_EQ(window->findChild<QStackedWidget*>(QStringLiteral("toolViews"))->count(), int(allToolKinds.size()));
}

TEST_F(WindowViews, AViewGivenAStateOfAnotherClassStopsTheProgram)
{
    // The threadsafe style starts the test program anew for the child instead of just continuing
    // after a fork, which matters once the process has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Pairs a blank row with a view that needs a ServerState, so the mismatch shows up when the
    // view is made.
    ToolRow wrong = blankToolRow(ToolKind::server);
    wrong.makeView = viewFor<ServerState, TallServerView>();
    // The window is opened in the child process only; the string is a pattern that the dying
    // child's error output must match.
    EXPECT_DEATH(open({ wrong }), "ServerState");
}

TEST_F(WindowViews, CopyReportFollowsTheCurrentToolsReport)
{
    open({ { ToolKind::match, [](const AppServices&) { return std::make_unique<ReportingState>(); }, {}, {} } });
    auto* copy = window->findChild<QToolButton*>(QStringLiteral("copyReportButton"));
    ASSERT_NE(copy, nullptr);

    model->setTool(ToolKind::match);
    EXPECT_FALSE(copy->isEnabled());
    static_cast<ReportingState&>(model->state(ToolKind::match)).setReport(reports::ReportDocument { "Match", {} });
    EXPECT_TRUE(copy->isEnabled());
    model->setTool(ToolKind::chain);
    EXPECT_FALSE(copy->isEnabled());
}

TEST(WindowModelHost, PanelsAttachToTheHostWindowWhileItLives)
{
    // Shared ownership lets the test read the recorded calls while the services hold the same
    // object.
    auto panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services = testing::services();
    services.panels = panels;
    // The table has no rows, so the title and the panels have to work without a tool state made by
    // the test.
    WindowModel model(services, std::nullopt, ToolTable({}));
    auto window = std::make_unique<QWidget>();
    model.setHostWindow(window.get());
    model.setTool(ToolKind::match);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel \u2014 Match"));
    model.exportReport(reports::ReportDocument { "t", {} });
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].window, window.get());

    // Nothing here tells the model that the widget is gone. Its pointer has to become null by
    // itself, or the tool switch and the export that follow would use a dead window.
    window.reset();
    EXPECT_EQ(model.hostWindow(), nullptr);
    model.setTool(ToolKind::chain);
    model.exportReport(reports::ReportDocument { "t", {} });
    ASSERT_EQ(panels->calls.size(), 2u);
    // The panel is still called, just without a window to attach to.
    EXPECT_EQ(panels->calls[1].window, nullptr);
}

TEST(EngineStatusServices, TheBarShowsTheVersionOfTheServicesEngine)
{
    testing::clearSettings();
    const AppServices services = testing::services();
    EngineStatus status(services.engine, services.settings);
    WindowModel model(services, std::nullopt, standardToolTable());
    StatusBarView bar(model, status);
    EXPECT_EQ(bar.engineText(), "OpenSSL");
    status.refresh();
    // The 30 seconds are only an upper bound: the wait ends as soon as both engines have a
    // version.
    ASSERT_TRUE(testing::processEventsUntil([&] { return status.versions().size() == 2; }, 30000));
    // Version texts that do not name the engine follow its name.
    EXPECT_EQ(bar.engineText(), "OpenSSL (FakeSSL 9.8.7)");

    services.settings.setValue(AppSettings::engineKey, QStringLiteral("libressl"));
    // The bar is expected to change on this call without a second refresh, since both versions are
    // in.
    status.noticeEngineSetting();
    EXPECT_EQ(bar.engineText(), "LibreSSL rules (FakeTLS 1.2)");
    testing::clearSettings();
}

} // namespace
} // namespace vantrel::app
