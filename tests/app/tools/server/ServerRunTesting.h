#pragma once

// The server state's tests share this: a fixture that makes the state of a kind over a scripted
// engine, with probes and inspections answered from tables the test fills in.

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/RecentHosts.h"
#include "tools/server/ServerState.h"
#include "ServerTesting.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app::testing {

class ServerRun : public ::testing::Test
{
protected:
    ServerRun()
    {
        services = testing::fakeServices(settings);
        services.engine = engine;
        services.recentHosts = std::make_shared<RecentHosts>(settings);
    }

    std::unique_ptr<ServerState> make(ServerState::Kind kind, const QString& host = QStringLiteral("example.test"))
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(host);
        return state;
    }

    // Probes answer with `chain`, inspections with `inspections` by the input's bytes.
    void script(std::vector<certificates::CertificateInfo> chain)
    {
        engine->answer = [this, chain](const servertesting::Asked& asked) -> servertesting::Reply {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
                return servertesting::probed(servertesting::session(probe->value, chain));
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request)) {
                const std::string data(inspect->value.data.begin(), inspect->value.data.end());
                const auto found = inspections.find(data);
                if (found != inspections.end())
                    return found->second(inspect->value.passphrase);
            }
            return servertesting::failed(protocol::EngineFailure::Code::invalidInput, "Nothing readable.");
        };
    }

    void connectAndWait(ServerState& state)
    {
        state.connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 10000));
    }

    QTemporaryDir dir;
    AppSettings settings { dir.filePath(QStringLiteral("settings.ini")) };
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    std::map<std::string, std::function<servertesting::Reply(const std::optional<std::string>&)>> inspections;
    AppServices services;
};

} // namespace vantrel::app::testing
