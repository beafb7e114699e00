// Round trips through the engines' sessions, each row in the modes of Measure.h (warm, cold: the
// first job in a fresh process of this program; each also on one core), for ostrel and korvex:
//   VersionRoundTrip:       a version request encoded, framed, answered and decoded by an engine
//                           that is already running (started, and asked once, untimed)
//   VersionRoundTripShared: four threads each sending one version request at once on one ostrel
//                           session (started and asked once untimed), until every reply is in; the
//                           engine answers them one at a time
//   StartAskAndDrop:        an engine started, asked for its version and ended
// cpu_us counts this process and its engines (user + system), per job.
#include "Measure.h"
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <atomic>
#include <barrier>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

const char* programs[] = { "ostrel", "korvex" };

std::shared_ptr<xpc::EngineSession> startEngine(const char* program)
{
    auto session = xpc::EngineSession::start(program, { VANTREL_BIN_DIR, 500ms });
    if (!session.ok())
        return nullptr;
    return std::move(*session);
}

bool askVersion(xpc::EngineSession& session)
{
    const std::string request = protocol::encodeRequest(protocol::request::Version {});
    auto reply = session.request(request, 10s);
    if (!reply.ok())
        return false;
    auto response = protocol::decodeResponse(*reply);
    return response.ok() && std::holds_alternative<protocol::response::Version>(*response);
}

// Arguments: engine (0 ostrel, 1 korvex), run mode.
void VersionRoundTrip(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    bench::measureRuns(
        state, state.range(1), "VersionRoundTrip", program, [program]() -> std::function<bool()> {
            auto session = startEngine(program);
            if (!session || !askVersion(*session))
                return [] { return false; };
            return [session] { return askVersion(*session); };
        });
    state.SetItemsProcessed(state.iterations());
}
const auto versionRoundTrip
    = bench::registerRunModes("VersionRoundTrip", VersionRoundTrip, { { 0, 1 } }, benchmark::kMicrosecond);

// Threads that wait for a job, each send one version request on the shared session, and wait for the
// next; a job ends when every thread has its reply.
class SharedAskers
{
public:
    static constexpr int count = 4;

    explicit SharedAskers(std::shared_ptr<xpc::EngineSession> session)
        : m_session(std::move(session))
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { serve(); });
    }
    ~SharedAskers()
    {
        m_stopping = true;
        m_start.arrive_and_wait();
    }
    SharedAskers(const SharedAskers&) = delete;
    SharedAskers& operator=(const SharedAskers&) = delete;

    bool run()
    {
        m_failures = 0;
        m_start.arrive_and_wait();
        m_done.arrive_and_wait();
        return m_failures == 0;
    }

private:
    void serve()
    {
        for (;;) {
            m_start.arrive_and_wait();
            if (m_stopping)
                return;
            if (!askVersion(*m_session))
                ++m_failures;
            m_done.arrive_and_wait();
        }
    }

    std::shared_ptr<xpc::EngineSession> m_session;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_failures { 0 };
    std::barrier<> m_start { count + 1 };
    std::barrier<> m_done { count + 1 };
    std::vector<std::jthread> m_threads; // last, so joined before the rest goes
};

void VersionRoundTripShared(benchmark::State& state)
{
    bench::measureRuns(state, state.range(0), "VersionRoundTripShared", "", []() -> std::function<bool()> {
        auto session = startEngine("ostrel");
        if (!session || !askVersion(*session))
            return [] { return false; };
        auto askers = std::make_shared<SharedAskers>(session);
        return [askers] { return askers->run(); };
    });
    state.SetItemsProcessed(state.iterations() * SharedAskers::count);
}
const auto versionRoundTripShared
    = bench::registerRunModes("VersionRoundTripShared", VersionRoundTripShared, {}, benchmark::kMicrosecond);

// The session's end (SIGTERM to the engine, then reaping it) is part of the job.
void StartAskAndDrop(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    bench::measureRuns(state, state.range(1), "StartAskAndDrop", program, [program] {
        return [program] {
            auto session = startEngine(program);
            return session && askVersion(*session);
        };
    });
}
const auto startAskAndDrop
    = bench::registerRunModes("StartAskAndDrop", StartAskAndDrop, { { 0, 1 } }, benchmark::kMillisecond);

} // namespace
