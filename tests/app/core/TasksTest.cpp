#include "core/Tasks.h"

#include "AppEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vantrel::app {
namespace {

using namespace std::chrono_literals;

TEST(RunControl, TicketsGoStale)
{
    RunControl run;
    const auto first = run.begin();
    EXPECT_TRUE(first.isCurrent());
    const auto second = run.begin();
    EXPECT_FALSE(first.isCurrent()) << "a new run makes the old one stale";
    EXPECT_TRUE(first.stopToken().stop_requested()) << "and stops its blocking work";
    EXPECT_TRUE(second.isCurrent());
    EXPECT_FALSE(second.stopToken().stop_requested());

    run.invalidate();
    EXPECT_FALSE(second.isCurrent());
    EXPECT_FALSE(second.stopToken().stop_requested()) << "invalidating does not stop the work";

    const auto third = run.begin();
    run.cancel();
    EXPECT_FALSE(third.isCurrent());
    EXPECT_TRUE(third.stopToken().stop_requested());
}

TEST(RunControl, TicketOutlivesItsControl)
{
    RunControl::Ticket ticket;
    {
        RunControl run;
        ticket = run.begin();
    }
    EXPECT_FALSE(ticket.isCurrent());
    EXPECT_TRUE(ticket.stopToken().stop_requested());
}

TEST(LifetimeGuard, WatchEndsWithItsOwner)
{
    auto owner = std::make_unique<LifetimeGuard>();
    const auto watch = owner->watch();
    EXPECT_TRUE(watch);
    owner.reset();
    EXPECT_FALSE(watch);
}

// A tool-state stand-in: a run writes its result only while it is current and its state exists.
struct FakeState
{
    RunControl run;
    int result = 0;
    int runs = 0;

    QCoro::Task<> start(int value, std::chrono::milliseconds work, std::shared_ptr<int> finished)
    {
        const auto ticket = run.begin();
        const auto stop = ticket.stopToken();
        auto job = [value, work, stop] {
            const auto end = std::chrono::steady_clock::now() + work;
            while (std::chrono::steady_clock::now() < end && !stop.stop_requested())
                std::this_thread::sleep_for(5ms);
            return value;
        };
        const int got = co_await runBlocking(std::move(job));
        ++*finished;
        if (!ticket.isCurrent())
            co_return; // `this` may be gone: touch nothing
        result = got;
        ++runs;
    }
};

TEST(RunBlocking, OnlyTheLatestRunWritesItsResult)
{
    FakeState state;
    auto finished = std::make_shared<int>(0);
    auto slow = state.start(1, 400ms, finished);
    auto fast = state.start(2, 10ms, finished);
    ASSERT_TRUE(testing::processEventsUntil([&] { return *finished == 2; }));
    EXPECT_EQ(state.result, 2);
    EXPECT_EQ(state.runs, 1);
}

TEST(RunBlocking, ResultAfterTheStateIsGoneIsDropped)
{
    auto state = std::make_unique<FakeState>();
    auto finished = std::make_shared<int>(0);
    auto task = state->start(7, 200ms, finished);
    state.reset();
    ASSERT_TRUE(testing::processEventsUntil([&] { return *finished == 1; }));
}

TEST(RunBlocking, WorkRunsOffTheMainThreadAndResumesOnIt)
{
    std::atomic<bool> workOnMain = true;
    bool resumedOnMain = false;
    bool done = false;
    auto task = [](std::atomic<bool>& work, bool& resumed, bool& finished) -> QCoro::Task<> {
        auto job = [&work] { work = QThread::currentThread() == QCoreApplication::instance()->thread(); };
        co_await runBlocking(std::move(job));
        resumed = QThread::currentThread() == QCoreApplication::instance()->thread();
        finished = true;
    }(workOnMain, resumedOnMain, done);
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(resumedOnMain);
}

} // namespace
} // namespace vantrel::app
