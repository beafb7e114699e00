// The engine client's round trip for `version` through a running engine: the blocking round trip
// on one thread, and the typed call awaited by a coroutine on an event loop.
#include "core/EngineClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

app::EngineClient::Options options(protocol::EngineKind kind)
{
    app::EngineClient::Options o;
    o.directory = VANTREL_BIN_DIR;
    o.preferredEngine = [kind] { return kind; };
    return o;
}

// The blocking round trip, as the worker thread runs it.
app::EngineResult<protocol::EngineResponse> versionBlocking(app::EngineClient& client, protocol::EngineKind kind)
{
    return client.roundTripBlocking(protocol::request::Version{}, kind, app::engineTimeouts::version);
}

protocol::EngineKind kindOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? protocol::EngineKind::openssl : protocol::EngineKind::libressl;
}

void ClientVersion(benchmark::State& state)
{
    const auto kind = kindOf(state);
    state.SetLabel(std::string(protocol::rawValue(kind)));
    app::EngineClient client(options(kind));
    if (auto first = versionBlocking(client, kind); !first.ok()) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        auto reply = versionBlocking(client, kind);
        if (!reply.ok()) {
            state.SkipWithError(reply.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClientVersion)->Arg(0)->Arg(1);

void ClientVersionAwaited(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "EngineClientBench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const auto kind = kindOf(state);
    state.SetLabel(std::string(protocol::rawValue(kind)));
    app::EngineClient client(options(kind));
    if (auto first = versionBlocking(client, kind); !first.ok()) {
        state.SkipWithError(first.error().message().c_str());
        return;
    }
    for (auto _ : state) {
        bool ok = false;
        QEventLoop loop;
        auto task = [](app::EngineClient& c, protocol::EngineKind k, bool& result, QEventLoop& l) -> QCoro::Task<> {
            auto reply = co_await c.version(k);
            result = reply.ok();
            l.quit();
        }(client, kind, ok, loop);
        if (!task.isReady())
            loop.exec();
        if (!ok) {
            state.SkipWithError("the engine did not answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClientVersionAwaited)->Arg(0)->Arg(1);

} // namespace
