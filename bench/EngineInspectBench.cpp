// Inspect of a 1,000-certificate PEM bundle through a running engine, next to the openssl command
// line doing the same work (every certificate parsed and printed as text) on the same file.
#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

constexpr int bundleSize = 1000;
const char* programs[] = {"ostrel", "korvex"};

// A temporary folder with bundle.pem: two openssl-made certificates (RSA and EC), repeated.
class Bundle
{
public:
    static const Bundle& shared()
    {
        static const Bundle bundle;
        return bundle;
    }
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

void InspectBundleThroughEngine(benchmark::State& state)
{
    const char* program = programs[state.range(0)];
    state.SetLabel(program);
    const Bundle& bundle = Bundle::shared();
    if (!bundle.ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    auto started = xpc::EngineSession::start(program, {VANTREL_BIN_DIR, 500ms});
    if (!started.ok()) {
        state.SkipWithError(started.error().message.c_str());
        return;
    }
    auto session = std::move(*started);
    const std::string request =
        protocol::encodeRequest(protocol::request::Inspect{protocol::InspectRequest{bundle.bytes(), std::nullopt}});
    for (auto _ : state) {
        auto reply = session->request(request, xpc::EngineSession::Clock::now() + 120s);
        if (!reply.ok()) {
            state.SkipWithError("the engine did not answer");
            break;
        }
        auto response = protocol::decodeResponse(*reply);
        const auto* inspected = response.ok() ? std::get_if<protocol::response::Inspected>(&*response) : nullptr;
        if (!inspected || inspected->value.size() != bundleSize) {
            state.SkipWithError("the engine did not describe every certificate");
            break;
        }
        benchmark::DoNotOptimize(inspected);
    }
    state.SetItemsProcessed(state.iterations() * bundleSize);
}
BENCHMARK(InspectBundleThroughEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void InspectBundleWithOpenSSLCommand(benchmark::State& state)
{
    const Bundle& bundle = Bundle::shared();
    if (!bundle.ready()) {
        state.SkipWithError("openssl could not make the bundle");
        return;
    }
    const std::string command = "openssl crl2pkcs7 -nocrl -certfile '" + bundle.path() +
                                "' | openssl pkcs7 -print_certs -text -noout >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the openssl pipeline failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * bundleSize);
}
BENCHMARK(InspectBundleWithOpenSSLCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
