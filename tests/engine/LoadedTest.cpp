#include "InspectFixtures.h"

#include "engine/EngineError.h"
#include "engine/Loaded.h"
#include "engine/Providers.h"
#include "certificates/JKS.h"
#include "crypto/Handles.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>

#include <algorithm>
#include <functional>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using certificates::KeyInfo;
using protocol::EngineFailure;
using Code = EngineFailure::Code;

// One letter per item: C certificate, K private key, R request, P public key.
std::string shape(const Loaded& loaded)
{
    std::string out;
    for (const auto& item : loaded.items)
        out += "CKRP"[item.index()];
    return out;
}

using ::vantrel::test::bytesOf;

Bytes derOf(const X509_ALGOR* algorithm)
{
    unsigned char* out = nullptr;
    const int length = i2d_X509_ALGOR(algorithm, &out);
    const crypto::Allocation<unsigned char> owned(out);
    return length > 0 ? Bytes(out, out + length) : Bytes();
}

// The PKCS#12 file with its integrity MAC made again as PBMAC1 (RFC 9579: a key from PBKDF2 with
// HMAC-SHA-256, then HMAC-SHA-256 over the contents) under the password, a MAC this library has no
// digest for. Empty when it cannot be made.
Bytes withPBMAC1(const Bytes& file, const std::string& password)
{
    const unsigned char* cursor = file.data();
    crypto::PKCS12Handle pkcs12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(file.size())));
    crypto::PKCS7StackHandle safes(pkcs12 ? PKCS12_unpack_authsafes(pkcs12.get()) : nullptr);
    if (!safes)
        return {};
    unsigned char* content = nullptr;
    const int contentLength =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(safes.get()), &content, ASN1_ITEM_rptr(PKCS12_AUTHSAFES));
    const crypto::Allocation<unsigned char> ownedContent(content);
    const ASN1_OCTET_STRING* value = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    PKCS12_get0_mac(&value, &algorithm, &salt, nullptr, pkcs12.get());
    if (contentLength <= 0 || !value || !algorithm || !salt)
        return {};

    constexpr int iterations = 2048;
    unsigned char key[32];
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), ASN1_STRING_get0_data(salt),
                          ASN1_STRING_length(salt), iterations, EVP_sha256(), sizeof key, key) != 1 ||
        !HMAC(EVP_sha256(), key, sizeof key, content, static_cast<std::size_t>(contentLength), mac, &macLength))
        return {};
    ASN1_OCTET_STRING_set(const_cast<ASN1_OCTET_STRING*>(value), mac, static_cast<int>(macLength));

    X509_ALGOR* derivation = PKCS5_pbkdf2_set(iterations, const_cast<unsigned char*>(ASN1_STRING_get0_data(salt)),
                                              ASN1_STRING_length(salt), NID_hmacWithSHA256, sizeof key);
    X509_ALGOR* scheme = X509_ALGOR_new();
    if (!derivation || !scheme)
        return {};
    X509_ALGOR_set0(scheme, OBJ_nid2obj(NID_hmacWithSHA256), V_ASN1_NULL, nullptr);
    const Bytes first = derOf(derivation);
    const Bytes second = derOf(scheme);
    X509_ALGOR_free(derivation);
    X509_ALGOR_free(scheme);
    Bytes parameters{0x30, static_cast<std::uint8_t>(first.size() + second.size())};
    if (first.empty() || second.empty() || first.size() + second.size() >= 0x80)
        return {};
    parameters.insert(parameters.end(), first.begin(), first.end());
    parameters.insert(parameters.end(), second.begin(), second.end());
    ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_STRING_set(sequence, parameters.data(), static_cast<int>(parameters.size()));
    X509_ALGOR_set0(const_cast<X509_ALGOR*>(algorithm), OBJ_nid2obj(NID_pbmac1), V_ASN1_SEQUENCE, sequence);

    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(pkcs12.get(), &out);
    const crypto::Allocation<unsigned char> owned(out);
    return length > 0 ? Bytes(out, out + length) : Bytes();
}

class LoadedTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        loadProviders();
    }
    void SetUp() override
    {
        if (!material().ready())
            GTEST_SKIP() << material().failure();
    }
    static const InspectMaterial& material() { return InspectMaterial::shared(); }

    // The failure `load` throws, or nothing when it loads.
    static std::optional<EngineFailure> loadFailure(const Bytes& bytes, std::optional<std::string> passphrase)
    {
        try {
            (void)Loaded::load(bytes, passphrase);
        } catch (const EngineError& error) {
            EXPECT_FALSE(error.surveyable);
            return error.failure;
        }
        return std::nullopt;
    }
};

TEST_F(LoadedTest, ReadsEachKindOfInputIntoItemsInOrder)
{
    const std::string chain = material().text("chain.pem");
    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        const char* shape;
    } cases[] = {
        {"PEM chain", bytesOf(chain), std::nullopt, "CCC"},
        {"DER certificate", material().bytes("leaf.der"), std::nullopt, "C"},
        {"PEM request", material().bytes("attrs.csr"), std::nullopt, "R"},
        {"DER request", material().bytes("attrs.csr.der"), std::nullopt, "R"},
        {"PEM key", material().bytes("leaf.key"), std::nullopt, "K"},
        {"DER key", material().bytes("leaf.key.der"), std::nullopt, "K"},
        {"PEM public key", material().bytes("rsa.pub"), std::nullopt, "P"},
        {"DER public key", material().bytes("rsa.pub.der"), std::nullopt, "P"},
        {"PKCS#1 public key", material().bytes("rsa-pkcs1.pub"), std::nullopt, "P"},
        {"DER PKCS#7 bundle", material().bytes("chain.p7b"), std::nullopt, "CCC"},
        {"PEM PKCS#7 bundle", material().bytes("chain.p7b.pem"), std::nullopt, "CCC"},
        {"PKCS#12", material().bytes("modern.p12"), "secret", "CKCC"},
        {"PKCS#12 with legacy algorithms", material().bytes("legacy.p12"), "secret", "CKCC"},
        {"PKCS#12 with an empty password", material().bytes("empty-password.p12"), std::nullopt, "CK"},
        {"PKCS#12 with an empty password given", material().bytes("empty-password.p12"), "", "CK"},
        {"encrypted PKCS#8 PEM", material().bytes("leaf-encrypted.key"), "secret", "K"},
        {"encrypted PKCS#8 DER", material().bytes("leaf-encrypted.key.der"), "secret", "K"},
        {"certificate, key and request", bytesOf(material().text("leaf.pem") + material().text("leaf-encrypted.key") +
                                                 material().text("attrs.csr")),
         "secret", "CKR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Loaded loaded = Loaded::load(c.input, c.passphrase);
            EXPECT_EQ(shape(loaded), c.shape);
            EXPECT_TRUE(loaded.warnings.empty());
        } catch (const EngineError& error) {
            ADD_FAILURE() << error.failure.message;
        }
    }
}

