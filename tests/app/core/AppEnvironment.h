#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vantrel::app::testing {

// Runs the event loop until done() holds or the limit passes; true when done() held.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop until the task has finished and gives its result (QCoro::waitFor wants a
// default-constructible result). Throws when the limit passes first.
template <class T>
T await(QCoro::Task<T> task, int limitMs = 120000)
{
    std::optional<T> out;
    auto run = [](QCoro::Task<T> pending, std::optional<T>& result) -> QCoro::Task<> {
        result.emplace(co_await std::move(pending));
    }(std::move(task), out);
    if (!processEventsUntil([&] { return out.has_value(); }, limitMs))
        throw std::runtime_error("the task did not finish in time");
    return std::move(*out);
}

} // namespace vantrel::app::testing
