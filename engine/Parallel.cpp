#include "engine/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::engine {

void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work)
{
    constexpr std::size_t maxThreads = 4;
    constexpr std::size_t indexesPerThread = 8;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min({cores, maxThreads, (count + indexesPerThread - 1) / indexesPerThread});

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::exception_ptr error;
    const auto run = [&] {
        for (std::size_t index; !stop.load() && (index = next.fetch_add(1)) < count;) {
            try {
                work(index);
            } catch (...) {
                std::lock_guard guard(lock);
                if (!error)
                    error = std::current_exception();
                stop = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t k = 1; k < threads; ++k)
            helpers.emplace_back(run);
    } catch (...) {
        // Fewer threads than wished: the ones there are (this one at least) do the work.
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace vantrel::engine
