#pragma once

#include "Freshet/FeedExchange.h"
#include "app/core/AppEnvironment.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::freshet::testing {

inline http::Response httpAnswer(
    long status, const char* body = "", std::vector<std::pair<std::string, std::string>> headers = {})
{
    http::Response r;
    r.status = status;
    r.body = Bytes(body, body + std::strlen(body));
    r.headers = std::move(headers);
    return r;
}

// Answers from a script, one per request, and keeps the requests; runs on any thread.
struct ScriptedTransport
{
    struct Script
    {
        std::mutex lock;
        std::condition_variable opened;
        bool held = false;
        std::deque<http::Response> answers;
        std::vector<http::Request> asked;
    };
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Shortcuts for tests that set up the script before any request.
    std::deque<http::Response>* answers = &script->answers;
    std::vector<http::Request>* requests = &script->asked;

    FeedTransport transport() const
    {
        return [script = script](const http::Request& r, std::stop_token) -> Result<http::Response, http::Error> {
            std::unique_lock hold(script->lock);
            script->opened.wait(hold, [&] { return !script->held; });
            script->asked.push_back(r);
            if (script->answers.empty())
                return Failure{http::Error{http::Error::Kind::connect, "Could not connect to the server.", {}}};
            http::Response next = script->answers.front();
            script->answers.pop_front();
            return next;
        };
    }
    // Requests wait until release(), so a check stays under way.
    void hold()
    {
        std::lock_guard guard(script->lock);
        script->held = true;
    }
    void release()
    {
        {
            std::lock_guard guard(script->lock);
            script->held = false;
        }
        script->opened.notify_all();
    }
    std::vector<std::string> urls() const
    {
        std::lock_guard hold(script->lock);
        std::vector<std::string> out;
        for (const auto& r : script->asked)
            out.push_back(r.url);
        return out;
    }
    std::size_t count() const
    {
        std::lock_guard hold(script->lock);
        return script->asked.size();
    }
};

// Runs the event loop until the task has finished; throws when the limit passes first.
inline void awaitTask(QCoro::Task<> task, int limitMs = 60000)
{
    bool done = false;
    auto run = [](QCoro::Task<> pending, bool& finished) -> QCoro::Task<> {
        co_await std::move(pending);
        finished = true;
    }(std::move(task), done);
    if (!app::testing::processEventsUntil([&] { return done; }, limitMs))
        throw std::runtime_error("the task did not finish in time");
}

} // namespace vantrel::freshet::testing
