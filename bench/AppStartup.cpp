// Time from process start to the first window shown, on the offscreen platform. Each run starts
// this program again as the application (the same start-up the vantrel executable runs), with
// settings and data in a fresh folder; the child writes one byte to a pipe once its first window
// is up and then ends.
#include "Application.h"
#include "WindowManagement.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* childFlag = "--as-application";

int runChild(int argc, char** argv, int reportFd)
{
    vantrel::app::LaunchHooks hooks;
    hooks.launched = [reportFd](vantrel::app::WindowManager&) {
        // Once the event loop has shown and painted what launching made.
        QTimer::singleShot(0, [reportFd] {
            const char byte = 1;
            [[maybe_unused]] auto written = ::write(reportFd, &byte, 1);
            ::close(reportFd);
            std::_Exit(0);
        });
    };
    return vantrel::app::runApplication(argc, argv, hooks);
}

void FirstWindowShown(benchmark::State& state)
{
    QTemporaryDir homes;
    if (!homes.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string data = "XDG_DATA_HOME=" + homes.filePath("data").toStdString();
    const std::string config = "XDG_CONFIG_HOME=" + homes.filePath("config").toStdString();
    const std::string cache = "XDG_CACHE_HOME=" + homes.filePath("cache").toStdString();
    const std::string platform = "QT_QPA_PLATFORM=offscreen";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_", 4) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    }
    for (const std::string* s : { &data, &config, &cache, &platform })
        env.push_back(const_cast<char*>(s->c_str()));
    env.push_back(nullptr);

    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // The child's end must survive exec.
        const int childEnd = ::dup(fds[1]);
        ::close(fds[1]);
        const std::string fdText = std::to_string(childEnd);
        char* args[] = { const_cast<char*>("/proc/self/exe"), const_cast<char*>(childFlag),
            const_cast<char*>(fdText.c_str()), nullptr };

        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, env.data());
        ::close(childEnd);
        if (spawned != 0) {
            ::close(fds[0]);
            state.SkipWithError("cannot start the application");
            return;
        }
        pollfd p { fds[0], POLLIN, 0 };
        char byte = 0;
        const bool shown = ::poll(&p, 1, 30000) == 1 && ::read(fds[0], &byte, 1) == 1;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ::close(fds[0]);
        int status = 0;
        if (!shown)
            ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (!shown) {
            state.SkipWithError("no window within 30 seconds");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(FirstWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], childFlag) == 0)
        return runChild(1, argv, std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
