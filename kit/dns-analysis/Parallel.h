#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::dnsanalysis {

// The most threads one group runs at once. A zone rarely has more nameservers than this, so
// every member of such a group is in flight together.
inline constexpr std::size_t parallelLimit = 16;

// Runs work(0) ... work(count - 1) on at most `limit` threads (the calling thread among them) and
// returns the results in index order, whatever order they finish in. Returns when every call has
// finished; an exception from a call is rethrown here after all threads have joined.
template <class Work>
auto parallelMap(std::size_t count, Work&& work, std::size_t limit = parallelLimit)
    -> std::vector<std::invoke_result_t<Work&, std::size_t>>
{
    using Value = std::invoke_result_t<Work&, std::size_t>;
    std::vector<std::optional<Value>> outcomes(count);
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex errorLock;

    auto drain = [&] {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            try {
                outcomes[index].emplace(work(index));
            } catch (...) {
                std::lock_guard lock(errorLock);
                if (!error)
                    error = std::current_exception();
            }
        }
    };

    const std::size_t helpers = count == 0 ? 0 : std::min(count, std::max<std::size_t>(limit, 1)) - 1;
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back(drain);
            } catch (const std::system_error&) {
                break; // fewer threads; the calling thread still drains the rest
            }
        }
        drain();
    }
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
