#include "InspectFixtures.h"

#include "engine/Describe.h"
#include "engine/DescribeText.h"
#include "engine/ExtensionDecoding.h"
#include "engine/Loaded.h"
#include "engine/Providers.h"
#include "basics/Formatting.h"
#include "crypto/Handles.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using certificates::CertificateExtension;
using certificates::CertificateInfo;
using certificates::GeneralName;
using certificates::OIDName;
using certificates::PublicKeyInfo;
namespace ext = certificates::ext;

// The value after "name=" on the line of openssl's output that starts with it.
std::string field(const std::string& output, const std::string& name)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + "=", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return {};
}

Date opensslDate(const std::string& text)
{
    std::tm broken{};
    if (!::strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &broken))
        return Date{-1};
    return Date{static_cast<double>(::timegm(&broken))};
}

Bytes bytesOfText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string colonHex(const Bytes& bytes)
{
    return Formatting::hex(bytes, ":");
}

const CertificateExtension* extensionWithOID(const CertificateInfo& info, std::string_view oid)
{
    for (const auto& extension : info.extensions) {
        if (extension.oid == oid)
            return &extension;
    }
    return nullptr;
}

template <class Case>
const Case* valueOf(const CertificateInfo& info, std::string_view oid)
{
    const CertificateExtension* extension = extensionWithOID(info, oid);
    return extension ? std::get_if<Case>(&extension->value) : nullptr;
}

class DescribeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { loadProviders(); }
    void SetUp() override
    {
        if (!material().ready())
            GTEST_SKIP() << material().failure();
    }
    static const InspectMaterial& material() { return InspectMaterial::shared(); }

    static CertificateInfo describeFile(const std::string& name)
    {
        const Loaded loaded = Loaded::load(material().bytes(name), std::nullopt);
        EXPECT_FALSE(loaded.certificates().empty());
        return loaded.certificates().empty() ? CertificateInfo() : certificateInfo(loaded.certificates().front());
    }
    static PublicKeyInfo describeKey(const std::string& name, std::optional<std::string> passphrase = std::nullopt)
    {
        const Loaded loaded = Loaded::load(material().bytes(name), passphrase);
        for (const auto& item : loaded.items) {
            if (const auto* key = std::get_if<Loaded::PrivateKey>(&item))
                return publicKeyInfo(key->object.get());
            if (const auto* key = std::get_if<Loaded::PublicKey>(&item))
                return publicKeyInfo(key->object.get());
        }
        ADD_FAILURE() << "no key in " << name;
        return {};
    }
};

TEST_F(DescribeTest, CertificateFieldsAgreeWithOpenSSL)
{
    const char* nameOptions = "-nameopt esc_2253,esc_ctrl,use_quote,utf8,dump_unknown,dump_der,sep_comma_plus_space";
    for (const char* file : {"leaf.pem", "ca2.pem", "ca.pem", "forged.pem"}) {
        SCOPED_TRACE(file);
        const CertificateInfo info = describeFile(file);
        const std::string out = material().output(std::string("openssl x509 -noout -serial -dates ") + nameOptions +
                                                  " -subject -issuer -in " + file);
        const std::string sha256 = material().output(std::string("openssl x509 -noout -fingerprint -sha256 -in ") + file);
        const std::string sha1 = material().output(std::string("openssl x509 -noout -fingerprint -sha1 -in ") + file);
        const std::string text = material().output(std::string("openssl x509 -noout -text -nameopt compat -in ") + file);

        // openssl x509 -req without extensions writes a version 1 certificate.
        EXPECT_EQ(info.version, std::string(file) == "forged.pem" ? 1 : 3);
        EXPECT_EQ(info.serialHex, field(out, "serial"));
        EXPECT_EQ(info.subject.oneLine, field(out, "subject"));
        EXPECT_EQ(info.issuer.oneLine, field(out, "issuer"));
        EXPECT_EQ(info.notBefore, opensslDate(field(out, "notBefore")));
        EXPECT_EQ(info.notAfter, opensslDate(field(out, "notAfter")));
        EXPECT_EQ(colonHex(info.fingerprintSHA256), field(sha256, "sha256 Fingerprint"));
        EXPECT_EQ(colonHex(info.fingerprintSHA1), field(sha1, "sha1 Fingerprint"));
        EXPECT_NE(text.find("Public-Key: (" + std::to_string(info.publicKey.bits) + " bit)"), std::string::npos);
        EXPECT_EQ(info.text, text);
        EXPECT_EQ(info.pem, material().output(std::string("openssl x509 -in ") + file));
        EXPECT_EQ(info.der, Loaded::load(bytesOfText(info.pem), std::nullopt).items.size() == 1
                                ? bytesOfText(material().output(std::string("openssl x509 -outform DER -in ") + file))
                                : Bytes());
    }
}

