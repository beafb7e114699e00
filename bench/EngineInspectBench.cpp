// Inspect of a 1,000-certificate PEM bundle through an engine, next to the openssl command line doing
// the same work (every certificate parsed and printed as text) on the same file. The engine is timed
// twice: started for each request (start-up and first request, as the application's first Inspect
// meets it) and already running (later requests). Each engine run also reports the reply's size and
// the engine's peak resident memory.
#include "Measure.h"
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

constexpr int bundleSize = 1000;
const char* programs[] = {"ostrel", "korvex"};

// A temporary folder with bundle.pem: two openssl-made certificates (RSA and EC), repeated.
class Bundle
{
public:
    friend Bundle& bench::once<Bundle>();
    bool ready() const { return !m_bytes.empty(); }
    const Bytes& bytes() const { return m_bytes; }
    std::string path() const { return (m_folder / "bundle.pem").string(); }

    ~Bundle()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

private:
    Bundle()
    {
        char name[] = "/tmp/vantrel-inspect-bench-XXXXXX";
        if (!::mkdtemp(name))
            return;
        m_folder = name;
        const std::string folder = m_folder.string();
        const std::string make =
            "cd '" + folder + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -subj /CN=bench-rsa -days 30 "
            "-addext subjectAltName=DNS:bench.test,IP:127.0.0.1 >/dev/null 2>&1 && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
            "-subj /CN=bench-ec -days 30 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        std::string pair;
        for (const char* file : {"rsa.pem", "ec.pem"}) {
            std::ifstream in(m_folder / file);
            pair.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string text;
        for (int i = 0; i < bundleSize / 2; ++i)
            text += pair;
        std::ofstream(m_folder / "bundle.pem") << text;
        m_bytes.assign(text.begin(), text.end());
    }

    std::filesystem::path m_folder;
    Bytes m_bytes;
};

// The process's peak resident set in bytes (VmHWM), or 0 when it cannot be read.
double peakResident(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) * 1024;
    }
    return 0;
}

// CPU time (user and system) the process has used so far, in milliseconds; 0 when it cannot be read.
double cpuMilliseconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces) end at its closing parenthesis.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) // utime, stime
            ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

using Session = std::unique_ptr<xpc::EngineSession>;

// None (and the benchmark skipped with the reason) when the engine did not start.
Session startEngine(benchmark::State& state, const char* program)
{
    auto started = xpc::EngineSession::start(program, {VANTREL_BIN_DIR, 500ms});
    if (!started.ok()) {
        state.SkipWithError(started.error().message.c_str());
        return nullptr;
    }
    return std::move(*started);
}

// The reply to one Inspect of the bundle, or none when the engine did not answer.
std::optional<std::string> ask(xpc::EngineSession& session, const std::string& request)
{
    auto reply = session.request(request, 120s);
    if (!reply.ok())
        return std::nullopt;
    return std::move(*reply);
}

// Whether the reply describes every certificate. Reading the reply back into records is the
// application's work: the timed loops check it with the timing paused.
bool describesTheBundle(const std::optional<std::string>& reply)
{
    if (!reply)
        return false;
    auto response = protocol::decodeResponse(*reply);
    const auto* inspected = response.ok() ? std::get_if<protocol::response::Inspected>(&*response) : nullptr;
    return inspected && inspected->value.size() == bundleSize;
}

constexpr const char* notDescribed = "the engine did not describe every certificate";

std::string inspectRequest()
{
    return protocol::encodeRequest(protocol::request::Inspect {
        protocol::InspectRequest { bench::once<Bundle>().bytes(), std::nullopt } });
}

// A newly started engine for each request: start-up and the first request are timed, the end of the
// process is not.
void InspectBundleThroughNewEngine(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    state.SetLabel(program);
    if (!bench::once<Bundle>().ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    const std::string request = inspectRequest();
    double replyBytes = 0;
    double peak = 0;
    double engineCpu = 0;
    for (auto _ : state) {
        auto session = startEngine(state, program);
        if (!session)
            break;
        const auto reply = ask(*session, request);
        state.PauseTiming();
        const bool good = describesTheBundle(reply);
        if (good) {
            replyBytes = static_cast<double>(reply->size());
            peak = std::max(peak, peakResident(session->processId()));
            engineCpu += cpuMilliseconds(session->processId());
        }
        session.reset();
        state.ResumeTiming();
        if (!good) {
            state.SkipWithError(notDescribed);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * bundleSize);
    state.counters["reply_MB"] = replyBytes / 1e6;
    state.counters["engine_peak_MB"] = peak / 1e6;
    state.counters["engine_cpu_ms"] =
        engineCpu / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(InspectBundleThroughNewEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later requests of an engine already running (started, and asked once, before the timing).
void InspectBundleThroughRunningEngine(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    state.SetLabel(program);
    if (!bench::once<Bundle>().ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    auto session = startEngine(state, program);
    if (!session)
        return;
    const std::string request = inspectRequest();
    const auto first = ask(*session, request);
    if (!describesTheBundle(first)) {
        state.SkipWithError(notDescribed);
        return;
    }
    const double cpuBefore = cpuMilliseconds(session->processId());
    for (auto _ : state) {
        const auto reply = ask(*session, request);
        state.PauseTiming();
        const bool good = describesTheBundle(reply);
        state.ResumeTiming();
        if (!good) {
            state.SkipWithError(notDescribed);
            break;
        }
    }
    state.counters["engine_cpu_ms"] = (cpuMilliseconds(session->processId()) - cpuBefore)
        / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * bundleSize);
    state.counters["reply_MB"] = static_cast<double>(first->size()) / 1e6;
    state.counters["engine_peak_MB"] = peakResident(session->processId()) / 1e6;
}
BENCHMARK(InspectBundleThroughRunningEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same Inspect and the same pipeline in the run modes of Measure.h: warm (an engine already
// running; the pipeline run again), cold (the first Inspect in a fresh process, its engine started
// untimed beforehand), each also on one core.
void InspectBundleRuns(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    if (!bench::once<Bundle>().ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    const std::string request = inspectRequest();
    bench::measureRuns(state, state.range(1), "InspectBundleRuns", program, [&]() -> std::function<bool()> {
        auto started = xpc::EngineSession::start(program, {VANTREL_BIN_DIR, 500ms});
        if (!started.ok())
            return [] { return false; };
        std::shared_ptr<xpc::EngineSession> session = std::move(*started);
        return [session, &request] { return ask(*session, request).has_value(); };
    });
    state.SetItemsProcessed(state.iterations() * bundleSize);
}
BENCHMARK(InspectBundleRuns)->ArgsProduct({{0, 1}, bench::warmModes})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(InspectBundleRuns)
    ->ArgsProduct({{0, 1}, bench::coldModes})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

void InspectBundleWithOpenSSLCommand(benchmark::State& state)
{
    const Bundle& bundle = bench::once<Bundle>();
    if (!bundle.ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    const std::string command = "openssl crl2pkcs7 -nocrl -certfile '" + bundle.path() +
                                "' | openssl pkcs7 -print_certs -text -noout >/dev/null";
    bench::measureRuns(state, state.range(0), "InspectBundleWithOpenSSLCommand", "",
                       [&] { return [&] { return std::system(command.c_str()) == 0; }; });
    state.SetItemsProcessed(state.iterations() * bundleSize);
}
BENCHMARK(InspectBundleWithOpenSSLCommand)
    ->ArgsProduct({bench::warmModes})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(InspectBundleWithOpenSSLCommand)
    ->ArgsProduct({bench::coldModes})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::coldRuns);

} // namespace
