#include "start/TerminationWatchdog.h"

#include "xpc/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;

// A child process whose main thread stays busy after the signal: the watchdog ends it, after the
// grace, and after the time for quitting too once the main thread has begun to quit.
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
        const auto began = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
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
    }
}

} // namespace
} // namespace vantrel::app
