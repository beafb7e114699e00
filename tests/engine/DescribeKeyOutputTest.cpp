/*
 * Compares what the engine reports about keys, certificates and requests with OpenSSL's own output
 * for the same material, character for character. The fixture takes its files from one shared
 * InspectMaterial and adds an RSA certificate with an unusual key encoding. A test then loads a
 * file through Loaded, describes it, and runs an openssl command or the library's printer to get
 * the expected text. Tests that need the added certificate first assert that it was written.
 */
#include "InspectFixtures.h"

#include "engine/Describe.h"
#include "engine/DescribeText.h"
#include "engine/Loaded.h"
#include "engine/Match.h"
#include "engine/Providers.h"
#include "crypto/Handles.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vantrel::engine::test {
namespace {

using certificates::PublicKeyInfo;

// Writes an RSA key and a self-signed certificate whose SubjectPublicKeyInfo leaves out the NULL
// parameters of rsaEncryption, which the library reads but never writes; false when it cannot.
bool writeCertificateWithoutKeyParameters(const std::string& certificateFile, const std::string& keyFile)
{
    crypto::PKeyHandle key(EVP_RSA_gen(2048));
    crypto::X509Handle certificate(X509_new());
    if (!key || !certificate)
        return false;
    // X.509 versions are stored counting from zero, so 2 means version 3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("no-null.test"), -1,
                               -1, 0);
    // The issuer name is copied, so the subject has to be complete by now for the two to be equal,
    // as a self-signed certificate needs.
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    // X509_set_pubkey has just written the usual encoding with the NULL parameters. The lines
    // below rewrite that same structure inside the certificate.
    X509_PUBKEY* spki = X509_get_X509_PUBKEY(certificate.get());
    const unsigned char* bits = nullptr;
    int length = 0;
    X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, spki);
    // `bits` points into the structure that is about to be changed, and X509_PUBKEY_set0_param
    // frees the old bits and takes ownership of the new ones. Passing `bits` back would leave the
    // key with freed memory, hence the copy.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(bits, static_cast<std::size_t>(length)));
    // V_ASN1_UNDEF leaves the parameters out altogether, where V_ASN1_NULL would write them.
    // Signing has to come after this change, because the signature covers the public key.
    if (!copy || X509_PUBKEY_set0_param(spki, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_UNDEF, nullptr, copy, length) != 1 ||
        X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        return false;
    // The files are closed, and so flushed, when the function returns. A unique_ptr does not call
    // its deleter on null, so a failed fopen does not reach fclose.
    const std::unique_ptr<FILE, int (*)(FILE*)> certificateOut(std::fopen(certificateFile.c_str(), "w"), std::fclose);
    const std::unique_ptr<FILE, int (*)(FILE*)> keyOut(std::fopen(keyFile.c_str(), "w"), std::fclose);
    return certificateOut && keyOut && PEM_write_X509(certificateOut.get(), certificate.get()) == 1 &&
           PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

class DescribeKeyOutputTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the RSA key is generated a single time. The providers are
    // loaded before any test reads a key. Whether the pair was written is only noted here, and the
    // tests that need it assert it.
    static void SetUpTestSuite()
    {
        loadProviders();
        if (material().ready())
            noNullWritten() = writeCertificateWithoutKeyParameters(material().path("no-null.pem").string(),
                                                                    material().path("no-null.key").string());
    }
    // Holds one flag for the suite in a local static, returned by reference so that the set-up can
    // assign it. It stays false when the shared material is not ready.
    static bool& noNullWritten()
    {
        static bool written = false;
        return written;
    }
    // A skip in SetUp keeps the test body from running, so the tests may take the material for
    // granted.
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
        // The first item of one of the three kinds decides, and others are passed over. The
        // description is returned by value, so it outlives `loaded` and the objects in it.
        for (const auto& item : loaded.items) {
            if (const auto* key = std::get_if<Loaded::PrivateKey>(&item))
                return publicKeyInfo(key->object.get());
            if (const auto* key = std::get_if<Loaded::PublicKey>(&item))
                return publicKeyInfo(key->object.get());
            if (const auto* certificate = std::get_if<Loaded::Certificate>(&item))
                return certificateInfo(certificate->object.get()).publicKey;
        }
        // Reached only when the file holds neither a key nor a certificate. The empty result lets
        // the caller's comparison fail as well, with this message naming the file.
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
        {"explicit-curve key", "explicit-ec.key", "openssl pkey -pubout -in explicit-ec.key"},
        {"explicit-curve certificate", "explicit-ec.pem", "openssl x509 -noout -pubkey -in explicit-ec.pem"},
        {"PKCS#1 RSA public key", "rsa-pkcs1.pub", "openssl rsa -RSAPublicKey_in -pubout -in rsa-pkcs1.pub"},
        {"certificate without the key's NULL parameters", "no-null.pem",
         "openssl x509 -noout -pubkey -in no-null.pem"},
    };
    ASSERT_TRUE(noNullWritten());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublicKeyInfo info = describe(c.file);
        const std::string expectedPEM = material().output(c.command);
        // A failed command gives no output, so this stops the case before an empty text is taken
        // as the expected one.
        ASSERT_FALSE(expectedPEM.empty());
        EXPECT_EQ(info.pem, expectedPEM);
        // The same command's PEM is turned into DER and hashed, so the expected digest covers the
        // whole SubjectPublicKeyInfo. With -r the hex digits come first on the line, before the
        // file name.
        const std::string digest = material().output(std::string(c.command) +
                                                     " | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r");
        std::string hex;
        for (std::uint8_t byte : info.spkiSHA256) {
            static const char digits[] = "0123456789abcdef";
            // The high half of each byte comes first: 0x3f is written as "3" and then "f".
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        // SHA-256 gives 32 bytes and so 64 hex digits; the rest of the tool's line is cut off.
        EXPECT_EQ(hex, digest.substr(0, 64));
    }
}

