/*
 * Checks the reports written for certificates, private and public keys, certificate requests, and
 * the variant that holds one of these. Records come from the test helpers; the result is compared
 * either as whole text with a named expected file, or as a document whose headings, rows and
 * blocks are inspected. The narrower tests change a few fields of a record, or build a small value
 * by hand, so that a difference in the output can be traced to those fields. Wherever validity is
 * reported, the fixed reportTime is passed in, which keeps day counts independent of the clock.
 */
#include "reports/CertificateReports.h"

#include "Records.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::reports {
namespace {

using namespace certificates;
using test::reportTime;

using test::headings;

// Searches the rows blocks in document order and returns the first row with this label, or null if
// there is none; a later row with the same label is not seen. The pointer leads into the document,
// so the document must outlive it and its blocks must not change meanwhile.
const ReportRow* findRow(const ReportDocument& document, const std::string& label)
{
    for (const auto& block : document.blocks) {
        if (const auto* rows = std::get_if<RowsBlock>(&block.variant())) {
            for (const auto& row : rows->rows) {
                if (row.label == label)
                    return &row;
            }
        }
    }
    return nullptr;
}

TEST(CertificateReport, LeafFromTheEngineMatchesItsText)
{
    test::expectText(TextReport::render(test::certificateRecord("leaf"), reportTime), "leaf-certificate.txt");
}

TEST(CertificateReport, RootCAFromTheEngineMatchesItsText)
{
    test::expectText(TextReport::render(test::certificateRecord("ca"), reportTime), "ca-certificate.txt");
}

TEST(CertificateReport, StatusToneAndKindFollowTheCertificate)
{
    CertificateInfo base = test::certificateRecord("leaf");
    const double day = 86400;
    struct Case
    {
        const char* name;
        double notBefore;
        double notAfter;
        bool isCA;
        bool isSelfSigned;
        std::string status;
        Tone tone;
        std::string kind;
    };
    // Both ends of the validity period are offsets from the time the report is made for, so
    // notAfter = now + 400 * day gives exactly 400 days on whatever day the test runs.
    const double now = reportTime.secondsSince1970;
    // The rows cover the four combinations of the two flags: a self-signed CA is a root, a CA
    // alone is just CA, and a leaf is named self-signed only when it is. They also cover the four
    // states of validity. The step from good to warning lies somewhere between 400 and 30 days
    // left; these rows do not fix where. One day is written in the singular.
    const Case cases[] = {
        {"valid end-entity", now - day, now + 400 * day, false, false, "Valid, expires in 400 days", Tone::good,
         "End-entity"},
        {"expiring CA", now - day, now + 30 * day, true, false, "Expires in 30 days", Tone::warning, "CA"},
        {"expired root", now - 10 * day, now - day, true, true, "Expired 1 day ago", Tone::bad,
         "Root CA (self-signed)"},
        {"future self-signed leaf", now + 2 * day, now + 9 * day, false, true, "Not valid yet, starts in 2 days",
         Tone::bad, "Self-signed end-entity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's values out of the next. Since only these
        // four fields change, Status and Kind must follow from them and not from the extensions or
        // the library text, which stay those of the leaf.
        CertificateInfo cert = base;
        cert.notBefore = Date{c.notBefore};
        cert.notAfter = Date{c.notAfter};
        cert.isCA = c.isCA;
        cert.isSelfSigned = c.isSelfSigned;
        const ReportDocument document = TextReport::document(cert, reportTime);
        const ReportRow* status = findRow(document, "Status");
        // Must be an ASSERT, because the lines after it dereference the pointer.
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->value, c.status);
        EXPECT_EQ(status->tone, c.tone);
        const ReportRow* kind = findRow(document, "Kind");
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->value, c.kind);
        // Kind is plain information and carries no tone, even for a self-signed leaf; judgement is
        // left to the Status row.
        EXPECT_EQ(kind->tone, std::nullopt);
    }
}

