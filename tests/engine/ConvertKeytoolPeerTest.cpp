#include "ConvertTestMaterial.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using protocol::ConversionRequest;
using protocol::ConversionResult;
using protocol::EngineKind;
namespace request = protocol::request;
namespace response = protocol::response;
using Format = ConversionRequest::OutputFormat;

bool haveKeytool()
{
    return std::system("command -v keytool >/dev/null 2>&1") == 0;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Keystores and PKCS#12 files written by the engine, read by Java's keytool, and the other way round.
class ConvertKeytool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveKeytool())
            GTEST_SKIP() << "keytool is not installed (Debian package default-jre-headless); skipping the "
                            "keystore checks against Java.";
        m_material.makeRoot("root", "/CN=Keytool Root");
        m_material.makeIssued("intermediate", "/CN=Keytool Intermediate", "root", Material::caExtensions);
        m_material.makeIssued("leaf", "/CN=www.example.test", "intermediate", Material::leafExtensions, "rsa");
        m_material.run("cat root.pem intermediate.pem leaf.pem > bundle.pem");
        m_engine = std::make_unique<RunningEngine>(EngineKind::openssl);
        ASSERT_TRUE(m_engine->running());
    }

    std::optional<ConversionResult> convert(std::vector<Bytes> inputs, Format format,
                                            std::optional<std::string> passphrase = std::nullopt)
    {
        return convertWith(*m_engine, std::move(inputs), std::move(format), std::move(passphrase));
    }

    std::string keytoolList(const std::string& name, const std::string& type)
    {
        return m_material.output("keytool -list -v -keystore " + name + " -storetype " + type
                                 + " -storepass 'store pass'");
    }

    Material m_material;
    std::unique_ptr<RunningEngine> m_engine;
};

TEST_F(ConvertKeytool, KeystoreWithKeyEntry)
{
    auto result = convert({m_material.bytes("bundle.pem"), m_material.bytes("leaf.key")},
                          coding::Case<"jks", ConversionRequest::JKSOptions>{{"store pass", std::nullopt}});
    ASSERT_TRUE(result);
    m_material.write("out.jks", result->files[0].data);
    const std::string listing = keytoolList("out.jks", "JKS");
    EXPECT_NE(listing.find("Your keystore contains 1 entry"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Alias name: www.example.test"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Entry type: PrivateKeyEntry"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Certificate chain length: 3"), std::string::npos) << listing;
    // Java opens the key with the store password.
    EXPECT_TRUE(m_material.run("keytool -importkeystore -srckeystore out.jks -srcstoretype JKS -srcstorepass 'store "
                               "pass' -destkeystore copy.p12 -deststoretype PKCS12 -deststorepass 'copy pass' -noprompt"));
}

TEST_F(ConvertKeytool, KeystoreWithTrustedEntries)
{
    auto result = convert({m_material.bytes("bundle.pem")},
                          coding::Case<"jks", ConversionRequest::JKSOptions>{{"store pass", std::string("Chain")}});
    ASSERT_TRUE(result);
    m_material.write("trusted.jks", result->files[0].data);
    const std::string listing = keytoolList("trusted.jks", "JKS");
    EXPECT_NE(listing.find("Your keystore contains 3 entries"), std::string::npos) << listing;
    EXPECT_EQ(occurrences(listing, "Entry type: trustedCertEntry"), 3u) << listing;
    for (const char* alias : {"Alias name: chain\n", "Alias name: chain-1\n", "Alias name: chain-2\n"})
        EXPECT_NE(listing.find(alias), std::string::npos) << alias << listing;
}

TEST_F(ConvertKeytool, PKCS12ReadByJava)
{
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        auto result = convert({m_material.bytes("bundle.pem"), m_material.bytes("leaf.key")},
                              coding::Case<"pkcs12", ConversionRequest::PKCS12Options>{
                                  {"store pass", std::string("web"), legacy, true}});
        ASSERT_TRUE(result);
        m_material.write("out.p12", result->files[0].data);
        const std::string listing = keytoolList("out.p12", "PKCS12");
        EXPECT_NE(listing.find("Alias name: web"), std::string::npos) << listing;
        EXPECT_NE(listing.find("Entry type: PrivateKeyEntry"), std::string::npos) << listing;
        EXPECT_NE(listing.find("Certificate chain length: 3"), std::string::npos) << listing;
    }
}

TEST_F(ConvertKeytool, KeytoolKeystoreBecomesPEM)
{
    ASSERT_TRUE(m_material.run("keytool -genkeypair -alias server -keyalg EC -groupname secp256r1 "
                               "-dname CN=kt.example.test -validity 10 -storetype JKS -keystore kt.jks "
                               "-storepass 'store pass' -keypass 'store pass'"));
    auto result = convert({m_material.bytes("kt.jks")},
                          coding::Case<"pem", ConversionRequest::PEMOptions>{{std::nullopt, false, false}}, "store pass");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->files.size(), 2u);
    EXPECT_EQ(result->files[0].suggestedName, "kt.example.test.pem");
    EXPECT_EQ(result->files[1].suggestedName, "kt.example.test-key.pem");
    m_material.write("kt.pem", result->files[0].data);
    m_material.write("kt.key", result->files[1].data);
    EXPECT_EQ(m_material.output("openssl x509 -in kt.pem -noout -pubkey"),
              m_material.output("openssl pkey -in kt.key -pubout"));
}

} // namespace
} // namespace vantrel::engine::test
