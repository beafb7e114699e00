// One lookup end to end through the Lookup tool's state (the run's coroutine on an event loop, the
// query on a worker thread) to an unbound on loopback, next to `kdig` asking the same question of
// the same server. Both run in the modes of Measure.h: warm (one state), cold (the first lookup in a
// fresh process, which starts its own unbound untimed), each also on one core; and for the state a
// fresh setup (a new state, with its own client, for every lookup, timed with it). cpu_us is user +
// system CPU per lookup of this process and its children (kdig). kdig's figure holds its process
// (start, libraries, exit); KdigQueryTime is kdig's exchange alone, as kdig itself reports it.
#include "Measure.h"
#include "core/AppSettings.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"
#include "kit/dns/PeerProcess.h"
#include "tools/lookup/DNSLookupState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

// An unbound on 127.0.0.1 answering www.example.test from a local zone, for the whole program.
class LoopbackUnbound
{
public:
    LoopbackUnbound()
    {
        m_process = testsupport::startOnFreePort([&](std::uint16_t port) {
            m_port = port;
            std::ofstream(m_folder.file("unbound.conf"))
                << "server:\n  username: \"\"\n  chroot: \"\"\n  directory: \"" << m_folder.path().string()
                << "\"\n"
                << "  use-syslog: no\n  logfile: \"\"\n  pidfile: \"\"\n  num-threads: 1\n  do-ip6: no\n"
                << "  module-config: \"iterator\"\n  interface: 127.0.0.1@" << port << "\n  port: " << port
                << "\n"
                << "  access-control: 127.0.0.0/8 allow\n  local-zone: \"example.test.\" static\n"
                << "  local-data: \"www.example.test. 300 IN A 192.0.2.1\"\n"
                << "remote-control:\n  control-enable: no\n";
            auto process = std::make_unique<testing::PeerProcess>(
                std::vector<std::string> { "unbound", "-d", "-c", m_folder.file("unbound.conf") },
                m_folder.file("unbound.log"));
            dns::DNSClient client([] { return std::vector<std::string> {}; });
            dns::DNSQueryOptions options;
            options.timeout = 200ms;
            const bool ready
                = testsupport::waitUntil(
                      [&] {
                          return client.query(question(), dns::Resolver::UDP { "127.0.0.1", port }, options)
                                     .ok()
                              || !process->isRunning();
                      },
                      15s)
                && process->isRunning();
            if (!ready && testsupport::addressInUse(process->log()))
                process.reset();
            return ready ? std::move(process) : nullptr;
        });
    }

    static dns::DNSQuestion question()
    {
        return { *dns::DNSName::parse("www.example.test"), dns::DNSRecordType::a, dns::DNSClass::internet };
    }

    bool ready() const { return m_process != nullptr; }
    std::uint16_t port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string settingsFile() const { return m_folder.file("settings.ini"); }

private:
    testing::TemporaryFolder m_folder;
    std::uint16_t m_port = 0;
    std::unique_ptr<testing::PeerProcess> m_process;
};

LoopbackUnbound& unbound()
{
    static LoopbackUnbound server;
    return server;
}

app::AppServices lookupServices()
{
    app::AppServices services;
    services.settings = app::AppSettings(QString::fromStdString(unbound().settingsFile()));
    services.recentNames = std::make_shared<app::RecentNames>(services.settings);
    services.resolvers = std::make_shared<app::ResolverCatalogue>(services.settings, std::nullopt);
    services.dnsClient = std::make_shared<dns::DNSClient>(
        [address = unbound().address()] { return std::vector { address }; });
    return services;
}

// Starts the state's lookup and runs the event loop until it has ended; whether it answered.
bool lookUpOnce(app::DNSLookupState& state)
{
    QEventLoop loop;
    QObject::connect(&state, &app::ToolState::runningChanged, &loop, [&] {
        if (!state.isRunning())
            loop.quit();
    });
    state.start();
    if (state.isRunning())
        loop.exec();
    return state.result().has_value();
}

void StateLookup(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "LookupBench";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    if (!unbound().ready()) {
        state.SkipWithError("unbound did not start");
        return;
    }
    bench::measureRuns(state, state.range(0), "StateLookup", "", [] {
        auto lookup = std::make_shared<app::DNSLookupState>(app::DNSLookupState::Kind::basic, lookupServices());
        lookup->setName(QStringLiteral("www.example.test"));
        return [lookup] { return lookUpOnce(*lookup); };
    });
}
BENCHMARK(StateLookup)
    ->ArgsProduct({ { bench::warm, bench::warmOneCore, bench::freshSetup } })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(StateLookup)->ArgsProduct({ bench::coldModes })->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(bench::coldRuns);

// The reference: kdig as a process, over UDP, printing nothing.
void Kdig(benchmark::State& state)
{
    if (!unbound().ready()) {
        state.SkipWithError("unbound did not start");
        return;
    }
    if (!testsupport::hasProgram("kdig")) {
        state.SkipWithError("kdig is not installed");
        return;
    }
    const std::string server = "@127.0.0.1";
    const std::string port = std::to_string(unbound().port());
    std::vector<std::string> words
        = { "kdig", server, "-p", port, "www.example.test", "A", "+notcp", "+short" };
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    bench::measureRuns(state, state.range(0), "Kdig", "", [&] {
        return [&] {
            pid_t pid = 0;
            int status = 0;
            return posix_spawnp(&pid, "kdig", &actions, nullptr, argv.data(), environ) == 0
                && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
    });
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(Kdig)->ArgsProduct({ bench::warmModes })->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Kdig)->ArgsProduct({ bench::coldModes })->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(bench::coldRuns);

// kdig's exchange alone, without its process: the time it reports for the answer
// (";; From 127.0.0.1@<port>(UDP) in 0.2 ms"), as the iteration time.
void KdigQueryTime(benchmark::State& state)
{
    if (!unbound().ready() || !testsupport::hasProgram("kdig")) {
        state.SkipWithError("unbound did not start or kdig is not installed");
        return;
    }
    const std::string line = "kdig @127.0.0.1 -p " + std::to_string(unbound().port())
        + " www.example.test A +notcp 2>/dev/null";
    std::vector<double> perQuery;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(line.c_str(), "r"), ::pclose);
        std::optional<double> milliseconds;
        char text[512];
        while (output && std::fgets(text, sizeof text, output.get())) {
            const std::string_view read(text);
            const auto in = read.rfind(" in ");
            if (read.starts_with(";; From ") && in != std::string_view::npos)
                milliseconds = std::strtod(text + in + 4, nullptr);
        }
        if (!milliseconds) {
            state.SkipWithError("kdig reported no query time");
            return;
        }
        state.SetIterationTime(*milliseconds / 1000);
        perQuery.push_back(*milliseconds * 1000);
    }
    state.counters["median_us"] = bench::median(perQuery);
}
BENCHMARK(KdigQueryTime)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