TEST(CertificateReport, NoExtensionsNoLibraryTextAndBothSerialForms)
{
    CertificateInfo cert = test::certificateRecord("ca");
    // With no extensions and no library text, their sections must vanish, headings included, so
    // the list below ends at Fingerprints.
    cert.extensions.clear();
    cert.text.clear();
    cert.serialHex = "00ff";
    const ReportDocument document = TextReport::document(cert, reportTime);
    EXPECT_EQ(headings(document),
              (std::vector<std::string>{"Summary", "Subject", "Issuer", "Validity", "Details", "Public Key",
                                        "Fingerprints"}));
    // The PEM block follows the fingerprint rows directly.
    ASSERT_GE(document.blocks.size(), 2u);
    const auto* pem = std::get_if<VerbatimBlock>(&document.blocks.back().variant());
    ASSERT_NE(pem, nullptr);
    // The block holds the PEM without its final line feed, so one is added back for the
    // comparison.
    EXPECT_EQ(pem->text + "\n", cert.pem);
    // The size is unsigned; the check for at least two blocks above keeps this subtraction from
    // wrapping around.
    EXPECT_TRUE(std::holds_alternative<RowsBlock>(document.blocks[document.blocks.size() - 2].variant()));
    const ReportRow* serial = findRow(document, "Serial Number");
    ASSERT_NE(serial, nullptr);
    // The hex form keeps the leading zero byte, split into pairs as 00:ff, while the decimal form
    // in brackets drops it: 0xff is 255.
    EXPECT_EQ(serial->value, "00:ff (255)");
}

TEST(CertificateReport, ExtensionWithoutLinesKeepsItsNameLine)
{
    CertificateInfo cert = test::certificateRecord("ca");
    // The first value is nothing but white space and yields no lines of its own, yet the extension
    // and its critical mark must still be listed. Otherwise a reader would not learn that the
    // certificate has it.
    cert.extensions = {
        {"1.2.3.4", "1.2.3.4", true, ext::Generic{" \n\t\n  "}, {}, ""},
        {"2.5.29.15", "X509v3 Key Usage", false, ext::KeyUsage{{"Digital Signature", "Key Encipherment"}}, {}, ""},
    };
    const ReportDocument document = TextReport::document(cert, reportTime);
    // The block is compared as a whole, so the heading's level has to be 2 as well as its text
    // being right.
    const auto at = std::find(document.blocks.begin(), document.blocks.end(), ReportBlock{HeadingBlock{"Extensions", 2}});
    ASSERT_NE(at, document.blocks.end());
    const auto* lines = std::get_if<LinesBlock>(&(at + 1)->variant());
    ASSERT_NE(lines, nullptr);
    // Both extensions share one block: names are indented by two spaces, the lines of their values
    // by six.
    EXPECT_EQ(lines->lines, (std::vector<std::string>{"  1.2.3.4 (critical)", "  X509v3 Key Usage",
                                                      "      Digital Signature, Key Encipherment"}));
}

