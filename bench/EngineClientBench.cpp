// The engine client's round trip for `version`, for ostrel and korvex: the blocking round trip on one
// thread (ClientVersion), and the typed call awaited by a coroutine on an event loop
// (ClientVersionAwaited). Each row runs in the modes of Measure.h: warm (a client whose engine is
// already running), cold (the first call of a new client in a fresh process of this program, which
// starts the engine), each also on one core. cpu_us counts this process and its engine (user +
// system), per call.
#include "Measure.h"
#include "core/EngineClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

using namespace vantrel;

std::shared_ptr<app::EngineClient> makeClient(protocol::EngineKind kind)
{
    app::EngineClient::Options o;
    o.directory = VANTREL_BIN_DIR;
    o.preferredEngine = [kind] { return kind; };
    return std::make_shared<app::EngineClient>(o);
}

// The blocking round trip, as the worker thread runs it.
bool versionBlocking(app::EngineClient& client, protocol::EngineKind kind)
{
    auto reply = client.roundTripBlocking(protocol::request::Version {}, kind, app::engineTimeouts::version);
    benchmark::DoNotOptimize(reply);
    return reply.ok();
}

bool versionAwaited(app::EngineClient& client, protocol::EngineKind kind)
{
    bool ok = false;
    QEventLoop loop;
    auto task
        = [](app::EngineClient& c, protocol::EngineKind k, bool& result, QEventLoop& l) -> QCoro::Task<> {
        auto reply = co_await c.version(k);
        result = reply.ok();
        l.quit();
    }(client, kind, ok, loop);
    if (!task.isReady())
        loop.exec();
    return ok;
}

// Arguments: engine (0 ostrel, 1 korvex), run mode.
template <bool (*call)(app::EngineClient&, protocol::EngineKind)>
void measureCall(benchmark::State& state, const char* benchmark)
{
    static int argc = 1;
    static char name[] = "EngineClientBench";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const auto kind = state.range(0) == 0 ? protocol::EngineKind::openssl : protocol::EngineKind::libressl;
    bench::measureRuns(state, state.range(1), benchmark, std::string(protocol::rawValue(kind)),
        [kind] { return [client = makeClient(kind), kind] { return call(*client, kind); }; });
    state.SetItemsProcessed(state.iterations());
}

void ClientVersion(benchmark::State& state)
{
    measureCall<versionBlocking>(state, "ClientVersion");
}
void ClientVersionAwaited(benchmark::State& state)
{
    measureCall<versionAwaited>(state, "ClientVersionAwaited");
}

const auto clientVersion
    = bench::registerRunModes("ClientVersion", ClientVersion, { { 0, 1 } }, benchmark::kMicrosecond);
const auto clientVersionAwaited = bench::registerRunModes(
    "ClientVersionAwaited", ClientVersionAwaited, { { 0, 1 } }, benchmark::kMicrosecond);

} // namespace