TEST_F(DescribeTest, SelfSignedNeedsItsOwnSignature)
{
    const CertificateInfo root = describeFile("ca.pem");
    EXPECT_TRUE(root.isSelfSigned);
    EXPECT_TRUE(root.isCA);

    // Subject equal to issuer, but signed by another key: the failed check leaves no error lines.
    ERR_clear_error();
    const CertificateInfo forged = describeFile("forged.pem");
    EXPECT_EQ(forged.subject.oneLine, forged.issuer.oneLine);
    EXPECT_FALSE(forged.isSelfSigned);
    EXPECT_EQ(ERR_peek_error(), 0u);

    const CertificateInfo leaf = describeFile("leaf.pem");
    EXPECT_FALSE(leaf.isSelfSigned);
    EXPECT_FALSE(leaf.isCA);
}

TEST_F(DescribeTest, UnreadableDateKeepsTheDistantFuture)
{
    const CertificateInfo leaf = describeFile("leaf.pem");
    const CertificateInfo damaged = describeFile("bad-not-after.der");
    EXPECT_EQ(damaged.notBefore, leaf.notBefore);
    EXPECT_EQ(damaged.notAfter, certificates::distantFuture);
    EXPECT_EQ(damaged.serialHex, leaf.serialHex);
}

TEST_F(DescribeTest, NameComponentsKeepEncodedOrderAndShareMultiValuedRDNs)
{
    const CertificateInfo leaf = describeFile("leaf.pem");
    EXPECT_EQ(leaf.signatureAlgorithm, (OIDName{"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"}));
    ASSERT_EQ(leaf.subject.components.size(), 3u);
    const auto& c = leaf.subject.components;
    EXPECT_EQ(c[0], (certificates::DNComponent{"2.5.4.3", "CN", "commonName", "leaf.test", 0}));
    // DER sorts the members of one RDN's SET; both share index 1.
    EXPECT_EQ(c[1], (certificates::DNComponent{"2.5.4.11", "OU", "organizationalUnitName", "Ops", 1}));
    EXPECT_EQ(c[2], (certificates::DNComponent{"2.5.4.10", "O", "organizationName", "Example", 1}));
    EXPECT_EQ(leaf.subject.oneLine, "CN=leaf.test, OU=Ops + O=Example");
}