TEST(ExtensionLines, EveryKindOfValue)
{
    using K = GeneralName::Kind;
    struct Case
    {
        const char* name;
        ExtensionValue value;
        // These are the bare lines of the value, without the extension's name or the indent that
        // the report adds. The two spaces before policy qualifiers are part of the line itself.
        std::vector<std::string> expected;
    };
    // Several rows hide a rule. The serial 0a1b2 has an odd number of digits, so it is padded to
    // 00a1b2 before it is split into 00:a1:b2. A missing name falls back to the object identifier.
    // Timestamp versions are stored from zero, so 0 prints as v1. A log ID is cut to its first
    // eight bytes, and the ellipsis follows even the two-byte ID. Generic text loses blank lines
    // and the white space around each line. Empty name lists and an empty key identifier give no
    // lines at all.
    const Case cases[] = {
        {"alternative names",
         ext::SubjectAltName{{{K::dns, "a.test"}, {K::ip, "::1"}, {K::email, "x@a.test"}, {K::uri, "https://a.test/"},
                              {K::directoryName, "CN=x"}, {K::registeredID, "1.2.3"}, {K::otherName, "?"},
                              {K::other, "??"}}},
         {"DNS: a.test", "IP Address: ::1", "email: x@a.test", "URI: https://a.test/", "DirName: CN=x",
          "Registered ID: 1.2.3", "othername: ?", "other: ??"}},
        {"issuer names", ext::IssuerAltName{{{K::uri, "http://ca.test"}}}, {"URI: http://ca.test"}},
        {"no names", ext::SubjectAltName{{}}, {}},
        {"CA with path length", ext::BasicConstraints{true, 0}, {"CA: TRUE, path length 0"}},
        {"not a CA", ext::BasicConstraints{false, std::nullopt}, {"CA: FALSE"}},
        {"key usage", ext::KeyUsage{{"Certificate Sign", "CRL Sign"}}, {"Certificate Sign, CRL Sign"}},
        {"extended key usage without a name", ext::ExtendedKeyUsage{{{"1.3.6.1.5.5.7.3.1", "TLS Web Server Authentication"}, {"1.2.3.9", ""}}},
         {"TLS Web Server Authentication", "1.2.3.9"}},
        {"subject key identifier", ext::SubjectKeyIdentifier{{0x0a, 0xbc, 0xff}}, {"0A:BC:FF"}},
        {"authority key identifier",
         ext::AuthorityKeyIdentifier{{Bytes{0x01, 0xfe}, {{K::directoryName, "CN=Root"}}, std::string("0a1b2")}},
         {"Key ID: 01:FE", "Issuer: DirName: CN=Root", "Serial: 00:a1:b2"}},
        {"empty authority key identifier", ext::AuthorityKeyIdentifier{{}}, {}},
        {"distribution points",
         ext::CRLDistributionPoints{{{{{K::uri, "http://a.test/1.crl"}}, {"Key Compromise", "CA Compromise"},
                                      {{K::directoryName, "CN=CRL issuer"}}},
                                     {{{K::uri, "http://a.test/2.crl"}}, {}, {}}}},
         {"URI: http://a.test/1.crl", "Reasons: Key Compromise", "Reasons: CA Compromise",
          "CRL Issuer: DirName: CN=CRL issuer", "URI: http://a.test/2.crl"}},
        {"authority information access",
         ext::AuthorityInfoAccess{{{{"1.3.6.1.5.5.7.48.1", "OCSP"}, {K::uri, "http://ocsp.test"}},
                                   {{"1.3.6.1.5.5.7.48.9", ""}, {K::dns, "x.test"}}}},
         {"OCSP: http://ocsp.test", "1.3.6.1.5.5.7.48.9: x.test"}},
        {"policies", ext::CertificatePolicies{{{{"2.23.140.1.2.1", ""}, {"CPS: https://cps.test", "User Notice"}}}},
         {"2.23.140.1.2.1", "  CPS: https://cps.test", "  User Notice"}},
        {"timestamps",
         ext::SignedCertificateTimestamps{{{0, Bytes(32, 0xa5), Date{1700000000}, "ecdsa-with-SHA256"},
                                           {1, Bytes{0x01, 0x02}, Date{0}, "sha256WithRSAEncryption"}}},
         {"v1 log A5A5A5A5A5A5A5A5\u2026 at Nov 14 22:13:20 2023 GMT (ecdsa-with-SHA256)",
          "v2 log 0102\u2026 at Jan 1 00:00:00 1970 GMT (sha256WithRSAEncryption)"}},
        {"generic text", ext::Generic{"  first\t\n\n\tsecond line  \n   "}, {"first", "second line"}},
        {"generic blank", ext::Generic{"\n \t \n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextReport::describe(c.value), c.expected);
    }
}

TEST(KeyReport, FromTheEngineWithoutTextHasOnlySummaryAndPublicKey)
{
    const KeyInfo key = test::keyRecord("leaf-key");
    // The second argument asks for the library text; with false the report ends after the Public
    // Key section.
    const ReportDocument document = TextReport::document(key, false);
    EXPECT_EQ(headings(document), (std::vector<std::string>{"Summary", "Public Key"}));
    test::expectText(document.renderText(), "leaf-key.txt");
}

TEST(KeyReport, LibraryTextOnlyWhenAskedAndNeverThePEM)
{
    const KeyInfo key = test::keyRecord("leaf-key");
    // Makes sure the record really holds a private key PEM. Without that, the search for its
    // marker below would succeed whatever the report printed.
    ASSERT_NE(key.pem.find("PRIVATE KEY"), std::string::npos);
    const ReportDocument document = TextReport::document(key, true);
    EXPECT_EQ(headings(document), (std::vector<std::string>{"Summary", "Public Key", "Library Output"}));
    EXPECT_EQ(document.renderText().find("PRIVATE KEY"), std::string::npos);
    // Shows that the library text did get in, so the missing PEM marker is not just the result of
    // an empty section.
    EXPECT_NE(document.renderText().find("modulus:"), std::string::npos);
}

TEST(KeyReport, EveryEncodingHasItsText)
{
    using E = KeyInfo::Encoding;
    const std::pair<E, std::string> cases[] = {
        {E::traditional, "Traditional PEM (PKCS#1 / SEC 1)"},
        {E::pkcs8, "PKCS#8 PEM"},
        {E::pkcs8Encrypted, "PKCS#8 PEM, encrypted"},
        {E::traditionalEncrypted, "Traditional PEM, encrypted"},
        {E::der, "DER"},
        {E::pkcs12, "PKCS#12 bundle"},
        {E::jks, "Java keystore (JKS)"},
    };
    for (const auto& [encoding, text] : cases) {
        SCOPED_TRACE(text);
        KeyInfo key = test::keyRecord("leaf-key");
        key.encoding = encoding;
        // Only one encoding sets the flag here. The traditionalEncrypted case therefore expects No
        // in the Encrypted row, which proves that the row follows wasEncrypted and not the name of
        // the encoding.
        key.wasEncrypted = encoding == E::pkcs8Encrypted;
        const ReportDocument document = TextReport::document(key, false);
        EXPECT_EQ(findRow(document, "Encoding")->value, text);
        EXPECT_EQ(findRow(document, "Encrypted")->value, key.wasEncrypted ? "Yes (decrypted for inspection)" : "No");
    }
}

TEST(PublicKeyRows, OptionalRowsAndTheSummaryFallback)
{
    // Only the algorithm and the hash are filled in. Fields left at their defaults must produce no
    // row, and the title has to make do with the algorithm's name.
    PublicKeyInfo key;
    key.algorithm = PublicKeyInfo::Algorithm::ed25519;
    key.spkiSHA256 = {0xde, 0xad};
    const ReportDocument document = TextReport::document(key);
    EXPECT_EQ(document.title, "Public Key: Ed25519");
    // Using at() makes a document that is too short fail with an exception instead of reading past
    // the end.
    const auto* rows = std::get_if<RowsBlock>(&document.blocks.at(1).variant());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rows, (std::vector<ReportRow>{{"Algorithm", "Ed25519", std::nullopt},
                                                  {"SPKI SHA-256", "DE:AD", std::nullopt}}));
    // No library text and no PEM: the document ends with the rows.
    EXPECT_EQ(document.blocks.size(), 2u);
}

TEST(RequestReport, FromTheEngineMatchesItsText)
{
    // A request has no validity period, so no report time is passed.
    test::expectText(TextReport::render(test::requestRecord("leaf-csr")), "leaf-request.txt");
}

TEST(RequestReport, EmptySubjectAndBadSignature)
{
    CSRInfo request = test::requestRecord("leaf-csr");
    request.subject = {};
    request.signatureValid = false;
    request.requestedExtensions.clear();
    request.attributes.clear();
    const ReportDocument document = TextReport::document(request);
    // With an empty subject there is no name to show, so the part after the colon falls back to a
    // fixed text, which is why the words appear twice.
    EXPECT_EQ(document.title, "Certificate Request: Certificate Request");
    // Subject keeps its heading even when it is empty, while the cleared extensions and attributes
    // leave none behind.
    EXPECT_EQ(headings(document),
              (std::vector<std::string>{"Subject", "Details", "Public Key", "Library Output"}));
    const ReportRow* signature = findRow(document, "Signature");
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->value, "DOES NOT VERIFY");
    EXPECT_EQ(signature->tone, Tone::bad);
}

