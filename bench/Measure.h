#pragma once

// What every benchmark that compares with a reference reports, on the same terms for both sides:
//   warm           one preparation, then the job again and again; the time per job
//   warm, 1 core   the same with this process and everything it starts pinned to one core
//   cold           the first run of the job in a fresh process (each iteration starts this program
//                  again, which prepares untimed and times its first run only)
//   cold, 1 core   the same, the fresh process pinned to one core
// Each row reports the median time per job (median_us, beside the mean that is the benchmark's
// time), the CPU time (user + system) of this process and of the processes it started
// (cpu_us), and the minor page faults of this process (faults), all per job. In the cold rows the
// benchmark's own CPU column is this process waiting for the fresh one: read cpu_us there.
//
// Pinning uses sched_setaffinity on every thread of the process; processes started while pinned
// inherit it. The core is the first this process may run on, or VANTREL_BENCH_CORE.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::bench {

// The program's one T, made on first use: peers and material every run shares, made untimed by
// the first run that asks (in a fresh process too). T befriends this to keep its constructor private.
template <class T> T& once()
{
    static T value;
    return value;
}

// freshSetup: a new preparation for each run, in this process, timed with the run.
enum RunMode : std::int64_t { warm = 0, warmOneCore = 1, cold = 2, coldOneCore = 3, freshSetup = 4 };

// The run modes as a benchmark argument, in two registrations since a fresh process per iteration
// needs a fixed count: ->ArgsProduct({ ..., bench::warmModes }) and
// ->ArgsProduct({ ..., bench::coldModes })->Iterations(bench::coldRuns)
inline const std::vector<std::int64_t> warmModes = { warm, warmOneCore };
inline const std::vector<std::int64_t> coldModes = { cold, coldOneCore };
constexpr benchmark::IterationCount coldRuns = 10;

inline const char* runModeLabel(std::int64_t mode)
{
    switch (mode) {
    case warm:
        return "warm";
    case warmOneCore:
        return "warm, 1 core";
    case cold:
        return "cold";
    case coldOneCore:
        return "cold, 1 core";
    default:
        return "fresh setup";
    }
}

inline double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline double selfCpuSeconds()
{
    timespec self {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    return double(self.tv_sec) + double(self.tv_nsec) / 1e9;
}

// CPU seconds (user+sys) of this process's reaped children and of its running children.
inline double childrenCpuSeconds()
{
    rusage children {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    double total = seconds(children.ru_utime) + seconds(children.ru_stime);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::string me = std::to_string(::getpid());
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // Fields after the command's closing parenthesis: state ppid ... utime(14) stime(15).
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size())
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field[13];
        for (auto& f : field)
            fields >> f;
        if (field[1] != me)
            continue;
        // The child's CPU clock counts in nanoseconds; its stat counts in clock ticks, too coarse
        // for one short job.
        clockid_t clock {};
        timespec used {};
        if (::clock_getcpuclockid(std::atoi(name.c_str()), &clock) == 0 && ::clock_gettime(clock, &used) == 0)
            total += double(used.tv_sec) + double(used.tv_nsec) / 1e9;
        else
            total += double(std::stoll(field[11]) + std::stoll(field[12])) / double(ticks);
    }
    return total;
}

// The CPU time of this process and its children since it was made; reading the children (a walk
// through /proc) stays out of this process's share.
class CpuMeter
{
public:
    CpuMeter() : m_children(childrenCpuSeconds()), m_self(selfCpuSeconds()) {}
    double elapsed() const
    {
        const double self = selfCpuSeconds() - m_self;
        return self + childrenCpuSeconds() - m_children;
    }

private:
    double m_children;
    double m_self;
};

inline long minorFaults()
{
    rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    return self.ru_minflt;
}

