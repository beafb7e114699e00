// The library's legacy module (RC2, single DES, PBKDF1 and other old algorithms) is loaded by the
// requests that need it, in a running engine of either kind, and by no other.

#include "ConvertTestMaterial.h"
#include "EngineHarness.h"
#include "InspectFixtures.h"
#include "engine/Loaded.h"
#include "engine/Providers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>

namespace vantrel::engine::test {
namespace {

using protocol::ConversionRequest;
namespace request = protocol::request;

// Whether the process has the legacy module mapped.
bool legacyModuleMapped(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(text.empty());
    return text.find("ossl-modules/legacy.so") != std::string::npos;
}

TEST(LegacyModule, LoadedOnlyByTheRequestsThatNeedIt)
{
    const InspectMaterial& material = InspectMaterial::shared();
    if (!material.ready())
        GTEST_SKIP() << material.failure();
    const auto inspect = [&](const char* file) {
        return request::Inspect{{material.bytes(file), std::string("secret")}};
    };
    const auto toPKCS12 = [&](bool legacy) {
        ConversionRequest conversion;
        conversion.inputs = {material.bytes("leaf.pem"), material.bytes("leaf.key")};
        conversion.output =
            coding::Case<"pkcs12", ConversionRequest::PKCS12Options>{{"p12 pass", std::nullopt, legacy, true}};
        return request::Convert{conversion};
    };
    const auto verifyMD4 = [&](const char* digest) {
        return request::VerifySignature{
            {material.bytes("rsa.pub.der"), std::string(digest), material.bytes("signed.txt"), material.bytes("signed.txt.md4")}};
    };
    const struct
    {
        const char* name;
        protocol::EngineRequest request;
        bool needsLegacy;
        const char* failure = nullptr; // the failure expected in place of a result
    } cases[] = {
        {"version", request::Version{}, false},
        {"PKCS#12 with AES", inspect("modern.p12"), false},
        {"PKCS#12 with RC2 and 3DES", inspect("legacy.p12"), true},
        {"traditional key with AES", inspect("rsa-traditional-encrypted.key"), false},
        {"traditional key with DES", inspect("rsa-traditional-des.key"), true},
        {"PKCS#8 key with PBES2 and AES", inspect("leaf-encrypted.key"), false},
        {"PKCS#8 key with MD5 and DES", inspect("leaf-pbe-des.key"), true},
        {"PKCS#12 written with AES", toPKCS12(false), false},
        {"PKCS#12 written with legacy algorithms", toPKCS12(true), true},
        {"signature with MD4", verifyMD4("MD4"), true},
        {"signature with a digest nobody knows", verifyMD4("MD-unknown"), false,
         "Digest MD-unknown is not available in this engine."},
    };
    for (const protocol::EngineKind kind : bothKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            RunningEngine engine(kind);
            ASSERT_TRUE(engine.running());
            (void)engine.ask(request::Version{});
            const pid_t pid = engine.session().processId();
            EXPECT_FALSE(legacyModuleMapped(pid)) << "loaded at start";

            const auto reply = engine.ask(c.request);
            const auto* failure = failureOf(reply);
            EXPECT_EQ(failure ? failure->message : "", c.failure ? c.failure : "");
            if (const auto* verified = std::get_if<protocol::response::SignatureVerified>(&reply)) {
                EXPECT_TRUE(verified->value);
            }
            EXPECT_EQ(legacyModuleMapped(pid), c.needsLegacy);
        }
    }
}

// A process that used the module, in its default library context and in the helper threads' own,
// ends with nothing of the library left unreachable. The leak checker of sanitized builds judges the
// end of a fresh process; other builds have nothing to check.
TEST(LegacyModuleDeathTest, AProcessThatUsedItLeavesNothingBehindAtItsEnd)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "needs the leak checker of a sanitized build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [pkcs12, bundle] = [] {
        const Material material;
        const bool made = material.makeRoot("ca", "/CN=Leak Check CA")
            && material.run("openssl pkcs12 -export -legacy -inkey ca.key -in ca.pem -passout pass:secret -out "
                            "legacy.p12");
        EXPECT_TRUE(made);
        // Enough certificates for the reader to share them out among helper threads.
        std::string pem;
        for (int copy = 0; copy < 24; ++copy)
            pem += material.text("ca.pem");
        return std::pair{material.bytes("legacy.p12"), Bytes(pem.begin(), pem.end())};
    }();
    ASSERT_FALSE(pkcs12.empty());

    EXPECT_EXIT(
        {
            loadProviders();
            const bool read = Loaded::load(bundle, std::nullopt).items.size() == 24
                && !Loaded::load(pkcs12, std::string("secret")).items.empty() && legacyProviderLoaded()
                && Loaded::load(bundle, std::nullopt).items.size() == 24;
            std::exit(read ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vantrel::engine::test
