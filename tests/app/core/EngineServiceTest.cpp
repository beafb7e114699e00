// The typed engine calls over the one round trip an engine service provides.
#include "core/EngineService.h"

#include "AppEnvironment.h"
#include "FakeServices.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using protocol::EngineKind;
using testing::FakeEngineService;

// The fake engine writes down each round trip in `asked`, so the test can make a typed call and
// then read the request, engine kind and timeout it turned into. A call's own limit is not the
// round trip's: the probe's 2.5 seconds become 15, and the revocation check's 3 become 23.
TEST(EngineService, EachCallSendsItsRequestWithItsTimeout)
{
    FakeEngineService engine;
    struct Case
    {
        const char* name;
        std::function<void()> call;
        // A plain function pointer is enough because these lambdas capture nothing; `call` needs
        // std::function since its lambdas hold the engine and the requests by reference.
        bool (*sent)(const protocol::EngineRequest&);
        // The version call names the engine it wants; the other four leave the choice open and
        // must send no kind.
        std::optional<EngineKind> kind;
        double timeout;
    };
    protocol::TLSProbeRequest probe;
    probe.timeoutSeconds = 2.5;
    protocol::RevocationRequest revocation;
    revocation.timeoutSeconds = 3;
    using namespace protocol::request;
    const Case cases[] = {
        { "version", [&] { (void)testing::await(engine.version(EngineKind::libressl)); },
            [](const protocol::EngineRequest& r) { return std::holds_alternative<Version>(r); },
            EngineKind::libressl, 10 },
        { "inspect",
            [&] {
                (void)testing::await(engine.inspect(Bytes { 1, 2 }, std::nullopt));
            },
            [](const protocol::EngineRequest& r) { return std::holds_alternative<Inspect>(r); }, std::nullopt,
            60 },
        { "probe", [&] { (void)testing::await(engine.probe(probe)); },
            [](const protocol::EngineRequest& r) { return std::holds_alternative<Probe>(r); }, std::nullopt,
            15 },
        { "fetch", [&] { (void)testing::await(engine.fetch("http://192.0.2.1/", 2)); },
            [](const protocol::EngineRequest& r) { return std::holds_alternative<Fetch>(r); }, std::nullopt,
            13 },
        { "revocation", [&] { (void)testing::await(engine.checkRevocation(revocation)); },
            [](const protocol::EngineRequest& r) { return std::holds_alternative<CheckRevocation>(r); },
            std::nullopt, 23 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fake serves every case, so without this the count would grow and asked[0] would stay
        // the first case's call.
        engine.asked.clear();
        c.call();
        // Stops here on a wrong count, since the lines below index asked[0].
        ASSERT_EQ(engine.asked.size(), 1u);
        EXPECT_TRUE(c.sent(engine.asked[0].request));
        EXPECT_EQ(engine.asked[0].kind, c.kind);
        EXPECT_DOUBLE_EQ(engine.asked[0].timeoutSeconds, c.timeout);
    }
}

// Takes the typed calls through their three endings: the expected reply, a reply of the wrong type
// and a failed round trip.
TEST(EngineService, RepliesBecomeTheCallsResult)
{
    FakeEngineService engine;
    const auto version = testing::await(engine.version(EngineKind::openssl));
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version->shortText(), "FakeSSL 9.8.7");

    // Another reply case than the call expects.
    const auto fetched = testing::await(engine.fetch("http://192.0.2.1/", 1));
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().kind, EngineCallError::Kind::failure);
    EXPECT_EQ(fetched.error().failure,
        EngineFailure(EngineFailure::Code::internalError, "The engine sent an unexpected reply.", {}));

    // A failure passes through as it came.
    const EngineCallError cancelled { EngineCallError::Kind::cancelled,
        EngineFailure(EngineFailure::Code::cancelled, "The request was cancelled.", {}) };
    // Replaces the script for later calls, so it has to follow the two calls above that rely on
    // the default answer. The lambda holds `cancelled` by reference.
    engine.answer = [&](const FakeEngineService::Asked&) {
        return EngineResult<protocol::EngineResponse>(Failure { cancelled });
    };
    const auto stopped = testing::await(engine.version(EngineKind::openssl));
    ASSERT_FALSE(stopped.ok());
    // Compares the whole error: a cancellation must not turn into the `failure` kind that an
    // unexpected reply gets.
    EXPECT_EQ(stopped.error(), cancelled);
}

} // namespace
} // namespace vantrel::app
