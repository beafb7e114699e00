#include "certificates/Names.h"
#include "NameComponents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::certificates {
namespace {

using coding::DecodingError;
using Kind = GeneralName::Kind;

using test::component;

TEST(Names, CommonNameAndOrganizationTakeTheFirstExactMatch)
{
    struct Row
    {
        const char* name;
        std::vector<DNComponent> components;
        std::optional<std::string> commonName;
        std::optional<std::string> organization;
    };
    const Row rows[] = {
        {"no components", {}, std::nullopt, std::nullopt},
        {"O, CN, CN: first CN", {component("O", "Org"), component("CN", "first"), component("CN", "second")}, "first",
         "Org"},
        {"empty CN value still counts", {component("CN", ""), component("CN", "later")}, "", std::nullopt},
        {"lower-case short name is not CN", {component("cn", "x"), component("o", "y")}, std::nullopt, std::nullopt},
        {"trailing space is not CN", {component("CN ", "x"), component(" O", "y")}, std::nullopt, std::nullopt},
        {"long name does not count", {component("commonName", "x")}, std::nullopt, std::nullopt},
        {"two O: first", {component("O", "one"), component("OU", "unit"), component("O", "two")}, std::nullopt, "one"},
        {"multi-valued RDN", {component("O", "org", 0), component("CN", "cn", 0)}, "cn", "org"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DistinguishedName dn{row.components, "ignored"};
        EXPECT_EQ(dn.commonName(), row.commonName);
        EXPECT_EQ(dn.organization(), row.organization);
    }
}

TEST(Names, EmptinessIgnoresTheOneLineText)
{
    EXPECT_TRUE((DistinguishedName{{}, "CN=stale"}).isEmpty());
    EXPECT_TRUE(DistinguishedName{}.isEmpty());
    EXPECT_FALSE((DistinguishedName{{component("CN", "")}, ""}).isEmpty());
}

TEST(Names, OIDDisplayNameFallsBackToTheOID)
{
    struct Row
    {
        OIDName oid;
        std::string expected;
    };
    const Row rows[] = {
        {{"1.3.6.1.5.5.7.3.2", ""}, "1.3.6.1.5.5.7.3.2"},
        {{"1.3.6.1.5.5.7.3.2", "TLS Web Client Authentication"}, "TLS Web Client Authentication"},
        {{"2.5.4.3", "2.5.4.3"}, "2.5.4.3"},
        {{"", ""}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.oid.oid + "/" + row.oid.name);
        EXPECT_EQ(row.oid.displayName(), row.expected);
    }
}

TEST(Names, GeneralNameLabelsAndRawTexts)
{
    struct Row
    {
        Kind kind;
        const char* raw;
        const char* value;
        const char* displayText;
    };
    const Row rows[] = {
        {Kind::dns, "DNS", "www.example.org", "DNS: www.example.org"},
        {Kind::ip, "IP Address", "192.0.2.1", "IP Address: 192.0.2.1"},
        {Kind::email, "email", "a@example.org", "email: a@example.org"},
        {Kind::uri, "URI", "http://example.org/x", "URI: http://example.org/x"},
        {Kind::directoryName, "DirName", "CN=a, O=b", "DirName: CN=a, O=b"},
        {Kind::registeredID, "Registered ID", "1.2.3", "Registered ID: 1.2.3"},
        {Kind::otherName, "othername", "<unsupported>", "othername: <unsupported>"},
        {Kind::other, "other", "", "other: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(fromRawValue(row.raw, coding::Tag<Kind>{}), row.kind);
        EXPECT_EQ((GeneralName{row.kind, row.value}).displayText(), row.displayText);
    }
    for (const char* text : {"ip", "dns", "directoryName", "IP address", "IPAddress", " DNS", "DNS ", "Email", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<Kind>{}), std::nullopt);
    }
}

TEST(NamesCoding, GeneralNameTravelsAsItsLabel)
{
    GeneralName ip{Kind::ip, "2001:db8::1"};
    EXPECT_EQ(coding::encodeJson(ip), R"({"kind":"IP Address","value":"2001:db8::1"})");
    auto back = coding::decodeJson<GeneralName>(coding::encodeJson(ip));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, ip);

    auto caseName = coding::decodeJson<GeneralName>(R"({"kind":"ip","value":"2001:db8::1"})");
    ASSERT_FALSE(caseName.ok());
    EXPECT_EQ(caseName.error().kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(caseName.error().codingPath, "kind");
}

TEST(NamesCoding, DistinguishedNameRoundTripsInOrder)
{
    DistinguishedName dn{{{"2.5.4.6", "C", "countryName", "FR", 0},
                          {"2.5.4.10", "O", "organizationName", "Quillon, \"S.A.\"", 1},
                          {"2.5.4.3", "CN", "commonName", "é.example", 2},
                          {"0.9.2342.19200300.100.1.1", "UID", "userId", "u1", 2}},
                         "C=FR, O=\"Quillon, \\\"S.A.\\\"\", CN=é.example + UID=u1"};
    const auto json = coding::encode(dn);
    EXPECT_EQ(json["components"][0].dump(),
              R"({"oid":"2.5.4.6","shortName":"C","longName":"countryName","value":"FR","rdnIndex":0})");
    auto back = coding::decodeJson<DistinguishedName>(json.dump());
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, dn);

    EXPECT_EQ(coding::encodeJson(DistinguishedName{}), R"({"components":[],"oneLine":""})");
}

TEST(NamesCoding, AuthorityKeyIdentifierWritesOptionalsOnlyWhenPresent)
{
    EXPECT_EQ(coding::encodeJson(AuthorityKeyIdentifier{}), R"({"issuer":[]})");

    AuthorityKeyIdentifier full{Bytes{0x01, 0x02, 0xFF}, {{Kind::directoryName, "CN=Root"}}, "0A1B"};
    EXPECT_EQ(coding::encodeJson(full),
              R"({"keyIdentifier":"AQL/","issuer":[{"kind":"DirName","value":"CN=Root"}],"serialHex":"0A1B"})");
    for (const auto& value : {AuthorityKeyIdentifier{}, full, AuthorityKeyIdentifier{Bytes{}, {}, std::nullopt}}) {
        auto back = coding::decodeJson<AuthorityKeyIdentifier>(coding::encodeJson(value));
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, value);
    }
    // An empty key identifier is present, and differs from an absent one.
    EXPECT_NE((AuthorityKeyIdentifier{Bytes{}, {}, std::nullopt}), AuthorityKeyIdentifier{});
}

