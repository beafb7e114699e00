/*
 * Checks where windows are placed and what the session is told as they open, change and close. The
 * manager is given a fixed visible area in place of the real screen, so the expected frames can be
 * worked out by hand. A recording session notes the calls made to it, and their order is the
 * subject of several tests: an ordinary close saves the remaining windows, while the last close
 * and a quit must leave the saved list intact. Closed windows are deleted through posted events,
 * which the tests have to flush themselves.
 */
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "core/AppSettings.h"
#include "menus/Commands.h"
#include "toolset/ToolList.h"
#include "windows/WindowManagement.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace vantrel::app {
namespace {

using testing::RecordingSession;
using Calls = std::vector<std::string>;

TEST(WindowFrames, CascadeAndCentring)
{
    const QRect area(0, 30, 1440, 870); // top bar of 30
    struct Case
    {
        const char* name;
        QRect front;
        QRect expected;
    };
    // A step that would cross an edge restarts at 40 right and 40 down from the area's corner,
    // here (40, 70). From x = 400 the right side would be 424 + 1040 = 1464, past 1440. From 376
    // and 176 the sides land exactly on 1440 and 900, and the step is kept.
    const Case cases[] = {
        { "24 right and 24 down", QRect(100, 100, 1040, 700), QRect(124, 124, 1040, 700) },
        { "crossing the right edge", QRect(400, 60, 1040, 700), QRect(40, 70, 1040, 700) },
        { "crossing the bottom edge", QRect(100, 180, 1040, 700), QRect(40, 70, 1040, 700) },
        { "touching the edges is inside", QRect(376, 176, 1040, 700), QRect(400, 200, 1040, 700) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cascadedFrame(c.front, area), c.expected);
    }
    // Half of the free space goes on each side, counted from the area's corner: (1440 - 1040) / 2
    // = 200 across and 30 + (870 - 700) / 2 = 115 down.
    EXPECT_EQ(centredFrame(QSize(1040, 700), area), QRect(200, 115, 1040, 700));
    EXPECT_EQ(centredFrame(QSize(900, 600), QRect(0, 0, 1440, 900)), QRect(270, 150, 900, 600));
}

class Windows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::clearSettings();
        status = std::make_unique<EngineStatus>(
            testing::silentProbe(), [] { return protocol::EngineKind::openssl; });
        const AppServices services = testing::services();
        manager = std::make_unique<WindowManager>(services, session, *status, tracker, standardToolTable());
        // Has to be set before a window opens, as the placement is computed from it.
        manager->visibleArea = [] { return QRect(0, 0, 1440, 900); };
        commands = std::make_unique<VantrelCommands>(
            tracker, *manager, *status, services.recentHosts, services.recentNames);
    }
    void TearDown() override
    {
        manager.reset();
        commands.reset();
        // Objects queued with deleteLater() are destroyed now, while the session, tracker and
        // status handed to the manager still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::clearSettings();
    }

    MainWindow* open()
    {
        manager->openWindow();
        // The newest window is the last in the list. If it is not exposed in time the test is
        // marked as failed, but the window is still returned.
        MainWindow* window = manager->windows().back();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // The manager is built on the session, the tracker and the status, so these are declared
    // before it and are destroyed after it.
    RecordingSession session;
    KeyWindowTracker tracker;
    std::unique_ptr<EngineStatus> status;
    std::unique_ptr<VantrelCommands> commands;
    std::unique_ptr<WindowManager> manager;
};

