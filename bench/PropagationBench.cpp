// One propagation check end to end through the tool's state (the run's coroutine on an event loop,
// the queries on worker threads, at most eight at once): thirty resolvers on loopback, one of them
// slow, the zone's two nameservers and the location check of one resolver that differs. Next to it
// the slowest single query of the set, asked directly with the same client and options: the goal is
// the whole check within 1.2 times that query. Wall time is the benchmark's time; cpu_ms is the CPU
// of this process per check. Warm runs reuse one state; cold runs make a new state (and client) for
// every check.
#include "AppBench.h"
#include "app/tools/propagation/PropagationWorld.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <memory>

namespace {

using namespace vantrel;
using app::testing::PropagationWorld;

constexpr int slowResolver = 17;
constexpr auto slowDelay = std::chrono::milliseconds(60);
constexpr auto usualDelay = std::chrono::milliseconds(5);

// The world as every run of this program sees it: resolvers answering after a few milliseconds,
// one after 60 ms, one with another address that the zone's server explains by location.
PropagationWorld& world()
{
    static PropagationWorld& shared = []() -> PropagationWorld& {
        PropagationWorld& w = PropagationWorld::shared();
        w.reset();
        for (int i = 0; i < PropagationWorld::resolverCount; ++i)
            w.setResolver(
                i, { std::nullopt, dns::DNSRCode::noError, i == slowResolver ? slowDelay : usualDelay });
        const auto other = PropagationWorld::a("www.prop.test", "203.0.113.5");
        w.setResolver(3, { std::vector { other }, dns::DNSRCode::noError, usualDelay });
        PropagationWorld::Subnets subnets;
        subnets.mode = PropagationWorld::Subnets::Mode::scoped;
        subnets.byNetwork[PropagationWorld::resolverNetwork(3)] = { other };
        w.setSubnets(PropagationWorld::ns1, subnets);
        return w;
    }();
    return shared;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

app::AppServices propagationServices()
{
    app::AppServices services;
    services.settings = app::AppSettings(folder().filePath(QStringLiteral("settings.ini")));
    services.recentNames = std::make_shared<app::RecentNames>(services.settings);
    services.resolvers = std::make_shared<app::ResolverCatalogue>(services.settings,
        app::ResolverCatalogue::File { 1, std::nullopt, world().entries(PropagationWorld::resolverCount) });
    services.dnsClient = std::make_shared<dns::DNSClient>(
        [server = world().systemServer()] { return std::vector { server }; });
    return services;
}

std::unique_ptr<app::DNSPropagationState> makeState()
{
    auto state = std::make_unique<app::DNSPropagationState>(propagationServices());
    state->setAuthoritativePort(world().port());
    state->setName(QStringLiteral("www.prop.test"));
    return state;
}

// One check; whether every row answered and the differing one was explained.
bool checkOnce(const std::unique_ptr<app::DNSPropagationState>& state)
{
    // Sleeps in the event loop until the run ends (waitFor's polling would count as the check's CPU).
    QEventLoop loop;
    QObject::connect(state.get(), &app::ToolState::runningChanged, &loop, [&] {
        if (!state->isRunning())
            loop.quit();
    });
    state->start();
    if (state->isRunning())
        loop.exec();
    const auto& rows = state->rows();
    return rows.size() == PropagationWorld::resolverCount + 2
        && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.answer() != nullptr; })
        && state->tallies().location == 1;
}

void PropagationCheck(benchmark::State& state)
{
    ensureApplication("PropagationBench");
    const bool cold = state.range(0) == 1;
    state.SetLabel(cold ? "cold: a new state per check" : "warm: one state");
    world();
    measureColdWarm(state, cold, makeState, checkOnce, "the check did not complete");
}
BENCHMARK(PropagationCheck)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the slowest resolver of the set asked once, directly, on this thread.
void SlowestSingleQuery(benchmark::State& state)
{
    const auto services = propagationServices();
    const dns::DNSQuestion question { *dns::DNSName::parse("www.prop.test"), dns::DNSRecordType::a,
        dns::DNSClass::internet };
    const dns::Resolver slowest = dns::Resolver::address(
        world().entries(PropagationWorld::resolverCount)[slowResolver].ipv4, 53, dns::DNSTransport::udp);
    dns::DNSQueryOptions options;
    dns::EDNSOptions edns;
    edns.udpPayloadSize = 1232;
    options.edns = edns;
    options.timeout = std::chrono::seconds(5);
    options.udpRetries = 1;
    double cpu = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double before = familyCpuSeconds();
        const bool ok = services.dnsClient->query(question, slowest, options).ok();
        cpu += familyCpuSeconds() - before;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!ok) {
            state.SkipWithError("the query failed");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(
        cpu * 1000.0 / double(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}
BENCHMARK(SlowestSingleQuery)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
