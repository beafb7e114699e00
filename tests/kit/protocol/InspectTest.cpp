#include "protocol/Inspect.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

namespace {

using CertificateCase = coding::Case<"certificate", certificates::CertificateInfo>;
using KeyCase = coding::Case<"privateKey", certificates::KeyInfo>;
using RequestCase = coding::Case<"certificateRequest", certificates::CSRInfo>;
using PublicKeyCase = coding::Case<"publicKey", certificates::PublicKeyInfo>;

certificates::CertificateInfo certificateWithSubject(certificates::DistinguishedName subject)
{
    certificates::CertificateInfo cert = sampleCertificate();
    cert.subject = std::move(subject);
    return cert;
}

} // namespace

TEST(InspectRequest, PassphraseIsWrittenOnlyWhenGiven)
{
    const InspectRequest without{Bytes{'a'}, std::nullopt};
    EXPECT_EQ(coding::encodeJson(without), R"({"data":"YQ=="})");
    auto back = coding::decodeJson<InspectRequest>(R"({"data":"YQ=="})");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->data, (Bytes{'a'}));
    EXPECT_FALSE(back->passphrase);

    const InspectRequest empty{Bytes{}, ""};
    EXPECT_EQ(coding::encodeJson(empty), R"({"data":"","passphrase":""})");
    auto emptyBack = coding::decodeJson<InspectRequest>(coding::encodeJson(empty));
    ASSERT_TRUE(emptyBack.ok());
    EXPECT_EQ(emptyBack->passphrase, "");

    EXPECT_FALSE(coding::decodeJson<InspectRequest>(R"({"passphrase":"x"})").ok());
}

TEST(InspectedObject, Titles)
{
    certificates::KeyInfo rsaKey = sampleKey();
    rsaKey.publicKey.algorithmName = "rsaEncryption";
    certificates::KeyInfo unnamedKey = sampleKey();
    unnamedKey.publicKey.algorithmName = "";
    certificates::PublicKeyInfo ed25519 = samplePublicKey();
    ed25519.algorithmName = "ED25519";
    certificates::CSRInfo requestWithoutCN = sampleRequest();
    requestWithoutCN.subject = {{{"2.5.4.10", "O", "organizationName", "Org", 0}}, "O = Org"};

    struct Row
    {
        const char* name;
        InspectedObject object;
        const char* title;
    };
    const Row rows[] = {
        {"certificate with CN", CertificateCase{sampleCertificate("leaf.test")}, "leaf.test"},
        {"certificate with empty CN", CertificateCase{certificateWithSubject(distinguishedName("", "O = X, CN = "))},
         ""},
        {"certificate without CN",
         CertificateCase{certificateWithSubject({{{"2.5.4.10", "O", "organizationName", "Org", 0}}, "O = Org"})},
         "O = Org"},
        {"certificate with empty subject", CertificateCase{certificateWithSubject({})}, ""},
        {"CN in lower case is not the common name",
         CertificateCase{certificateWithSubject({{{"2.5.4.3", "cn", "commonName", "x", 0}}, "cn = x"})}, "cn = x"},
        {"request with CN", RequestCase{sampleRequest()}, "request.test"},
        {"request without CN", RequestCase{requestWithoutCN}, "O = Org"},
        {"RSA private key", KeyCase{rsaKey}, "rsaEncryption private key"},
        {"private key without algorithm name", KeyCase{unnamedKey}, " private key"},
        {"public key", PublicKeyCase{ed25519}, "ED25519 public key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(title(row.object), row.title);
    }
}

TEST(InspectedObject, KindNamesAndPEM)
{
    struct Row
    {
        InspectedObject object;
        const char* kind;
        std::string pem;
    };
    const Row rows[] = {
        {CertificateCase{sampleCertificate()}, "Certificate", sampleCertificate().pem},
        {KeyCase{sampleKey()}, "Private Key", sampleKey().pem},
        {RequestCase{sampleRequest()}, "Certificate Request", sampleRequest().pem},
        {PublicKeyCase{samplePublicKey()}, "Public Key", samplePublicKey().pem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(kindName(row.object), row.kind);
        EXPECT_EQ(pem(row.object), row.pem);
        EXPECT_EQ(roundTrip(row.object), row.object);
    }
    // The private key's PEM is its own PKCS#8 text, not its public key's.
    EXPECT_NE(pem(KeyCase{sampleKey()}), samplePublicKey().pem);
}

TEST(InspectedObject, CaseTakesPartInEquality)
{
    certificates::CertificateInfo cert;
    certificates::CSRInfo csr;
    cert.subject = csr.subject = distinguishedName("same", "CN = same");
    cert.pem = csr.pem = "PEM";
    cert.text = csr.text = "text";
    const InspectedObject asCertificate = CertificateCase{cert};
    const InspectedObject asRequest = RequestCase{csr};
    EXPECT_EQ(title(asCertificate), title(asRequest));
    EXPECT_NE(asCertificate, asRequest);
}

TEST(InspectedObject, ReadingNeedsExactlyOneCaseAndItsPayload)
{
    const std::string certificate = coding::encode(sampleCertificate()).dump();
    const std::string publicKey = coding::encode(samplePublicKey()).dump();
    struct Row
    {
        const char* name;
        std::string json;
        const char* description;
    };
    const Row rows[] = {
        {"two cases",
         R"({"certificate":{"_0":)" + certificate + R"(},"publicKey":{"_0":)" + publicKey + "}}",
         "Invalid number of keys found, expected one."},
        {"no case", "{}", "Invalid number of keys found, expected one."},
        {"no _0", R"({"publicKey":{"value":)" + publicKey + "}}", "No value associated with key \"_0\"."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = coding::decodeJson<InspectedObject>(row.json);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description, row.description);
    }
}

} // namespace vantrel::protocol::test
