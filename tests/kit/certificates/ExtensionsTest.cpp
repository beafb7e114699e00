/*
 * Pins the JSON form of certificate extension values and of the record that holds them. A value is
 * one of several alternatives, written as an object whose key names the alternative; the payload
 * sits under _0, except that basicConstraints and generic use named fields. One table drives
 * writing and reading of good values, another the errors for bad ones, and the rest covers
 * equality, the record's keys and its id. The sample builders' values are spelled out again in the
 * expected JSON, so both must change together.
 */
#include "certificates/Extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::certificates {
namespace {

using coding::DecodingError;
using coding::Json;
using Kind = GeneralName::Kind;

// Expected when the number of known case keys is not one, whether the value stands alone or inside
// an extension.
const char* const invalidKeys = "Invalid number of keys found, expected one.";

CRLDistributionPoint samplePoint()
{
    return {{{Kind::uri, "http://crl.example.org/ca.crl"}, {Kind::uri, "ldap://ldap.example.org/cn=CA"}},
            {"Key Compromise", "CA Compromise"},
            {{Kind::directoryName, "CN=CRL Issuer"}}};
}

// The 32 bytes of 0x5A become 44 Base64 characters: Wlpa ten times for 30 bytes, then Wlo= for the
// last two. The time has a fraction, so cutting it to whole seconds would break the round trip.
SCTInfo sampleSCT()
{
    return {0, Bytes(32, 0x5A), Date{1700000000.123}, "ecdsa-with-SHA256"};
}

struct ValueRow
{
    const char* name;
    ExtensionValue value;
    // Compared as text, so it also fixes the key order, the number format and the absence of
    // spaces.
    const char* json;
};

// An absent optional drops its key, as with pathLength, while an empty list or empty bytes are
// still written. A path length of 0 is a real value and stays. Bytes become Base64: DE AD BE gives
// 3q2+ and the EF left over gives 7w==.
std::vector<ValueRow> everyCase()
{
    // In the raw strings, \n is a backslash and an n, which is the JSON escape; in the value
    // beside it, \n is a real line break. Adjacent raw literals join without adding a character.
    return {
        {"subjectAltName",
         ext::SubjectAltName{{{Kind::dns, "a.example"}, {Kind::ip, "192.0.2.7"}}},
         R"({"subjectAltName":{"_0":[{"kind":"DNS","value":"a.example"},{"kind":"IP Address","value":"192.0.2.7"}]}})"},
        {"issuerAltName", ext::IssuerAltName{{{Kind::email, "ca@example.org"}}},
         R"({"issuerAltName":{"_0":[{"kind":"email","value":"ca@example.org"}]}})"},
        {"basicConstraints with path length", ext::BasicConstraints{true, 2},
         R"({"basicConstraints":{"isCA":true,"pathLength":2}})"},
        {"basicConstraints without path length", ext::BasicConstraints{true, std::nullopt},
         R"({"basicConstraints":{"isCA":true}})"},
        {"basicConstraints with path length 0", ext::BasicConstraints{true, 0},
         R"({"basicConstraints":{"isCA":true,"pathLength":0}})"},
        {"keyUsage", ext::KeyUsage{{"Digital Signature", "Key Encipherment"}},
         R"({"keyUsage":{"_0":["Digital Signature","Key Encipherment"]}})"},
        {"keyUsage empty", ext::KeyUsage{{}}, R"({"keyUsage":{"_0":[]}})"},
        {"extendedKeyUsage", ext::ExtendedKeyUsage{{{"1.3.6.1.5.5.7.3.1", "TLS Web Server Authentication"}}},
         R"({"extendedKeyUsage":{"_0":[{"oid":"1.3.6.1.5.5.7.3.1","name":"TLS Web Server Authentication"}]}})"},
        {"subjectKeyIdentifier", ext::SubjectKeyIdentifier{{0xDE, 0xAD, 0xBE, 0xEF}},
         R"({"subjectKeyIdentifier":{"_0":"3q2+7w=="}})"},
        {"subjectKeyIdentifier empty", ext::SubjectKeyIdentifier{{}}, R"({"subjectKeyIdentifier":{"_0":""}})"},
        {"authorityKeyIdentifier", ext::AuthorityKeyIdentifier{{Bytes{0x01}, {}, std::nullopt}},
         R"({"authorityKeyIdentifier":{"_0":{"keyIdentifier":"AQ==","issuer":[]}}})"},
        {"crlDistributionPoints", ext::CRLDistributionPoints{{samplePoint(), CRLDistributionPoint{}}},
         R"({"crlDistributionPoints":{"_0":[{"names":[{"kind":"URI","value":"http://crl.example.org/ca.crl"},)"
         R"({"kind":"URI","value":"ldap://ldap.example.org/cn=CA"}],"reasons":["Key Compromise","CA Compromise"],)"
         R"("crlIssuer":[{"kind":"DirName","value":"CN=CRL Issuer"}]},{"names":[],"reasons":[],"crlIssuer":[]}]}})"},
        {"authorityInfoAccess",
         ext::AuthorityInfoAccess{{{{"1.3.6.1.5.5.7.48.1", "OCSP"}, {Kind::uri, "http://ocsp.example.org"}}}},
         R"({"authorityInfoAccess":{"_0":[{"method":{"oid":"1.3.6.1.5.5.7.48.1","name":"OCSP"},)"
         R"("location":{"kind":"URI","value":"http://ocsp.example.org"}}]}})"},
        {"certificatePolicies",
         ext::CertificatePolicies{{{{"2.23.140.1.2.1", "Domain Validated"}, {"CPS: https://cps.example.org"}}}},
         R"({"certificatePolicies":{"_0":[{"policy":{"oid":"2.23.140.1.2.1","name":"Domain Validated"},)"
         R"("qualifiers":["CPS: https://cps.example.org"]}]}})"},
        {"signedCertificateTimestamps", ext::SignedCertificateTimestamps{{sampleSCT()}},
         R"({"signedCertificateTimestamps":{"_0":[{"version":0,"logID":"WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=",)"
         R"("timestamp":1700000000.123,"signatureAlgorithm":"ecdsa-with-SHA256"}]}})"},
        {"generic", ext::Generic{"Netscape Comment:\n    hello"},
         R"({"generic":{"text":"Netscape Comment:\n    hello"}})"},
        {"subjectAltName empty", ext::SubjectAltName{{}}, R"({"subjectAltName":{"_0":[]}})"},
    };
}

TEST(ExtensionValueCoding, EveryCaseRoundTripsInItsOwnForm)
{
    for (const auto& row : everyCase()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(coding::encodeJson(row.value), row.json);
        // Reads the expected text and not the encoder's output, so reading is checked even where
        // writing went wrong.
        auto back = coding::decodeJson<ExtensionValue>(row.json);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, row.value);
        EXPECT_EQ(back->index(), row.value.index());
    }
}

TEST(ExtensionValueCoding, ReadingFailures)
{
    struct Row
    {
        const char* name;
        const char* json;
        DecodingError::Kind kind;
        // Keys are joined with dots and list positions stand in brackets, as in
        // issuerAltName._0[0].kind. An empty path means the outermost object.
        const char* path;
        const char* description; // empty: not checked
    };
    // A missing key is reported at the object that lacks it, so no isCA gives basicConstraints. A
    // wrong type is reported at the value itself, so a text path length gives
    // basicConstraints.pathLength. Names match exactly: KeyUsage counts as no known key, and dns
    // is refused because the written form is DNS.
    const Row rows[] = {
        {"two case keys", R"({"keyUsage":{"_0":[]},"extendedKeyUsage":{"_0":[]}})", DecodingError::Kind::typeMismatch,
         "", invalidKeys},
        {"empty container", R"({})", DecodingError::Kind::typeMismatch, "", invalidKeys},
        {"only unknown keys", R"({"nameConstraints":{"_0":[]}})", DecodingError::Kind::typeMismatch, "", invalidKeys},
        {"case name in other letter case", R"({"KeyUsage":{"_0":[]}})", DecodingError::Kind::typeMismatch, "",
         invalidKeys},
        {"basicConstraints without isCA", R"({"basicConstraints":{"pathLength":1}})",
         DecodingError::Kind::keyNotFound, "basicConstraints", "No value associated with key \"isCA\"."},
        {"generic under _0", R"({"generic":{"_0":"text"}})", DecodingError::Kind::keyNotFound, "generic",
         "No value associated with key \"text\"."},
        {"keyUsage without _0", R"({"keyUsage":{}})", DecodingError::Kind::keyNotFound, "keyUsage", ""},
        {"case holds a list", R"({"keyUsage":["Digital Signature"]})", DecodingError::Kind::typeMismatch, "keyUsage",
         ""},
        {"case holds a plain value", R"({"generic":"text"})", DecodingError::Kind::typeMismatch, "generic", ""},
        {"pathLength as text", R"({"basicConstraints":{"isCA":true,"pathLength":"1"}})",
         DecodingError::Kind::typeMismatch, "basicConstraints.pathLength", ""},
        {"subjectKeyIdentifier not base64", R"({"subjectKeyIdentifier":{"_0":"@@"}})",
         DecodingError::Kind::dataCorrupted, "subjectKeyIdentifier._0", ""},
        {"SCT without logID",
         R"({"signedCertificateTimestamps":{"_0":[{"version":0,"timestamp":0,"signatureAlgorithm":""}]}})",
         DecodingError::Kind::keyNotFound, "signedCertificateTimestamps._0[0]", ""},
        {"distribution point without crlIssuer", R"({"crlDistributionPoints":{"_0":[{"names":[],"reasons":[]}]}})",
         DecodingError::Kind::keyNotFound, "crlDistributionPoints._0[0]", ""},
        {"access description without location",
         R"({"authorityInfoAccess":{"_0":[{"method":{"oid":"1.3.6.1.5.5.7.48.1","name":"OCSP"}}]}})",
         DecodingError::Kind::keyNotFound, "authorityInfoAccess._0[0]", ""},
        {"policy without qualifiers", R"({"certificatePolicies":{"_0":[{"policy":{"oid":"2.5.29.32.0","name":""}}]}})",
         DecodingError::Kind::keyNotFound, "certificatePolicies._0[0]", ""},
        {"general name of unknown kind", R"({"issuerAltName":{"_0":[{"kind":"dns","value":"x"}]}})",
         DecodingError::Kind::dataCorrupted, "issuerAltName._0[0].kind", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = coding::decodeJson<ExtensionValue>(row.json);
        // Fatal, because error() is read next.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.path);
        // Looks at the first character, which is the terminating zero for an empty text, so such
        // rows check just the kind and the path.
        if (*row.description) {
            EXPECT_EQ(result.error().description, row.description);
        }
    }
}

TEST(ExtensionValueCoding, AbsentPathLengthAndIgnoredKeys)
{
    auto bare = coding::decodeJson<ExtensionValue>(R"({"basicConstraints":{"isCA":false}})");
    ASSERT_TRUE(bare.ok()) << bare.error().text();
    // Gives null when another alternative is held, and the assertion stops the test before the
    // pointer is used. It points into bare, so bare must stay alive.
    const auto* constraints = std::get_if<ext::BasicConstraints>(&*bare);
    ASSERT_NE(constraints, nullptr);
    EXPECT_FALSE(constraints->isCA);
    EXPECT_FALSE(constraints->pathLength.has_value());

    // Keys that name no case are not counted, nor are unknown keys inside a case.
    auto extra = coding::decodeJson<ExtensionValue>(R"({"future":{},"keyUsage":{"_0":["CRL Sign"],"more":1}})");
    ASSERT_TRUE(extra.ok()) << extra.error().text();
    EXPECT_EQ(*extra, ExtensionValue{ext::KeyUsage{{"CRL Sign"}}});
}

TEST(ExtensionValue, EqualityNeedsTheSameCase)
{
    // The same list goes into both alternatives, so just the case can make them unequal.
    const std::vector<GeneralName> names{{Kind::dns, "a.example"}};
    EXPECT_NE(ExtensionValue{ext::SubjectAltName{names}}, ExtensionValue{ext::IssuerAltName{names}});
    EXPECT_EQ(ExtensionValue{ext::SubjectAltName{names}}, ExtensionValue{ext::SubjectAltName{names}});
    // An absent path length means no limit, while 0 allows no further CA below, so they must not
    // compare equal. The inner parentheses keep the commas away from the macro.
    EXPECT_NE(ExtensionValue{(ext::BasicConstraints{true, std::nullopt})}, ExtensionValue{(ext::BasicConstraints{true, 0})});
    EXPECT_NE(ExtensionValue{(ext::BasicConstraints{true, 0})}, ExtensionValue{(ext::BasicConstraints{false, 0})});
    EXPECT_NE(ExtensionValue{ext::KeyUsage{{}}}, ExtensionValue{ext::SubjectAltName{{}}});
}

// The raw bytes do not encode the value beside them: 30 00 is an empty SEQUENCE. The round trip
// therefore needs each field carried as given, without deriving one from another.
CertificateExtension sampleExtension()
{
    return {"2.5.29.31", "X509v3 CRL Distribution Points", false, ext::CRLDistributionPoints{{samplePoint()}},
            Bytes{0x30, 0x00}, "Full Name:\n  URI:http://crl.example.org/ca.crl"};
}

TEST(CertificateExtensionCoding, RoundTripAndKeyOrder)
{
    // The second entry has a tab, quotes and a backslash, which JSON must escape, a character
    // outside ASCII, and empty bytes and text. The third nests a value whose path length is
    // absent.
    const CertificateExtension extensions[] = {
        sampleExtension(),
        {"1.2.3.4.5", "1.2.3.4.5", true, ext::Generic{"0\u00e9\t\"quoted\"\\"}, Bytes{}, ""},
        {"2.5.29.19", "X509v3 Basic Constraints", true, ext::BasicConstraints{false, std::nullopt}, Bytes{0x30, 0x00},
         "CA:FALSE"},
    };
    for (const auto& extension : extensions) {
        const auto text = coding::encodeJson(extension);
        SCOPED_TRACE(text);
        auto back = coding::decodeJson<CertificateExtension>(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, extension);
    }

    const auto json = coding::encode(sampleExtension());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    // This order is not alphabetical, so it holds only while Json keeps keys as they were
    // inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"oid", "name", "critical", "value", "rawDER", "text"}));
}

TEST(CertificateExtensionCoding, EveryKeyIsRequired)
{
    for (const char* removed : {"oid", "name", "critical", "value", "rawDER", "text"}) {
        SCOPED_TRACE(removed);
        // Encoded anew on each pass, so that one key at a time is missing.
        auto json = coding::encode(sampleExtension());
        json.erase(removed);
        auto result = coding::decodeJson<CertificateExtension>(json.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DecodingError::Kind::keyNotFound);
        EXPECT_EQ(result.error().codingPath, "");
    }

    auto json = coding::encode(sampleExtension());
    // Here the key is present, but its object names no case. The error then carries the path
    // value, where the same fault in a value read on its own has an empty path.
    json["value"] = Json::object();
    auto result = coding::decodeJson<CertificateExtension>(json.dump());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().codingPath, "value");
    EXPECT_EQ(result.error().description, invalidKeys);
}

TEST(CertificateExtension, IdentityIsTheOID)
{
    CertificateExtension first{"2.5.29.17", "X509v3 Subject Alternative Name", false,
                               ext::SubjectAltName{{{Kind::dns, "a.example"}}}, Bytes{1}, "DNS:a.example"};
    CertificateExtension second{"2.5.29.17", "X509v3 Subject Alternative Name", true,
                                ext::SubjectAltName{{{Kind::dns, "b.example"}}}, Bytes{2}, "DNS:b.example"};
    EXPECT_EQ(first.id(), second.id());
    EXPECT_EQ(first.id(), "2.5.29.17");
    // The two differ in criticality, value, raw bytes and text. Equal ids therefore do not mean
    // equal extensions, and id() is no substitute for ==.
    EXPECT_NE(first, second);
}

} // namespace
} // namespace vantrel::certificates
