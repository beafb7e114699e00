#pragma once

// What the benchmarks of the application's tools share: the application object, waiting for a
// state's result on the event loop, and the timing of one tool's job in the run modes of Measure.h.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTimer>

#include "Measure.h"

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

// Runs the event loop until `done` holds; false after two minutes without it. The loop sleeps until
// the next event (the timer is the last one), so the wait costs no CPU of its own.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(120000);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Times one job in `mode` (a bench::RunMode, see Measure.h). `setup` gives the state the job runs on
// (the engine client among it); `run` runs the job on it and says whether it completed. `benchmark`
// and `key` name the instance, without the mode, so that a fresh process finds it again.
template <class Setup, class Run>
void measureColdWarm(benchmark::State& state, std::int64_t mode, const std::string& benchmark, const std::string& key,
    const Setup& setup, const Run& run)
{
    using Made = decltype(setup());
    vantrel::bench::measureRuns(state, mode, benchmark, key, [&] {
        auto made = std::make_shared<Made>(setup());
        return [made, &run] { return run(*made); };
    });
}

} // namespace
