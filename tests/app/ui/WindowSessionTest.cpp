#include "windows/WindowSession.h"

#include "AppLaunch.h"
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "app/core/ModelTesting.h"
#include "core/AppSettings.h"
#include "core/SessionManager.h"
#include "look/Icons.h"
#include "start/AppDelegate.h"
#include "windows/WindowManagement.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

// Launches over a session file in a folder of its own, as the application does at start.
class SessionLifecycle : public testing::AppLaunchTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AppLaunchTest::SetUp());
        testing::clearSettings();
    }

    // A new launch of the application: its own managers over the same file, on the offscreen
    // screen or on a visible area given here.
    WindowManager& launch(std::optional<QRect> visibleArea = std::nullopt)
    {
        startLaunch(visibleArea);
        for (MainWindow* w : delegate->windowManager().windows())
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return delegate->windowManager();
    }
    // The launch up to the windows made, before the event loop has shown them.
    void startLaunch(std::optional<QRect> visibleArea = std::nullopt)
    {
        const auto silent = testing::silentProbe();
        makeDelegate(testing::services(), [this, silent](protocol::EngineKind kind) {
            ++probes;
            return silent(kind);
        });
        if (visibleArea)
            delegate->windowManager().visibleArea = [area = *visibleArea] { return area; };
        delegate->setAfterFirstFrame([this] { ++deferred; });
        delegate->launch();
    }
    QByteArray file() const
    {
        QFile f(sessions->sessionFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    int probes = 0; // engines asked for their versions
    int deferred = 0; // runs of the work set to follow the first frame
};

TEST_F(SessionLifecycle, AFirstLaunchShowsOneWindowThatReachesTheFileSoon)
{
    WindowManager& windows = launch();
    ASSERT_EQ(windows.windows().size(), 1u);
    EXPECT_TRUE(file().isEmpty());
    EXPECT_TRUE(sessions->isSavePending());
    ASSERT_TRUE(testing::processEventsUntil([&] { return !file().isEmpty(); }, 30000));
    EXPECT_EQ(sessions->load().size(), 1u);
}

TEST_F(SessionLifecycle, TheEnginesAndTheWindowIconWaitForTheFirstFrame)
{
    QApplication::setWindowIcon(QIcon());
    startLaunch();
    ASSERT_EQ(delegate->windowManager().windows().size(), 1u);
    // What the launch queued runs, but the window has not been drawn yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(deferred, 0);
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->windowManager().windows().front()));
    ASSERT_TRUE(testing::processEventsUntil([&] { return probes > 0; }, 30000));
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), applicationIcon().cacheKey());
    EXPECT_EQ(deferred, 1);
    // Every engine and the deferred work once, not again for the fallback.
    testing::processEventsUntil([] { return false; }, 700);
    EXPECT_EQ(probes, int(protocol::allEngineKinds.size()));
    EXPECT_EQ(deferred, 1);
}

TEST_F(SessionLifecycle, ClosingTheLastWindowKeepsTheFileForTheNextLaunch)
{
    WindowManager& windows = launch();
    windows.windows().front()->model().setTool(ToolKind::checksum);
    sessions->saveNow();
    const QByteArray before = file();
    ASSERT_FALSE(before.isEmpty());

    // A change less than two seconds old is lost with the last window.
    windows.windows().front()->model().setTool(ToolKind::random);
    windows.windows().front()->close();
    EXPECT_TRUE(windows.windows().empty());
    EXPECT_FALSE(sessions->isSavePending());
    testing::processEventsUntil([] { return false; }, 2500);
    EXPECT_EQ(file(), before);

    WindowManager& again = launch();
    ASSERT_EQ(again.windows().size(), 1u);
    EXPECT_EQ(again.windows().front()->model().tool(), ToolKind::checksum);
    EXPECT_EQ(again.windows().front()->windowTitle(), QString::fromUtf8("Vantrel \u2014 Checksum"));
}

TEST_F(SessionLifecycle, QuittingKeepsEveryOpenWindow)
{
    WindowManager& windows = launch();
    windows.openWindow().setTool(ToolKind::dnsLookup);
    windows.openWindow().setTool(ToolKind::chain);
    ASSERT_EQ(windows.windows().size(), 3u);
    windows.quit();
    for (MainWindow* w : windows.windows())
        w->close();
    const auto saved = sessions->load();
    ASSERT_EQ(saved.size(), 3u);
    std::multiset<ToolKind> tools;
    for (const WindowState& s : saved)
        tools.insert(s.tool);
    EXPECT_EQ(tools, (std::multiset<ToolKind> { ToolKind::server, ToolKind::dnsLookup, ToolKind::chain }));

    WindowManager& again = launch();
    EXPECT_EQ(again.windows().size(), 3u);
}

TEST_F(SessionLifecycle, ARestoredWindowKeepsItsSavedFrameAndSidebar)
{
    WindowState saved = testing::savedWindow();
    saved.frame = { 60, 80, 900, 600 };
    {
        QFile f(SessionManager(folder.path()).sessionFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(encodeSession({ saved })));
    }
    // Restored frames are fitted to the visible area, and the offscreen screen (800 by 600) is
    // smaller than this one: a screen where the frame fits brings it back unchanged.
    WindowManager& windows = launch(QRect(0, 0, 1440, 900));
    ASSERT_EQ(windows.windows().size(), 1u);
    MainWindow* w = windows.windows().front();
    EXPECT_EQ(w->geometry(), QRect(60, 80, 900, 600));
    EXPECT_FALSE(w->model().sidebarVisible());
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible());
    EXPECT_EQ(coding::encodeJson(w->model().windowState(frameOf(*w))), coding::encodeJson(saved));
}

TEST_F(SessionLifecycle, AnInvalidFileGivesOneFreshWindow)
{
    {
        QFile f(SessionManager(folder.path()).sessionFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([{"frame":[[0,0],[900,600]],"tool":"zone"}])");
    }
    WindowManager& windows = launch();
    ASSERT_EQ(windows.windows().size(), 1u);
    EXPECT_EQ(windows.windows().front()->model().tool(), ToolKind::server);
}

} // namespace
} // namespace vantrel::app