TEST_F(LoadedTest, PrivateKeysCarryTheFormTheyWereFoundIn)
{
    const struct
    {
        const char* name;
        const char* file;
        std::optional<std::string> passphrase;
        std::size_t index; // of the key among the items
        KeyInfo::Encoding encoding;
        bool wasEncrypted;
    } cases[] = {
        {"PKCS#8 PEM", "leaf.key", std::nullopt, 0, KeyInfo::Encoding::pkcs8, false},
        {"encrypted PKCS#8 PEM", "leaf-encrypted.key", "secret", 0, KeyInfo::Encoding::pkcs8Encrypted, true},
        {"traditional PEM", "rsa-traditional.key", std::nullopt, 0, KeyInfo::Encoding::traditional, false},
        {"traditional encrypted PEM", "rsa-traditional-encrypted.key", "secret", 0,
         KeyInfo::Encoding::traditionalEncrypted, true},
        {"DER", "leaf.key.der", std::nullopt, 0, KeyInfo::Encoding::der, false},
        {"encrypted PKCS#8 DER", "leaf-encrypted.key.der", "secret", 0, KeyInfo::Encoding::pkcs8Encrypted, true},
        {"PKCS#12", "modern.p12", "secret", 1, KeyInfo::Encoding::pkcs12, true},
        {"PKCS#12 under an empty password", "empty-password.p12", std::nullopt, 1, KeyInfo::Encoding::pkcs12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = Loaded::load(material().bytes(c.file), c.passphrase);
        ASSERT_GT(loaded.items.size(), c.index);
        const auto* key = std::get_if<Loaded::PrivateKey>(&loaded.items[c.index]);
        ASSERT_NE(key, nullptr);
        EXPECT_NE(key->object, nullptr);
        EXPECT_EQ(key->encoding, c.encoding);
        EXPECT_EQ(key->wasEncrypted, c.wasEncrypted);
    }
}

TEST_F(LoadedTest, FailuresCarryTheirCodeAndSentence)
{
    const Bytes encryptedPEM = material().bytes("leaf-encrypted.key");
    const Bytes encryptedDER = material().bytes("leaf-encrypted.key.der");
    const Bytes pkcs12 = material().bytes("modern.p12");
    const Bytes emptyBundle = material().bytes("empty.p7b");
    const Bytes pbmac1 = withPBMAC1(pkcs12, "secret");
    ASSERT_FALSE(pbmac1.empty());
    const std::string uncheckable = "The integrity MAC of this PKCS#12 file uses PBMAC1, which this engine cannot "
                                    "check, so the passphrase could not be tried. Export the file again with a "
                                    "SHA-256 MAC.";
    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        Code code;
        std::string message;
        bool libraryLines;
    } cases[] = {
        {"empty input", {}, std::nullopt, Code::invalidInput, "The input is empty.", false},
        {"garbage", bytesOf("just some text, no markers"), std::nullopt, Code::invalidInput,
         "Not a certificate, private key, certificate request, PKCS#7, PKCS#12 or JKS file in PEM or DER form.", false},
        {"unbalanced markers", bytesOf("-----BEGIN CERTIFICATE-----\nMIIB\n"), std::nullopt, Code::invalidInput,
         "No PEM block found (BEGIN \u2026 END markers are missing or unbalanced).", false},
        {"encrypted PEM key, no passphrase", encryptedPEM, std::nullopt, Code::passphraseRequired,
         "This private key is encrypted; a passphrase is needed.", true},
        {"encrypted PEM key, empty passphrase", encryptedPEM, "", Code::wrongPassphrase,
         "The passphrase does not decrypt this private key.", true},
        {"encrypted PEM key, wrong passphrase", encryptedPEM, "wrong", Code::wrongPassphrase,
         "The passphrase does not decrypt this private key.", true},
        {"encrypted DER key, no passphrase", encryptedDER, std::nullopt, Code::passphraseRequired,
         "This private key is encrypted; a passphrase is needed.", false},
        {"encrypted DER key, empty passphrase", encryptedDER, "", Code::passphraseRequired,
         "This private key is encrypted; a passphrase is needed.", false},
        {"encrypted DER key, wrong passphrase", encryptedDER, "wrong", Code::wrongPassphrase,
         "The passphrase does not decrypt this private key.", true},
        {"PKCS#12, no passphrase", pkcs12, std::nullopt, Code::passphraseRequired,
         "This PKCS#12 file is protected; a passphrase is needed.", false},
        {"PKCS#12, wrong passphrase", pkcs12, "wrong", Code::wrongPassphrase,
         "The passphrase does not open this PKCS#12 file.", false},
        {"PKCS#12 with a PBMAC1 MAC, right passphrase", pbmac1, "secret", Code::unsupported, uncheckable, false},
        {"PKCS#12 with a PBMAC1 MAC, wrong passphrase", pbmac1, "wrong", Code::unsupported, uncheckable, false},
        {"PKCS#12 with a PBMAC1 MAC, no passphrase", pbmac1, std::nullopt, Code::unsupported, uncheckable, false},
        {"PKCS#7 without certificates", emptyBundle, std::nullopt, Code::invalidInput,
         "The PKCS#7 file holds no certificate.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = loadFailure(c.input, c.passphrase);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(!failure->libraryErrors.empty(), c.libraryLines)
            << (failure->libraryErrors.empty() ? "" : failure->libraryErrors.front());
        EXPECT_FALSE(failure->clientAuth.has_value());
        EXPECT_FALSE(failure->diagnosis.has_value());
    }
}

// Large input that cannot be any supported object is refused at once, with the same sentence the
// readers give after trying it, rather than copied and read by every reader in turn.
// A small self-signed certificate, made in the test.
crypto::X509Handle smallCertificate()
{
    crypto::PKeyHandle key(EVP_EC_gen("P-256"));
    crypto::X509Handle certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("many"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    return certificate;
}

Bytes derOf(X509* certificate)
{
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    const crypto::Allocation<unsigned char> owned(out);
    return Bytes(out, out + length);
}

// Inputs of more objects than one reply can describe are refused before they are read, naming the count.
TEST(LoadedCount, InputsOfTooManyObjectsAreRefusedNamingTheCount)
{
    const std::size_t count = Loaded::maxItems + 1;
    const crypto::X509Handle certificate = smallCertificate();
    const Bytes der = derOf(certificate.get());
    const auto pem = [&] {
        crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_X509(bio.get(), certificate.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        const std::string block(data, static_cast<std::size_t>(length));
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += block;
        return Bytes(text.begin(), text.end());
    };
    const auto pkcs7 = [&] {
        crypto::PKCS7Handle bundle(PKCS7_new());
        PKCS7_set_type(bundle.get(), NID_pkcs7_signed);
        PKCS7_content_new(bundle.get(), NID_pkcs7_data);
        for (std::size_t i = 0; i < count; ++i)
            PKCS7_add_certificate(bundle.get(), certificate.get());
        unsigned char* out = nullptr;
        const int length = i2d_PKCS7(bundle.get(), &out);
        const crypto::Allocation<unsigned char> owned(out);
        return Bytes(out, out + length);
    };
    const auto keystore = [&] {
        std::vector<certificates::JKS::TrustedEntry> trusted;
        for (std::size_t i = 0; i < count; ++i)
            trusted.push_back({"a" + std::to_string(i), der});
        return *certificates::JKS::write({}, trusted, "secret", Date{0});
    };
    const struct
    {
        const char* name;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"PEM", pem, "This PEM text holds 10,001 blocks; inputs of more than 10,000 objects are refused."},
        {"PKCS#7", pkcs7, "This PKCS#7 bundle holds 10,001 certificates; inputs of more than 10,000 objects are refused."},
        {"JKS", keystore,
         "This Java keystore holds 10,001 keys and certificates; inputs of more than 10,000 objects are refused."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = c.make();
        try {
            (void)Loaded::load(input, std::string("secret"));
            ADD_FAILURE() << "loaded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, Code::unsupported);
            EXPECT_EQ(error.failure.message, c.message);
        }
        ERR_clear_error();
    }
}

TEST(LoadedDetection, LargeInputThatIsNoObjectIsRefusedUpFront)
{
    constexpr std::size_t size = 8u << 20;
    std::vector<std::uint8_t> random(size);
    std::uint32_t state = 12345;
    for (auto& byte : random) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::uint8_t> text(size, 'a');
    auto longSequence = random;
    longSequence[0] = 0x30; // a SEQUENCE said to be longer than the input
    longSequence[1] = 0x84;
    longSequence[2] = longSequence[3] = longSequence[4] = longSequence[5] = 0xFF;
    auto sequenceOfBooleans = random;
    sequenceOfBooleans[0] = 0x30;
    sequenceOfBooleans[1] = 0x80;
    sequenceOfBooleans[2] = 0x01; // no supported object starts with a BOOLEAN
    const struct
    {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {
        {"random bytes", random},
        {"text without a BEGIN line", text},
        {"SEQUENCE longer than the input", longSequence},
        {"SEQUENCE of something else", sequenceOfBooleans},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)Loaded::load(c.bytes, std::nullopt);
            ADD_FAILURE() << "loaded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, Code::invalidInput);
            EXPECT_EQ(error.failure.message, "Not a certificate, private key, certificate request, PKCS#7, PKCS#12 "
                                             "or JKS file in PEM or DER form.");
        }
    }
}

TEST_F(LoadedTest, SkippedAndUnsupportedBlocksBecomeWarningsInBlockOrder)
{
    const std::string input = material().text("leaf.pem") + "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" +
                              "-----BEGIN PKCS12-----\nAAAA\n-----END PKCS12-----\n";
    const Loaded loaded = Loaded::load(bytesOf(input), std::nullopt);
    EXPECT_EQ(shape(loaded), "C");
    EXPECT_EQ(loaded.warnings,
              (std::vector<std::string>{"Skipped X509 CRL block.", "PKCS12 blocks are not supported yet."}));
}

TEST_F(LoadedTest, BlocksThatDoNotDecode)
{
    const std::string corruptCertificate = "-----BEGIN CERTIFICATE-----\nMIIBAAAAAAAA\n-----END CERTIFICATE-----\n";
    const std::string mislabelled = material().text("rsa-pkcs1-mislabelled.pub");

    // Only a corrupt certificate: its warning is the failure.
    auto failure = loadFailure(bytesOf(corruptCertificate), std::nullopt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, Code::invalidInput);
    EXPECT_EQ(failure->message.rfind("A CERTIFICATE block could not be decoded: ", 0), 0u) << failure->message;
    EXPECT_EQ(failure->message.back(), '.');
    EXPECT_TRUE(failure->libraryErrors.empty());

    // PKCS#1 bytes under the SubjectPublicKeyInfo label are a warning, not a key.
    const Loaded withWarning = Loaded::load(bytesOf(material().text("leaf.pem") + mislabelled), std::nullopt);
    EXPECT_EQ(shape(withWarning), "C");
    ASSERT_EQ(withWarning.warnings.size(), 1u);
    EXPECT_EQ(withWarning.warnings[0].rfind("A PUBLIC KEY block could not be decoded: ", 0), 0u);

    // A corrupt unencrypted key ends the read although a certificate came before it.
    const std::string corruptKey = "-----BEGIN PRIVATE KEY-----\nMIIBAAAAAAAA\n-----END PRIVATE KEY-----\n";
    failure = loadFailure(bytesOf(material().text("leaf.pem") + corruptKey), std::nullopt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, Code::invalidInput);
    EXPECT_EQ(failure->message.rfind("The private key could not be decoded: ", 0), 0u) << failure->message;
    EXPECT_FALSE(failure->libraryErrors.empty());

    // A PKCS7 block without certificates.
    const std::string emptyBundle = "-----BEGIN PKCS7-----\n" +
                                    material().output("openssl base64 -in empty.p7b") + "-----END PKCS7-----\n";
    failure = loadFailure(bytesOf(emptyBundle), std::nullopt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "The PKCS7 block holds no certificate.");
}

TEST_F(LoadedTest, ErrorLinesOfOneBlockDoNotLeakIntoTheNext)
{
    // A corrupt certificate block before a key that needs a passphrase: the failure's lines belong
    // to the key alone.
    const std::string input = "-----BEGIN CERTIFICATE-----\nMIIBAAAAAAAA\n-----END CERTIFICATE-----\n" +
                              material().text("leaf-encrypted.key");
    const auto failure = loadFailure(bytesOf(input), "wrong");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, Code::wrongPassphrase);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // A wrong passphrase can decrypt to bytes with valid padding (about one key in 256), and then
    // the key's own lines name the ASN.1 decoder: compare with the key read alone.
    const auto alone = loadFailure(bytesOf(material().text("leaf-encrypted.key")), "wrong");
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(failure->libraryErrors, alone->libraryErrors);
    EXPECT_FALSE(failure->libraryErrors.empty());
}

TEST_F(LoadedTest, ThisEngineOpensPKCS12WithoutMACAndNonASCIIPassphrases)
{
    const Loaded nomac = Loaded::load(material().bytes("nomac.p12"), "secret");
    EXPECT_EQ(shape(nomac), "CKCC");
    const auto failure = loadFailure(material().bytes("nomac.p12"), "wrong");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, Code::wrongPassphrase);
    EXPECT_EQ(loadFailure(material().bytes("nomac.p12"), std::nullopt)->code, Code::passphraseRequired);

    const Loaded unicode = Loaded::load(material().bytes("unicode.p12"), "p\u00e4sswort");
    EXPECT_EQ(shape(unicode), "CK");
}

