// One whole zone check as the application runs it: the Zone tool's state, handed a domain, until
// its run ends (zone cut, then the delegation, DNSSEC, mail and web areas at once, the key-set
// signature checked by the engine, the MTA-STS policy over HTTPS), over the loopback tree of the
// tests (nsd, unbound, the policy server), for good.test and for silent.test, whose second
// nameserver takes every question and answers none (the DNS time-out is 2 s).
//   ZoneCheck:         in the run modes of Measure.h; fresh setup makes a new state and engine
//                      client each time, so the engine starts for the check; warm keeps one state
//                      whose engine is already running
//   ZonemasterProcess: `zonemaster-cli` on the same zone, the reference; only when it is on PATH and
//                      the tree can serve on port 53 (the only port it asks), which needs root;
//                      with VANTREL_ZONE_COMPARE=1 in the environment it first prints, for every zone of
//                      the tree, our problems and warnings next to zonemaster's WARNING and worse
// cpu_us counts this process and its children (the engine, zonemaster) together. Loopback only.
#include "AppBench.h"
#include "app/tools/zone/ZoneTree.h"
#include "core/AppSettings.h"
#include "core/EngineClient.h"
#include "core/ResolverCatalogue.h"
#include "core/Services.h"
#include "tools/zone/DNSZoneState.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace vantrel;

const app::zone::peers::LoopbackZoneTree* tree(std::uint16_t port = 0)
{
    if (!app::zone::peers::LoopbackZoneTree::missingProgram().empty())
        return nullptr;
    // Ended with the program, and their servers with them.
    if (port == 53) {
        static const app::zone::peers::LoopbackZoneTree on53(53);
        return &on53;
    }
    static const app::zone::peers::LoopbackZoneTree made;
    return &made;
}

struct Setup
{
    QTemporaryDir folder;
    app::AppServices services;
    std::unique_ptr<app::DNSZoneState> state;
};

// The zones checked, by the benchmark's first argument.
constexpr const char* checkedZones[] = { "good.test", "silent.test" };

std::unique_ptr<Setup> setup(const char* zone = checkedZones[0])
{
    auto s = std::make_unique<Setup>();
    app::AppSettings settings(s->folder.filePath(QStringLiteral("settings.ini")));
    settings.setValue(app::AppSettings::dnsTimeoutKey, 2);
    app::EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [] { return protocol::EngineKind::openssl; };
    s->services.settings = settings;
    s->services.engine = std::make_shared<app::EngineClient>(options);
    s->services.resolvers = std::make_shared<app::ResolverCatalogue>(settings, std::nullopt);
    s->services.dnsClient = std::make_shared<dns::DNSClient>([] { return std::vector<std::string> {}; });
    s->services.http = tree()->http();
    s->state = std::make_unique<app::DNSZoneState>(s->services);
    s->state->setResolver(app::ResolverChoice { app::ResolverChoice::Other {} });
    s->state->setOtherAddress(QString::fromStdString(tree()->resolverAddress()));
    s->state->setNameserverPort(tree()->port());
    s->state->setName(QString::fromUtf8(zone));
    return s;
}

// One check; whether every area finished with no problem and, in a signed zone, the key set was
// verified.
bool check(app::DNSZoneState& state)
{
    state.start();
    if (!waitFor([&] { return !state.isRunning(); }) || state.failure() || state.counts().problems != 0)
        return false;
    if (state.zone() && state.zone()->ascii() == "silent.test")
        return true;
    for (const auto& area : state.areas())
        for (const auto& f : area.findings)
            if (f.label == "Key set signature")
                return f.tone == zonechecks::ZoneFinding::Tone::good;
    return false;
}

void ZoneCheck(benchmark::State& state)
{
    ensureApplication("ZoneCheckBench");
    if (!tree() || !tree()->problem().empty()) {
        state.SkipWithError(
            tree() ? tree()->problem().c_str() : "nsd, unbound, ldns, openssl or python3 is missing");
        return;
    }
    const char* zone = checkedZones[state.range(0)];
    measureColdWarm(
        state, state.range(1), "ZoneCheck", zone, [zone] { return setup(zone); },
        [](const std::unique_ptr<Setup>& made) { return check(*made->state); });
}
VANTREL_BENCHMARK_WITH_FRESH_SETUP(ZoneCheck, { 0, 1 });

std::string commandOutput(const std::string& line)
{
    return testsupport::runShell(line).output;
}

// Our problems and warnings, and zonemaster's messages of level WARNING and worse, zone by zone.
void compareWithZonemaster(const app::zone::peers::LoopbackZoneTree& on53)
{
    for (const char* zone : { "good.test", "stale.test", "lame.test", "serials.test", "badds.test",
             "expired.test", "mail.test", "silent.test" }) {
        auto made = setup();
        made->state->setName(QString::fromUtf8(zone));
        made->state->start();
        waitFor([&] { return !made->state->isRunning(); });
        std::string ours;
        for (const auto& area : made->state->areas())
            for (const auto& f : area.findings)
                if (f.tone == zonechecks::ZoneFinding::Tone::bad
                    || f.tone == zonechecks::ZoneFinding::Tone::warning)
                    ours += "  " + std::string(zonechecks::findingRawValue(f.tone)) + " " + f.label + ": " + f.text
                        + "\n";
        const std::string theirs = commandOutput("zonemaster-cli --no-ipv6 --no-progress --level WARNING "
                                                 "--show-testcase --hints '"
            + on53.hintsFile() + "' " + zone);
        std::fprintf(stderr, "=== %s\n--- ours: %s\n%s--- zonemaster-cli:\n%s\n", zone,
            made->state->statusLine().toStdString().c_str(), ours.c_str(), theirs.c_str());
    }
}

void ZonemasterProcess(benchmark::State& state)
{
    if (!testsupport::hasProgram("zonemaster-cli")) {
        state.SkipWithError("zonemaster-cli is not installed");
        return;
    }
    const auto* on53 = tree(53);
    if (!on53 || !on53->problem().empty()) {
        state.SkipWithError("the tree cannot serve on port 53 (root is needed)");
        return;
    }
    if (std::getenv("VANTREL_ZONE_COMPARE") && tree() && tree()->problem().empty()) {
        static bool compared = false;
        if (!std::exchange(compared, true)) {
            ensureApplication("ZoneCheckBench");
            compareWithZonemaster(*on53);
        }
    }
    const std::string line = "zonemaster-cli --no-ipv6 --no-progress --level ERROR --hints '"
        + on53->hintsFile() + "' good.test >/dev/null 2>&1";
    bench::measureRuns(state, state.range(0), "ZonemasterProcess", "",
        [line] { return [line] { return std::system(line.c_str()) == 0; }; });
}
BENCHMARK(ZonemasterProcess)
    ->ArgsProduct({ bench::warmModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(ZonemasterProcess)
    ->ArgsProduct({ bench::coldModes })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