TEST_F(DescribeTest, DecodedExtensionsOfALeaf)
{
    const CertificateInfo leaf = describeFile("leaf.pem");

    const auto* san = valueOf<ext::SubjectAltName>(leaf, "2.5.29.17");
    ASSERT_NE(san, nullptr);
    EXPECT_EQ(san->value, (std::vector<GeneralName>{
                              {GeneralName::Kind::dns, "leaf.test"},
                              {GeneralName::Kind::ip, "192.0.2.1"},
                              {GeneralName::Kind::ip, "2001:db8:0:0:0:0:0:1"},
                              {GeneralName::Kind::email, "ops@leaf.test"},
                              {GeneralName::Kind::uri, "https://leaf.test/"},
                          }));

    const auto* usage = valueOf<ext::KeyUsage>(leaf, "2.5.29.15");
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(usage->value, (std::vector<std::string>{"Digital Signature", "Key Encipherment"}));
    EXPECT_TRUE(extensionWithOID(leaf, "2.5.29.15")->critical);

    const auto* purposes = valueOf<ext::ExtendedKeyUsage>(leaf, "2.5.29.37");
    ASSERT_NE(purposes, nullptr);
    EXPECT_EQ(purposes->value, (std::vector<OIDName>{{"1.3.6.1.5.5.7.3.1", "TLS Web Server Authentication"},
                                                     {"1.3.6.1.5.5.7.3.2", "TLS Web Client Authentication"}}));

    const auto* constraints = valueOf<ext::BasicConstraints>(leaf, "2.5.29.19");
    ASSERT_NE(constraints, nullptr);
    EXPECT_FALSE(constraints->isCA);
    EXPECT_FALSE(constraints->pathLength.has_value());

    // Only a key identifier: no issuer names, no serial.
    const auto* authority = valueOf<ext::AuthorityKeyIdentifier>(leaf, "2.5.29.35");
    ASSERT_NE(authority, nullptr);
    EXPECT_TRUE(authority->value.keyIdentifier.has_value());
    EXPECT_EQ(authority->value.keyIdentifier->size(), 20u);
    EXPECT_TRUE(authority->value.issuer.empty());
    EXPECT_FALSE(authority->value.serialHex.has_value());

    const CertificateInfo intermediate = describeFile("ca2.pem");
    const auto* subjectKey = valueOf<ext::SubjectKeyIdentifier>(intermediate, "2.5.29.14");
    ASSERT_NE(subjectKey, nullptr);
    EXPECT_EQ(*authority->value.keyIdentifier, subjectKey->value);

    const auto* points = valueOf<ext::CRLDistributionPoints>(leaf, "2.5.29.31");
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->value.size(), 1u);
    EXPECT_EQ(points->value[0].names, (std::vector<GeneralName>{{GeneralName::Kind::uri, "http://crl.test/ca.crl"}}));
    EXPECT_TRUE(points->value[0].reasons.empty());
    EXPECT_TRUE(points->value[0].crlIssuer.empty());

    const auto* access = valueOf<ext::AuthorityInfoAccess>(leaf, "1.3.6.1.5.5.7.1.1");
    ASSERT_NE(access, nullptr);
    ASSERT_EQ(access->value.size(), 2u);
    EXPECT_EQ(access->value[0].method, (OIDName{"1.3.6.1.5.5.7.48.1", "OCSP"}));
    EXPECT_EQ(access->value[0].location, (GeneralName{GeneralName::Kind::uri, "http://ocsp.test/"}));
    EXPECT_EQ(access->value[1].method, (OIDName{"1.3.6.1.5.5.7.48.2", "CA Issuers"}));
    EXPECT_EQ(leaf.ocspResponderURL(), "http://ocsp.test/");
    EXPECT_EQ(leaf.caIssuersURL(), "http://ca.test/ca.der");
}

TEST_F(DescribeTest, PoliciesAndTheirQualifiers)
{
    const CertificateInfo leaf = describeFile("leaf.pem");
    const auto* policies = valueOf<ext::CertificatePolicies>(leaf, "2.5.29.32");
    ASSERT_NE(policies, nullptr);
    ASSERT_EQ(policies->value.size(), 3u);
    EXPECT_EQ(policies->value[0].policy, (OIDName{"1.3.6.1.4.1.55555.2", "1.3.6.1.4.1.55555.2"}));
    EXPECT_EQ(policies->value[0].qualifiers,
              (std::vector<std::string>{"CPS: https://cps.test/", "User Notice: Test notice (Test Org)"}));
    EXPECT_EQ(policies->value[1].policy, (OIDName{"2.23.140.1.2.1", "Domain Validated (CA/B Forum)"}));
    EXPECT_EQ(policies->value[2].policy, (OIDName{"1.2.3.4.5.6", "1.2.3.4.5.6"}));

    const struct
    {
        const char* oid;
        std::optional<std::string> name;
    } names[] = {
        {"2.23.140.1.1", "Extended Validation (CA/B Forum)"},
        {"2.23.140.1.2.1", "Domain Validated (CA/B Forum)"},
        {"2.23.140.1.2.2", "Organization Validated (CA/B Forum)"},
        {"2.23.140.1.2.3", "Individual Validated (CA/B Forum)"},
        {"2.23.140.1.3", "Extended Validation Code Signing (CA/B Forum)"},
        {"2.23.140.1.2", std::nullopt},
        {"2.23.140.1.2.1.1", std::nullopt},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.oid);
        EXPECT_EQ(caBrowserForumPolicyName(c.oid), c.name);
    }
}

TEST_F(DescribeTest, UnknownExtensionIsCarriedAsHexText)
{
    const CertificateInfo leaf = describeFile("leaf.pem");
    const CertificateExtension* privateOID = extensionWithOID(leaf, "1.3.6.1.4.1.55555.1");
    ASSERT_NE(privateOID, nullptr);
    EXPECT_EQ(privateOID->name, "1.3.6.1.4.1.55555.1");
    EXPECT_FALSE(privateOID->critical);
    EXPECT_EQ(privateOID->rawDER, (Bytes{0x01, 0x02, 0x03, 0xFF}));
    EXPECT_EQ(privateOID->text, "01:02:03:FF");
    EXPECT_EQ(privateOID->value, certificates::ExtensionValue(ext::Generic{"01:02:03:FF"}));
}

