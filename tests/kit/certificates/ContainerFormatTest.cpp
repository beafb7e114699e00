/*
 * Builds one sample of each binary form with libcrypto, then checks container detection and the
 * two header probes against expected answers. The samples are made once and shared read-only, so a
 * test copies one before changing a byte. Two tests use these real encodings; the header tests
 * join hand-written pieces, so that a single tag or length can be varied. The expected results
 * also fix the precedence: a PEM marker wins over a DER start, and a 0x30 start that matches
 * neither probe falls back to der.
 */
#include "certificates/ContainerFormat.h"

#include "certificates/PEMScanner.h"
#include "coding/Coding.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace vantrel::certificates {
namespace {

// DER of each kind, made once with libcrypto: an EC key, a self-signed certificate, a request,
// a certificates-only PKCS#7 and a PKCS#12.
struct Material
{
    Bytes certificate, request, pkcs8, traditionalKey, pkcs7, pkcs12;
};

// The deleter is a type built from the function's address and converts back to that function when
// called, so no deleter object is passed in. A null pointer is not freed.
template <class T, auto F> using Owned = std::unique_ptr<T, std::integral_constant<decltype(F), F>>;

// Calls an i2d function twice: with null to learn the length, then with a buffer to fill. A length
// of zero or less means encoding failed and gives empty bytes.
template <class T, class Encoder> Bytes der(T* object, Encoder encode)
{
    const int length = encode(object, nullptr);
    if (length <= 0)
        return {};
    Bytes out(static_cast<std::size_t>(length));
    // The encoder moves the pointer it is given past the bytes it wrote, so it gets this copy.
    unsigned char* cursor = out.data();
    encode(object, &cursor);
    return out;
}

Material makeMaterial()
{
    Material m;
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));

    Owned<X509, X509_free> cert(X509_new());
    // Version numbers count from zero in the encoding, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    // The certificate owns this pointer, and the request below uses it again, so cert must still
    // be alive there.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("detect.test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes after the last field is set, since the signature covers all of them.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    m.certificate = der(cert.get(), i2d_X509);

    Owned<X509_REQ, X509_REQ_free> req(X509_REQ_new());
    X509_REQ_set_subject_name(req.get(), name);
    X509_REQ_set_pubkey(req.get(), key.get());
    X509_REQ_sign(req.get(), key.get(), EVP_sha256());
    m.request = der(req.get(), i2d_X509_REQ);

    Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(EVP_PKEY2PKCS8(key.get()));
    m.pkcs8 = der(p8.get(), i2d_PKCS8_PRIV_KEY_INFO);
    m.traditionalKey = der(key.get(), i2d_PrivateKey);

    Owned<PKCS7, PKCS7_free> p7(PKCS7_new());
    // The type must be set first: it creates the signed-data part that the next two calls fill.
    // With no signer added, the structure just carries the certificate.
    PKCS7_set_type(p7.get(), NID_pkcs7_signed);
    PKCS7_content_new(p7.get(), NID_pkcs7_data);
    PKCS7_add_certificate(p7.get(), cert.get());
    m.pkcs7 = der(p7.get(), i2d_PKCS7);

    Owned<PKCS12, PKCS12_free> p12(
        PKCS12_create("pw", "detect", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
    m.pkcs12 = der(p12.get(), i2d_PKCS12);
    return m;
}

// Key generation and signing run once, on the first call. The key is new in each run, so tests
// cannot pin exact bytes.
const Material& material()
{
    static const Material m = makeMaterial();
    return m;
}

Bytes fromText(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ContainerFormat, NamesAndRawValues)
{
    struct Row
    {
        ContainerFormat format;
        const char* raw;
        const char* display;
    };
    const Row rows[] = {
        { ContainerFormat::pem, "pem", "PEM" },
        { ContainerFormat::der, "der", "DER" },
        { ContainerFormat::pkcs12, "pkcs12", "PKCS#12" },
        { ContainerFormat::jks, "jks", "JKS" },
        { ContainerFormat::pkcs7, "pkcs7", "PKCS#7" },
        { ContainerFormat::unknown, "unknown", "Unknown" },
    };
    ASSERT_EQ(std::size(rows), allContainerFormats.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(allContainerFormats[i], rows[i].format);
        EXPECT_EQ(rawValue(rows[i].format), rows[i].raw);
        EXPECT_EQ(displayName(rows[i].format), rows[i].display);
        EXPECT_EQ(fromRawValue(rows[i].raw, coding::Tag<ContainerFormat> {}), rows[i].format);
        EXPECT_EQ(coding::encodeJson(rows[i].format), std::string("\"") + rows[i].raw + "\"");
    }
    for (const char* text : { "PEM", "Pem", "pkcs#12", "", "p12", "pem " }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<ContainerFormat> {}), std::nullopt);
    }
}

