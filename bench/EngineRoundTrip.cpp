// Round trips through a running engine: a version request encoded, framed, answered and decoded;
// and the cost of starting a session and dropping it.
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

const char* programs[] = {"ostrel", "korvex"};

std::unique_ptr<xpc::EngineSession> startEngine(benchmark::State& state, const char* program)
{
    auto session = xpc::EngineSession::start(program, {VANTREL_BIN_DIR, 500ms});
    if (!session.ok()) {
        state.SkipWithError(session.error().message.c_str());
        return nullptr;
    }
    return std::move(*session);
}

bool askVersion(xpc::EngineSession& session)
{
    const std::string request = protocol::encodeRequest(protocol::request::Version{});
    auto reply = session.request(request, 10s);
    if (!reply.ok())
        return false;
    auto response = protocol::decodeResponse(*reply);
    return response.ok() && std::holds_alternative<protocol::response::Version>(*response);
}

void VersionRoundTrip(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    state.SetLabel(program);
    auto session = startEngine(state, program);
    if (!session)
        return;
    for (auto _ : state) {
        if (!askVersion(*session)) {
            state.SkipWithError("the engine did not answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VersionRoundTrip)->Arg(0)->Arg(1);

// Several threads share one session; the engine answers them one at a time.
void VersionRoundTripShared(benchmark::State& state)
{
    static std::unique_ptr<xpc::EngineSession> session;
    if (state.thread_index() == 0)
        session = startEngine(state, "ostrel");
    for (auto _ : state) {
        if (!session || !askVersion(*session)) {
            state.SkipWithError("the engine did not answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
        session.reset();
}
BENCHMARK(VersionRoundTripShared)->Threads(4)->UseRealTime();

void StartAskAndDrop(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    state.SetLabel(program);
    for (auto _ : state) {
        auto session = startEngine(state, program);
        if (!session || !askVersion(*session)) {
            state.SkipWithError("the engine did not answer");
            break;
        }
    }
}
BENCHMARK(StartAskAndDrop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
