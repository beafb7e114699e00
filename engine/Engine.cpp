/*
 * Carries a session's requests from raw frames to encoded replies. receive puts frames in
 * m_frames, decodeLoop turns them into requests in m_queue, and workLoop passes each to replyText,
 * which runs the Worker for its case. m_lock guards both queues and m_closing, and one condition
 * variable wakes both loops. Exceptions from workers become encoded failures on the way, so they
 * do not end the worker thread.
 */
#include "engine/Engine.h"

#include "engine/EngineError.h"
#include "engine/Workers.h"

#include <openssl/err.h>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace vantrel::engine {

namespace {

using protocol::EngineFailure;

protocol::EngineResponse failure(EngineFailure::Code code, std::string message,
                                 std::vector<std::string> lines = {})
{
    return protocol::response::Failure{EngineFailure(code, std::move(message), std::move(lines))};
}

// The failure that stands for what a worker threw; called inside a catch handler.
protocol::EngineResponse thrownFailure()
{
    // A bare `throw` rethrows the exception being handled; with none in flight it would terminate
    // the process. An EngineError already carries its failure, while the other branches drain the
    // library's error queue into the failure's lines.
    try {
        throw;
    } catch (const EngineError& error) {
        return protocol::response::Failure{error.failure};
    } catch (const std::exception& error) {
        return failure(EngineFailure::Code::internalError, libraryText(error.what()), libraryErrors());
    } catch (...) {
        return failure(EngineFailure::Code::internalError, "The engine met an unexpected error.", libraryErrors());
    }
}

} // namespace

protocol::EngineResponse handle(const protocol::EngineRequest& request)
{
    // Errors left over from an earlier request on this thread would otherwise appear in this one's
    // failure.
    ERR_clear_error();
    try {
        return std::visit(
            [](const auto& c) -> protocol::EngineResponse {
                using Case = std::decay_t<decltype(c)>;
                // Tested first, so this case is refused whether or not a Worker exists for it.
                if constexpr (std::is_same_v<Case, protocol::request::CrashForTesting>)
                    return failure(EngineFailure::Code::unsupported, "Not available in release builds.");
                else if constexpr (requires { Worker<Case>::run(c); })
                    return Worker<Case>::run(c);
                else
                    return failure(EngineFailure::Code::unsupported,
                                   "This engine does not serve “" + std::string(Case::caseName) + "” requests.");
            },
            request);
    } catch (...) {
        return thrownFailure();
    }
}

std::string replyText(const protocol::EngineRequest& request)
{
    try {
        std::optional<std::string> streamed;
        std::visit(
            [&](const auto& c) {
                using Case = std::decay_t<decltype(c)>;
                // Only workers that have a `reply` stream their own text. What they throw is
                // encoded here, inside the inner handler, because thrownFailure needs the
                // exception still in flight; the outer handler is left for failures of the
                // encoding itself.
                if constexpr (requires { Worker<Case>::reply(c); }) {
                    ERR_clear_error();
                    try {
                        streamed = Worker<Case>::reply(c);
                    } catch (...) {
                        streamed = protocol::encodeResponse(thrownFailure());
                    }
                }
            },
            request);
        // Nothing streamed means that the case has no `reply`, so the request has not run yet and
        // handle runs it now.
        return streamed ? std::move(*streamed) : protocol::encodeResponse(handle(request));
    } catch (const std::exception& error) {
        return protocol::encodeResponse(failure(EngineFailure::Code::internalError,
                                                "The reply could not be encoded: " + libraryText(error.what())));
    }
}

Engine::Engine(xpc::Listener& listener) : m_listener(listener)
{
    // Started in the body, once all members are built, because the loops use the lock and queues
    // at once.
    m_worker = std::thread([this] { workLoop(); });
    m_decoder = std::thread([this] { decodeLoop(); });
}

Engine::~Engine()
{
    {
        // Set under the lock, so a loop cannot miss it between testing its condition and going to
        // sleep. A request already running is finished before the join returns; those still queued
        // are dropped.
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_ready.notify_all();
    m_decoder.join();
    m_worker.join();
}

xpc::Listener::End Engine::serve()
{
    return m_listener.run([this](xpc::Frame frame) { receive(std::move(frame)); });
}

void Engine::receive(xpc::Frame frame)
{
    {
        std::lock_guard lock(m_lock);
        m_frames.push_back(std::move(frame));
    }
    // Both loops wait on this one condition variable. Waking a single thread could pick the
    // worker, which has nothing to do, and leave the frame waiting.
    m_ready.notify_all();
}

void Engine::decodeLoop()
{
    for (;;) {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [this] { return m_closing || !m_frames.empty(); });
        if (m_closing)
            return;
        xpc::Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        // Decoding runs without the lock, so receive can go on queueing frames meanwhile.
        lock.unlock();
        auto request = protocol::decodeRequest(frame.payload);
        // Releases the raw message before its decoded form waits in the queue; only the frame's id
        // is still needed.
        frame.payload = std::string();
        if (!request.ok()) {
            reply(frame.id, protocol::encodeResponse(failure(EngineFailure::Code::internalError,
                                                             "Undecodable request: " + request.error().text())));
            continue;
        }
        lock.lock();
        m_queue.emplace_back(frame.id, std::move(*request));
        lock.unlock();
        m_ready.notify_all();
    }
}

void Engine::workLoop()
{
    for (;;) {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_closing)
            return;
        // Moved out before pop_front destroys the element. The lock is then released, so a long
        // request holds up neither receiving nor decoding.
        auto [id, request] = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        reply(id, replyText(request));
    }
}

// Every decoded request gets exactly one reply, so a reply that cannot be sent as it stands is
// replaced by a failure that can.
void Engine::reply(std::uint64_t id, const std::string& text)
{
    if (auto sent = m_listener.reply(id, text); !sent.ok()) {
        (void)m_listener.reply(id, protocol::encodeResponse(failure(EngineFailure::Code::internalError,
                                                                    "The reply is larger than 256 MiB.")));
    }
}

} // namespace vantrel::engine
