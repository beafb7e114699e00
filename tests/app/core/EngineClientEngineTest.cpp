// The engine client against the real engines in the build's bin folder, over both kinds.
#include "core/EngineClient.h"

#include "AppEnvironment.h"
#include "../../platform/trust/TestPKI.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel::app {
namespace {

using protocol::EngineKind;

// Each test body runs once per engine kind, and GetParam() gives the kind of the current run.
class EngineClientEngineTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override
    {
        // Both programs must be there whichever kind is being run, so one missing engine skips the
        // tests of both kinds. A skip in SetUp also keeps the test body from running.
        for (const char* program : {"ostrel", "korvex"}) {
            if (!std::filesystem::exists(std::filesystem::path(VANTREL_BIN_DIR) / program))
                GTEST_SKIP() << "the engines are not built in " << VANTREL_BIN_DIR;
        }
    }
    static EngineClient::Options options()
    {
        EngineClient::Options o;
        o.directory = VANTREL_BIN_DIR;
        // Requests that name no kind, such as the inspect call with std::nullopt, go to the engine
        // under test through this callback. Without it both runs could end up exercising the same
        // engine.
        o.preferredEngine = [] { return GetParam(); };
        return o;
    }
};

TEST_P(EngineClientEngineTest, VersionNamesTheKindAndTheLibrary)
{
    EngineClient client(options());
    const auto version = testing::await(client.version(GetParam()));
    ASSERT_TRUE(version.ok()) << version.error().message();
    EXPECT_EQ(version->kind, GetParam());
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with "OpenSSL ". The same prefix is expected from both kinds.
    EXPECT_EQ(version->versionText.rfind("OpenSSL ", 0), 0u) << version->versionText;
}

TEST_P(EngineClientEngineTest, InspectReadsACertificate)
{
    if (!vantrel::testing::TestPKI::opensslAvailable())
        GTEST_SKIP() << "the openssl program is needed to make the test certificate";
    vantrel::testing::TestPKI pki;
    ASSERT_TRUE(pki.ok());
    EngineClient client(options());
    const auto objects = testing::await(client.inspect(pki.leaf, std::nullopt));
    ASSERT_TRUE(objects.ok()) << objects.error().message();
    // The size has to be asserted before front() is used below, which is undefined on an empty
    // vector.
    ASSERT_EQ(objects->size(), 1u);
    const auto* certificate = std::get_if<coding::Case<"certificate", certificates::CertificateInfo>>(&objects->front());
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->value.der, pki.leaf);
    EXPECT_EQ(certificate->value.displayName(), "leaf.test");
}

TEST_P(EngineClientEngineTest, RefusedRequestKeepsTheSession)
{
    EngineClient client(options());
    ASSERT_TRUE(testing::await(client.version(GetParam())).ok());
    const auto pid = client.sessionProcess(GetParam());
    const auto reply = client.roundTripBlocking(protocol::request::CrashForTesting{}, std::nullopt, 10);
    // The process is compared only when the engine itself refused the request. An internalError is
    // also what the client reports for an engine that stopped, and then a new process is allowed;
    // the version request below must succeed either way.
    if (!reply.ok() && reply.error().kind == EngineCallError::Kind::failure
        && reply.error().failure.code != protocol::EngineFailure::Code::internalError) {
        EXPECT_EQ(client.sessionProcess(GetParam()), pid);
    }
    const auto again = testing::await(client.version(GetParam()));
    EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST_P(EngineClientEngineTest, AsyncVersionResumesOnTheMainThread)
{
    EngineClient client(options());
    std::optional<EngineResult<protocol::EngineVersion>> result;
    // The lambda captures nothing on purpose: it is a temporary, and captures would be gone when
    // the coroutine resumes. The parameters live in the coroutine frame, but the references still
    // need client and result to outlive the task.
    auto task = [](EngineClient& c, EngineKind kind, std::optional<EngineResult<protocol::EngineVersion>>& out)
        -> QCoro::Task<> { out = co_await c.version(kind); }(client, GetParam(), result);
    ASSERT_TRUE(testing::processEventsUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().message();
    EXPECT_EQ((*result)->kind, GetParam());
}

// The suffix of each test name is the raw value of the kind, so raw values must be unique and hold
// only characters GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(BothEngines, EngineClientEngineTest,
                         ::testing::Values(EngineKind::openssl, EngineKind::libressl),
                         [](const auto& info) { return std::string(protocol::rawValue(info.param)); });

} // namespace
} // namespace vantrel::app
