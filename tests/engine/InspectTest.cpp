#include "EngineHarness.h"
#include "InspectFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using protocol::EngineFailure;
using protocol::EngineKind;
using protocol::InspectedObject;
using Code = EngineFailure::Code;
namespace request = protocol::request;
namespace response = protocol::response;

// One letter per object: C certificate, K private key, R request, P public key.
std::string shape(const std::vector<InspectedObject>& objects)
{
    std::string out;
    for (const auto& object : objects)
        out += "CKRP"[object.index()];
    return out;
}

class InspectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!material().ready())
            GTEST_SKIP() << material().failure();
    }
    static const InspectMaterial& material() { return InspectMaterial::shared(); }

    static protocol::EngineResponse inspect(RunningEngine& engine, Bytes data, std::optional<std::string> passphrase)
    {
        return engine.ask(request::Inspect{protocol::InspectRequest{std::move(data), std::move(passphrase)}});
    }
    static std::vector<InspectedObject> objectsOf(const protocol::EngineResponse& reply)
    {
        const auto* inspected = std::get_if<response::Inspected>(&reply);
        EXPECT_NE(inspected, nullptr) << protocol::encodeResponse(reply).substr(0, 400);
        return inspected ? inspected->value : std::vector<InspectedObject>{};
    }
};

TEST_F(InspectTest, BothEnginesDescribeWhatTheInputHolds)
{
    const Bytes combined = [&] {
        const std::string text =
            material().text("leaf.pem") + material().text("leaf-encrypted.key") + material().text("attrs.csr");
        return Bytes(text.begin(), text.end());
    }();
    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        const char* shape;
    } cases[] = {
        {"PEM chain", material().bytes("chain.pem"), std::nullopt, "CCC"},
        {"DER certificate", material().bytes("leaf.der"), std::nullopt, "C"},
        {"certificate, encrypted key and request", combined, "secret", "CKR"},
        {"DER PKCS#7", material().bytes("chain.p7b"), std::nullopt, "CCC"},
        {"PKCS#12", material().bytes("modern.p12"), "secret", "CKCC"},
        {"PKCS#12, legacy algorithms", material().bytes("legacy.p12"), "secret", "CKCC"},
        {"Ed25519 public key", material().bytes("ed25519.pub"), std::nullopt, "P"},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            EXPECT_EQ(shape(objectsOf(inspect(engine, c.input, c.passphrase))), c.shape);
        }
    }
}

TEST_F(InspectTest, ObjectsKeepContainerOrderAndTheKeyIsSentUnencrypted)
{
    const std::string text =
        material().text("leaf.pem") + material().text("leaf-encrypted.key") + material().text("attrs.csr");
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    const auto objects = objectsOf(inspect(engine, Bytes(text.begin(), text.end()), "secret"));
    ASSERT_EQ(shape(objects), "CKR");

    const auto& certificate = std::get<0>(objects[0]).value;
    EXPECT_EQ(certificate.serialHex, "0123456789ABCDEF01");
    EXPECT_EQ(certificate.displayName(), "leaf.test");
    EXPECT_EQ(certificate.publicKey.curve, std::optional<std::string>("prime256v1"));

    const auto& key = std::get<1>(objects[1]).value;
    EXPECT_TRUE(key.wasEncrypted);
    EXPECT_EQ(key.encoding, certificates::KeyInfo::Encoding::pkcs8Encrypted);
    EXPECT_EQ(key.pem, material().output("openssl pkcs8 -topk8 -nocrypt -in leaf.key"));
    EXPECT_EQ(key.publicKey.spkiSHA256, certificate.publicKey.spkiSHA256);

    EXPECT_EQ(std::get<2>(objects[2]).value.displayName(), "attrs.test");
}

