#include "engine/Parallel.h"

#include "engine/Providers.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::engine {

namespace {

constexpr std::size_t maxThreads = 4;

thread_local OSSL_LIB_CTX* currentContext = nullptr;

// The context of helper `helper` (1 to maxThreads - 1), made on first use with the providers of the
// default context. None when the library cannot make it: the helper then reads in the default context.
OSSL_LIB_CTX* helperContext(std::size_t helper)
{
    static const std::array<OSSL_LIB_CTX*, maxThreads> contexts = [] {
        std::array<OSSL_LIB_CTX*, maxThreads> made{};
        for (std::size_t index = 1; index < maxThreads; ++index) {
            OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
            if (!context)
                continue;
            if (addLibraryContext(context))
                made[index] = context;
            else
                OSSL_LIB_CTX_free(context);
        }
        return made;
    }();
    return helper < contexts.size() ? contexts[helper] : nullptr;
}

} // namespace

OSSL_LIB_CTX* threadLibraryContext()
{
    return currentContext;
}

void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work)
{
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
        for (std::size_t k = 1; k < threads; ++k) {
            helpers.emplace_back([&run, context = helperContext(k)] {
                currentContext = context;
                run();
            });
        }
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