// Pins every thread of this process to one core while it lives; the earlier sets come back after.
class OneCore
{
public:
    OneCore()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        m_core = -1;
        if (const char* given = std::getenv("VANTREL_BENCH_CORE"))
            m_core = std::atoi(given);
        for (int c = 0; m_core < 0 && c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &allowed))
                m_core = c;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_core, &one);
        std::error_code ignored;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
            const pid_t tid = std::atoi(task.path().filename().c_str());
            cpu_set_t before;
            if (::sched_getaffinity(tid, sizeof before, &before) == 0 && ::sched_setaffinity(tid, sizeof one, &one) == 0)
                m_threads.push_back({ tid, before });
        }
    }
    ~OneCore()
    {
        for (const auto& [tid, before] : m_threads)
            ::sched_setaffinity(tid, sizeof before, &before);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

    int core() const { return m_core; }

private:
    struct Thread
    {
        pid_t tid;
        cpu_set_t before;
    };
    int m_core = -1;
    std::vector<Thread> m_threads;
};

// What a fresh process reports of its first run.
struct ColdReport
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long faults = 0;
    int ok = 0;
};

constexpr const char* childVariable = "VANTREL_BENCH_COLD";

// Set once a fresh process has reported its run.
inline bool freshRunReported = false;

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline void setCounters(benchmark::State& state, const std::vector<double>& perJob, double cpuPerJob, double faultsPerJob)
{
    state.counters["median_us"] = median(perJob) * 1e6;
    state.counters["cpu_us"] = cpuPerJob * 1e6;
    state.counters["faults"] = faultsPerJob;
}