TEST(NamesCoding, MissingOrMistypedKeysFail)
{
    struct Row
    {
        const char* name;
        const char* json;
        DecodingError::Kind kind;
        const char* path;
    };
    const Row rows[] = {
        {"component without rdnIndex",
         R"({"components":[{"oid":"2.5.4.3","shortName":"CN","longName":"commonName","value":"x"}],"oneLine":""})",
         DecodingError::Kind::keyNotFound, "components[0]"},
        {"rdnIndex as text",
         R"({"components":[{"oid":"2.5.4.3","shortName":"CN","longName":"commonName","value":"x","rdnIndex":"0"}],"oneLine":""})",
         DecodingError::Kind::typeMismatch, "components[0].rdnIndex"},
        {"no oneLine", R"({"components":[]})", DecodingError::Kind::keyNotFound, ""},
        {"components not a list", R"({"components":{},"oneLine":""})", DecodingError::Kind::typeMismatch,
         "components"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = coding::decodeJson<DistinguishedName>(row.json);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.path);
    }

    auto noIssuer = coding::decodeJson<AuthorityKeyIdentifier>(R"({"keyIdentifier":"AQ=="})");
    ASSERT_FALSE(noIssuer.ok());
    EXPECT_EQ(noIssuer.error().description, "No value associated with key \"issuer\".");

    auto noName = coding::decodeJson<OIDName>(R"({"oid":"1.2.3"})");
    ASSERT_FALSE(noName.ok());
    EXPECT_EQ(noName.error().kind, DecodingError::Kind::keyNotFound);
}

} // namespace
} // namespace vantrel::certificates
