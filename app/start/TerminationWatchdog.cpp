#include "start/TerminationWatchdog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::app::termination {

namespace {

int wake[2] = {-1, -1};
std::atomic<bool> quitting{false};
// Never destroyed: the helper may say them while the program ends.
std::mutex& lastWordsLock = *new std::mutex;
std::function<void()>& lastWords = *new std::function<void()>;

void sayLastWords()
{
    const std::lock_guard guard(lastWordsLock);
    if (lastWords)
        lastWords();
}

} // namespace

void startWatchdog(std::chrono::milliseconds grace, std::chrono::milliseconds quittingGrace)
{
    if (wake[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0)
        return;
    std::thread([grace, quittingGrace] {
        char byte = 0;
        ssize_t got = 0;
        while ((got = ::read(wake[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1)
            return;
        std::this_thread::sleep_for(grace);
        if (quitting.load())
            std::this_thread::sleep_for(quittingGrace);
        sayLastWords();
        ::_exit(0);
    }).detach();
}

void signalled()
{
    if (wake[1] < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
}

void quitStarted()
{
    quitting.store(true);
}

void setLastWords(std::function<void()> work)
{
    const std::lock_guard guard(lastWordsLock);
    lastWords = std::move(work);
}

void stayBusy()
{
    std::fputs("vantrel: busy\n", stderr);
    std::fflush(stderr);
    for (;;)
        ::pause();
}

} // namespace vantrel::app::termination