TEST_F(DescribeTest, IntermediateConstraintsAndFullAuthorityKeyIdentifier)
{
    const CertificateInfo intermediate = describeFile("ca2.pem");
    EXPECT_TRUE(intermediate.isCA);
    const auto* constraints = valueOf<ext::BasicConstraints>(intermediate, "2.5.29.19");
    ASSERT_NE(constraints, nullptr);
    EXPECT_TRUE(constraints->isCA);
    EXPECT_EQ(constraints->pathLength, std::optional<std::int64_t>(0));

    const CertificateInfo root = describeFile("ca.pem");
    const auto* authority = valueOf<ext::AuthorityKeyIdentifier>(intermediate, "2.5.29.35");
    ASSERT_NE(authority, nullptr);
    EXPECT_EQ(authority->value.issuer,
              (std::vector<GeneralName>{{GeneralName::Kind::directoryName, root.subject.oneLine}}));
    EXPECT_EQ(authority->value.serialHex, root.serialHex);

    const auto* rootConstraints = valueOf<ext::BasicConstraints>(root, "2.5.29.19");
    ASSERT_NE(rootConstraints, nullptr);
    EXPECT_TRUE(rootConstraints->isCA);
    EXPECT_FALSE(rootConstraints->pathLength.has_value());
}

TEST_F(DescribeTest, PublicKeysByAlgorithm)
{
    const struct
    {
        const char* name;
        const char* file;
        PublicKeyInfo::Algorithm algorithm;
        std::int64_t bits;
        std::optional<std::string> curve;
        std::optional<std::string> exponent;
    } cases[] = {
        {"RSA", "rsa.key", PublicKeyInfo::Algorithm::rsa, 2048, std::nullopt, "65537 (0x10001)"},
        {"RSA public key", "rsa.pub", PublicKeyInfo::Algorithm::rsa, 2048, std::nullopt, "65537 (0x10001)"},
        {"EC P-256", "leaf.key", PublicKeyInfo::Algorithm::ec, 256, "prime256v1", std::nullopt},
        {"EC P-384", "ca2.key", PublicKeyInfo::Algorithm::ec, 384, "secp384r1", std::nullopt},
        {"Ed25519", "ed25519.key", PublicKeyInfo::Algorithm::ed25519, 256, std::nullopt, std::nullopt},
        {"Ed25519 public key", "ed25519.pub", PublicKeyInfo::Algorithm::ed25519, 256, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublicKeyInfo info = describeKey(c.file);
        EXPECT_EQ(info.algorithm, c.algorithm);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.curve, c.curve);
        EXPECT_EQ(info.rsaExponent, c.exponent);
        EXPECT_FALSE(info.algorithmName.empty());
        EXPECT_EQ(info.pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
        // SHA-256 of the DER SubjectPublicKeyInfo, as openssl computes it.
        const std::string digest = material().output(std::string("openssl pkey -pubout -outform DER -in ") + c.file +
                                                     (std::string(c.file).ends_with(".pub") ? " -pubin" : "") +
                                                     " | openssl dgst -sha256 -r");
        EXPECT_EQ(digest.substr(0, 64), Formatting::hex(info.spkiSHA256, "").size() == 64
                                            ? [&] {
                                                  std::string lower = Formatting::hex(info.spkiSHA256, "");
                                                  for (char& ch : lower)
                                                      ch = static_cast<char>(std::tolower(ch));
                                                  return lower;
                                              }()
                                            : std::string("wrong length"));
    }
    EXPECT_EQ(describeKey("rsa.key").algorithmName, "rsaEncryption");
    EXPECT_EQ(describeKey("ed25519.key").algorithmName, "ED25519");
}

TEST_F(DescribeTest, PrivateKeysAreWrittenAsUnencryptedPKCS8)
{
    const Loaded loaded = Loaded::load(material().bytes("rsa-traditional-encrypted.key"), "secret");
    ASSERT_EQ(loaded.privateKeys().size(), 1u);
    const auto info = keyInfo(loaded.privateKeys()[0], certificates::KeyInfo::Encoding::traditionalEncrypted, true);
    EXPECT_EQ(info.pem, material().output("openssl pkcs8 -topk8 -nocrypt -in rsa.key"));
    EXPECT_EQ(info.encoding, certificates::KeyInfo::Encoding::traditionalEncrypted);
    EXPECT_TRUE(info.wasEncrypted);
    EXPECT_EQ(info.text, material().output("openssl pkey -noout -text -in rsa.key"));
    EXPECT_EQ(info.publicKey, describeKey("rsa.pub"));
}

TEST_F(DescribeTest, RequestListsExtensionsApartFromAttributes)
{
    const Loaded loaded = Loaded::load(material().bytes("attrs.csr"), std::nullopt);
    ASSERT_EQ(loaded.certificateRequests().size(), 1u);
    const auto info = csrInfo(loaded.certificateRequests()[0]);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.subject.oneLine, "CN=attrs.test");
    EXPECT_TRUE(info.signatureValid);
    EXPECT_EQ(info.signatureAlgorithm, (OIDName{"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"}));
    ASSERT_EQ(info.requestedExtensions.size(), 2u);
    EXPECT_EQ(info.requestedExtensions[0].value, certificates::ExtensionValue(ext::SubjectAltName{
                                                     {{GeneralName::Kind::dns, "attrs.test"}}}));
    EXPECT_EQ(info.requestedExtensions[1].value, certificates::ExtensionValue(ext::BasicConstraints{true, {}}));
    EXPECT_TRUE(info.requestedExtensions[1].critical);
    EXPECT_EQ(info.attributes, (std::vector<OIDName>{{"1.2.840.113549.1.9.7", "challengePassword"}}));
    EXPECT_EQ(info.text, material().output("openssl req -noout -text -nameopt compat -in attrs.csr"));
    EXPECT_EQ(info.der, material().bytes("attrs.csr.der"));
    EXPECT_EQ(info.publicKey, describeKey("rsa.pub"));
}

