// The engine writes its Inspect reply as it describes each object; the text must be the very bytes
// of the encoded response document, whatever the objects hold.
#include "InspectFixtures.h"

#include "coding/Json.h"
#include "crypto/Handles.h"
#include "engine/Describe.h"
#include "engine/Engine.h"
#include "engine/Workers.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/rsa.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

namespace request = protocol::request;

// The reply as the response document would be dumped.
std::string documentReply(const protocol::InspectRequest& inspect)
{
    // Takes the path that builds the whole response object first; the tests compare its text with
    // what replyText streams for the same request.
    const protocol::EngineResponse response = handle(request::Inspect{inspect});
    // Indent -1 puts everything on one line, which leaves the fill character unused; false keeps
    // non-ASCII text as raw UTF-8. With replace, bytes that are not UTF-8 become U+FFFD, where the
    // default handler would throw on them.
    return coding::encode(response).dump(-1, ' ', false, coding::Json::error_handler_t::replace);
}

// Runs an OpenSSL writer against a memory BIO and returns what it wrote. The writer must return 1
// for success; any other result gives an empty string, so callers test for empty to detect
// failure.
std::string written(const std::function<int(BIO*)>& writer)
{
    crypto::BIOHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || writer(bio.get()) != 1)
        return {};
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the string before
    // the handle frees it.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Makes a fresh key of the named algorithm. A failure to create the context, initialise it or
// generate leaves the key null, and the caller sees an empty handle, which the tests check with
// ASSERT_TRUE.
crypto::PKeyHandle generated(const char* algorithm, const std::function<void(EVP_PKEY_CTX*)>& configure = {})
{
    crypto::PKeyContextHandle context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1) {
        // Settings such as group name or key size belong to the key generation operation, so they
        // go in after the init call and before generation.
        if (configure)
            configure(context.get());
        EVP_PKEY_generate(context.get(), &key);
    }
    return crypto::PKeyHandle(key);
}

// DSA needs two rounds: domain parameters are generated first, then a key pair is drawn from them.
// That is why generated() cannot serve here.
crypto::PKeyHandle generatedDSA()
{
    crypto::PKeyContextHandle paramContext(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* parameters = nullptr;
    if (!paramContext || EVP_PKEY_paramgen_init(paramContext.get()) != 1 ||
        EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext.get(), 1024) != 1 ||
        EVP_PKEY_paramgen(paramContext.get(), &parameters) != 1)
        return crypto::PKeyHandle(nullptr);
    // Frees the parameters on every way out from here on; the second context holds its own
    // reference to them.
    const crypto::PKeyHandle owned(parameters);
    crypto::PKeyContextHandle context(EVP_PKEY_CTX_new_from_pkey(nullptr, parameters, nullptr));
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1)
        EVP_PKEY_generate(context.get(), &key);
    return crypto::PKeyHandle(key);
}

// A certificate whose names hold each entry as given, with no check of the bytes: `type` is the
// ASN.1 string type written.
struct NameEntry
{
    const char* field;
    // A V_ASN1_ value is stored as that string type with the bytes as given. An MBSTRING_ value
    // instead names the encoding of the input, and OpenSSL converts it and picks the string type
    // itself.
    int type;
    // Passed on with its size, so a value built with an explicit length may contain NUL bytes.
    std::string value;
};