TEST_F(LoadedTest, PKCS12OrderIsCertificateKeyThenAuthorities)
{
    const Loaded loaded = Loaded::load(material().bytes("modern.p12"), "secret");
    const auto certificates = loaded.certificates();
    ASSERT_EQ(certificates.size(), 3u);
    const auto subject = [](X509* certificate) {
        char buffer[256] = {};
        X509_NAME_oneline(X509_get_subject_name(certificate), buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(subject(certificates[0]), "/CN=leaf.test/OU=Ops+O=Example");
    EXPECT_EQ(subject(certificates[1]), "/CN=Test Intermediate");
    EXPECT_EQ(subject(certificates[2]), "/CN=Test Root/O=Vantrel Tests");
    ASSERT_EQ(loaded.privateKeys().size(), 1u);
    EXPECT_EQ(X509_check_private_key(certificates[0], loaded.privateKeys()[0]), 1);
}

TEST_F(LoadedTest, KeystoresFromKeytool)
{
    const std::string jks = std::string(VANTREL_TEST_DATA) + "/../../kit/certificates/data/jks/";
    const auto read = [&](const char* name) {
        std::ifstream in(jks + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes mixed = read("mixed.jks");
    ASSERT_FALSE(mixed.empty());

    // Key entries with their chains first, then trusted certificates. Keys come in the order the
    // keystore reader returns them.
    const Loaded loaded = Loaded::load(mixed, "changeit");
    EXPECT_EQ(shape(loaded).size(), 6u);
    std::string kinds = shape(loaded);
    EXPECT_EQ(kinds.back(), 'C');
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'K'), 2);
    for (const auto& item : loaded.items) {
        if (const auto* key = std::get_if<Loaded::PrivateKey>(&item)) {
            EXPECT_EQ(key->encoding, KeyInfo::Encoding::jks);
            EXPECT_TRUE(key->wasEncrypted);
        }
    }
    EXPECT_EQ(shape(Loaded::load(read("v1.jks"), "changeit")), kinds);
    EXPECT_EQ(shape(Loaded::load(read("unicode.jks"), "p\u00e4ssw\u00f6rt\u20ac")), "C");

    // A keystore body followed by its integrity digest: SHA-1 over the password in UTF-16BE,
    // "Mighty Aphrodite" and the body.
    const auto sealed = [](Bytes body, std::string_view asciiPassword) {
        Bytes input;
        for (char c : asciiPassword) {
            input.push_back(0);
            input.push_back(static_cast<std::uint8_t>(c));
        }
        const std::string_view whitener = "Mighty Aphrodite";
        input.insert(input.end(), whitener.begin(), whitener.end());
        input.insert(input.end(), body.begin(), body.end());
        unsigned char digest[20];
        SHA1(input.data(), input.size(), digest);
        body.insert(body.end(), digest, digest + 20);
        return body;
    };
    Bytes altered = mixed;
    altered[100] ^= 0x01;

    const struct
    {
        const char* name;
        Bytes input;
        std::optional<std::string> passphrase;
        Code code;
        std::string message;
    } cases[] = {
        {"no passphrase", mixed, std::nullopt, Code::passphraseRequired,
         "This Java keystore is protected; the store passphrase is needed."},
        {"wrong passphrase", mixed, "wrong", Code::wrongPassphrase, "The passphrase does not open this Java keystore."},
        {"empty passphrase", mixed, "", Code::wrongPassphrase, "The passphrase does not open this Java keystore."},
        {"truncated", Bytes(mixed.begin(), mixed.begin() + 20), "changeit", Code::invalidInput,
         "The Java keystore could not be read: it is truncated or malformed."},
        {"altered", altered, "changeit", Code::wrongPassphrase, "The passphrase does not open this Java keystore."},
        {"version 3", sealed({0xFE, 0xED, 0xFE, 0xED, 0, 0, 0, 3, 0, 0, 0, 0}, "changeit"), "changeit",
         Code::unsupported, "Java keystore version 3 is not supported."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = loadFailure(c.input, c.passphrase);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, c.code);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_TRUE(failure->libraryErrors.empty());
    }
}

// A bundle's certificates are read on several threads; each must serve as one read alone does:
// with a key and an issuer read elsewhere, and for every later request of the process.
TEST_F(LoadedTest, BundleCertificatesWorkWithObjectsReadElsewhere)
{
    const std::string chain = material().text("chain.pem"); // leaf, intermediate, root
    std::string bundle;
    for (int copy = 0; copy < 16; ++copy)
        bundle += chain;
    const Loaded leafKey = Loaded::load(material().bytes("leaf.key"), std::nullopt);
    const Loaded alone = Loaded::load(material().bytes("chain.pem"), std::nullopt);
    ASSERT_EQ(leafKey.privateKeys().size(), 1u);
    ASSERT_EQ(alone.certificates().size(), 3u);
    EVP_PKEY* intermediateKey = X509_get0_pubkey(alone.certificates()[1]);

    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        const Loaded loaded = Loaded::load(bytesOf(bundle), std::nullopt);
        const auto certificates = loaded.certificates();
        ASSERT_EQ(certificates.size(), 48u);
        for (std::size_t index = 0; index < certificates.size(); ++index) {
            SCOPED_TRACE(index);
            X509* certificate = certificates[index];
            EXPECT_EQ(X509_cmp(certificate, alone.certificates()[index % 3]), 0);
            switch (index % 3) {
            case 0: // the leaf: its key, its issuer's key read alone, and the other way round
                EXPECT_EQ(X509_check_private_key(certificate, leafKey.privateKeys().front()), 1);
                EXPECT_EQ(X509_verify(certificate, intermediateKey), 1);
                EXPECT_EQ(X509_verify(alone.certificates()[0], X509_get0_pubkey(certificates[index + 1])), 1);
                break;
            case 1: // the intermediate, signed by the root read alone
                EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(alone.certificates()[2])), 1);
                break;
            default: // the root, self-signed
                EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(certificate)), 1);
                break;
            }
        }
        ERR_clear_error();
    }
}

