/*
 * Pins the JSON form of the conversion, matching, issuer-check and signature records. Values are
 * built in place or from shared samples, encoded to text or a JSON tree, and compared with exact
 * text, key lists or the value read back. In these checks an absent optional leaves its key out,
 * an empty string that is set is still written, and a missing required key makes reading fail.
 */
#include "protocol/Conversion.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

TEST(ConversionRequest, OutputFormatLayout)
{
    struct Row
    {
        const char* name;
        ConversionOutputFormat format;
        const char* expected;
    };
    // Each case is an object with one key, the case name; a payload sits under "_0", and a case
    // without one, such as der, holds an empty object. The empty pem passphrase must still be
    // written.
    const Row rows[] = {
        {"der", coding::Case<"der">{}, R"({"der":{}})"},
        {"pem without key passphrase", coding::Case<"pem", ConversionPEMOptions>{{std::nullopt, true, false}},
         R"({"pem":{"_0":{"combineChain":true,"appendKey":false}}})"},
        {"pem with key passphrase", coding::Case<"pem", ConversionPEMOptions>{{"", false, true}},
         R"({"pem":{"_0":{"keyPassphrase":"","combineChain":false,"appendKey":true}}})"},
        {"pkcs12 without friendly name", coding::Case<"pkcs12", ConversionPKCS12Options>{{"pw", std::nullopt, true, false}},
         R"({"pkcs12":{"_0":{"passphrase":"pw","legacy":true,"includeChain":false}}})"},
        {"jks with alias", coding::Case<"jks", ConversionJKSOptions>{{"changeit", "server"}},
         R"({"jks":{"_0":{"passphrase":"changeit","alias":"server"}}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(coding::encodeJson(row.format), row.expected);
        EXPECT_EQ(roundTrip(row.format), row.format);
    }
    // An absent alias and an empty one are different values and must not compare equal.
    EXPECT_NE((ConversionOutputFormat{coding::Case<"jks", ConversionJKSOptions>{{"a", std::nullopt}}}),
              (ConversionOutputFormat{coding::Case<"jks", ConversionJKSOptions>{{"a", ""}}}));
}

TEST(ConversionRequest, RoundTripsThroughItsText)
{
    // The first input is two bytes, which base64 pads to "AQI="; the second is empty and must keep
    // its place as an empty string.
    const ConversionRequest request{{Bytes{1, 2}, Bytes{}}, std::nullopt, coding::Case<"der">{}};
    const std::string text = coding::encodeJson(request);
    EXPECT_EQ(text, R"({"inputs":["AQI=",""],"output":{"der":{}}})");
    auto back = coding::decodeJson<ConversionRequest>(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(coding::encodeJson(*back), text);

    // The first text lacks the required output; the second gives two cases where exactly one may
    // stand.
    EXPECT_FALSE(coding::decodeJson<ConversionRequest>(R"({"inputs":[]})").ok());
    EXPECT_FALSE(coding::decodeJson<ConversionRequest>(R"({"inputs":[],"output":{"der":{},"pem":{}}})").ok());
}

TEST(ConversionResult, WarningsAreAlwaysWritten)
{
    const ConversionResult result{{{"leaf.der", Bytes{0x30}, "public.x509-certificate"}}, {}, 1, 0, false};
    const coding::Json json = coding::encode(result);
    EXPECT_EQ(json["warnings"], coding::Json::array());
    EXPECT_EQ(roundTrip(result), result);

    // Dropping one key from an otherwise good document makes that key the only possible cause of
    // the failure.
    coding::Json missing = json;
    missing.erase("warnings");
    EXPECT_FALSE(coding::decodeJson<ConversionResult>(missing.dump()).ok());
    coding::Json fileWithoutType = json;
    fileWithoutType["files"][0].erase("typeIdentifier");
    EXPECT_FALSE(coding::decodeJson<ConversionResult>(fileWithoutType.dump()).ok());
}

TEST(MatchRecords, EmptyRequestAndResultAreEmptyContainers)
{
    const MatchRequest request;
    EXPECT_EQ(coding::encodeJson(request), "{}");
    auto back = coding::decodeJson<MatchRequest>("{}");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(coding::encodeJson(*back), "{}");

    const MatchResult result;
    EXPECT_EQ(coding::encodeJson(result), "{}");
    EXPECT_EQ(roundTrip(result), result);
}

TEST(MatchRecords, FullRequestAndResultRoundTrip)
{
    const MatchRequest request{Bytes{1}, Bytes{2}, "", Bytes{3}};
    EXPECT_EQ(writtenKeys(request),
              (std::vector<std::string>{"certificate", "privateKey", "privateKeyPassphrase", "certificateRequest"}));
    auto back = coding::decodeJson<MatchRequest>(coding::encodeJson(request));
    ASSERT_TRUE(back.ok());
    // The passphrase must come back as set but empty, not as absent.
    EXPECT_EQ(back->privateKeyPassphrase, "");
    EXPECT_EQ(back->certificateRequest, (Bytes{3}));

    const MatchResult result{MatchVerdict{true, "The private key belongs to the certificate."},
                             MatchVerdict{false, "The private key does not belong to the request."}, std::nullopt,
                             sampleCertificate(), sampleKey(), sampleRequest()};
    // The third verdict is absent, so five keys are expected for six fields.
    EXPECT_EQ(writtenKeys(result), (std::vector<std::string>{"certificateKey", "requestKey", "certificate",
                                                             "privateKey", "request"}));
    EXPECT_EQ(roundTrip(result), result);
    EXPECT_FALSE(coding::decodeJson<MatchVerdict>(R"({"matches":true})").ok());
}

TEST(IssuedCheck, NestedIssuerTakesPartInEquality)
{
    const IssuedCheck check{true, "The candidate issued the certificate.", sampleCertificate("Test CA")};
    EXPECT_EQ(roundTrip(check), check);

    IssuedCheck other = check;
    // Flipping the lowest bit of the last element changes it whatever it was, so the copies must
    // differ inside the nested issuer.
    other.issuer.fingerprintSHA256.back() ^= 1;
    EXPECT_NE(other, check);
    other = check;
    // This only makes a difference if the sample's first extension is not critical already.
    other.issuer.extensions.front().critical = true;
    EXPECT_NE(other, check);
}

TEST(VerifySignatureRequest, DigestIsOptional)
{
    // Without a digest, the key for it is left out and the other three remain.
    const VerifySignatureRequest ed25519{Bytes{0x30, 0x2A}, std::nullopt, Bytes{'m'}, Bytes(64, 0x01)};
    EXPECT_EQ(writtenKeys(ed25519), (std::vector<std::string>{"publicKeyDER", "data", "signature"}));
    EXPECT_EQ(roundTrip(ed25519), ed25519);

    const VerifySignatureRequest rsa{Bytes{0x30}, "sha256", Bytes{}, Bytes{0x01}};
    EXPECT_EQ(roundTrip(rsa), rsa);
    EXPECT_NE(rsa, (VerifySignatureRequest{Bytes{0x30}, "sha384", Bytes{}, Bytes{0x01}}));
}

} // namespace vantrel::protocol::test
