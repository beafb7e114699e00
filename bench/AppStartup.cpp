// Start-up, on the offscreen platform, side by side in one run. Each run starts this program again
// (the same start-up the vantrel executable runs), with settings and data in a fresh folder:
//   FirstWindowShown   process start to the application's first window shown and painted
//   BareMainWindow     the same for a bare QMainWindow holding one label in a QApplication: the floor
//                      to compare with (the first window should take at most 1.3 times as long)
//   SecondLaunch       process start to the end of a later launch, which hands over to a running
//                      instance (started once, outside the timing) and makes no widget application
// The child writes one byte to a pipe once its window is up and then ends.
#include "Application.h"
#include "WindowManagement.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* applicationFlag = "--as-application";
constexpr const char* stayingFlag = "--as-running-application";
constexpr const char* bareFlag = "--as-bare-window";
constexpr const char* laterFlag = "--as-later-launch";

// What a child does once its first window has been painted (the window and then its children, as
// one frame): it writes the byte, then ends with `exitStatus` or keeps running.
constexpr int keepRunning = -1;
// A later launch that opened windows instead of handing over ends with this.
constexpr int openedWindows = 3;

void report(int reportFd, int exitStatus)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(reportFd, &byte, 1);
    ::close(reportFd);
    if (exitStatus != keepRunning)
        std::_Exit(exitStatus);
}

// Reports the first painted frame of the window it watches, the application's and the bare one
// alike: once the window's first paint event has been delivered and its children painted with it.
// The report is queued from the filter, before anything the window itself queues at that frame.
class FirstFrameReporter : public QObject
{
public:
    FirstFrameReporter(int reportFd, int exitStatus, QObject* parent)
        : QObject(parent), m_reportFd(reportFd), m_exitStatus(exitStatus)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(
                this, [fd = m_reportFd, status = m_exitStatus] { report(fd, status); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_reportFd;
    int m_exitStatus;
    bool m_painted = false;
};

int runApplication(int argc, char** argv, int reportFd, int exitStatus)
{
    vantrel::app::LaunchHooks hooks;
    hooks.launched = [reportFd, exitStatus](vantrel::app::WindowManager& manager) {
        const auto windows = manager.windows();
        if (windows.empty()) {
            QTimer::singleShot(0, [reportFd, exitStatus] { report(reportFd, exitStatus); });
            return;
        }
        windows.front()->installEventFilter(new FirstFrameReporter(reportFd, exitStatus, windows.front()));
    };
    return vantrel::app::runApplication(argc, argv, hooks);
}

int runBareWindow(int argc, char** argv, int reportFd)
{
    QApplication application(argc, argv);
    // One line of text, as every window has: both then load the fonts.
    QMainWindow window;
    window.installEventFilter(new FirstFrameReporter(reportFd, 0, &window));
    window.setCentralWidget(new QLabel(QStringLiteral("Vantrel")));
    window.resize(1040, 700); // the size of a first window
    window.show();
    return application.exec();
}

// The environment of every child: fresh settings and data homes, the offscreen platform.
class ChildEnvironment
{
public:
    ChildEnvironment()
    {
        m_strings = { "XDG_DATA_HOME=" + m_homes.filePath("data").toStdString(),
            "XDG_CONFIG_HOME=" + m_homes.filePath("config").toStdString(),
            "XDG_CACHE_HOME=" + m_homes.filePath("cache").toStdString(), "QT_QPA_PLATFORM=offscreen" };
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0
                && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
                m_pointers.push_back(*e);
        }
        for (auto& s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
    }
    bool valid() const { return m_homes.isValid(); }
    char** get() { return m_pointers.data(); }

private:
    QTemporaryDir m_homes;
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

struct Child
{
    pid_t pid = -1;
    int reportFd = -1; // our end of the pipe; -1 when the child reports nothing
};

// Starts this program as `flag`, with a pipe to report on.
Child spawn(const char* flag, ChildEnvironment& environment)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // The child's end must survive exec.
    const int childEnd = ::dup(fds[1]);
    ::close(fds[1]);
    const std::string fdText = std::to_string(childEnd);
    char* args[] = { const_cast<char*>("/proc/self/exe"), const_cast<char*>(flag), const_cast<char*>(fdText.c_str()),
        nullptr };
    Child child;
    const int spawned = ::posix_spawn(&child.pid, "/proc/self/exe", nullptr, nullptr, args, environment.get());
    ::close(childEnd);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    child.reportFd = fds[0];
    return child;
}

// Whether the child reported within 30 seconds.
bool reported(const Child& child)
{
    pollfd p { child.reportFd, POLLIN, 0 };
    char byte = 0;
    return ::poll(&p, 1, 30000) == 1 && ::read(child.reportFd, &byte, 1) == 1;
}

void stop(Child& child)
{
    if (child.reportFd >= 0)
        ::close(child.reportFd);
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    child = {};
}

// The fastest of the repetitions: on a busy machine the steadiest figure to compare. Compare with
//   AppStartup --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true      (the _min rows)
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

// Process start to the first window shown, for the child started as `flag`.
void timeFirstWindow(benchmark::State& state, const char* flag)
{
    ChildEnvironment environment;
    if (!environment.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Child child = spawn(flag, environment);
        if (child.pid < 0) {
            state.SkipWithError("cannot start the application");
            return;
        }
        const bool shown = reported(child);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ::close(child.reportFd);
        if (!shown)
            ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("no window within 30 seconds");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}

void FirstWindowShown(benchmark::State& state)
{
    timeFirstWindow(state, applicationFlag);
}
BENCHMARK(FirstWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->ComputeStatistics("min", fastest);

void BareMainWindow(benchmark::State& state)
{
    timeFirstWindow(state, bareFlag);
}
BENCHMARK(BareMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->ComputeStatistics("min", fastest);

void SecondLaunch(benchmark::State& state)
{
    ChildEnvironment environment;
    if (!environment.valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    Child running = spawn(stayingFlag, environment);
    if (running.pid < 0 || !reported(running)) {
        stop(running);
        state.SkipWithError("the first instance did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Child later = spawn(laterFlag, environment);
        if (later.pid < 0) {
            state.SkipWithError("cannot start the application");
            break;
        }
        ::close(later.reportFd);
        int status = 0;
        ::waitpid(later.pid, &status, 0);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the later launch did not hand over");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    stop(running);
}
BENCHMARK(SecondLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const int reportFd = std::atoi(argv[2]);
        if (std::strcmp(argv[1], applicationFlag) == 0)
            return runApplication(1, argv, reportFd, 0);
        if (std::strcmp(argv[1], stayingFlag) == 0)
            return runApplication(1, argv, reportFd, keepRunning);
        if (std::strcmp(argv[1], bareFlag) == 0)
            return runBareWindow(1, argv, reportFd);
        if (std::strcmp(argv[1], laterFlag) == 0)
            return runApplication(1, argv, reportFd, openedWindows);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
