#pragma once

// The real engines for the tool tests that start them (*PeerTest.cpp): whether they are built
// beside the tests, and services whose engine client reaches them.

#include "app/core/FakeServices.h"
#include "core/Clock.h"
#include "core/EngineClient.h"
#include "core/RecentHosts.h"
#include "core/TrustEvaluator.h"
#include "trust/TrustStore.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::app::testing {

// Why a test that needs both engine programs cannot run; empty when they are built.
inline std::string missingEngines()
{
    for (const char* program : { "ostrel", "korvex" }) {
        if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / program))
            return std::string("the engines are not built in ") + VANTREL_BIN_DIR;
    }
    return {};
}

// An engine client that asks the engine of `kind` for every request.
inline std::shared_ptr<EngineClient> realEngine(protocol::EngineKind kind)
{
    EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [kind] { return kind; };
    return std::make_shared<EngineClient>(options);
}

// A trust evaluator whose system roots are the PEM bundle at `roots` and nothing else.
inline std::shared_ptr<TrustEvaluator> trustOver(const std::string& roots)
{
    return std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(
        trust::TrustStore::Options { trust::StoreLocation { roots, "" }, std::nullopt }));
}

// The fakes, with the real engine of `kind`, the real clock (certificates made now are judged now),
// recent hosts kept in `settings`, and a system trust store holding only the roots at `roots`.
inline AppServices realEngineServices(const AppSettings& settings, protocol::EngineKind kind, const std::string& roots)
{
    AppServices services = fakeServices(settings);
    services.engine = realEngine(kind);
    services.recentHosts = std::make_shared<RecentHosts>(settings);
    services.clock = std::make_shared<SystemClock>();
    services.trust = trustOver(roots);
    return services;
}

} // namespace vantrel::app::testing
