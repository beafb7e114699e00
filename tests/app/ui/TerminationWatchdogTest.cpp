#include "start/TerminationWatchdog.h"

#include "UiEnvironment.h"
#include "core/SessionManager.h"
#include "xpc/ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;

// A child process whose main thread stays busy after the signal: the watchdog ends it, after the
// grace, and after the time for quitting too once the main thread has begun to quit; its last words
// are said first either way.
TEST(TerminationWatchdog, EndsAProcessWhoseMainThreadStaysBusy)
{
    const struct
    {
        const char* name;
        bool quitting;
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {"busy before quitting", false, 200ms},
        {"busy while quitting", true, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const std::string said = folder.filePath("said").toStdString();
        const auto began = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            termination::setLastWords([said] { ::close(::creat(said.c_str(), 0600)); });
            termination::startWatchdog(200ms, 300ms);
            if (c.quitting)
                termination::quitStarted();
            termination::signalled();
            std::this_thread::sleep_for(60s); // the busy main thread
            ::_exit(3);
        }
        const auto status = xpc::waitForExit(child, 30s);
        if (!status) {
            ::kill(child, SIGKILL);
            (void)xpc::waitForExit(child, 10s);
            FAIL() << "the busy process was not ended";
        }
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - began, c.atLeast);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(said))) << "no last words";
    }
}

// The application, its main thread busy right after launch (before the debounced save of its first
// window is due), is sent SIGTERM: the watchdog ends it and the session file lists that window.
TEST(TerminationWatchdog, ABusyApplicationEndsWithItsSessionWritten)
{
    QProcess app;
    app.setProgram(QStringLiteral(VANTREL_BIN_DIR "/vantrel"));
    if (!QFile::exists(app.program()))
        GTEST_SKIP() << "the application is not built";
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    QProcessEnvironment env = testing::applicationEnvironment(homes.path());
    env.insert("VANTREL_DEBUG_BUSY_AFTER_LAUNCH", "1");
    app.setProcessEnvironment(env);
    app.setReadChannel(QProcess::StandardError);
    app.start();
    ASSERT_TRUE(app.waitForStarted(10000));

    QByteArray said;
    while (!said.contains("vantrel: busy") && app.state() == QProcess::Running && app.waitForReadyRead(30000))
        said += app.readAllStandardError();
    ASSERT_TRUE(said.contains("vantrel: busy")) << said.toStdString();
    const QString sessionFile = homes.filePath("data/Vantrel/session.json");
    EXPECT_FALSE(QFile::exists(sessionFile)) << "saved before the main thread was busy";

    app.terminate();
    const bool ended = app.waitForFinished(30000);
    if (!ended) {
        app.kill();
        app.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the busy application was not ended";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    QFile file(sessionFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto windows = decodeSession(file.readAll().toStdString());
    ASSERT_TRUE(windows.ok());
    EXPECT_EQ(windows->size(), 1u);
}

} // namespace
} // namespace vantrel::app