TEST_F(InspectTest, FailuresReachTheApplicationWithTheirCodes)
{
    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        Code code;
        const char* message;
    } cases[] = {
        {"empty", {}, std::nullopt, Code::invalidInput, "The input is empty."},
        {"garbage", Bytes{0x00, 0x01, 0x02, 0x03, 0x04}, std::nullopt, Code::invalidInput,
         "Not a certificate, private key, certificate request, PKCS#7, PKCS#12 or JKS file in PEM or DER form."},
        {"key without passphrase", material().bytes("leaf-encrypted.key"), std::nullopt, Code::passphraseRequired,
         "This private key is encrypted; a passphrase is needed."},
        {"key with a wrong passphrase", material().bytes("leaf-encrypted.key"), "nope", Code::wrongPassphrase,
         "The passphrase does not decrypt this private key."},
        {"PKCS#12 without passphrase", material().bytes("legacy.p12"), std::nullopt, Code::passphraseRequired,
         "This PKCS#12 file is protected; a passphrase is needed."},
        {"PKCS#12 with a wrong passphrase", material().bytes("modern.p12"), "nope", Code::wrongPassphrase,
         "The passphrase does not open this PKCS#12 file."},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            const auto reply = inspect(engine, c.input, c.passphrase);
            const EngineFailure* failure = failureOf(reply);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->code, c.code);
            EXPECT_EQ(failure->message, c.message);
        }
        // The engine goes on serving after each failure.
        EXPECT_EQ(shape(objectsOf(inspect(engine, material().bytes("leaf.der"), std::nullopt))), "C");
    }
}

TEST_F(InspectTest, KorvexKeepsTheLimitsOfItsLibraryAndOstrelLiftsThem)
{
    const Bytes nomac = material().bytes("nomac.p12");
    const Bytes unicode = material().bytes("unicode.p12");
    const std::string accented = "p\u00e4sswort";

    RunningEngine korvex(EngineKind::libressl);
    ASSERT_TRUE(korvex.running());
    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        const char* message;
    } refused[] = {
        {"no MAC", nomac, "secret",
         "This PKCS#12 file has no integrity MAC, which this engine refuses to open. Switch to the OpenSSL engine "
         "in Settings."},
        // Refused before the MAC is looked at, even on a file the passphrase does not open.
        {"accented passphrase", material().bytes("modern.p12"), accented,
         "This engine cannot use a PKCS#12 passphrase with accented or non-Latin characters the way other tools do. "
         "Use an ASCII passphrase, or switch to the OpenSSL engine in Settings."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto reply = inspect(korvex, c.input, c.passphrase);
        const EngineFailure* failure = failureOf(reply);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(*failure, EngineFailure(Code::unsupported, c.message, {}));
    }
    // An ASCII passphrase that is wrong is just wrong.
    const auto wrongReply = inspect(korvex, unicode, "passwort");
    const EngineFailure* wrong = failureOf(wrongReply);
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->code, Code::wrongPassphrase);

    RunningEngine ostrel(EngineKind::openssl);
    ASSERT_TRUE(ostrel.running());
    EXPECT_EQ(shape(objectsOf(inspect(ostrel, nomac, "secret"))), "CKCC");
    EXPECT_EQ(shape(objectsOf(inspect(ostrel, unicode, accented))), "CK");
    const auto nomacWrongReply = inspect(ostrel, nomac, "nope");
    const EngineFailure* nomacWrong = failureOf(nomacWrongReply);
    ASSERT_NE(nomacWrong, nullptr);
    EXPECT_EQ(nomacWrong->code, Code::wrongPassphrase);
}

TEST_F(InspectTest, KeystoresThroughTheEngine)
{
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/../../kit/certificates/data/jks/mixed.jks", std::ios::binary);
    const Bytes mixed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(mixed.empty());
    for (EngineKind kind : bothKinds) {
        SCOPED_TRACE(programFor(kind));
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        const auto objects = objectsOf(inspect(engine, mixed, "changeit"));
        ASSERT_EQ(objects.size(), 6u);
        // The trusted certificate comes last; each key is described as a keystore key.
        const auto* last = std::get_if<0>(&objects.back());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->value.displayName(), "Fixture CA");
        for (const auto& object : objects) {
            if (const auto* key = std::get_if<1>(&object)) {
                EXPECT_EQ(key->value.encoding, certificates::KeyInfo::Encoding::jks);
                EXPECT_TRUE(key->value.wasEncrypted);
            }
        }
        const auto failureReply = inspect(engine, mixed, std::nullopt);
        const EngineFailure* failure = failureOf(failureReply);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->code, Code::passphraseRequired);
    }
}

} // namespace
} // namespace vantrel::engine::test
