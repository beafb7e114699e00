#pragma once

// The small concurrency layer every tool state shares. A user action is one QCoro::Task<> on the
// GUI thread; blocking work runs on a worker thread and is co_awaited; after each co_await the
// coroutine checks its ticket and returns silently when a newer run, Clear or Cancel (or the
// state's destruction) made it stale.
//
// With g++ 12, give a co_awaited call named locals as arguments, never temporaries with
// destructors (a lambda with captures included): the compiler may destroy such temporaries twice.
//     auto job = [stop] { ... };
//     auto result = co_await runBlocking(std::move(job));

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vantrel::app {

// Generation counter and stop source of one tool state. Lives on the GUI thread.
class RunControl final
{
    struct Shared
    {
        std::uint64_t generation = 0;
        std::stop_source stop;
    };

public:
    // What a run captured when it began. Safe to check after its RunControl is gone.
    class Ticket
    {
    public:
        Ticket() = default;
        // False once another run began, the run was cancelled, or the control was destroyed.
        bool isCurrent() const
        {
            const auto shared = m_shared.lock();
            return shared && shared->generation == m_generation;
        }
        std::uint64_t generation() const { return m_generation; }
        std::stop_token stopToken() const { return m_stop; }

    private:
        friend class RunControl;
        std::weak_ptr<Shared> m_shared;
        std::uint64_t m_generation = 0;
        std::stop_token m_stop;
    };

    RunControl() : m_shared(std::make_shared<Shared>()) {}
    ~RunControl() { m_shared->stop.request_stop(); }
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Starts a new run: the previous one is stopped and becomes stale.
    Ticket begin()
    {
        m_shared->stop.request_stop();
        m_shared->stop = std::stop_source();
        ++m_shared->generation;
        Ticket ticket;
        ticket.m_shared = m_shared;
        ticket.m_generation = m_shared->generation;
        ticket.m_stop = m_shared->stop.get_token();
        return ticket;
    }

    // Makes the current run stale without stopping its blocking work (a new drop, Clear).
    void invalidate() { ++m_shared->generation; }

    // Makes the current run stale and asks its blocking work to stop.
    void cancel()
    {
        m_shared->stop.request_stop();
        invalidate();
    }

    std::uint64_t generation() const { return m_shared->generation; }

private:
    std::shared_ptr<Shared> m_shared;
};

// Tells a coroutine whether the object it works for still exists. The object keeps a
// LifetimeGuard member; the coroutine takes a watch before its first co_await.
class LifetimeGuard final
{
public:
    class Watch
    {
    public:
        explicit operator bool() const { return !m_alive.expired(); }

    private:
        friend class LifetimeGuard;
        std::weak_ptr<const int> m_alive;
    };

    LifetimeGuard() : m_alive(std::make_shared<const int>(0)) {}
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    Watch watch() const
    {
        Watch w;
        w.m_alive = m_alive;
        return w;
    }

private:
    std::shared_ptr<const int> m_alive;
};

// The pool that runs blocking waits (engine round trips, DNS exchanges, file reads). It is larger
// than the global pool because its threads mostly sleep in poll().
QThreadPool* blockingPool();

// Resumes the awaiting coroutine on its own thread once the future has finished, always on a later
// turn of its event loop: work that finishes at once still never completes inside the call that
// started it.
template <class R>
QCoro::Task<R> awaitFuture(QFuture<R> future)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

// Runs f on the blocking pool; co_await the result on the GUI thread, where the coroutine resumes.
// Not a coroutine itself: f is moved into the pool's task before anything suspends.
template <class F>
auto runBlocking(F f) -> QCoro::Task<std::invoke_result_t<F>>
{
    return awaitFuture(QtConcurrent::run(blockingPool(), std::move(f)));
}

} // namespace vantrel::app
