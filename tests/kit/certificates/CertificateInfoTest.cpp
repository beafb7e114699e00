/*
 * Checks the answers that certificate and request descriptions derive from their stored fields,
 * and the JSON form in which they travel. The first tests put a few extensions, a subject or two
 * dates into an otherwise default description and ask for one answer, such as a display name, a
 * validity status or a list of addresses. The coding tests start from a filled description, encode
 * it, and decode the text either unchanged or with one key removed or replaced. Each test builds
 * its own descriptions, and what they share is constant.
 */
#include "certificates/CertificateInfo.h"
#include "NameComponents.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel::certificates {

// Readable failures: "expired(3)".
void PrintTo(const ValidityStatus& status, std::ostream* out)
{
    // The kind's numeric value is the index, so the names must stand in the order of the
    // enumerators. A new kind needs an entry here, or the lookup reads past the end of the array.
    static const char* const names[] = {"valid", "expiringSoon", "expired", "notYetValid"};
    *out << names[static_cast<int>(status.kind)] << "(" << status.days << ")";
}

namespace {

using coding::DecodingError;
using Kind = GeneralName::Kind;
using Status = ValidityStatus;

// Dates count seconds, so this is one day of 24 hours.
constexpr double day = 86400;
// Object identifiers in dotted form. The lookups compare them as exact text: a row further down
// adds one trailing space and finds nothing.
const char* const ocsp = "1.3.6.1.5.5.7.48.1";
const char* const caIssuers = "1.3.6.1.5.5.7.48.2";
const char* const clientAuth = "1.3.6.1.5.5.7.3.2";

using test::component;

// All extensions built here share the identifier "0.0" and the same name. That the tests still
// find the right one shows that lookups go by the type held in the value, not by the identifier.
CertificateExtension extension(ExtensionValue value)
{
    return {"0.0", "name", false, std::move(value), Bytes{}, ""};
}

CertificateExtension sans(std::vector<GeneralName> names)
{
    return extension(ext::SubjectAltName{std::move(names)});
}

CertificateExtension eku(std::vector<OIDName> purposes)
{
    return extension(ext::ExtendedKeyUsage{std::move(purposes)});
}

CertificateExtension aia(std::vector<AccessDescription> entries)
{
    return extension(ext::AuthorityInfoAccess{std::move(entries)});
}

CertificateExtension crls(std::vector<CRLDistributionPoint> points)
{
    return extension(ext::CRLDistributionPoints{std::move(points)});
}

// Everything but the extensions keeps its default: no subject, and a validity period that reaches
// from the distant past to the distant future.
CertificateInfo withExtensions(std::vector<CertificateExtension> extensions)
{
    CertificateInfo info;
    info.extensions = std::move(extensions);
    return info;
}

TEST(CertificateInfo, EmptyDescription)
{
    const CertificateInfo empty;
    EXPECT_EQ(empty.version, 3);
    EXPECT_EQ(empty.displayName(), "Certificate");
    // The default period contains all four times, from 1938 to about the year 3237. Even the
    // latest one is more than 278,000 days before the end, so the threshold of 30 days does not
    // turn the status into expiring soon.
    for (double at : {0.0, 1700000000.0, -1e9, 4e10}) {
        SCOPED_TRACE(at);
        const auto status = empty.validity(Date{at}, 30);
        EXPECT_EQ(status.kind, Status::Kind::valid);
        EXPECT_TRUE(status.isValid());
    }
    EXPECT_TRUE(empty.subjectAltNames().empty());
    // Without an Extended Key Usage extension there is no restriction to complain about, so no
    // problem is reported.
    EXPECT_FALSE(empty.tlsServerPurposeProblem());
    EXPECT_FALSE(empty.caIssuersURL());
    EXPECT_FALSE(empty.ocspResponderURL());
    EXPECT_TRUE(empty.crlURLs().empty());
    EXPECT_TRUE(empty.id().empty());
    EXPECT_EQ(empty.notBefore, distantPast);
    EXPECT_EQ(empty.notAfter, distantFuture);
    EXPECT_EQ(empty.publicKey, PublicKeyInfo{});
}

TEST(CertificateInfo, DisplayNameFallbacks)
{
    struct Row
    {
        const char* name;
        std::vector<DNComponent> subject;
        std::string oneLine;
        std::vector<CertificateExtension> extensions;
        std::string expected;
    };
    // The order of choice is the first CN, even if it is empty, then the first name of the first
    // alternative name extension, whatever its kind, then the one-line subject. The one-line text
    // counts only when the subject has components; otherwise the fixed word is used, so "CN=stale"
    // is passed over. An empty extension ends the search for alternative names, and a second one
    // behind it is not consulted.
    const Row rows[] = {
        {"common name", {component("O", "Org"), component("CN", "www.example")}, "O=Org, CN=www.example",
         {sans({{Kind::dns, "alt.example"}})}, "www.example"},
        {"empty CN wins over alternative names", {component("CN", "")}, "CN=", {sans({{Kind::dns, "alt.example"}})},
         ""},
        {"only the first CN", {component("CN", "first"), component("CN", "second")}, "", {}, "first"},
        {"lower-case cn is not a common name", {component("cn", "x")}, "cn=x", {sans({{Kind::dns, "alt.example"}})},
         "alt.example"},
        {"organisation only, IP alternative name", {component("O", "Org")}, "O=Org",
         {sans({{Kind::ip, "192.0.2.1"}, {Kind::dns, "b.example"}})}, "192.0.2.1"},
        {"organisation only, e-mail alternative name", {component("O", "Org")}, "O=Org",
         {sans({{Kind::email, "a@example.org"}})}, "a@example.org"},
        {"organisation only, no alternative names", {component("O", "Org")}, "O=Org", {}, "O=Org"},
        {"organisation only, empty alternative name list", {component("O", "Org")}, "O=Org", {sans({})}, "O=Org"},
        {"empty first SAN extension hides a second one", {component("O", "Org")}, "O=Org",
         {sans({}), sans({{Kind::dns, "late.example"}})}, "O=Org"},
        {"issuer alternative name does not count", {component("O", "Org")}, "O=Org",
         {extension(ext::IssuerAltName{{{Kind::dns, "issuer.example"}}})}, "O=Org"},
        {"empty subject, alternative name", {}, "", {sans({{Kind::uri, "spiffe://example/a"}})},
         "spiffe://example/a"},
        {"empty subject, stale one-line text", {}, "CN=stale", {}, "Certificate"},
        {"components without CN, empty one-line text", {component("OU", "Unit")}, "", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CertificateInfo info = withExtensions(row.extensions);
        info.subject = {row.subject, row.oneLine};
        EXPECT_EQ(info.displayName(), row.expected);
    }
}

TEST(CertificateInfo, SubjectAltNamesComeFromTheFirstExtensionOnly)
{
    // The key usage in front shows that the extension need not stand at the start of the list.
    // Names of a second alternative name extension are not merged in.
    const std::vector<GeneralName> first{{Kind::dns, "a.example"}, {Kind::ip, "::1"}};
    auto info = withExtensions({extension(ext::KeyUsage{{"Digital Signature"}}), sans(first),
                                sans({{Kind::dns, "b.example"}})});
    EXPECT_EQ(info.subjectAltNames(), first);
}

TEST(CertificateInfo, ValidityAroundTheBoundaries)
{
    const double start = 1600000000;
    const double end = start + 400 * day;
    CertificateInfo info;
    info.notBefore = Date{start};
    info.notAfter = Date{end};

    struct Row
    {
        const char* name;
        double at;
        // Largest number of full days left that still counts as expiring soon.
        std::int64_t soonDays;
        Status expected;
        const char* text;
    };
    // Both ends belong to the period. Days left and days since expiry round down, days until the
    // start round up: 30 days and a second left count as 30 and are still soon, while a day and a
    // second before the start count as 2. Half a second before the start is therefore 1 day, not
    // 0. The threshold is inclusive, so with -1 even 0 days left stays valid.
    const Row rows[] = {
        {"exactly at notAfter", end, 30, Status::expiringSoon(0), "Expires today"},
        {"exactly at notAfter, threshold 0", end, 0, Status::expiringSoon(0), "Expires today"},
        {"one second after notAfter", end + 1, 30, Status::expired(0), "Expired today"},
        {"almost a day after notAfter", end + day - 1, 30, Status::expired(0), "Expired today"},
        {"a day after notAfter", end + day, 30, Status::expired(1), "Expired 1 day ago"},
        {"three days after notAfter", end + 3 * day + 5, 30, Status::expired(3), "Expired 3 days ago"},
        {"exactly at notBefore", start, 30, Status::valid(400), "Valid, expires in 400 days"},
        {"one second before notBefore", start - 1, 30, Status::notYetValid(1), "Not valid yet, starts in 1 day"},
        {"a day before notBefore", start - day, 30, Status::notYetValid(1), "Not valid yet, starts in 1 day"},
        {"a day and a second before notBefore", start - day - 1, 30, Status::notYetValid(2),
         "Not valid yet, starts in 2 days"},
        {"half a second before notBefore", start - 0.5, 30, Status::notYetValid(1),
         "Not valid yet, starts in 1 day"},
        {"30 full days left", end - 30 * day, 30, Status::expiringSoon(30), "Expires in 30 days"},
        {"30 days and a second left", end - 30 * day - 1, 30, Status::expiringSoon(30), "Expires in 30 days"},
        {"31 full days left", end - 31 * day, 30, Status::valid(31), "Valid, expires in 31 days"},
        {"a day left", end - day, 30, Status::expiringSoon(1), "Expires in 1 day"},
        {"last day, negative threshold", end - 1, -1, Status::valid(0), "Valid, expires in 0 days"},
        {"a day left, threshold 0", end - day, 0, Status::valid(1), "Valid, expires in 1 day"},
        {"fraction of a second left", end - 0.25, 30, Status::expiringSoon(0), "Expires today"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto status = info.validity(Date{row.at}, row.soonDays);
        EXPECT_EQ(status, row.expected);
        EXPECT_EQ(status.text(), row.text);
    }
}

TEST(CertificateInfo, ValidityOfAnInvertedPeriod)
{
    // notBefore after notAfter: before notBefore it is not yet valid, even after notAfter.
    CertificateInfo info;
    info.notBefore = Date{1000 * day};
    info.notAfter = Date{900 * day};
    // Days are counted to notBefore, 1000 - 800 = 200, and not to the earlier notAfter.
    EXPECT_EQ(info.validity(Date{800 * day}, 30), Status::notYetValid(200));
    EXPECT_EQ(info.validity(Date{950 * day}, 30), Status::notYetValid(50));
    // At notBefore itself the first check no longer applies, and the end, 100 days earlier,
    // decides.
    EXPECT_EQ(info.validity(Date{1000 * day}, 30), Status::expired(100));
    EXPECT_EQ(info.validity(Date{1100 * day}, 30), Status::expired(200));
}

TEST(CertificateInfo, ValidityOfExtremeDatesSaturates)
{
    // Dates arrive from messages as any finite number; counts must not overflow.
    CertificateInfo info;
    // 1e300 seconds are about 1e295 days, while a 64-bit integer ends near 9.2e18. Converting such
    // a double directly is undefined behaviour in C++, so the count has to be limited before the
    // conversion.
    info.notBefore = Date{-1e300};
    info.notAfter = Date{1e300};
    const auto inside = info.validity(Date{0}, 30);
    EXPECT_EQ(inside.kind, Status::Kind::valid);
    // Only a lower bound near 1.15e18 is asked for, which leaves the exact limit to the
    // implementation. A wrapped or negative count would fail.
    EXPECT_GT(inside.days, std::int64_t{1} << 60);

    info.notBefore = Date{1e300};
    const auto before = info.validity(Date{-1e300}, 30);
    EXPECT_EQ(before.kind, Status::Kind::notYetValid);
    EXPECT_GT(before.days, std::int64_t{1} << 60);

    // The start moves back to the distant past, because a time before notBefore is reported as not
    // yet valid whatever notAfter says.
    info.notBefore = distantPast;
    info.notAfter = Date{-1e300};
    const auto after = info.validity(Date{1e300}, 30);
    EXPECT_EQ(after.kind, Status::Kind::expired);
    EXPECT_GT(after.days, std::int64_t{1} << 60);

    CertificateInfo distant;
    // The default end is 64092211200 seconds, and divided by 86400 that is exactly 741808 days.
    EXPECT_EQ(distant.validity(Date{0}, 30), Status::valid(741808));
}

TEST(ValidityStatus, Sentences)
{
    struct Row
    {
        Status status;
        const char* text;
        bool isValid;
    };
    // Only the number 1 takes the singular. Zero has its own wording for expiring soon and for
    // expired, while the other two kinds print it as a number. A certificate that expires soon is
    // still valid, so isValid() holds for two of the four kinds.
    const Row rows[] = {
        {Status::valid(0), "Valid, expires in 0 days", true},
        {Status::valid(1), "Valid, expires in 1 day", true},
        {Status::valid(2), "Valid, expires in 2 days", true},
        {Status::valid(400), "Valid, expires in 400 days", true},
        {Status::expiringSoon(0), "Expires today", true},
        {Status::expiringSoon(1), "Expires in 1 day", true},
        {Status::expiringSoon(21), "Expires in 21 days", true},
        {Status::expired(0), "Expired today", false},
        {Status::expired(1), "Expired 1 day ago", false},
        {Status::expired(3), "Expired 3 days ago", false},
        {Status::notYetValid(0), "Not valid yet, starts in 0 days", false},
        {Status::notYetValid(1), "Not valid yet, starts in 1 day", false},
        {Status::notYetValid(11), "Not valid yet, starts in 11 days", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.status.text(), row.text);
        EXPECT_EQ(row.status.isValid(), row.isValid);
    }
    // Equality needs both the kind and the number of days to match, which the boundary table above
    // relies on.
    EXPECT_NE(Status::valid(3), Status::expiringSoon(3));
    EXPECT_NE(Status::valid(3), Status::valid(4));
}

TEST(CertificateInfo, TLSServerPurpose)
{
    // The sentence is kept in two halves, so that a row states only the list of purposes in the
    // middle.
    const std::string sentencePrefix = "The certificate is not a server certificate: its Extended Key Usage allows ";
    const std::string sentenceSuffix = " only, not TLS server authentication. Every client refuses it for this use; "
                                       "the CA has to issue one with the serverAuth purpose.";
    const OIDName client{clientAuth, "TLS Web Client Authentication"};
    const OIDName server{"1.3.6.1.5.5.7.3.1", "TLS Web Server Authentication"};
    const OIDName any{"2.5.29.37.0", "Any Extended Key Usage"};
    const OIDName codeSigning{"1.3.6.1.5.5.7.3.3", "Code Signing"};

    struct Row
    {
        const char* name;
        std::vector<CertificateExtension> extensions;
        std::optional<std::string> purposes; // absent: no problem
    };
    // A problem exists when the first Extended Key Usage extension lists neither the server
    // purpose nor the any purpose; an empty list counts as such. Purposes are recognised by
    // identifier, so a missing name does no harm, and the identifier then stands in for the name
    // in the sentence. The search stops at the first extension: with client first and server
    // second the problem remains, and in the reverse order there is none.
    const Row rows[] = {
        {"no extension", {}, std::nullopt},
        {"client only", {eku({client})}, "TLS Web Client Authentication"},
        {"client without a name shows the OID", {eku({{clientAuth, ""}})}, clientAuth},
        {"several purposes in stored order", {eku({codeSigning, client})}, "Code Signing, TLS Web Client Authentication"},
        {"client and server", {eku({client, server})}, std::nullopt},
        {"server by OID even without a name", {eku({client, {"1.3.6.1.5.5.7.3.1", ""}})}, std::nullopt},
        {"any purpose", {eku({client, any})}, std::nullopt},
        {"empty purpose list", {eku({})}, ""},
        {"only the first extension is judged", {eku({client}), eku({server})}, "TLS Web Client Authentication"},
        {"a later extension cannot add a problem", {eku({server}), eku({client})}, std::nullopt},
        {"key usage is not consulted", {extension(ext::KeyUsage{{"Certificate Sign"}})}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto problem = withExtensions(row.extensions).tlsServerPurposeProblem();
        // Where a row has no purposes, the answer must be absent altogether, not an empty
        // sentence.
        if (row.purposes) {
            EXPECT_EQ(problem, sentencePrefix + *row.purposes + sentenceSuffix);
        } else {
            EXPECT_EQ(problem, std::nullopt);
        }
    }
}

TEST(CertificateInfo, IssuerAndOCSPAddresses)
{
    // The method's readable name stays empty, so a match can rest only on the identifier.
    auto entry = [](const char* method, Kind kind, const char* value) {
        return AccessDescription{{method, ""}, {kind, value}};
    };
    struct Row
    {
        const char* name;
        std::vector<CertificateExtension> extensions;
        std::optional<std::string> caIssuers;
        std::optional<std::string> ocsp;
    };
    const Row rows[] = {
        {"none", {}, std::nullopt, std::nullopt},
        {"both",
         {aia({entry(ocsp, Kind::uri, "http://ocsp.example"), entry(caIssuers, Kind::uri, "http://ca.example/ca.crt")})},
         "http://ca.example/ca.crt", "http://ocsp.example"},
        {"capital scheme kept as written", {aia({entry(caIssuers, Kind::uri, "HTTP://CA.Example/CA.crt")})},
         "HTTP://CA.Example/CA.crt", std::nullopt},
        {"mixed-case https", {aia({entry(ocsp, Kind::uri, "hTTpS://ocsp.example")})}, std::nullopt,
         "hTTpS://ocsp.example"},
        {"ldap first, then http",
         {aia({entry(caIssuers, Kind::uri, "ldap://ldap.example/cn=CA"),
               entry(caIssuers, Kind::uri, "http://ca.example/ca.crt")})},
         "http://ca.example/ca.crt", std::nullopt},
        {"only ldap and ftp",
         {aia({entry(caIssuers, Kind::uri, "ldap://ldap.example"), entry(ocsp, Kind::uri, "ftp://ocsp.example")})},
         std::nullopt, std::nullopt},
        {"directory name skipped",
         {aia({entry(caIssuers, Kind::directoryName, "http://not-a-uri"), entry(caIssuers, Kind::uri, "https://b")})},
         "https://b", std::nullopt},
        {"OCSP never answers for CA Issuers", {aia({entry(ocsp, Kind::uri, "http://ocsp.example")})}, std::nullopt,
         "http://ocsp.example"},
        {"method compared as exact text", {aia({entry("1.3.6.1.5.5.7.48.2 ", Kind::uri, "http://x")})}, std::nullopt,
         std::nullopt},
        {"scheme needs both slashes", {aia({entry(caIssuers, Kind::uri, "http:/ca.example")})}, std::nullopt,
         std::nullopt},
        {"httpx is not http", {aia({entry(caIssuers, Kind::uri, "httpx://ca.example")})}, std::nullopt, std::nullopt},
        {"later extensions are searched",
         {aia({entry(caIssuers, Kind::uri, "ldap://ldap.example")}), eku({}),
          aia({entry(caIssuers, Kind::uri, "http://second.example")})},
         "http://second.example", std::nullopt},
        {"first match wins",
         {aia({entry(ocsp, Kind::uri, "http://one.example")}), aia({entry(ocsp, Kind::uri, "http://two.example")})},
         std::nullopt, "http://one.example"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = withExtensions(row.extensions);
        EXPECT_EQ(info.caIssuersURL(), row.caIssuers);
        EXPECT_EQ(info.ocspResponderURL(), row.ocsp);
    }
}

TEST(CertificateInfo, CRLAddresses)
{
    const GeneralName httpName{Kind::uri, "http://crl.example/ca.crl"};
    struct Row
    {
        const char* name;
        std::vector<CertificateExtension> extensions;
        std::vector<std::string> expected;
    };
    // A point holds its names, its reasons and its CRL issuers, in that order, and only the first
    // list supplies addresses. The same scheme rule applies as above, but here all matches are
    // collected across points and extensions, in stored order and with duplicates.
    const Row rows[] = {
        {"none", {}, {}},
        {"duplicates kept", {crls({{{httpName}, {}, {}}, {{httpName}, {}, {}}})},
         {"http://crl.example/ca.crl", "http://crl.example/ca.crl"}},
        {"crlIssuer names play no part", {crls({{{}, {"Key Compromise"}, {{Kind::uri, "http://issuer.example"}}}})},
         {}},
        {"other schemes and kinds skipped",
         {crls({{{{Kind::uri, "ldap://ldap.example/cn=CRL"}, {Kind::directoryName, "CN=CRL"},
                  {Kind::dns, "http://dns.example"}, {Kind::uri, "HTTPS://CRL.example/b.crl"}},
                 {},
                 {}}})},
         {"HTTPS://CRL.example/b.crl"}},
        {"order across points and extensions",
         {crls({{{{Kind::uri, "http://a"}, {Kind::uri, "http://b"}}, {}, {}}}), eku({}),
          crls({{{{Kind::uri, "https://c"}}, {}, {}}})},
         {"http://a", "http://b", "https://c"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(withExtensions(row.extensions).crlURLs(), row.expected);
    }
}

TEST(CSRInfo, EmptyRequestAndDisplayName)
{
    const CSRInfo empty;
    EXPECT_EQ(empty.version, 1);
    EXPECT_TRUE(empty.subject.isEmpty());
    EXPECT_EQ(empty.publicKey, PublicKeyInfo{});
    // A request whose signature has not been checked starts out as not valid.
    EXPECT_FALSE(empty.signatureValid);
    EXPECT_TRUE(empty.requestedExtensions.empty());
    EXPECT_TRUE(empty.attributes.empty());
    EXPECT_EQ(empty.displayName(), "Certificate Request");

    struct Row
    {
        const char* name;
        DistinguishedName subject;
        const char* expected;
    };
    // The rules are those of a certificate without alternative names: the first CN, even if empty,
    // then the one-line text if there are components, then the fixed words.
    const Row rows[] = {
        {"common name", {{component("O", "Org"), component("CN", "req.example")}, "O=Org, CN=req.example"},
         "req.example"},
        {"empty common name", {{component("CN", "")}, "CN="}, ""},
        {"no components, one-line text present", {{}, "CN=stale"}, "Certificate Request"},
        {"components without CN", {{component("O", "Org")}, "O=Org"}, "O=Org"},
        {"components without CN, empty one-line text", {{component("O", "Org")}, ""}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CSRInfo request;
        request.subject = row.subject;
        EXPECT_EQ(request.displayName(), row.expected);
    }
}

// Sample for the coding tests. The values need not fit together, since decoding takes them as they
// are: the PEM body "MA==" is the single byte 0x30, while der has two bytes and the fingerprints
// are just repeated bytes.
CertificateInfo fullCertificate()
{
    CertificateInfo info;
    info.version = 3;
    info.serialHex = "04D2A1";
    info.subject = {{{"2.5.4.3", "CN", "commonName", "www.example", 0}}, "CN=www.example"};
    info.issuer = {{{"2.5.4.10", "O", "organizationName", "Example CA", 0}}, "O=Example CA"};
    // A half is exact in binary, so the fraction can be compared with plain equality after the
    // trip through text.
    info.notBefore = Date{1700000000.5};
    info.notAfter = Date{1731536000};
    info.publicKey.algorithm = PublicKeyInfo::Algorithm::ec;
    info.publicKey.algorithmName = "id-ecPublicKey";
    info.publicKey.bits = 256;
    info.publicKey.curve = "prime256v1";
    info.publicKey.spkiSHA256 = Bytes(32, 0x11);
    info.signatureAlgorithm = {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"};
    // Three different kinds of value, the last with a nested list that has bytes and a date of its
    // own. The order matters: the test of nested failures replaces the value at index 1 and
    // expects that index in the error path.
    info.extensions = {
        {"2.5.29.17", "X509v3 Subject Alternative Name", false, ext::SubjectAltName{{{Kind::dns, "www.example"}}},
         Bytes{0x30, 0x0D}, "DNS:www.example"},
        {"2.5.29.19", "X509v3 Basic Constraints", true, ext::BasicConstraints{false, std::nullopt}, Bytes{0x30, 0x00},
         "CA:FALSE"},
        {"1.3.6.1.4.1.11129.2.4.2", "CT Precertificate SCTs", false,
         ext::SignedCertificateTimestamps{{{0, Bytes{1, 2, 3}, Date{1700000000.25}, "ecdsa-with-SHA256"}}}, Bytes{4},
         "Signed Certificate Timestamp:"},
    };
    info.isCA = false;
    info.isSelfSigned = true;
    info.fingerprintSHA1 = Bytes(20, 0xA1);
    info.fingerprintSHA256 = Bytes(32, 0xB2);
    info.pem = "-----BEGIN CERTIFICATE-----\nMA==\n-----END CERTIFICATE-----\n";
    info.der = Bytes{0x30, 0x00};
    info.text = "Certificate:\n    Data:";
    return info;
}

CSRInfo fullRequest()
{
    CSRInfo request;
    request.version = 1;
    request.subject = {{{"2.5.4.3", "CN", "commonName", "req.example", 0}}, "CN=req.example"};
    // An RSA key with an exponent, where the certificate has an elliptic curve key with a curve
    // name, so the two samples together fill both optional parts.
    request.publicKey.algorithm = PublicKeyInfo::Algorithm::rsa;
    request.publicKey.bits = 2048;
    request.publicKey.rsaExponent = "65537 (0x10001)";
    request.signatureAlgorithm = {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"};
    // Differs from the default, so a flag lost in coding would make the comparison fail.
    request.signatureValid = true;
    request.requestedExtensions = {{"2.5.29.15", "X509v3 Key Usage", true, ext::KeyUsage{{"Digital Signature"}},
                                    Bytes{3, 2, 7, 0x80}, "Digital Signature"}};
    request.attributes = {{"1.2.840.113549.1.9.7", "challengePassword"}};
    request.pem = "-----BEGIN CERTIFICATE REQUEST-----\n";
    request.der = Bytes{0x30, 0x82};
    request.text = "Certificate Request:";
    return request;
}

// Returns the keys in the order in which the JSON object iterates. The lists below are not
// alphabetical, so they can match only while the object keeps the order of insertion.
std::vector<std::string> keysOf(const coding::Json& json)
{
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Serves two tests: one compares the encoded keys with this list, order included, the other
// removes each key in turn. A field added to the coding needs its key here at the matching place.
const std::vector<std::string> certificateKeys{
    "version",    "serialHex", "subject",         "issuer",          "notBefore",         "notAfter",
    "publicKey",  "signatureAlgorithm", "extensions", "isCA",        "isSelfSigned",      "fingerprintSHA1",
    "fingerprintSHA256", "pem", "der",            "text"};

const std::vector<std::string> requestKeys{"version",     "subject",           "publicKey",  "signatureAlgorithm",
                                           "signatureValid", "requestedExtensions", "attributes", "pem",
                                           "der",         "text"};

TEST(CertificateInfoCoding, RoundTripsWithEveryKeyInOrder)
{
    // The default description goes through as well, which covers empty lists, empty strings and
    // empty byte strings.
    for (const auto& info : {fullCertificate(), CertificateInfo{}}) {
        const auto json = coding::encode(info);
        EXPECT_EQ(keysOf(json), certificateKeys);
        // Going through dump() tests the written text and not just the JSON object in memory, so
        // the printing and parsing of numbers is part of the check.
        auto back = coding::decodeJson<CertificateInfo>(json.dump());
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, info);
    }
    // The distant dates survive as they are.
    EXPECT_EQ(coding::encode(CertificateInfo{})["notBefore"].get<double>(), -62135769600.0);
    // Whole seconds of this size are far below 2 to the power of 53, so a double holds them
    // exactly and equality is a fair test.
    EXPECT_EQ(coding::encode(CertificateInfo{})["notAfter"].get<double>(), 64092211200.0);

    for (const auto& request : {fullRequest(), CSRInfo{}}) {
        const auto json = coding::encode(request);
        EXPECT_EQ(keysOf(json), requestKeys);
        auto back = coding::decodeJson<CSRInfo>(json.dump());
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, request);
    }
}

TEST(CertificateInfoCoding, EveryKeyIsRequired)
{
    for (const auto& key : certificateKeys) {
        SCOPED_TRACE(key);
        // Encoded afresh for each key, so exactly one is missing at a time. Decoding must then
        // fail even where the type has a default, such as version 3, and must not fill it in
        // silently.
        auto json = coding::encode(fullCertificate());
        json.erase(key);
        auto result = coding::decodeJson<CertificateInfo>(json.dump());
        // ASSERT leaves the test here, before error() is asked of a result that holds a value.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DecodingError::Kind::keyNotFound);
        EXPECT_EQ(result.error().description, "No value associated with key \"" + key + "\".");
    }
    for (const auto& key : requestKeys) {
        SCOPED_TRACE(key);
        auto json = coding::encode(fullRequest());
        json.erase(key);
        auto result = coding::decodeJson<CSRInfo>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DecodingError::Kind::keyNotFound);
        EXPECT_EQ(result.error().description, "No value associated with key \"" + key + "\".");
    }
}

TEST(CertificateInfoCoding, NestedFailuresNameTheirPath)
{
    struct Row
    {
        const char* name;
        // Says where to put the bad value, written with slashes. The expected path below names the
        // same place with dots and bracketed indices.
        const char* pointer;
        coding::Json value;
        DecodingError::Kind kind;
        const char* path;
    };
    // The wrong JSON type is a type mismatch, as is an extension value with two cases at once.
    // Text that has the right type but cannot be interpreted, like an unknown algorithm or bad
    // Base64, is corrupted data. For a missing key the path ends at the object that lacks it, here
    // subject.components[0], and does not include the key.
    const Row rows[] = {
        {"date as text", "/notAfter", "2024-11-13", DecodingError::Kind::typeMismatch, "notAfter"},
        {"version as float", "/version", 3.5, DecodingError::Kind::typeMismatch, "version"},
        {"isCA as text", "/isCA", "false", DecodingError::Kind::typeMismatch, "isCA"},
        {"extension value with two cases", "/extensions/1/value",
         coding::Json::parse(R"({"keyUsage":{"_0":[]},"generic":{"text":""}})"), DecodingError::Kind::typeMismatch,
         "extensions[1].value"},
        {"subject component without value", "/subject/components/0",
         coding::Json::parse(R"({"oid":"2.5.4.3","shortName":"CN","longName":"commonName","rdnIndex":0})"),
         DecodingError::Kind::keyNotFound, "subject.components[0]"},
        {"unknown key algorithm", "/publicKey/algorithm", "ecdsa", DecodingError::Kind::dataCorrupted,
         "publicKey.algorithm"},
        {"fingerprint not base64", "/fingerprintSHA256", "not base64!", DecodingError::Kind::dataCorrupted,
         "fingerprintSHA256"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto json = coding::encode(fullCertificate());
        // Each pointer leads to something the full certificate already has, so the assignment
        // replaces a value and adds no key.
        json[coding::Json::json_pointer(row.pointer)] = row.value;
        auto result = coding::decodeJson<CertificateInfo>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.path);
    }
}

TEST(CertificateInfo, IdentityIsTheSHA256Fingerprint)
{
    // The two differ only in their printed text. That is enough to make them unequal, yet they
    // keep the same identity, so id() must not be used to tell whether two descriptions have the
    // same content.
    auto a = fullCertificate();
    auto b = fullCertificate();
    b.text = "printed differently";
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), Bytes(32, 0xB2));
}

} // namespace
} // namespace vantrel::certificates
