#pragma once

#include "protocol/EngineMessages.h"
#include "xpc/Listener.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vantrel::engine {

// Answers one request: clears the library's error queue, runs the worker of the request's case and
// turns whatever it throws into a failure. Never throws.
protocol::EngineResponse handle(const protocol::EngineRequest& request);

// The encoded reply to the request: encodeResponse(handle(request)), written by the worker itself
// when it streams its reply, or a failure that can be encoded. Never throws.
std::string replyText(const protocol::EngineRequest& request);

// Serves one session. The reader thread only queues frames, so it notices the end of the session
// however long a message takes to decode. A decoder thread decodes them in arrival order and
// answers a frame that does not decode at once; decoded requests run one at a time, in arrival
// order, on one worker thread (which may spread one request's objects over helper threads,
// engine/Parallel.h). Replies are written under the listener's lock.
class Engine final
{
public:
    explicit Engine(xpc::Listener& listener);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Returns when the session ends.
    xpc::Listener::End serve();

private:
    void receive(xpc::Frame frame);
    void decodeLoop();
    void workLoop();
    void reply(std::uint64_t id, const std::string& text);

    xpc::Listener& m_listener;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<xpc::Frame> m_frames;
    std::deque<std::pair<std::uint64_t, protocol::EngineRequest>> m_queue;
    bool m_closing = false;
    std::thread m_decoder;
    std::thread m_worker;
};

} // namespace vantrel::engine
