#include "dns-analysis/Parallel.h"

#include <chrono>
#include <deque>
#include <system_error>
#include <thread>

namespace vantrel::dnsanalysis::detail {

namespace {

// How long a thread with nothing to do waits for more before it ends.
constexpr std::chrono::seconds idleLifetime(20);

class Workers
{
public:
    bool post(std::function<void()> job)
    {
        std::unique_lock guard(m_lock);
        m_jobs.push_back(std::move(job));
        // Every queued job needs a waiting thread of its own; otherwise one more is started.
        if (m_waiting >= m_jobs.size()) {
            m_wake.notify_one();
            return true;
        }
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            m_jobs.pop_back();
            return false;
        }
        return true;
    }

private:
    void serve()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            ++m_waiting;
            const bool woken = m_wake.wait_for(guard, idleLifetime, [this] { return !m_jobs.empty(); });
            --m_waiting;
            if (!woken)
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_waiting = 0;
};

} // namespace

bool runOnWorker(std::function<void()> job)
{
    // Never destroyed: its threads may still wait on it while the program ends.
    static Workers& workers = *new Workers;
    return workers.post(std::move(job));
}

} // namespace vantrel::dnsanalysis::detail
