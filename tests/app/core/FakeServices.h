#pragma once

// Services for tests: an engine that answers from a script, a clock that stands still, and the
// settings given. Nothing starts a process or touches the network.

#include "core/Clock.h"
#include "core/EngineService.h"
#include "core/Services.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app::testing {

class FakeEngineService final : public EngineService
{
public:
    struct Asked
    {
        protocol::EngineRequest request;
        std::optional<protocol::EngineKind> kind;
        double timeoutSeconds = 0;
    };

    // Every round trip gets this answer; by default each engine reports a made-up version.
    std::function<EngineResult<protocol::EngineResponse>(const Asked&)> answer = [](const Asked& asked) {
        const protocol::EngineKind kind = asked.kind.value_or(protocol::EngineKind::openssl);
        const std::string text
            = kind == protocol::EngineKind::openssl ? "FakeSSL 9.8.7 test" : "FakeTLS 1.2 test";
        return EngineResult<protocol::EngineResponse>(
            protocol::response::Version { protocol::EngineVersion { kind, text, text } });
    };
    std::vector<Asked> asked;

    QCoro::Task<EngineResult<protocol::EngineResponse>> roundTrip(protocol::EngineRequest request,
        std::optional<protocol::EngineKind> kind, double timeoutSeconds, std::stop_token) override
    {
        asked.push_back({ std::move(request), kind, timeoutSeconds });
        co_return answer(asked.back());
    }
};

class FakeClock final : public Clock
{
public:
    std::chrono::system_clock::time_point time { std::chrono::seconds(1'700'000'000) };
    std::chrono::system_clock::time_point now() const override { return time; }
};

// A bundle over the fakes and the settings given (the application's own store when none).
inline AppServices fakeServices(std::optional<AppSettings> settings = std::nullopt)
{
    AppServices services;
    if (settings)
        services.settings = *settings;
    services.engine = std::make_shared<FakeEngineService>();
    services.clock = std::make_shared<FakeClock>();
    return services;
}

} // namespace vantrel::app::testing