TEST_F(Windows, RememberedSizeNeedsBothSidesAbove200)
{
    struct Case
    {
        const char* name;
        std::optional<double> width, height;
        QSize expected;
    };
    // One unusable side discards both: 150x600 gives the full default of 1040x700 and not a
    // mixture. The limit itself is excluded, so 200 is too small.
    const Case cases[] = {
        { "nothing remembered", std::nullopt, std::nullopt, QSize(1040, 700) },
        { "remembered", 900, 600, QSize(900, 600) },
        { "too narrow", 150, 600, QSize(1040, 700) },
        { "exactly 200 is too small", 200, 600, QSize(1040, 700) },
        { "only a width", 900, std::nullopt, QSize(1040, 700) },
        { "infinite", std::numeric_limits<double>::infinity(), 600, QSize(1040, 700) },
        { "absurdly large", 1e300, 1e300, QSize(1040, 700) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::clearSettings();
        if (c.width)
            AppSettings().setValue(AppSettings::lastWindowWidthKey, *c.width);
        if (c.height)
            AppSettings().setValue(AppSettings::lastWindowHeightKey, *c.height);
        const QRect frame = manager->defaultFrame();
        EXPECT_EQ(frame.size(), c.expected);
        EXPECT_EQ(frame.center(), QRect(0, 0, 1440, 900).center());
    }
}

TEST_F(Windows, RestoredFramesAreFittedToTheVisibleArea)
{
    const QRect area(0, 30, 1440, 870); // top bar of 30
    manager->visibleArea = [area] { return area; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An empty value in the table stands for "the saved frame is rejected as a whole".
    const std::optional<QRect> standard; // the default placement, as for a fresh window
    struct Case
    {
        const char* name;
        WindowState::Frame frame;
        std::optional<QRect> expected;
        bool grownToTheMinimum = false; // the expected size is the window's minimum
    };
    // Numbers that are not finite, absurdly large or not positive as a size reject the frame.
    // Other frames are first cut to the area and then moved inside: 900x600 at (5000, 4000) ends
    // at x = 1440 - 900 = 540 and y = 900 - 600 = 300, and 3000x2000 becomes the area itself.
    const Case cases[] = {
        { "inside: kept as saved", { 100, 200, 900, 600 }, QRect(100, 200, 900, 600) },
        { "the whole area", { 0, 30, 1440, 870 }, QRect(0, 30, 1440, 870) },
        { "x not a number", { nan, 200, 900, 600 }, standard },
        { "height not a number", { 100, 200, 900, nan }, standard },
        { "infinite width", { 100, 200, inf, 600 }, standard },
        { "y minus infinity", { 100, -inf, 900, 600 }, standard },
        { "x of 1e300", { 1e300, 200, 900, 600 }, standard },
        { "height of 1e300", { 100, 200, 900, 1e300 }, standard },
        { "negative width", { 100, 200, -900, 600 }, standard },
        { "negative height", { 100, 200, 900, -1 }, standard },
        { "zero size", { 100, 200, 0, 0 }, standard },
        { "smaller than the window's minimum", { 100, 200, 300, 100 }, QRect(100, 200, 0, 0), true },
        { "larger than the area", { 0, 30, 3000, 2000 }, QRect(0, 30, 1440, 870) },
        { "larger and off the area", { -5000, 9000, 3000, 2000 }, QRect(0, 30, 1440, 870) },
        { "beyond the right and bottom edges", { 5000, 4000, 900, 600 }, QRect(540, 300, 900, 600) },
        { "partly beyond the right edge", { 1000, 100, 900, 600 }, QRect(540, 100, 900, 600) },
        { "left of and above the area", { -2000, -500, 900, 600 }, QRect(0, 30, 900, 600) },
        { "under the top bar", { 100, 10, 900, 600 }, QRect(100, 30, 900, 600) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the window opens, so that the window under test cannot influence the default
        // it is compared with.
        const QRect fresh = manager->defaultFrame();
        WindowState state;
        state.frame = c.frame;
        manager->openWindow(state);
        MainWindow* window = manager->windows().back();
        QRect expected = c.expected.value_or(fresh);
        // The minimum is known only from the window itself, so the table gives just the corner and
        // leaves the size at 0x0.
        if (c.grownToTheMinimum)
            expected.setSize(window->minimumSize());
        EXPECT_EQ(window->geometry(), expected);
        window->close();
        // close() leaves the deletion to a posted event. Flushing it here keeps this window from
        // affecting the default placement of the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(manager->windows().empty());
    }
}

TEST_F(Windows, NewWindowsCascadeFromTheFrontWindow)
{
    MainWindow* first = open();
    first->setGeometry(100, 100, 1040, 700);
    MainWindow* second = open();
    EXPECT_EQ(second->geometry(), QRect(124, 124, 1040, 700));
    // A minimised window is passed over.
    second->showMinimized();
    first->activateWindow();
    QCoreApplication::processEvents();
    // Whether a window can be minimised depends on the platform. The cascade has already been
    // checked at this point, so only the last check is skipped.
    if (!second->isMinimized())
        GTEST_SKIP() << "this platform does not minimise windows";
    EXPECT_EQ(manager->frontmostManagedWindow(), first);
}

TEST_F(Windows, EveryOpenedWindowIsRegisteredAndScheduledForSaving)
{
    open();
    EXPECT_EQ(session.calls, (Calls { "opened", "schedule" }));
    EXPECT_NE(tracker.keyModel(), nullptr);
}

TEST_F(Windows, ClosingOneOfTwoSavesAtOnceAndTheLastCancelsThePendingSave)
{
    MainWindow* first = open();
    MainWindow* second = open();
    // Leaves out the calls made by opening the two windows, so that the lists below start with the
    // first close.
    session.calls.clear();

    second->close();
    EXPECT_EQ(session.calls, (Calls { "closed", "saveNow" }));
    EXPECT_EQ(manager->windows().size(), 1u);

    session.calls.clear();
    first->close();
    // The file keeps listing the last window for the next launch.
    EXPECT_EQ(session.calls, (Calls { "closed", "cancel" }));
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_EQ(tracker.keyModel(), nullptr);
}

// After quit() a close no longer saves. A save at that point would write a list that is missing
// the windows already closed.
TEST_F(Windows, QuittingSavesOnceWithEveryWindowAndClosingAfterwardsLeavesTheFile)
{
    MainWindow* first = open();
    MainWindow* second = open();
    session.calls.clear();
    // Otherwise closing the last window would itself ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    manager->quit();
    EXPECT_TRUE(manager->isTerminating());
    // The windows close as the application quits; here we close them ourselves.
    second->close();
    first->close();
    EXPECT_EQ(session.calls, (Calls { "saveNow", "closed", "closed", "cancel" }));
    QApplication::setQuitOnLastWindowClosed(true);
    // The quit request posted by quit() must not end the test program's loop later on.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
}

TEST_F(Windows, MenuOpensAndClosesWindows)
{
    MainWindow* first = open();
    first->findChild<QAction*>(QStringLiteral("newWindowAction"))->trigger();
    ASSERT_EQ(manager->windows().size(), 2u);
    MainWindow* second = manager->windows().back();
    // Each window owns a separate model, which is why a tool chosen in one does not change the
    // other.
    EXPECT_NE(&second->model(), &first->model());
    second->findChild<QAction*>(QStringLiteral("closeAction"))->trigger();
    EXPECT_EQ(manager->windows().size(), 1u);
}

TEST_F(Windows, TheWindowTitleFollowsItsOwnTool)
{
    MainWindow* first = open();
    MainWindow* second = open();
    first->model().setTool(ToolKind::chain);
    EXPECT_EQ(first->windowTitle(), QString::fromUtf8("Vantrel \u2014 Chain"));
    EXPECT_EQ(second->windowTitle(), QString::fromUtf8("Vantrel \u2014 Server"));
}

TEST_F(Windows, SettingTheSameToolStillRetitlesAndSaves)
{
    MainWindow* window = open();
    int changes = 0;
    QObject::connect(&window->model(), &WindowModel::toolChanged, [&] { ++changes; });
    // A foreign title makes the retitling visible, since the right title would look the same
    // whether or not it was set again.
    window->setWindowTitle("something else");
    session.calls.clear();
    // Server is already the current tool, so no change is signalled, yet the title and the save
    // request still have to follow.
    window->model().setTool(ToolKind::server);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel \u2014 Server"));
    EXPECT_EQ(session.calls, Calls { "schedule" });
}

TEST_F(Windows, AUserResizeIsRemembered)
{
    MainWindow* window = open();
    window->resize(900, 600);
    // The size reaches the settings only while events are processed. SetUp cleared them, so a
    // width above 0 can only come from this window.
    ASSERT_TRUE(testing::processEventsUntil([] { return AppSettings().lastWindowWidth() > 0; }, 30000));
    EXPECT_EQ(AppSettings().lastWindowWidth(), 900);
    EXPECT_EQ(AppSettings().lastWindowHeight(), 600);
    EXPECT_EQ(session.calls.back(), "schedule");
}

} // namespace
} // namespace vantrel::app
