// Start-up, side by side in one run, on a real X server (an Xvfb this program starts on a display
// it picks) and on the offscreen platform. Each run starts this program again (the same start-up
// the vantrel executable runs), with settings and data in a fresh folder:
//   FirstWindowShown   process start to the application's first window shown and painted
//   BareMainWindow     the same for a bare QMainWindow holding one label in a QApplication: the floor
//                      to compare with (the first window should take at most 1.3 times as long)
//   FirstWindowAgainstBare  the two started in turn, with their ratio (`ratio`)
//   SecondLaunch       process start to the end of a later launch, which hands over to a running
//                      instance (started once, outside the timing) and makes no widget application
// The child writes one byte to a pipe once its window is up and then ends. Every run is a fresh
// process; beside the mean each row gives the median (median_us), the first run (first_us), the
// child's CPU time (user + system, cpu_us) and its minor page faults; the "1 core" rows pin the
// child to one core (sched_setaffinity, inherited), the X server staying where it is.
#include "Measure.h"
#include "start/Application.h"
#include "windows/WindowManagement.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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
#include <optional>
#include <string>
#include <sys/resource.h>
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

// An Xvfb for the whole program, on the display it picks; none when it cannot start.
class VirtualDisplay
{
public:
    static const VirtualDisplay& shared()
    {
        static const VirtualDisplay display;
        return display;
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // ":N", or empty when there is no X server.
    const std::string& name() const { return m_name; }

private:
    VirtualDisplay()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int serverEnd = ::dup(fds[1]);
        ::close(fds[1]);
        const std::string fdText = std::to_string(serverEnd);
        char* args[] = { const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>(fdText.c_str()),
            const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x1024x24"),
            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(serverEnd);
        if (spawned != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c = 0;
        while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

enum class Platform { xcb, offscreen };

// The environment of every child: fresh settings and data homes, the platform.
class ChildEnvironment
{
public:
    explicit ChildEnvironment(Platform platform)
    {
        // A desktop session's runtime folder too (private to the user), where the instances meet.
        const QString runtime = m_homes.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_strings = { "XDG_DATA_HOME=" + m_homes.filePath("data").toStdString(),
            "XDG_CONFIG_HOME=" + m_homes.filePath("config").toStdString(),
            "XDG_CACHE_HOME=" + m_homes.filePath("cache").toStdString(), "XDG_RUNTIME_DIR=" + runtime.toStdString() };
        if (platform == Platform::xcb) {
            m_strings.push_back("QT_QPA_PLATFORM=xcb");
            m_strings.push_back("DISPLAY=" + VirtualDisplay::shared().name());
        } else {
            m_strings.push_back("QT_QPA_PLATFORM=offscreen");
        }
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0
                && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0
                && std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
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
    // Qt's notes about the platform are not the benchmark's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, args, environment.get());
    posix_spawn_file_actions_destroy(&actions);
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

// The platform of a row: 0 the X server, 1 offscreen; and whether the child runs on one core.
Platform platformOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? Platform::xcb : Platform::offscreen;
}

bool setUp(benchmark::State& state, Platform platform, bool oneCore)
{
    std::string label = platform == Platform::xcb ? "Xvfb" : "offscreen";
    if (oneCore)
        label += ", 1 core";
    state.SetLabel(label);
    if (platform == Platform::xcb && VirtualDisplay::shared().name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return false;
    }
    return true;
}

// One start of the child as `flag`: process start to its first window shown, with its CPU time
// and minor page faults; nothing when it could not start or showed no window within 30 seconds.
struct Start
{
    double seconds = 0;
    double cpu = 0;
    double faults = 0;
};

std::optional<Start> startOnce(const char* flag, ChildEnvironment& environment, std::string& problem)
{
    const auto start = std::chrono::steady_clock::now();
    Child child = spawn(flag, environment);
    if (child.pid < 0) {
        problem = "cannot start the application";
        return std::nullopt;
    }
    const bool shown = reported(child);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ::close(child.reportFd);
    if (!shown)
        ::kill(child.pid, SIGKILL);
    int status = 0;
    rusage usage {};
    ::wait4(child.pid, &status, 0, &usage);
    if (!shown) {
        problem = "no window within 30 seconds";
        return std::nullopt;
    }
    return Start { std::chrono::duration<double>(elapsed).count(),
        vantrel::bench::seconds(usage.ru_utime) + vantrel::bench::seconds(usage.ru_stime),
        double(usage.ru_minflt) };
}

// What a first-window row prepares: its label, the children's environment and, in the one-core
// rows, the pinning; false when the row is skipped.
bool prepareRow(benchmark::State& state, std::optional<ChildEnvironment>& environment,
    std::optional<vantrel::bench::OneCore>& pinned)
{
    const Platform platform = platformOf(state);
    const bool oneCore = state.range(1) == 1;
    if (!setUp(state, platform, oneCore))
        return false;
    environment.emplace(platform);
    if (!environment->valid()) {
        state.SkipWithError("no temporary folder");
        return false;
    }
    if (oneCore)
        pinned.emplace();
    return true;
}

// Process start to the first window shown, for the child started as `flag`.
void timeFirstWindow(benchmark::State& state, const char* flag)
{
    std::optional<ChildEnvironment> environment;
    std::optional<vantrel::bench::OneCore> pinned;
    if (!prepareRow(state, environment, pinned))
        return;
    std::vector<double> times;
    double cpu = 0;
    double faults = 0;
    for (auto _ : state) {
        std::string problem;
        const auto start = startOnce(flag, *environment, problem);
        if (!start) {
            state.SkipWithError(problem.c_str());
            return;
        }
        state.SetIterationTime(start->seconds);
        times.push_back(start->seconds);
        cpu += start->cpu;
        faults += start->faults;
    }
    const double runs = double(std::max<std::size_t>(times.size(), 1));
    vantrel::bench::setCounters(state, times, cpu / runs, faults / runs);
    state.counters["first_us"] = times.empty() ? 0 : times.front() * 1e6;
}

// Arguments: platform (0 Xvfb, 1 offscreen), cores (0 all, 1 one).
void FirstWindowShown(benchmark::State& state)
{
    timeFirstWindow(state, applicationFlag);
}
BENCHMARK(FirstWindowShown)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BareMainWindow(benchmark::State& state)
{
    timeFirstWindow(state, bareFlag);
}
BENCHMARK(BareMainWindow)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The application and the bare window started in turn (which goes first alternates), so that a
// change in the machine's load between the two rows above cannot tilt their ratio. The time is the
// application's; ratio = the application's median over the bare window's, both medians and CPU
// times beside it.
void FirstWindowAgainstBare(benchmark::State& state)
{
    std::optional<ChildEnvironment> environment;
    std::optional<vantrel::bench::OneCore> pinned;
    if (!prepareRow(state, environment, pinned))
        return;
    std::vector<double> application;
    std::vector<double> bare;
    double applicationCpu = 0;
    double bareCpu = 0;
    for (auto _ : state) {
        const bool applicationFirst = application.size() % 2 == 0;
        std::optional<Start> ours;
        std::optional<Start> floor;
        std::string problem;
        for (const bool applicationTurn : { applicationFirst, !applicationFirst }) {
            auto& start = applicationTurn ? ours : floor;
            start = startOnce(applicationTurn ? applicationFlag : bareFlag, *environment, problem);
            if (!start) {
                state.SkipWithError(problem.c_str());
                return;
            }
        }
        state.SetIterationTime(ours->seconds);
        application.push_back(ours->seconds);
        bare.push_back(floor->seconds);
        applicationCpu += ours->cpu;
        bareCpu += floor->cpu;
    }
    const double runs = double(std::max<std::size_t>(application.size(), 1));
    const double bareMedian = vantrel::bench::median(bare);
    state.counters["median_us"] = vantrel::bench::median(application) * 1e6;
    state.counters["bare_median_us"] = bareMedian * 1e6;
    state.counters["ratio"] = bareMedian > 0 ? vantrel::bench::median(application) / bareMedian : 0;
    state.counters["cpu_us"] = applicationCpu / runs * 1e6;
    state.counters["bare_cpu_us"] = bareCpu / runs * 1e6;
}
BENCHMARK(FirstWindowAgainstBare)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void SecondLaunch(benchmark::State& state)
{
    ChildEnvironment environment(Platform::offscreen);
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
BENCHMARK(SecondLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
