// One QCoreApplication for every test of this program, so timers, futures and coroutines have an
// event loop on the main thread.
#include "AppEnvironment.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "app_core_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace
