#include "InspectFixtures.h"

#include "engine/Describe.h"
#include "engine/Engine.h"
#include "engine/Loaded.h"
#include "crypto/Handles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel::engine::test {
namespace {

using certificates::PublicKeyInfo;

class DescribeKeyOutputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { loadProviders(); }
    void SetUp() override
    {
        if (!material().ready())
            GTEST_SKIP() << material().failure();
    }
    static const InspectMaterial& material() { return InspectMaterial::shared(); }

    // The public key of the first key or certificate in the file.
    static PublicKeyInfo describe(const std::string& name)
    {
        const Loaded loaded = Loaded::load(material().bytes(name), std::nullopt);
        for (const auto& item : loaded.items) {
            if (const auto* key = std::get_if<Loaded::PrivateKey>(&item))
                return publicKeyInfo(key->object.get());
            if (const auto* key = std::get_if<Loaded::PublicKey>(&item))
                return publicKeyInfo(key->object.get());
            if (const auto* certificate = std::get_if<Loaded::Certificate>(&item))
                return certificateInfo(certificate->object.get()).publicKey;
        }
        ADD_FAILURE() << "nothing described in " << name;
        return {};
    }
};

// The PEM block and the SPKI digest are byte for byte what the openssl tool writes for the same key.
TEST_F(DescribeKeyOutputTest, PublicKeyBlockAndDigestMatchTheLibrary)
{
    const struct
    {
        const char* name;
        const char* file;
        const char* command; // writes the key's SubjectPublicKeyInfo, PEM, on standard output
    } cases[] = {
        {"RSA private key", "rsa.key", "openssl pkey -pubout -in rsa.key"},
        {"RSA public key", "rsa.pub", "openssl pkey -pubin -pubout -in rsa.pub"},
        {"EC P-256 private key", "leaf.key", "openssl pkey -pubout -in leaf.key"},
        {"EC P-384 private key", "ca2.key", "openssl pkey -pubout -in ca2.key"},
        {"Ed25519 private key", "ed25519.key", "openssl pkey -pubout -in ed25519.key"},
        {"leaf certificate", "leaf.pem", "openssl x509 -noout -pubkey -in leaf.pem"},
        {"root certificate", "ca.pem", "openssl x509 -noout -pubkey -in ca.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublicKeyInfo info = describe(c.file);
        const std::string expectedPEM = material().output(c.command);
        ASSERT_FALSE(expectedPEM.empty());
        EXPECT_EQ(info.pem, expectedPEM);
        const std::string digest = material().output(std::string(c.command) +
                                                     " | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r");
        std::string hex;
        for (std::uint8_t byte : info.spkiSHA256) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        EXPECT_EQ(hex, digest.substr(0, 64));
    }
}

// The certificate's text is what X509_print_ex writes, whatever the key type and version.
TEST_F(DescribeKeyOutputTest, CertificateTextMatchesTheLibraryPrinter)
{
    const std::string selfSigned = "openssl req -x509 -subj /CN=printed -days 2 -nodes -keyout /dev/null 2>/dev/null ";
    const struct
    {
        const char* name;
        std::string pem;
    } cases[] = {
        {"RSA root", material().output("cat ca.pem")},
        {"EC P-384 intermediate", material().output("cat ca2.pem")},
        {"EC leaf with extensions", material().output("cat leaf.pem")},
        {"version 1", material().output("cat forged.pem")},
        {"Ed25519", material().output(selfSigned + "-key ed25519.key")},
        {"RSA-PSS", material().output(selfSigned + "-newkey rsa-pss -pkeyopt rsa_keygen_bits:1024")},
        {"DSA", material().output("openssl dsaparam -genkey -out dsa.key 1024 2>/dev/null && " + selfSigned +
                                  "-key dsa.key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
        const Loaded loaded = Loaded::load(Bytes(c.pem.begin(), c.pem.end()), std::nullopt);
        ASSERT_EQ(loaded.certificates().size(), 1u);
        X509* certificate = loaded.certificates().front();
        crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
        ASSERT_TRUE(printed);
        X509_print_ex(printed.get(), certificate, 0, 0);
        const std::string expected = bioText(printed.get());
        EXPECT_NE(expected.find("Public Key Algorithm:"), std::string::npos);
        EXPECT_EQ(certificateInfo(certificate).text, expected);
    }
}

} // namespace
} // namespace vantrel::engine::test
