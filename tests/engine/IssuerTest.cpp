#include "ConvertTestMaterial.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::engine::test {
namespace {

using protocol::EngineFailure;
using protocol::EngineKind;
namespace request = protocol::request;
namespace response = protocol::response;

// root -> intermediate -> leaf, and look-alikes of the root made by the openssl command.
class Issuer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_material = new Material();
        const Material& m = *s_material;
        m.makeRoot("root", "/O=Vantrel Test/CN=Test Root");
        m.makeIssued("intermediate", "/O=Vantrel Test/CN=Test Intermediate", "root", Material::caExtensions);
        m.makeIssued("leaf", "/CN=www.example.test", "intermediate", Material::leafExtensions, "rsa");
        // A leaf without key identifiers, so only the signature can tell two same-named issuers apart.
        m.makeIssued("bareleaf", "/CN=bare.example.test", "root",
                     "basicConstraints=CA:FALSE\nsubjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n");
        // Same name as the root, another key.
        m.makeRoot("impostor", "/O=Vantrel Test/CN=Test Root");
        // Same name and key as the root, but its key may not sign certificates.
        m.run("cp root.key signless.key");
        m.makeRoot("signless", "/O=Vantrel Test/CN=Test Root", "ec",
                   "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,digitalSignature");
        m.run("openssl x509 -in leaf.pem -outform DER -out leaf.cer");
        m.run("openssl pkcs12 -export -in root.pem -inkey root.key -passout pass:secret -out root.p12");
    }
    static void TearDownTestSuite()
    {
        delete s_material;
        s_material = nullptr;
    }
    static const Material& material() { return *s_material; }
    static Bytes file(const std::string& name) { return material().bytes(name); }

    static Material* s_material;
};

Material* Issuer::s_material = nullptr;

TEST_F(Issuer, VerdictsForRealWrongAndSelfIssuers)
{
    const struct
    {
        const char* name;
        std::string certificate;
        std::string candidate;
        bool isIssuer;
        std::string reason;
        std::string issuerCommonName;
    } cases[] = {
        {"real issuer", "leaf.pem", "intermediate.pem", true,
         "Issued by “Test Intermediate” — names match and the signature verifies.", "Test Intermediate"},
        {"real issuer, DER input", "leaf.cer", "intermediate.pem", true,
         "Issued by “Test Intermediate” — names match and the signature verifies.", "Test Intermediate"},
        {"self-signed root against itself", "root.pem", "root.pem", true,
         "Issued by “Test Root” — names match and the signature verifies.", "Test Root"},
        {"inputs swapped", "intermediate.pem", "leaf.pem", false,
         "Its subject is “CN=www.example.test”, but the certificate names “O=Vantrel Test, CN=Test Root” as issuer.",
         "www.example.test"},
        {"wrong issuer by name", "leaf.pem", "root.pem", false,
         "Its subject is “O=Vantrel Test, CN=Test Root”, but the certificate names “O=Vantrel Test, CN=Test "
         "Intermediate” as issuer.",
         "Test Root"},
        {"same name, other key, no key identifiers", "bareleaf.pem", "impostor.pem", false,
         "The names match, but the certificate's signature does not verify with this key.", "Test Root"},
        {"same name, other key identifier", "intermediate.pem", "impostor.pem", false,
         "Authority and subject key identifier mismatch.", "Test Root"},
        {"same name and key, no certificate signing", "intermediate.pem", "signless.pem", false,
         "Key usage does not include certificate signing.", "Test Root"},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::CheckIssued{file(c.certificate), file(c.candidate)});
            auto* issued = std::get_if<response::Issued>(&reply);
            ASSERT_NE(issued, nullptr) << protocol::encodeResponse(reply);
            EXPECT_EQ(issued->value.isIssuer, c.isIssuer);
            EXPECT_EQ(issued->value.reason, c.reason);
            // The candidate is described whatever the verdict.
            EXPECT_EQ(issued->value.issuer.subject.commonName(), c.issuerCommonName);
            EXPECT_FALSE(issued->value.issuer.der.empty());
        }
    }
}

TEST_F(Issuer, InputsThatAreNotCertificatesFail)
{
    const struct
    {
        const char* name;
        Bytes certificate;
        Bytes candidate;
        EngineFailure::Code code;
        std::string message;
    } cases[] = {
        {"first input is a key", file("leaf.key"), file("intermediate.pem"), EngineFailure::Code::invalidInput,
         "The first input is not a certificate."},
        {"candidate is a request", file("leaf.pem"), file("leaf.csr"), EngineFailure::Code::invalidInput,
         "The candidate issuer is not a certificate."},
        {"both wrong: the first input is reported", file("leaf.csr"), file("leaf.key"),
         EngineFailure::Code::invalidInput, "The first input is not a certificate."},
        {"empty first input", Bytes{}, file("root.pem"), EngineFailure::Code::invalidInput, "The input is empty."},
        {"protected PKCS#12 as first input", file("root.p12"), file("root.pem"),
         EngineFailure::Code::passphraseRequired, "This PKCS#12 file is protected; a passphrase is needed."},
        {"protected PKCS#12 as candidate", file("leaf.pem"), file("root.p12"),
         EngineFailure::Code::passphraseRequired, "This PKCS#12 file is protected; a passphrase is needed."},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::CheckIssued{c.certificate, c.candidate});
            const auto* failure = failureOf(reply);
            ASSERT_NE(failure, nullptr) << protocol::encodeResponse(reply);
            EXPECT_EQ(failure->code, c.code);
            EXPECT_EQ(failure->message, c.message);
        }
    }
}

TEST_F(Issuer, ANegativeVerdictLeavesNoErrorLinesBehind)
{
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    auto reply = engine.ask(request::CheckIssued{file("bareleaf.pem"), file("impostor.pem")});
    ASSERT_TRUE(std::holds_alternative<response::Issued>(reply));
    // A failure that carries no lines of its own must not pick up the failed signature check's.
    reply = engine.ask(request::VerifySignature{{file("leaf.cer"), "sha256", bytesOf("x"), bytesOf("y")}});
    const auto* failure = failureOf(reply);
    ASSERT_NE(failure, nullptr);
    for (const auto& line : failure->libraryErrors)
        EXPECT_EQ(line.find("signature"), std::string::npos) << line;
}

} // namespace
} // namespace vantrel::engine::test