// Starts this program again to run only `benchmark` with `key`, once, cold; its report.
inline bool runFresh(const std::string& benchmark, const std::string& key, ColdReport& report)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int childEnd = ::dup(fds[1]); // without close-on-exec
    ::close(fds[1]);
    const std::string target = std::string(childVariable) + "=" + std::to_string(childEnd) + "|" + benchmark + "|" + key;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, childVariable, std::strlen(childVariable)) != 0)
            env.push_back(*e);
    }
    env.push_back(const_cast<char*>(target.c_str()));
    env.push_back(nullptr);
    const std::string filter = "--benchmark_filter=^" + benchmark + "(/|$)";
    char* args[] = { const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    bool read = false;
    if (spawned == 0) {
        pollfd p { fds[0], POLLIN, 0 };
        read = ::poll(&p, 1, 300000) == 1 && ::read(fds[0], &report, sizeof report) == sizeof report;
        if (!read)
            ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return read && report.ok;
}

// Registers `function` as `name` in the warm modes, and in the cold ones with coldRuns fresh processes
// each; `ahead` are the argument lists before the mode, as ArgsProduct takes them. The warm and the
// cold registration, for more settings.
inline std::pair<benchmark::internal::Benchmark*, benchmark::internal::Benchmark*> registerRunModes(
    const std::string& name, void (*function)(benchmark::State&), std::vector<std::vector<std::int64_t>> ahead,
    benchmark::TimeUnit unit)
{
    auto warmArgs = ahead;
    warmArgs.push_back(warmModes);
    ahead.push_back(coldModes);
    auto* warmRows = benchmark::RegisterBenchmark(name.c_str(), function)
                         ->ArgsProduct(warmArgs)
                         ->UseManualTime()
                         ->Unit(unit);
    auto* coldRows = benchmark::RegisterBenchmark(name.c_str(), function)
                         ->ArgsProduct(ahead)
                         ->UseManualTime()
                         ->Unit(unit)
                         ->Iterations(coldRuns);
    return { warmRows, coldRows };
}

// Registers the benchmark `name` warm, warm on one core and with a fresh setup for two seconds at least,
// and cold in coldRuns fresh processes, in milliseconds; the arguments after the name are the lists
// before the mode, as ArgsProduct takes them.
#define VANTREL_BENCHMARK_WITH_FRESH_SETUP(name, ...) \
    BENCHMARK(name) \
        ->ArgsProduct({ __VA_ARGS__ __VA_OPT__(, ) { vantrel::bench::warm, vantrel::bench::warmOneCore, vantrel::bench::freshSetup } }) \
        ->UseManualTime() \
        ->Unit(benchmark::kMillisecond) \
        ->MinTime(2.0); \
    BENCHMARK(name) \
        ->ArgsProduct({ __VA_ARGS__ __VA_OPT__(, ) vantrel::bench::coldModes }) \
        ->UseManualTime() \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(vantrel::bench::coldRuns)

// Times `prepare`'s job in the mode `mode` (a RunMode). `prepare` runs untimed and returns the job, a
// callable that runs once and says whether it did its work; the benchmark's name and `key` (what
// tells its instances apart, without the mode) find the run again in a fresh process.
template <class Prepare>
void measureRuns(benchmark::State& state, std::int64_t mode, const std::string& benchmark, const std::string& key,
    const Prepare& prepare)
{
    if (const char* target = std::getenv(childVariable)) {
        // A fresh process: the one run asked for, reported on the pipe, and nothing else.
        // The filter also selects the benchmark's other modes: only the first is run and reported.
        const std::string wanted(target);
        const auto bar = wanted.find('|');
        if (!freshRunReported && wanted.substr(bar + 1) == benchmark + "|" + key) {
            freshRunReported = true;
            ColdReport report;
            auto job = prepare();
            const long faults = minorFaults();
            const CpuMeter cpu;
            const auto started = std::chrono::steady_clock::now();
            report.ok = job() ? 1 : 0;
            report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            report.cpuSeconds = cpu.elapsed();
            report.faults = minorFaults() - faults;
            const int fd = std::atoi(wanted.c_str());
            [[maybe_unused]] auto written = ::write(fd, &report, sizeof report);
            ::close(fd);
        }
        state.SkipWithError("measured in another process");
        return;
    }
    const bool oneCore = mode == warmOneCore || mode == coldOneCore;
    std::string label = key.empty() ? runModeLabel(mode) : key + ", " + runModeLabel(mode);
    std::optional<OneCore> pinned;
    if (oneCore) {
        pinned.emplace();
        label += " (cpu " + std::to_string(pinned->core()) + ")";
    }
    state.SetLabel(label);
    std::vector<double> perJob;
    if (mode == cold || mode == coldOneCore) {
        double cpu = 0;
        double faults = 0;
        perJob.reserve(std::size_t(state.max_iterations));
        for (auto _ : state) {
            ColdReport report;
            if (!runFresh(benchmark, key, report)) {
                state.SkipWithError("the fresh process did not complete its run");
                return;
            }
            state.SetIterationTime(report.wallSeconds);
            perJob.push_back(report.wallSeconds);
            cpu += report.cpuSeconds;
            faults += double(report.faults);
        }
        const double runs = double(std::max<std::size_t>(perJob.size(), 1));
        setCounters(state, perJob, cpu / runs, faults / runs);
        return;
    }
    if (mode == freshSetup) {
        double cpu = 0;
        const long faults = minorFaults();
        for (auto _ : state) {
            const CpuMeter meter;
            const auto started = std::chrono::steady_clock::now();
            bool ok = false;
            {
                auto job = prepare();
                ok = job();
            }
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            cpu += meter.elapsed();
            state.SetIterationTime(elapsed);
            perJob.push_back(elapsed);
            if (!ok) {
                state.SkipWithError("a run did not complete");
                return;
            }
        }
        const double runs = double(std::max<std::size_t>(perJob.size(), 1));
        setCounters(state, perJob, cpu / runs, double(minorFaults() - faults) / runs);
        return;
    }
    auto job = prepare();
    if (!job()) {
        state.SkipWithError("the first run did not complete");
        return;
    }
    // One clock reading per job: each iteration's end is the next one's start.
    std::size_t jobs = 0;
    perJob.reserve(std::size_t(state.max_iterations));
    const CpuMeter cpu;
    const long faults = minorFaults();
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bool ok = job();
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        state.SetIterationTime(elapsed);
        perJob.push_back(elapsed);
        ++jobs;
        if (!ok) {
            state.SkipWithError("a run did not complete");
            return;
        }
    }
    const double count = double(std::max<std::size_t>(jobs, 1));
    const double faultsPerJob = double(minorFaults() - faults) / count;
    setCounters(state, perJob, cpu.elapsed() / count, faultsPerJob);
}

} // namespace vantrel::bench
