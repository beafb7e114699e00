// One propagation check end to end through the tool's state (the run's coroutine on an event loop,
// the queries on worker threads, at most eight at once): thirty resolvers on loopback, one of them
// slow, the zone's two nameservers and the location check of one resolver that differs. Next to it
// the slowest single query of the set, asked directly with the same client and options: the goal is
// the whole check within 1.2 times that query. Both are timed in the run modes of Measure.h; warm
// runs reuse one state, fresh setup makes a new state (and client) for every check.
#include "AppBench.h"
#include "app/tools/propagation/PropagationWorld.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QTemporaryDir>
#include <memory>

namespace {

using namespace vantrel;
using app::testing::PropagationWorld;

constexpr int slowResolver = 17;
constexpr auto slowDelay = std::chrono::milliseconds(60);

// The world of this program: thirty resolvers answering after `usual` (at once, as loopback servers do,
// or after 5 ms, as near resolvers on a network), one after 60 ms, one with another address that the
// zone's server explains by location.
PropagationWorld& world()
{
    static PropagationWorld& shared = []() -> PropagationWorld& {
        PropagationWorld& w = PropagationWorld::shared();
        w.reset();
        PropagationWorld::Subnets subnets;
        subnets.mode = PropagationWorld::Subnets::Mode::scoped;
        subnets.byNetwork[PropagationWorld::resolverNetwork(3)]
            = { PropagationWorld::a("www.prop.test", "203.0.113.5") };
        w.setSubnets(PropagationWorld::ns1, subnets);
        return w;
    }();
    return shared;
}

void setUsualDelay(std::chrono::milliseconds usual)
{
    static std::optional<std::chrono::milliseconds> configured;
    PropagationWorld& shared = world();
    if (configured != usual) {
        configured = usual;
        for (int i = 0; i < PropagationWorld::resolverCount; ++i)
            shared.setResolver(
                i, { std::nullopt, dns::DNSRCode::noError, i == slowResolver ? slowDelay : usual });
        shared.setResolver(3,
            { std::vector { PropagationWorld::a("www.prop.test", "203.0.113.5") }, dns::DNSRCode::noError,
                usual });
    }
}

std::string usualLabel(std::int64_t ms)
{
    return ms == 0 ? "others answer at once" : "others answer after " + std::to_string(ms) + " ms";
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
    state->start();
    if (!waitFor([&] { return !state->isRunning(); }))
        return false;
    const auto& rows = state->rows();
    return rows.size() == PropagationWorld::resolverCount + 2
        && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.answer() != nullptr; })
        && state->tallies().location == 1;
}

void PropagationCheck(benchmark::State& state)
{
    ensureApplication("PropagationBench");
    setUsualDelay(std::chrono::milliseconds(state.range(1)));
    measureColdWarm(
        state, state.range(0), "PropagationCheck", usualLabel(state.range(1)), makeState, checkOnce);
}
BENCHMARK(PropagationCheck)
    ->ArgsProduct({ { bench::warm, bench::warmOneCore, bench::freshSetup }, { 0, 5 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PropagationCheck)
    ->ArgsProduct({ bench::coldModes, { 0, 5 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

// The reference: the slowest resolver of the set asked once, directly, with the same client.
void SlowestSingleQuery(benchmark::State& state)
{
    setUsualDelay(std::chrono::milliseconds(5));
    bench::measureRuns(state, state.range(0), "SlowestSingleQuery", "", [] {
        auto services = std::make_shared<app::AppServices>(propagationServices());
        return [services] {
            const dns::DNSQuestion question { *dns::DNSName::parse("www.prop.test"), dns::DNSRecordType::a,
                dns::DNSClass::internet };
            const dns::Resolver slowest
                = dns::Resolver::address(world().entries(PropagationWorld::resolverCount)[slowResolver].ipv4,
                    53, dns::DNSTransport::udp);
            dns::DNSQueryOptions options;
            dns::EDNSOptions edns;
            edns.udpPayloadSize = 1232;
            options.edns = edns;
            options.timeout = std::chrono::seconds(5);
            options.udpRetries = 1;
            return services->dnsClient->query(question, slowest, options).ok();
        };
    });
}
BENCHMARK(SlowestSingleQuery)
    ->ArgsProduct({ bench::warmModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SlowestSingleQuery)
    ->ArgsProduct({ bench::coldModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

} // namespace
