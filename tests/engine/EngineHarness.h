#pragma once

// Runs a real engine executable from the build's bin folder and talks to it over the transport.

#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace vantrel::engine::test {

// The two engine programs, for tests that run on each.
inline constexpr protocol::EngineKind bothKinds[] = {protocol::EngineKind::openssl, protocol::EngineKind::libressl};

inline const char* programFor(protocol::EngineKind kind)
{
    return kind == protocol::EngineKind::libressl ? "korvex" : "ostrel";
}

class RunningEngine
{
public:
    explicit RunningEngine(protocol::EngineKind kind)
    {
        auto started = xpc::EngineSession::start(programFor(kind), {VANTREL_BIN_DIR, std::chrono::milliseconds(500)});
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
        if (started.ok())
            m_session = std::move(*started);
    }

    bool running() const { return m_session != nullptr; }
    xpc::EngineSession& session() { return *m_session; }

    // The raw reply text to a raw request text; empty with a test failure when none came.
    std::string askText(const std::string& request, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        auto reply = m_session->request(request, timeout);
        EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().message);
        return reply.ok() ? *reply : std::string();
    }

    protocol::EngineResponse ask(const protocol::EngineRequest& request,
                                 std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const std::string text = askText(protocol::encodeRequest(request), timeout);
        auto response = protocol::decodeResponse(text);
        EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error().text()) << "\nreply: " << text;
        if (!response.ok())
            return protocol::response::Failure{
                protocol::EngineFailure(protocol::EngineFailure::Code::internalError, "no readable reply", {})};
        return std::move(*response);
    }

private:
    std::unique_ptr<xpc::EngineSession> m_session;
};

// The failure inside a response, or nothing when the response is a result.
// The failure points into the reply: keep the reply alive, never pass a temporary.
const protocol::EngineFailure* failureOf(const protocol::EngineResponse&& response) = delete;
inline const protocol::EngineFailure* failureOf(const protocol::EngineResponse& response)
{
    auto* failure = std::get_if<protocol::response::Failure>(&response);
    return failure ? &failure->value : nullptr;
}

} // namespace vantrel::engine::test
