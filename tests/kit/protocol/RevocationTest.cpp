#include "protocol/Revocation.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

TEST(RevocationStatus, TextsAreExact)
{
    const std::pair<RevocationStatus, const char*> rows[] = {
        {RevocationStatus::good, "good"}, {RevocationStatus::revoked, "revoked"}, {RevocationStatus::unknown, "unknown"}};
    for (const auto& [status, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(status), text);
        EXPECT_EQ(fromRawValue(text, coding::Tag<RevocationStatus>{}), status);
    }
    EXPECT_EQ(fromRawValue("Good", coding::Tag<RevocationStatus>{}), std::nullopt);
    EXPECT_EQ(fromRawValue("REVOKED", coding::Tag<RevocationStatus>{}), std::nullopt);
}

TEST(RevocationRequest, OverridesAreWrittenOnlyWhenGiven)
{
    RevocationRequest request{Bytes{1}, Bytes{2}, true, false, std::nullopt, std::nullopt, 5};
    EXPECT_EQ(writtenKeys(request),
              (std::vector<std::string>{"certificate", "issuer", "checkOCSP", "checkCRL", "timeoutSeconds"}));
    EXPECT_EQ(roundTrip(request), request);

    request.ocspURL = "http://127.0.0.1:8080/ocsp";
    request.crlURL = "http://127.0.0.1:8080/ca.crl";
    EXPECT_EQ(writtenKeys(request).size(), 7u);
    EXPECT_EQ(roundTrip(request), request);
}

TEST(OCSPResult, NonceMatchedFalseIsNotAbsent)
{
    OCSPResult withFalse = sampleOCSP();
    withFalse.nonceMatched = false;
    OCSPResult absent = sampleOCSP();
    absent.nonceMatched = std::nullopt;

    const coding::Json written = coding::encode(withFalse);
    ASSERT_TRUE(written.contains("nonceMatched"));
    EXPECT_EQ(written["nonceMatched"], false);
    EXPECT_FALSE(coding::encode(absent).contains("nonceMatched"));

    const OCSPResult readFalse = roundTrip(withFalse);
    const OCSPResult readAbsent = roundTrip(absent);
    EXPECT_EQ(readFalse, withFalse);
    EXPECT_EQ(readAbsent, absent);
    EXPECT_NE(readFalse, readAbsent);
}

TEST(OCSPResult, FullResultRoundTrips)
{
    const OCSPResult result = sampleOCSP();
    EXPECT_EQ(writtenKeys(result).size(), 12u); // all but problem
    EXPECT_EQ(roundTrip(result), result);

    const OCSPResult nothing{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, false, std::nullopt, std::nullopt, false,
                             "The certificate names no OCSP responder.", {}};
    EXPECT_EQ(writtenKeys(nothing),
              (std::vector<std::string>{"url", "signatureVerified", "isCurrent", "problem", "raw"}));
    EXPECT_EQ(roundTrip(nothing), nothing);
}

TEST(RevocationRecords, StatusTextMustBeExactWhenRead)
{
    for (const char* text : {"good", "Good"}) {
        SCOPED_TRACE(text);
        const bool expected = std::string(text) == "good";

        coding::Json ocsp = coding::encode(sampleOCSP());
        ocsp["status"] = text;
        auto ocspRead = coding::decodeJson<OCSPResult>(ocsp.dump());
        EXPECT_EQ(ocspRead.ok(), expected);

        coding::Json crl = coding::encode(sampleCRL());
        crl["status"] = text;
        auto crlRead = coding::decodeJson<CRLResult>(crl.dump());
        EXPECT_EQ(crlRead.ok(), expected);
        if (!crlRead.ok()) {
            EXPECT_EQ(crlRead.error().kind, coding::DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(crlRead.error().codingPath, "status");
        }
    }
}

TEST(RevocationResult, OnlyTheAskedChecksAreWritten)
{
    const RevocationResult crlOnly{sampleCertificate(), sampleCertificate("Test CA"), true, std::nullopt, sampleCRL()};
    EXPECT_EQ(writtenKeys(crlOnly), (std::vector<std::string>{"certificate", "issuer", "issuerMatches", "crl"}));
    EXPECT_EQ(roundTrip(crlOnly), crlOnly);

    const RevocationResult both{sampleCertificate(), sampleCertificate("Test CA"), false, sampleOCSP(), sampleCRL()};
    EXPECT_EQ(roundTrip(both), both);
    EXPECT_NE(both, crlOnly);
}

TEST(CRLResult, MissingRequiredKeyFails)
{
    for (const char* key : {"url", "entryCount", "byteCount", "issuerName", "signatureVerified", "isCurrent"}) {
        SCOPED_TRACE(key);
        coding::Json json = coding::encode(sampleCRL());
        json.erase(key);
        EXPECT_FALSE(coding::decodeJson<CRLResult>(json.dump()).ok());
    }
    EXPECT_EQ(roundTrip(sampleCRL()), sampleCRL());
}

TEST(FetchedResource, EmptyBodyIsWrittenAsEmptyBytes)
{
    const FetchedResource empty{"http://127.0.0.1:8080/", 204, std::nullopt, {}, false};
    EXPECT_EQ(coding::encodeJson(empty), R"({"url":"http://127.0.0.1:8080/","status":204,"data":"","truncated":false})");
    EXPECT_EQ(roundTrip(empty), empty);

    const FetchedResource full{"http://127.0.0.1:8080/ca.crt", 200, "application/pkix-cert", Bytes{0x30, 0x82}, true};
    EXPECT_EQ(roundTrip(full), full);
    EXPECT_FALSE(coding::decodeJson<FetchedResource>(R"({"url":"u","status":200,"truncated":false})").ok());
}

} // namespace vantrel::protocol::test