// The certificate's text is what X509_print_ex writes, whatever the key type and version.
TEST_F(DescribeKeyOutputTest, CertificateTextMatchesTheLibraryPrinter)
{
    // Ends in a space so that each case can append its key options. The new key and the tool's
    // messages are thrown away, which leaves the certificate alone on standard output.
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
        {"RSA with SHA-1", material().output(selfSigned + "-key rsa.key -sha1")},
        {"ECDSA with SHA-512", material().output(selfSigned + "-key leaf.key -sha512")},
        {"Ed448", material().output("openssl genpkey -algorithm ED448 -out ed448.key && " + selfSigned +
                                    "-key ed448.key")},
        {"explicit curve", material().output("cat explicit-ec.pem")},
        {"trust settings after the signature",
         material().output("openssl x509 -in ca.pem -trustout -addtrust serverAuth -addreject emailProtection "
                           "-setalias 'Test Root'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catches a command that failed or wrote something else. The prefix stops before the label
        // because the case with trust settings is written as a TRUSTED CERTIFICATE block.
        ASSERT_EQ(c.pem.rfind("-----BEGIN ", 0), 0u);
        const Loaded loaded = Loaded::load(Bytes(c.pem.begin(), c.pem.end()), std::nullopt);
        ASSERT_EQ(loaded.certificates().size(), 1u);
        // The pointer refers to an object held by `loaded`, which therefore has to stay alive
        // until the end of the case.
        X509* certificate = loaded.certificates().front();
        crypto::BIOHandle printed(BIO_new(BIO_s_mem()));
        ASSERT_TRUE(printed);
        // Zero for both flags prints every section and writes names in the old compatible form.
        // The openssl commands further down ask for the same form with -nameopt compat.
        X509_print_ex(printed.get(), certificate, 0, 0);
        const std::string expected = bioText(printed.get());
        // Makes sure the printer really wrote a certificate; two empty texts would otherwise count
        // as equal.
        EXPECT_NE(expected.find("Public Key Algorithm:"), std::string::npos);
        EXPECT_EQ(certificateInfo(certificate).text, expected);
    }
}

// A key whose curve is given by its parameters prints them, as openssl does, wherever it appears.
TEST_F(DescribeKeyOutputTest, ExplicitCurveParametersPrintAsOpenSSLDoes)
{
    // The three loads stay in named variables because the descriptions below are made from raw
    // pointers into them.
    const Loaded key = Loaded::load(material().bytes("explicit-ec.key"), std::nullopt);
    const Loaded certificate = Loaded::load(material().bytes("explicit-ec.pem"), std::nullopt);
    const Loaded request = Loaded::load(material().bytes("explicit-ec.csr"), std::nullopt);
    ASSERT_EQ(key.privateKeys().size(), 1u);
    ASSERT_EQ(certificate.certificates().size(), 1u);
    ASSERT_EQ(request.certificateRequests().size(), 1u);
    const auto keyDescription = keyInfo(key.privateKeys().front(), certificates::KeyInfo::Encoding::traditional, false);
    const auto certificateDescription = certificateInfo(certificate.certificates().front());
    const auto requestDescription = csrInfo(request.certificateRequests().front());
    // Each object is checked twice, once for its whole text and once for the public key inside it.
    // For the certificate and the request the tool first extracts the key and a second openssl
    // prints it, as neither command prints the key alone.
    const struct
    {
        const char* name;
        std::string text;
        const char* command;
    } cases[] = {
        {"private key", keyDescription.text, "openssl pkey -noout -text -in explicit-ec.key"},
        {"private key's public half", keyDescription.publicKey.text,
         "openssl pkey -noout -text_pub -in explicit-ec.key"},
        {"certificate", certificateDescription.text, "openssl x509 -noout -text -nameopt compat -in explicit-ec.pem"},
        {"certificate's key", certificateDescription.publicKey.text,
         "openssl x509 -noout -pubkey -in explicit-ec.pem | openssl pkey -pubin -noout -text_pub"},
        {"request", requestDescription.text, "openssl req -noout -text -nameopt compat -in explicit-ec.csr"},
        {"request's key", requestDescription.publicKey.text,
         "openssl req -noout -pubkey -in explicit-ec.csr | openssl pkey -pubin -noout -text_pub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = material().output(c.command);
        // Shows that the expected text really spells out the curve. Had the tool written a named
        // curve instead, the comparison could pass without testing explicit parameters at all.
        ASSERT_NE(expected.find("Field Type: prime-field"), std::string::npos) << expected;
        EXPECT_EQ(c.text, expected);
    }
    // The curve is still recognised by name although the file gives only its parameters.
    EXPECT_EQ(certificateDescription.publicKey.curve, std::optional<std::string>("prime256v1"));
}

// The digest of a certificate's key does not depend on how the certificate spelled the key: it is
// that of the private key, and the two are a match.
TEST_F(DescribeKeyOutputTest, KeyWrittenOtherwiseHasThePrivateKeysDigest)
{
    ASSERT_TRUE(noNullWritten());
    protocol::MatchRequest request;
    request.certificate = material().bytes("no-null.pem");
    request.privateKey = material().bytes("no-null.key");
    const protocol::MatchResult result = match(request);
    // All three results are optional, and the lines below dereference them, so this has to be an
    // assertion.
    ASSERT_TRUE(result.certificate && result.privateKey && result.certificateKey);
    EXPECT_TRUE(result.certificateKey->matches);
    // The certificate leaves out the two bytes 05 00 of the NULL parameters, so a hash of the key
    // exactly as it stands there would differ from that of the private key. Equal digests mean
    // that both sides are hashed in the same encoding.
    EXPECT_EQ(result.certificate->publicKey.spkiSHA256, result.privateKey->publicKey.spkiSHA256);
    EXPECT_EQ(result.certificate->publicKey.pem, result.privateKey->publicKey.pem);
    // The text is checked against the tool too, so the unusual spelling of the key must not change
    // how the certificate prints.
    EXPECT_EQ(result.certificate->text, material().output("openssl x509 -noout -text -nameopt compat -in no-null.pem"));
}

// A PKCS#1 "RSA PUBLIC KEY" block is read by the library's RSA routines, whose printer heads the
// text "RSA Public-Key:"; keys read any other way print "Public-Key:".
TEST_F(DescribeKeyOutputTest, PKCS1PublicKeyKeepsTheRSAHeading)
{
    const struct
    {
        const char* file;
        const char* heading;
    } cases[] = {
        {"rsa-pkcs1.pub", "RSA Public-Key: (2048 bit)\n"},
        {"rsa.pub", "Public-Key: (2048 bit)\n"},
        {"rsa.key", "Public-Key: (2048 bit)\n"},
    };
    // Dropping the first line removes the heading and leaves the modulus and exponent. The three
    // files hold the same key, so this one body serves them all and only the heading differs.
    const std::string modulus = material().output("openssl pkey -pubin -noout -text_pub -in rsa.pub | tail -n +2");
    // Stops here when the command failed; the cases would otherwise be compared with bare
    // headings.
    ASSERT_FALSE(modulus.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(describe(c.file).text, c.heading + modulus);
    }
}

} // namespace
} // namespace vantrel::engine::test
