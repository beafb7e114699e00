#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::dnsanalysis {

// The most threads one group runs at once. A zone rarely has more nameservers than this, so
// every member of such a group is in flight together.
inline constexpr std::size_t parallelLimit = 16;

namespace detail {

// Runs `job` on one of the process's waiting threads, or on a new one when none waits; a thread
// that has had nothing to do for a while ends. Returns false when no thread could be started.
bool runOnWorker(std::function<void()> job);

// What a group's helpers share with its caller. A helper that starts after every index has been
// taken touches nothing else, so it may outlive the call.
struct GroupProgress
{
    explicit GroupProgress(std::size_t count)
        : count(count)
    {
    }

    const std::size_t count;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable allDone;
    std::size_t finished = 0;
    // Runs the index it is given; set by the caller, and called only for an index below count,
    // which the caller waits for.
    std::function<void(std::size_t)> runIndex;

    void drain()
    {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            runIndex(index);
            const std::lock_guard guard(lock);
            if (++finished == count)
                allDone.notify_all();
        }
    }

    void waitForAll()
    {
        std::unique_lock guard(lock);
        allDone.wait(guard, [this] { return finished == count; });
    }
};

} // namespace detail

// Runs work(0) ... work(count - 1) on at most `limit` threads (the calling thread among them) and
// returns the results in index order, whatever order they finish in. Returns when every call has
// finished; an exception from a call is rethrown here after all calls have ended. The helper
// threads are kept for later groups, and a group started from within a call gets helpers of its
// own, so nested groups never wait on each other.
template <class Work>
auto parallelMap(std::size_t count, Work&& work, std::size_t limit = parallelLimit)
    -> std::vector<std::invoke_result_t<Work&, std::size_t>>
{
    using Value = std::invoke_result_t<Work&, std::size_t>;
    std::vector<std::optional<Value>> outcomes(count);
    std::exception_ptr error;
    std::mutex errorLock;

    const auto progress = std::make_shared<detail::GroupProgress>(count);
    progress->runIndex = [&](std::size_t index) {
        try {
            outcomes[index].emplace(work(index));
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (!error)
                error = std::current_exception();
        }
    };

    const std::size_t helpers = count == 0 ? 0 : std::min(count, std::max<std::size_t>(limit, 1)) - 1;
    for (std::size_t i = 0; i < helpers; ++i) {
        // With fewer helpers than asked for, the calling thread still drains the rest; it never
        // leaves before the calls the helpers took have ended.
        try {
            if (!detail::runOnWorker([progress] { progress->drain(); }))
                break;
        } catch (...) {
            break;
        }
    }
    progress->drain();
    progress->waitForAll();
    if (error)
        std::rethrow_exception(error);

    std::vector<Value> results;
    results.reserve(count);
    for (auto& outcome : outcomes)
        results.push_back(std::move(*outcome));
    return results;
}

// Runs every job at once, as parallelMap does, and returns when all have finished.
template <class... Jobs>
void parallelInvoke(Jobs&&... jobs)
{
    std::function<void()> all[] = {std::function<void()>(std::forward<Jobs>(jobs))...};
    parallelMap(sizeof...(Jobs), [&](std::size_t i) {
        all[i]();
        return true;
    });
}

} // namespace vantrel::dnsanalysis