TEST(ContainerFormat, DetectsEachKind)
{
    const Material& m = material();
    ASSERT_FALSE(m.certificate.empty());
    ASSERT_FALSE(m.pkcs7.empty());
    ASSERT_FALSE(m.pkcs12.empty());

    Bytes pkcs12Indefinite = m.pkcs12; // outer SEQUENCE re-headed with the indefinite-length byte
    // The erase below assumes a length field of three bytes, 82 hh ll. A sample under 256 bytes
    // would have a shorter one and stops here.
    ASSERT_EQ(pkcs12Indefinite[1], 0x82);
    // Removes offsets 1 to 3, so 30 82 hh ll 02 becomes 30 02, and the insert makes it 30 80 02.
    // No end-of-contents bytes are added, so detection must not ask for them.
    pkcs12Indefinite.erase(pkcs12Indefinite.begin() + 1, pkcs12Indefinite.begin() + 4);
    pkcs12Indefinite.insert(pkcs12Indefinite.begin() + 1, 0x80);

    Bytes pkcs12Version2 = m.pkcs12; // 30 82 hh ll 02 01 03 ...
    ASSERT_EQ(pkcs12Version2[6], 0x03);
    pkcs12Version2[6] = 0x02;

    // A file that cannot be opened yields no bytes, and the keystore row then fails with unknown.
    const Bytes jksFixture = [] {
        std::ifstream in(std::string(VANTREL_TEST_DATA) + "/jks/mixed.jks", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();

    struct Row
    {
        const char* name;
        Bytes input;
        ContainerFormat expected;
    };
    // The mixed rows show the precedence: a marker after a whole certificate, or behind a 0xFF
    // byte after a PKCS#12, still gives pem. The JKS magic alone is not enough: 4 and 7 bytes are
    // unknown, 8 bytes are jks. A single 0x30 is already der, and the version 2 file lands there
    // too once it is not taken for PKCS#12.
    const Row rows[] = {
        { "no bytes", {}, ContainerFormat::unknown },
        { "der certificate", m.certificate, ContainerFormat::der },
        { "der request", m.request, ContainerFormat::der },
        { "pkcs8 key", m.pkcs8, ContainerFormat::der },
        { "traditional ec key", m.traditionalKey, ContainerFormat::der },
        { "pkcs7 bundle", m.pkcs7, ContainerFormat::pkcs7 },
        { "pkcs12", m.pkcs12, ContainerFormat::pkcs12 },
        { "pkcs12 with indefinite outer length", pkcs12Indefinite, ContainerFormat::pkcs12 },
        { "pfx version 2", pkcs12Version2, ContainerFormat::der },
        { "pem certificate", fromText(PEMScanner::encode(m.certificate, "CERTIFICATE")),
            ContainerFormat::pem },
        { "der followed by a PEM marker", concat(m.certificate, fromText("-----BEGIN ")),
            ContainerFormat::pem },
        { "pkcs12 with a PEM marker inside", concat(m.pkcs12, fromText("\xff-----BEGIN X")),
            ContainerFormat::pem },
        { "jks keystore", jksFixture, ContainerFormat::jks },
        { "jks magic with 8 bytes", { 0xFE, 0xED, 0xFE, 0xED, 0x00, 0x00, 0x00, 0x02 },
            ContainerFormat::jks },
        { "jks magic with 4 bytes", { 0xFE, 0xED, 0xFE, 0xED }, ContainerFormat::unknown },
        { "jks magic with 7 bytes", { 0xFE, 0xED, 0xFE, 0xED, 0x00, 0x00, 0x00 }, ContainerFormat::unknown },
        { "text", fromText("hello, world"), ContainerFormat::unknown },
        { "one sequence byte", { 0x30 }, ContainerFormat::der },
        { "zip file", { 0x50, 0x4B, 0x03, 0x04, 0x14, 0x00 }, ContainerFormat::unknown },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(detectContainerFormat(row.input), row.expected);
    }
}

TEST(ContainerFormat, PKCS12HeaderShapes)
{
    // The PFX header up to the PKCS#7 arc, then the ninth OID byte (data = 01).
    const Bytes oid { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01 };
    // Joins the four header parts and adds nothing after them. The declared lengths exceed what is
    // present: 30 7F promises 127 bytes and 16 follow. The probe must accept that, since it may
    // see just the start of a file.
    auto pfx = [&](Bytes outer, Bytes version, Bytes inner, Bytes identifier) {
        Bytes out = std::move(outer);
        out.insert(out.end(), version.begin(), version.end());
        out.insert(out.end(), inner.begin(), inner.end());
        out.insert(out.end(), identifier.begin(), identifier.end());
        return out;
    };
    const Bytes v3 { 0x02, 0x01, 0x03 };
    const Bytes seq { 0x30, 0x82, 0x01, 0x00 };
    struct Row
    {
        const char* name;
        Bytes input;
        bool expected;
    };
    // The outer length may take four length bytes or be 0x80, but five are refused. The version is
    // stricter: its length may be written long, as 82 00 01, but must come to 1, so 02 02 00 03
    // fails although its value is 3. The long-form OID row ends in 06 and passes, so the ninth OID
    // byte is not tied to 01.
    const Row rows[] = {
        { "short outer length", pfx({ 0x30, 0x7F }, v3, { 0x30, 0x20 }, oid), true },
        { "one outer length byte", pfx({ 0x30, 0x81, 0xFF }, v3, seq, oid), true },
        { "four outer length bytes", pfx({ 0x30, 0x84, 0, 0, 1, 0 }, v3, seq, oid), true },
        { "five outer length bytes", pfx({ 0x30, 0x85, 0, 0, 0, 1, 0 }, v3, seq, oid), false },
        { "indefinite outer length", pfx({ 0x30, 0x80 }, v3, { 0x30, 0x80 }, oid), true },
        { "version in long form", pfx({ 0x30, 0x82, 1, 0 }, { 0x02, 0x82, 0x00, 0x01, 0x03 }, seq, oid),
            true },
        { "version length 0x80", pfx({ 0x30, 0x82, 1, 0 }, { 0x02, 0x80, 0x03 }, seq, oid), false },
        { "version 2", pfx({ 0x30, 0x82, 1, 0 }, { 0x02, 0x01, 0x02 }, seq, oid), false },
        { "version two bytes", pfx({ 0x30, 0x82, 1, 0 }, { 0x02, 0x02, 0x00, 0x03 }, seq, oid), false },
        { "inner not a sequence", pfx({ 0x30, 0x82, 1, 0 }, v3, { 0x31, 0x10 }, oid), false },
        { "inner with five length bytes", pfx({ 0x30, 0x82, 1, 0 }, v3, { 0x30, 0x85, 0, 0, 0, 1, 0 }, oid),
            false },
        { "oid length in long form",
            pfx({ 0x30, 0x82, 1, 0 }, v3, seq,
                { 0x06, 0x81, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06 }),
            true },
        { "other arc",
            pfx({ 0x30, 0x82, 1, 0 }, v3, seq,
                { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01 }),
            false },
        { "first byte not a sequence", pfx({ 0x31, 0x82, 1, 0 }, v3, seq, oid), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(looksLikePKCS12(row.input), row.expected);
    }

    // Only the first 64 bytes count: a header pushed past them is not seen.
    Bytes late = pfx({ 0x30, 0x84, 0, 0, 1, 0 }, v3, { 0x30, 0x84, 0, 0, 1, 0 }, oid);
    EXPECT_TRUE(looksLikePKCS12(late));
    late.insert(late.begin() + 2, 60, 0x00);
    late[1] = 0x84;
    EXPECT_FALSE(looksLikePKCS12(late));
}

TEST(ContainerFormat, PKCS12CutShortAtEveryLength)
{
    const Bytes& p12 = material().pkcs12;
    const Bytes arc { 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07 };
    // Finds the first PKCS#7 arc in the real file. With two-byte lengths it sits at offset 13: 4
    // outer header bytes, 3 for the version, 4 inner header bytes, then 06 09.
    const auto at = std::search(p12.begin(), p12.end(), arc.begin(), arc.end());
    ASSERT_NE(at, p12.end());
    // The test needs every identifier byte, the ninth included.
    const std::size_t needed = static_cast<std::size_t>(at - p12.begin()) + 9;
    // With the arc at offset 13, needed is 22: prefixes of 1 to 21 bytes are der, longer ones
    // pkcs12.
    for (std::size_t n = 0; n <= std::min<std::size_t>(p12.size(), 80); ++n) {
        SCOPED_TRACE(n);
        // The view points into the whole file, so a probe that read past n would find the
        // identifier too early and return true too soon.
        const std::span<const std::uint8_t> prefix(p12.data(), n);
        EXPECT_EQ(looksLikePKCS12(prefix), n >= needed);
        EXPECT_EQ(detectContainerFormat(prefix),
            n == 0            ? ContainerFormat::unknown
                : n >= needed ? ContainerFormat::pkcs12
                              : ContainerFormat::der);
    }
}

TEST(ContainerFormat, PKCS7HeaderShapes)
{
    const Bytes signedData { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02 };
    // tail is the number of 0xA0 bytes, the tag of the content field, placed after the OID.
    auto info = [&](Bytes outer, std::size_t tail) {
        Bytes out = std::move(outer);
        out.insert(out.end(), signedData.begin(), signedData.end());
        out.insert(out.end(), tail, 0xA0);
        return out;
    };
    struct Row
    {
        const char* name;
        Bytes input;
        bool expected;
    };
    Bytes envelopedData = info({ 0x30, 0x82, 0x01, 0x00 }, 1);
    // Offset 14 is the last OID byte: 4 header bytes plus 10.
    envelopedData[14] = 0x03;
    // One byte after the OID decides the first two rows: 16 bytes pass, 15 do not. In the 8B row,
    // eleven length bytes move the OID to offsets 13 to 23, so the byte after it is the 25th.
    const Row rows[] = {
        { "two length bytes and content", info({ 0x30, 0x82, 0x01, 0x00 }, 1), true },
        { "only up to the end of the oid", info({ 0x30, 0x82, 0x01, 0x00 }, 0), false },
        { "short length", info({ 0x30, 0x30 }, 1), true },
        { "indefinite length", info({ 0x30, 0x80 }, 1), true },
        { "enveloped data", envelopedData, false },
        { "oid past 24 bytes", info({ 0x30, 0x8B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 4), false },
        { "too short", { 0x30, 0x03, 0x06, 0x09 }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(looksLikePKCS7(row.input), row.expected);
        // Each input starts with 0x30, so a refused one is der and not unknown.
        EXPECT_EQ(
            detectContainerFormat(row.input), row.expected ? ContainerFormat::pkcs7 : ContainerFormat::der);
    }
}

} // namespace
} // namespace vantrel::certificates
