#pragma once

// What the benchmarks of the application's tools share: the application object, waiting for a
// state's result on the event loop, and the CPU time of this process with its engines.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void ensureApplication(const char* program)
{
    static int argc = 1;
    static std::string name;
    static char* argv[] = { nullptr, nullptr };
    if (!QCoreApplication::instance()) {
        name = program;
        argv[0] = name.data();
        QStandardPaths::setTestModeEnabled(true);
        new QCoreApplication(argc, argv);
    }
}

// Runs the event loop until `done` holds; false after two minutes without it.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// CPU seconds (user+sys) of this process, its reaped children and its running children.
double familyCpuSeconds()
{
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    rusage self {};
    rusage children {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    double total = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime)
        + seconds(children.ru_stime);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::string me = std::to_string(::getpid());
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // Fields after the command's closing parenthesis: state ppid ... utime(14) stime(15).
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field[13];
        for (auto& f : field)
            fields >> f;
        if (field[1] != me)
            continue;
        total += double(std::stoll(field[11]) + std::stoll(field[12])) / double(ticks);
    }
    return total;
}

// Times one job per iteration, cold (a fresh setup each time, inside the timing) or warm (one setup,
// run once before the timing), and reports the CPU of this process and its engines as "cpu_ms".
// `setup` gives the state the job runs on; `run` runs the job on it and says whether it completed.
template <class Setup, class Run>
void measureColdWarm(benchmark::State& state, bool cold, const Setup& setup, const Run& run, const char* failure)
{
    using Made = decltype(setup());
    std::optional<Made> running;
    if (!cold) {
        running.emplace(setup());
        if (!run(*running)) {
            state.SkipWithError("the first run did not complete");
            return;
        }
    }
    double cpu = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double before = familyCpuSeconds();
        bool ok = false;
        if (cold) {
            const Made fresh = setup();
            ok = run(fresh);
        } else {
            ok = run(*running);
        }
        cpu += familyCpuSeconds() - before;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!ok) {
            state.SkipWithError(failure);
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(
        cpu * 1000.0 / double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

} // namespace