TEST_F(LoadedTest, ViewsLeavePublicKeysOut)
{
    const Loaded onlyPublic = Loaded::load(material().bytes("rsa.pub"), std::nullopt);
    EXPECT_EQ(shape(onlyPublic), "P");
    EXPECT_TRUE(onlyPublic.certificates().empty());
    EXPECT_TRUE(onlyPublic.privateKeys().empty());
    EXPECT_TRUE(onlyPublic.certificateRequests().empty());

    const Loaded mixed = Loaded::load(
        bytesOf(material().text("attrs.csr") + material().text("rsa.pub") + material().text("leaf.key") +
                material().text("leaf.pem")),
        std::nullopt);
    EXPECT_EQ(shape(mixed), "RPKC");
    EXPECT_EQ(mixed.certificates().size(), 1u);
    EXPECT_EQ(mixed.privateKeys().size(), 1u);
    EXPECT_EQ(mixed.certificateRequests().size(), 1u);
}

TEST(PEMPassphraseCallback, CopiesOnlyAPassphraseThatFits)
{
    char buffer[8] = {};
    char passphrase[] = "secret";
    EXPECT_EQ(pemPassphraseCallback(buffer, sizeof buffer, 0, passphrase), 6);
    EXPECT_EQ(std::string(buffer, 6), "secret");
    char tooLong[] = "12345678";
    EXPECT_EQ(pemPassphraseCallback(buffer, sizeof buffer, 0, tooLong), 0);
    char empty[] = "";
    EXPECT_EQ(pemPassphraseCallback(buffer, sizeof buffer, 0, empty), 0);
    EXPECT_EQ(pemPassphraseCallback(nullptr, 8, 0, passphrase), 0);
    EXPECT_EQ(pemPassphraseCallback(buffer, sizeof buffer, 0, nullptr), 0);
}

} // namespace
} // namespace vantrel::engine::test
