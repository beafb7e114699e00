// The library's legacy module (RC2, single DES, PBKDF1 and other old algorithms) is loaded by the
// requests that need it, in a running engine of either kind, and by no other.

#include "EngineHarness.h"
#include "InspectFixtures.h"

#include <gtest/gtest.h>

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
            if (const auto* verified = std::get_if<protocol::response::SignatureVerified>(&reply))
                EXPECT_TRUE(verified->value);
            EXPECT_EQ(legacyModuleMapped(pid), c.needsLegacy);
        }
    }
}

} // namespace
} // namespace vantrel::engine::test
