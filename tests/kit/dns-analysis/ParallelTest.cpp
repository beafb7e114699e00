// Qt code includes this header with Qt's keywords defined as macros; defined the same way here, a
// name that clashes with one of them stops this file from compiling.
#define slots
#define signals public
#define emit
#include "dns-analysis/Parallel.h"
#undef slots
#undef signals
#undef emit

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <string>

namespace vantrel::dnsanalysis {
namespace {

TEST(ParallelMap, KeepsIndexOrderWhateverTheFinishingOrder)
{
    // Each call waits until every call with a higher index has finished.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t finishedFromTop = 0;
    const std::size_t count = 6;
    auto results = parallelMap(count, [&](std::size_t i) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return finishedFromTop == count - 1 - i; });
        ++finishedFromTop;
        changed.notify_all();
        return std::to_string(i);
    });
    EXPECT_EQ(results, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST(ParallelMap, RunsAGroupWithinTheLimitAllAtOnce)
{
    // A rendezvous that only completes when all calls are in flight together.
    std::mutex lock;
    std::condition_variable arrived;
    std::size_t present = 0;
    const std::size_t count = parallelLimit;
    auto results = parallelMap(count, [&](std::size_t i) {
        std::unique_lock guard(lock);
        ++present;
        arrived.notify_all();
        arrived.wait(guard, [&] { return present == count; });
        return i * 2;
    });
    ASSERT_EQ(results.size(), count);
    EXPECT_EQ(results.back(), (count - 1) * 2);
}

TEST(ParallelMap, NeverExceedsItsBound)
{
    std::atomic<int> running{0};
    std::atomic<int> highest{0};
    auto results = parallelMap(
        40,
        [&](std::size_t i) {
            int now = ++running;
            int seen = highest.load();
            while (now > seen && !highest.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::yield();
            --running;
            return i;
        },
        3);
    EXPECT_LE(highest.load(), 3);
    EXPECT_EQ(results.size(), 40u);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i);
}

TEST(ParallelMap, EmptyGroupAndExceptions)
{
    EXPECT_TRUE(parallelMap(0, [](std::size_t) { return 1; }).empty());
    std::atomic<int> calls{0};
    EXPECT_THROW(parallelMap(5,
                             [&](std::size_t i) {
                                 ++calls;
                                 if (i == 2)
                                     throw std::runtime_error("boom");
                                 return i;
                             }),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), 5); // the others still ran to the end
}

TEST(ParallelMap, NestedGroupsAllRunAtOnce)
{
    // Four groups of four started from the calls of an outer group: every inner call waits until
    // all sixteen are in flight, which needs helpers for the inner groups whatever the outer ones hold.
    std::mutex lock;
    std::condition_variable arrived;
    std::size_t present = 0;
    const std::size_t outer = 4;
    const std::size_t inner = 4;
    auto results = parallelMap(outer, [&](std::size_t i) {
        auto sums = parallelMap(inner, [&](std::size_t j) {
            std::unique_lock guard(lock);
            ++present;
            arrived.notify_all();
            arrived.wait(guard, [&] { return present == outer * inner; });
            return i * inner + j;
        });
        std::size_t total = 0;
        for (std::size_t value : sums)
            total += value;
        return total;
    });
    EXPECT_EQ(results, (std::vector<std::size_t>{6, 22, 38, 54}));
}

TEST(ParallelMap, HelpersStartingAfterTheGroupEndedTouchNothingOfIt)
{
    // Groups end as soon as their calling thread has done every call, often before their helpers
    // start; the helpers then find nothing to take (the address checker sees any touch of the
    // group's ended frame).
    for (int round = 0; round < 500; ++round) {
        const std::vector<int> inputs{round, round + 1, round + 2};
        auto doubled = parallelMap(inputs.size(), [&](std::size_t i) { return inputs[i] * 2; });
        ASSERT_EQ(doubled, (std::vector<int>{round * 2, round * 2 + 2, round * 2 + 4}));
    }
}

} // namespace
} // namespace vantrel::dnsanalysis
