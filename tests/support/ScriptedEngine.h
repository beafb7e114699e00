#pragma once

// An engine for the application's tests. Each round trip is kept in `asked`, in order, and answered
// by the script for its request kind (script<Case>()), else by `answer`; by default each engine
// reports a made-up version. Replies are worked out when they are sent, so a script may read what
// the test changed in the meantime. Round trips can be held: while `hold` is set (or `holdIf` says
// so), a reply waits until the test releases it, in any order, with its scripted reply or one
// given. With cancelOnStop, a held round trip whose caller asks to stop ends as cancelled on the
// next turn of the event loop.

#include "core/EngineService.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::app::testing {

class ScriptedEngine final : public EngineService
{
public:
    using Reply = EngineResult<protocol::EngineResponse>;

    struct Held;
    struct Asked
    {
        protocol::EngineRequest request;
        std::optional<protocol::EngineKind> kind;
        double timeoutSeconds = 0;
        // The caller's, to see whether it asked to stop.
        std::stop_token stop;
        // Set when the round trip was held.
        std::shared_ptr<Held> held;
    };

    std::function<Reply(const Asked&)> answer = [](const Asked& asked) {
        const protocol::EngineKind kind = asked.kind.value_or(protocol::EngineKind::openssl);
        const std::string text
            = kind == protocol::EngineKind::openssl ? "FakeSSL 9.8.7 test" : "FakeTLS 1.2 test";
        return Reply(protocol::response::Version { protocol::EngineVersion { kind, text, text } });
    };
    // Every round trip waits for release() while set; holdIf picks some.
    bool hold = false;
    std::function<bool(const protocol::EngineRequest&)> holdIf;
    bool cancelOnStop = false;
    // Every round trip asked, in order (a deque: references stay valid while more arrive).
    std::deque<Asked> asked;

    // Answers the requests of one kind (`Case` is a protocol::request alternative).
    template <class Case> void script(std::function<Reply(const Case&)> reply)
    {
        m_scripts[kindIndex<Case>()] = [reply = std::move(reply)](const Asked& a) {
            return reply(std::get<Case>(a.request));
        };
    }
    // Holds the round trips of these kinds.
    template <class... Cases> void holdKinds()
    {
        holdIf = [](const protocol::EngineRequest& request) { return (std::holds_alternative<Cases>(request) || ...); };
    }

    QCoro::Task<Reply> roundTrip(protocol::EngineRequest request, std::optional<protocol::EngineKind> kind,
        double timeoutSeconds, std::stop_token stop) override
    {
        asked.push_back({ std::move(request), kind, timeoutSeconds, stop, nullptr });
        if (!hold && !(holdIf && holdIf(asked.back().request)))
            co_return scripted(asked.back());
        auto held = std::make_shared<Held>();
        held->call = asked.back();
        asked.back().held = held;
        std::optional<std::stop_callback<std::function<void()>>> onStop;
        if (cancelOnStop) {
            onStop.emplace(stop, [held] {
                // Resumed from the event loop: never inside the caller's own cancel().
                QTimer::singleShot(0, QCoreApplication::instance(), [held] {
                    finish(*held, Failure { EngineCallError { EngineCallError::Kind::cancelled, {} } });
                });
            });
        }
        // Named: g++ 12 may destroy a co_awaited temporary twice.
        Wait wait { held.get() };
        co_await wait;
        co_return std::move(*held->reply);
    }

    // Answers the held round trip at `index` (in the order asked) with its scripted reply, or with
    // `reply`; the awaiting code runs on before this returns.
    void release(std::size_t index, std::optional<Reply> reply = std::nullopt)
    {
        ASSERT_LT(index, asked.size());
        const std::shared_ptr<Held> held = asked[index].held;
        ASSERT_TRUE(held && held->handle && !held->reply) << "round trip " << index << " is not waiting";
        finish(*held, reply ? std::move(*reply) : scripted(held->call));
    }
    // How many round trips wait for release().
    std::size_t waiting() const
    {
        std::size_t n = 0;
        for (const Asked& a : asked)
            n += a.held && !a.held->reply ? 1 : 0;
        return n;
    }
    // Releases the oldest round trip still waiting, with its scripted reply or `reply`.
    void releaseNext(std::optional<Reply> reply = std::nullopt)
    {
        for (std::size_t i = 0; i < asked.size(); ++i) {
            if (isWaiting(asked[i]))
                return release(i, std::move(reply));
        }
        FAIL() << "no round trip is waiting";
    }
    // Releases every round trip still waiting, also those asked meanwhile, oldest first, each with
    // its scripted reply or `reply`.
    void releaseAll(const std::optional<Reply>& reply = std::nullopt)
    {
        for (std::size_t i = 0; i < asked.size(); ++i) {
            if (isWaiting(asked[i]))
                release(i, reply);
        }
    }
    // Forgets what was asked; round trips still held stay held, out of reach of release().
    void clear() { asked.clear(); }

    template <class Case> std::size_t count() const
    {
        std::size_t n = 0;
        for (const Asked& a : asked)
            n += std::holds_alternative<Case>(a.request) ? 1 : 0;
        return n;
    }
    // The requests of one kind, in order.
    template <class Case> std::vector<Case> requests() const
    {
        std::vector<Case> out;
        for (const Asked& a : asked) {
            if (const auto* c = std::get_if<Case>(&a.request))
                out.push_back(*c);
        }
        return out;
    }
    // The request cases asked, in order: "inspect", "checkIssued", "fetch", ...
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const Asked& a : asked)
            out.push_back(std::visit([](const auto& c) { return std::string(std::decay_t<decltype(c)>::caseName); },
                a.request));
        return out;
    }

    static Reply failure(protocol::EngineFailure::Code code, std::string message)
    {
        return Failure { EngineCallError { EngineCallError::Kind::failure,
            protocol::EngineFailure(code, std::move(message), {}) } };
    }

    struct Held
    {
        Asked call;
        std::coroutine_handle<> handle;
        std::optional<Reply> reply;
    };

private:
    struct Wait
    {
        Held* held;
        bool await_ready() const noexcept { return held->reply.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { held->handle = handle; }
        void await_resume() const noexcept { }
    };

    static bool isWaiting(const Asked& a) { return a.held && a.held->handle && !a.held->reply; }

    template <class Case, std::size_t I = 0> static constexpr std::size_t kindIndex()
    {
        if constexpr (std::is_same_v<std::variant_alternative_t<I, protocol::EngineRequest>, Case>)
            return I;
        else
            return kindIndex<Case, I + 1>();
    }

    static void finish(Held& held, Reply reply)
    {
        if (held.reply)
            return;
        held.reply = std::move(reply);
        if (held.handle)
            std::exchange(held.handle, {}).resume();
    }

    Reply scripted(const Asked& call) const
    {
        const auto script = m_scripts.find(call.request.index());
        return script != m_scripts.end() ? script->second(call) : answer(call);
    }

    std::map<std::size_t, std::function<Reply(const Asked&)>> m_scripts;
};

// A certificate or a private key as an inspection reads it.
inline protocol::InspectedObject object(certificates::CertificateInfo c)
{
    return coding::Case<"certificate", certificates::CertificateInfo> { std::move(c) };
}

inline protocol::InspectedObject object(certificates::KeyInfo k)
{
    return coding::Case<"privateKey", certificates::KeyInfo> { std::move(k) };
}

inline ScriptedEngine::Reply inspected(std::vector<protocol::InspectedObject> objects)
{
    return ScriptedEngine::Reply(protocol::response::Inspected { std::move(objects) });
}

} // namespace vantrel::app::testing
