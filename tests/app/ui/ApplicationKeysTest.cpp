#include "AppLaunch.h"
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "core/ResolverCatalogue.h"
#include "core/SessionManager.h"
#include "help/HelpWindow.h"
#include "settings/SettingsWindow.h"
#include "start/AppDelegate.h"
#include "windows/WindowManagement.h"
#include "windows/WindowSession.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

// The application as it starts, over a session file and settings of its own: one main window,
// with Settings, Help and About as the menus open them.
class WindowsWithoutMenus : public testing::AppLaunchTest
{
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AppLaunchTest::SetUp());
        // Windows left visible by other tests of this program would keep the application running.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        settings = AppSettings(folder.filePath(QStringLiteral("settings.ini")));
        AppServices services = testing::fakeServices(settings);
        services.resolvers = std::make_shared<ResolverCatalogue>(settings, ResolverCatalogue::File {});
        makeDelegate(services, testing::silentProbe());
        delegate->launch();
        ASSERT_EQ(windows().size(), 1u);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(windows().front()));
    }

    std::vector<MainWindow*> windows() const { return delegate->windowManager().windows(); }

    QWidget* showSettings()
    {
        delegate->settingsWindow().show();
        return delegate->settingsWindow().window();
    }
    QWidget* showHelp()
    {
        delegate->helpWindow().show();
        return delegate->helpWindow().window();
    }
    QWidget* showAbout()
    {
        windows().front()->findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("aboutBox"))
                return w;
        }
        return nullptr;
    }
    bool settingsShown() const
    {
        return delegate->settingsWindow().window() && delegate->settingsWindow().window()->isVisible();
    }
    bool helpShown() const { return delegate->helpWindow().window() && delegate->helpWindow().window()->isVisible(); }

    static void press(QWidget* window, QKeyCombination key)
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, key.key(), key.keyboardModifiers());
    }

    AppSettings settings;
};

using ShowWindow = QWidget* (WindowsWithoutMenus::*)();

struct WindowCase
{
    const char* name;
    ShowWindow show;
};

const WindowCase windowCases[] = {
    { "Settings", &WindowsWithoutMenus::showSettings },
    { "Help", &WindowsWithoutMenus::showHelp },
    { "About", &WindowsWithoutMenus::showAbout },
};

TEST_F(WindowsWithoutMenus, AnswerTheApplicationsKeys)
{
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.name);
        QWidget* window = (this->*c.show)();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const std::size_t before = windows().size();

        press(window, Qt::CTRL | Qt::Key_N);
        EXPECT_EQ(windows().size(), before + 1);

        // Each key brings its window, over the window the key was pressed in.
        const std::pair<QKeyCombination, std::function<bool()>> shows[] = {
            { Qt::CTRL | Qt::Key_Comma, [this] { return settingsShown(); } },
            { Qt::CTRL | Qt::Key_Question, [this] { return helpShown(); } },
            { QKeyCombination(Qt::Key_F1), [this] { return helpShown(); } },
        };
        for (const auto& [key, shown] : shows) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            for (QWidget* other : { delegate->settingsWindow().window(), static_cast<QWidget*>(delegate->helpWindow().window()) }) {
                if (other && other != window)
                    other->hide();
            }
            window = (this->*c.show)();
            press(window, key);
            EXPECT_TRUE(shown());
        }

        // Escape and the Close key close the window.
        for (QKeyCombination key : { QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W }) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            window = (this->*c.show)();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            press(window, key);
            EXPECT_FALSE(window->isVisible());
        }
        EXPECT_FALSE(delegate->windowManager().isTerminating());
    }
}

TEST_F(WindowsWithoutMenus, QuitFromEachOfThem)
{
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.name);
        // A new launch for each: quitting cannot be taken back.
        TearDown();
        SetUp();
        QWidget* window = (this->*c.show)();
        ASSERT_NE(window, nullptr);
        press(window, Qt::CTRL | Qt::Key_Q);
        EXPECT_TRUE(delegate->windowManager().isTerminating());
        // Quitting writes the session file at once, with the open window.
        EXPECT_EQ(sessions->load().size(), 1u);
    }
}

// The application runs while a window is open, be it a main window, Help or Settings. With the
// last main window closed, Help can open another; when the last window of all closes, the
// application ends and the session file is left as it was.
TEST_F(WindowsWithoutMenus, TheApplicationEndsWithItsLastWindow)
{
    ASSERT_TRUE(sessions->saveNow());
    QFile file(sessions->sessionFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();

    QApplication::setQuitOnLastWindowClosed(true);
    QWidget* help = showHelp();
    QWidget* settingsWindow = showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    std::vector<std::string> steps;
    QTimer::singleShot(0, qApp, [&] {
        windows().front()->close();
        steps.push_back(windows().empty() ? "main window closed" : "main window open");
        QTimer::singleShot(0, qApp, [&] {
            press(help, Qt::CTRL | Qt::Key_N);
            steps.push_back(windows().size() == 1 ? "new window from Help" : "no window from Help");
            windows().front()->close();
            help->close();
            QTimer::singleShot(0, qApp, [&] {
                steps.push_back("running with Settings");
                settingsWindow->close();
            });
        });
    });
    // Only a failure waits this long: the loop should end with the last window.
    QTimer failing;
    failing.setSingleShot(true);
    QObject::connect(&failing, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    failing.start(30'000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(steps,
        (std::vector<std::string> { "main window closed", "new window from Help", "running with Settings" }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

} // namespace
} // namespace vantrel::app
