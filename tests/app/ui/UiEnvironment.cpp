// One QApplication on the offscreen platform for every test of this program, with settings and
// data in fresh folders so nothing of the user's own is read or written.
#include "UiEnvironment.h"

#include "core/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app::testing {

namespace {

// The folders of this program's settings, data and home. A death test starts the program again;
// that copy, which never reaches its tear-down, uses the folders of the first, which removes them.
constexpr char homesVariable[] = "VANTREL_UI_TEST_HOMES";
std::unique_ptr<QTemporaryDir> ownHomes;
QString homes;

class UiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        homes = qEnvironmentVariable(homesVariable);
        if (homes.isEmpty()) {
            ownHomes = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(ownHomes->isValid());
            homes = ownHomes->path();
            qputenv(homesVariable, homes.toUtf8());
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A home of the test's own: nothing of the user's (settings, fonts and their rules, a
        // desktop theme or scaling) reaches the windows.
        ASSERT_TRUE(QDir().mkpath(homes + QStringLiteral("/home")));
        qputenv("HOME", (homes + QStringLiteral("/home")).toUtf8());
        for (const char* name : { "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR",
                 "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "XDG_CONFIG_DIRS",
                 "XDG_DATA_DIRS" })
            qunsetenv(name);
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CACHE_HOME", (homes + QStringLiteral("/cache")).toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
        static int argc = 1;
        static char name[] = "app_ui_tests";
        static char* argv[] = { name, nullptr };
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        m_app.reset();
        ownHomes.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

} // namespace

QString configHome()
{
    return homes + QStringLiteral("/config");
}

QString dataHome()
{
    return homes + QStringLiteral("/data");
}

void clearSettings()
{
    // What an earlier test left to be written lands first, not over the cleared store.
    const AppSettings settings;
    settings.flush();
    settings.open()->clear();
}

} // namespace vantrel::app::testing