TEST(DescribeHelpers, TextStopsAtTheFirstNul)
{
    const struct
    {
        const char* name;
        std::string buffer;
        std::string expected;
    } cases[] = {
        {"NUL inside", std::string("abc\0def", 7), "abc"},
        {"no NUL", "abcdef", "abcdef"},
        {"invalid UTF-8", std::string("a\xFF" "b", 3), "a\xEF\xBF\xBD" "b"},
        {"empty", std::string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textUpToNul(c.buffer.data(), c.buffer.size()), c.expected);
    }
}

// A Netscape comment is printed as its own bytes, so the extension text ends in whatever white
// space the certificate's author put there.
TEST(DescribeHelpers, ExtensionTextTrimsUnicodeWhiteSpace)
{
    const struct
    {
        const char* name;
        std::string comment;
        std::string text;
    } cases[] = {
        {"ASCII blanks", " \t comment \r\n", "comment"},
        {"no-break, ideographic and em spaces", "\xC2\xA0\xE3\x80\x80" "comment\xE2\x80\x83", "comment"},
        {"line and paragraph separators, next line", "\xE2\x80\xA8" "comment\xC2\x85\xE2\x80\xA9", "comment"},
        {"inner white space stays", "\xE3\x80\x80" "a\xC2\xA0" "b ", "a\xC2\xA0" "b"},
        {"zero-width space is not white space", "\xE2\x80\x8B" "comment", "\xE2\x80\x8B" "comment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crypto::Handle<ASN1_IA5STRING, ASN1_IA5STRING_free> comment(ASN1_IA5STRING_new());
        ASSERT_TRUE(comment);
        ASSERT_EQ(ASN1_STRING_set(comment.get(), c.comment.data(), static_cast<int>(c.comment.size())), 1);
        crypto::Handle<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_i2d(NID_netscape_comment, 0, comment.get()));
        ASSERT_TRUE(extension);
        const CertificateExtension decoded = certificateExtension(extension.get());
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.value, certificates::ExtensionValue(ext::Generic{c.text}));
    }
}

TEST(DescribeHelpers, NoObjectGivesEmptyRecords)
{
    EXPECT_EQ(oidName(nullptr), OIDName{});
    EXPECT_EQ(distinguishedName(nullptr), certificates::DistinguishedName{});
    EXPECT_EQ(serialHex(nullptr), "");
    EXPECT_TRUE(generalNames(nullptr).empty());
}

} // namespace
} // namespace vantrel::engine::test