// Builds a self-signed certificate, with the same name as subject and issuer, and returns it as
// PEM. The key must be of a type that signs with a separate digest, such as EC or RSA; Ed25519
// would refuse the SHA-256 given below.
std::string certificateWithNames(EVP_PKEY* key, const std::vector<NameEntry>& entries)
{
    crypto::X509Handle certificate(X509_new());
    // Version numbers are encoded from zero, so 2 means X.509 v3.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 42);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    // This is the certificate's own name object, not a copy: entries added to it change the
    // subject directly, and it must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const NameEntry& entry : entries) {
        X509_NAME_add_entry_by_txt(name, entry.field, entry.type,
                                   reinterpret_cast<const unsigned char*>(entry.value.data()),
                                   static_cast<int>(entry.value.size()), -1, 0);
    }
    // Copies the name as it stands, so it has to follow the loop that fills it.
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key);
    // The signature covers all the fields set above, so signing comes last.
    X509_sign(certificate.get(), key, EVP_sha256());
    return written([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
}

TEST(InspectReply, StreamedReplyIsTheResponseDocument)
{
    const InspectMaterial& material = InspectMaterial::shared();
    if (!material.ready())
        GTEST_SKIP() << material.failure();

    // Keys of every kind the engine describes, each as a private and a public key.
    std::vector<crypto::PKeyHandle> keys;
    // The EC key stays first in the list because keys.front() signs the certificates below.
    keys.push_back(generated("EC", [](EVP_PKEY_CTX* c) { EVP_PKEY_CTX_set_group_name(c, "P-521"); }));
    keys.push_back(generated("RSA-PSS", [](EVP_PKEY_CTX* c) { EVP_PKEY_CTX_set_rsa_keygen_bits(c, 1024); }));
    keys.push_back(generated("ED25519"));
    keys.push_back(generated("ED448"));
    keys.push_back(generated("X25519"));
    keys.push_back(generated("X448"));
    keys.push_back(generated("DH", [](EVP_PKEY_CTX* c) { EVP_PKEY_CTX_set_group_name(c, "ffdhe2048"); }));
    keys.push_back(generatedDSA());
    std::string generatedPEM;
    // Each key adds a private block and then its public block, so eight keys give 16 objects in
    // the order KPKP and so on.
    for (const auto& key : keys) {
        ASSERT_TRUE(key);
        generatedPEM += written([&](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
        generatedPEM += written([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
    }

    // Borrowed from the vector, which keeps ownership of the key.
    EVP_PKEY* signer = keys.front().get();
    // The values mix characters JSON must escape (tab, quotes, backslash, control 0x01) with ones
    // it may carry as they are. The BMP value is big-endian pairs: 00 5A is Z, 00 EB is ë and 4E
    // 2D is 中; its length of 6 is explicit because of the zero bytes.
    const std::string unicode = certificateWithNames(
        signer, {{"CN", MBSTRING_UTF8, "Zoë 日本語 🔒 \u202e"},
                 {"O", MBSTRING_BMP, std::string("\x00Z\x00\xeb\x4e\x2d", 6)},
                 {"OU", V_ASN1_UTF8STRING, "tab\there \"quoted\" back\\slash\x01"}});
    // Bytes that are no UTF-8: Latin 1 in a T61String, control characters in a PrintableString. A
    // UTF8String that is not UTF-8 (or a BMPString with a lone surrogate) makes the whole
    // certificate unreadable to the library.
    const std::string oddStrings = certificateWithNames(
        signer, {{"CN", V_ASN1_T61STRING, "M\xfcller \xe9\xff"},
                 {"O", V_ASN1_IA5STRING, "high \x80\xff"},
                 {"OU", V_ASN1_PRINTABLESTRING, std::string("nul\0 esc\x1b", 9)}});
    // C0 AF is an overlong form of the slash, and ED A0 80 encodes the surrogate U+D800; UTF-8
    // forbids both.
    const std::string badUTF8 = certificateWithNames(
        signer, {{"CN", V_ASN1_UTF8STRING, "bad \xff\xfe utf-8 \xc3"},
                 {"L", V_ASN1_UTF8STRING, "overlong \xc0\xaf surrogate \xed\xa0\x80"}});
    // Writing must succeed even for the malformed names, so that the failure expected of that row
    // comes from reading the certificate and not from an empty input.
    ASSERT_FALSE(unicode.empty());
    ASSERT_FALSE(oddStrings.empty());
    ASSERT_FALSE(badUTF8.empty());

    const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    // Enough objects for several threads, of mixed kinds, whose order the reply must keep.
    std::string bundle;
    // The keys follow the chain of copy 20: 21 × 3 = 63 certificates, then 16 keys, then 19 × 3 =
    // 57 certificates, 136 objects in all. A reply put together in the wrong order would move the
    // keys.
    for (int copy = 0; copy < 40; ++copy)
        bundle += material.text("chain.pem") + (copy == 20 ? generatedPEM : std::string());
    std::string bundleShape; // one letter per object: C certificate, K private key, P public key
    for (int copy = 0; copy < 40; ++copy) {
        bundleShape += "CCC";
        for (std::size_t key = 0; copy == 20 && key < keys.size(); ++key)
            bundleShape += "KP";
    }
    // Framed as a certificate but not readable as one. Placed at both ends of the bundle, it must
    // add no object and leave the count and order of the others alone.
    const std::string unreadable = "-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n";

    struct Row
    {
        const char* name;
        Bytes data;
        std::optional<std::string> passphrase;
        std::size_t objects; // 0: a failure
        std::string shape = {}; // checked when given
    };
    const Row rows[] = {
        {"chain with many extensions", material.bytes("chain.pem"), std::nullopt, 3},
        {"a bundle described on several threads", bytesOf(bundle), std::nullopt, 3 * 40 + 2 * keys.size(),
         bundleShape},
        {"a bundle with an unreadable certificate", bytesOf(unreadable + bundle + unreadable), std::nullopt,
         3 * 40 + 2 * keys.size(), bundleShape},
        {"keys of each type", bytesOf(generatedPEM), std::nullopt, 2 * keys.size()},
        {"unicode names", bytesOf(unicode), std::nullopt, 1},
        {"names in other string types", bytesOf(oddStrings), std::nullopt, 1},
        {"bad UTF-8 names", bytesOf(badUTF8), std::nullopt, 0},
        {"requests", bytesOf(material.text("attrs.csr") + material.text("leaf-plain.csr")), std::nullopt, 2},
        {"request as DER", material.bytes("attrs.csr.der"), std::nullopt, 1},
        {"keys in several forms",
         bytesOf(material.text("rsa-traditional.key") + material.text("leaf.key") + material.text("ed25519.key") +
                 material.text("rsa.pub") + material.text("ed25519.pub") + material.text("rsa-pkcs1.pub")),
         std::nullopt, 6},
        {"encrypted key", material.bytes("leaf-encrypted.key"), std::string("secret"), 1},
        {"PKCS#12", material.bytes("modern.p12"), std::string("secret"), 4},
        {"PKCS#7", material.bytes("chain.p7b"), std::nullopt, 3},
        {"wrong passphrase", material.bytes("modern.p12"), std::string("wrong"), 0},
        {"not a container", bytesOf("neither PEM nor DER"), std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const protocol::InspectRequest inspect{row.data, row.passphrase};
        // The streamed text is compared byte for byte with the dumped document, for failures as
        // well as successes.
        const std::string streamed = replyText(request::Inspect{inspect});
        EXPECT_EQ(streamed, documentReply(inspect));
        // Equal texts could still both be wrong, so the reply is also decoded and its contents
        // checked against the row.
        auto decoded = protocol::decodeResponse(streamed);
        ASSERT_TRUE(decoded.ok()) << decoded.error().text();
        const auto* inspected = std::get_if<protocol::response::Inspected>(&*decoded);
        if (row.objects == 0) {
            EXPECT_NE(std::get_if<protocol::response::Failure>(&*decoded), nullptr) << streamed.substr(0, 300);
        } else {
            // Must stop the test when it fails, since the lines below dereference the pointer.
            ASSERT_NE(inspected, nullptr) << streamed.substr(0, 300);
            EXPECT_EQ(inspected->value.size(), row.objects);
            if (!row.shape.empty()) {
                std::string shape;
                // The variant's index picks the letter: 0 is C, 1 is K, 2 is R for a request and 3
                // is P. Reordering the alternatives of the object type would need the same change
                // in this string.
                for (const auto& object : inspected->value)
                    shape += "CKRP"[object.index()];
                EXPECT_EQ(shape, row.shape);
            }
        }
    }
}

// The certificate's own SubjectPublicKeyInfo is what is hashed and armoured: the same bytes the
// key would be encoded to afresh.
TEST(InspectReply, PublicKeyOfACertificateIsItsOwnKeyInfo)
{
    const InspectMaterial& material = InspectMaterial::shared();
    if (!material.ready())
        GTEST_SKIP() << material.failure();
    for (const char* file : {"ca.pem", "ca2.pem", "leaf.pem"}) {
        SCOPED_TRACE(file);
        // The command runs inside the material folder, so the bare file name is enough; -noout
        // leaves the public key block as the sole output.
        const std::string expected = material.output(std::string("openssl x509 -in ") + file + " -pubkey -noout");
        auto reply = protocol::decodeResponse(
            replyText(request::Inspect{protocol::InspectRequest{material.bytes(file), std::nullopt}}));
        ASSERT_TRUE(reply.ok());
        const auto* inspected = std::get_if<protocol::response::Inspected>(&*reply);
        ASSERT_NE(inspected, nullptr);
        ASSERT_EQ(inspected->value.size(), 1u);
        // Index 0 is the certificate alternative; std::get throws if the object is of another
        // kind.
        const auto& certificate = std::get<0>(inspected->value.front()).value;
        EXPECT_EQ(certificate.publicKey.pem, expected);
        EXPECT_EQ(certificate.publicKey.spkiSHA256.size(), 32u);
    }
}

// The key text is made from the key's numbers for RSA and named-curve EC keys; it must read as the
// library's own printer writes it, and other keys keep the library's text.
TEST(InspectReply, PublicKeyTextIsTheLibrarysPrint)
{
    const auto rsa = [](int bits, unsigned long exponent) {
        return generated("RSA", [=](EVP_PKEY_CTX* c) {
            EVP_PKEY_CTX_set_rsa_keygen_bits(c, bits);
            crypto::BignumHandle e(BN_new());
            BN_set_word(e.get(), exponent);
            // The set1 call copies the number, so the handle may free its own when the lambda
            // ends.
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(c, e.get());
        });
    };
    // The form decides how the public point is encoded, and so printed: for P-256, 33 bytes when
    // compressed and 65 when uncompressed or hybrid.
    const auto ec = [](const char* curve, const char* form) {
        return generated("EC", [=](EVP_PKEY_CTX* c) {
            EVP_PKEY_CTX_set_group_name(c, curve);
            // The zero size makes OpenSSL measure the string itself, and the end marker closes the
            // list.
            const OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, const_cast<char*>(form), 0),
                OSSL_PARAM_construct_end()};
            EVP_PKEY_CTX_set_params(c, params);
        });
    };
    struct Row
    {
        const char* name;
        crypto::PKeyHandle key;
    };
    // The sizes vary the top byte of the modulus. At 1024 bits its high bit is set, and the
    // printer puts a 00 byte in front; 1031 is 128 × 8 + 7, so the top byte has seven bits and
    // needs none. The 64-bit exponent fills a whole machine word.
    Row rows[] = {
        {"RSA 1024, exponent 3", rsa(1024, 3)},
        {"RSA 2048", rsa(2048, 65537)},
        {"RSA 1536, 64-bit exponent", rsa(1536, 0xFFFFFFFFFFFFFFC5ul)},
        {"RSA 1031 bits", rsa(1031, 65537)},
        {"RSA-PSS", generated("RSA-PSS", [](EVP_PKEY_CTX* c) { EVP_PKEY_CTX_set_rsa_keygen_bits(c, 1024); })},
        {"P-256", ec("P-256", "uncompressed")},
        {"P-384", ec("P-384", "uncompressed")},
        {"P-521", ec("P-521", "uncompressed")},
        {"secp256k1 (no NIST name)", ec("secp256k1", "uncompressed")},
        {"brainpoolP512r1", ec("brainpoolP512r1", "uncompressed")},
        {"P-256 compressed", ec("P-256", "compressed")},
        {"P-256 hybrid", ec("P-256", "hybrid")},
        {"Ed25519", generated("ED25519")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.key);
        // The public half alone, as a certificate holds it.
        const std::string pem = written([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, row.key.get()); });
        // The BIO reads the string in place without copying, so pem has to outlive it.
        crypto::BIOHandle in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        crypto::PKeyHandle publicKey(PEM_read_bio_PUBKEY(in.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(publicKey);
        // The private key and its public half must both give the text of the library's public
        // printer.
        for (EVP_PKEY* key : {row.key.get(), publicKey.get()}) {
            const std::string printed = written([&](BIO* bio) { return EVP_PKEY_print_public(bio, key, 0, nullptr); });
            // Without this, a failed print would match an empty text and the row would pass.
            ASSERT_FALSE(printed.empty());
            EXPECT_EQ(publicKeyInfo(key).text, printed);
        }
    }
}

} // namespace
} // namespace vantrel::engine::test