TEST(InspectedObjectReport, EachCaseGetsItsOwnReport)
{
    const auto key = TextReport::document(test::inspected("leaf-key"), false);
    EXPECT_EQ(key.title, "Private Key: RSA 2048-bit");
    // The flag must reach the private key report through the variant. It adds two blocks: the
    // Library Output heading and the text under it.
    EXPECT_EQ(TextReport::document(test::inspected("leaf-key"), true).blocks.size(), key.blocks.size() + 2);
    EXPECT_EQ(TextReport::document(test::inspected("leaf-csr"), false).title, "Certificate Request: leaf.test");
    EXPECT_EQ(TextReport::document(test::inspected("leaf"), false).title, "Certificate: leaf.test");
    // The public half of the key is wrapped in its case by hand, to reach the branch for a public
    // key that stands alone.
    const protocol::InspectedObject publicKey =
        coding::Case<"publicKey", PublicKeyInfo>{test::keyRecord("leaf-key").publicKey};
    const auto document = TextReport::document(publicKey, false);
    EXPECT_EQ(document.title, "Public Key: RSA 2048-bit");
    // The library text is there although the flag is false: a public key on its own shows it
    // regardless, unlike the private key above.
    EXPECT_EQ(headings(document), (std::vector<std::string>{"Public Key", "Library Output"}));
}

} // namespace
} // namespace vantrel::reports
