/*
 * Defines the values that carry a revocation check: a request selects OCSP, the CRL or both, and
 * the result holds the two certificates with an optional answer for each source. A separate type
 * describes a finished download. The structs hold data only and compare member by member. Each has
 * a codingFields overload that pairs text keys with its members, so the types can be coded without
 * knowing their layout elsewhere.
 */
#pragma once

#include "certificates/CertificateInfo.h"
#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::protocol {

// A value-initialized status would be good, the first enumerator. The results therefore hold it in
// an optional, whose untouched state is absent and not a verdict.
enum class RevocationStatus { good, revoked, unknown };

std::string_view rawValue(RevocationStatus status);
// The tag carries only a type. Functions cannot be overloaded on their return type alone, so it is
// what tells this overload from those for other enums.
std::optional<RevocationStatus> fromRawValue(std::string_view text, coding::Tag<RevocationStatus>);

// The two check flags are independent and start off, so a default-built request asks for neither
// source. A URL given here does not switch its check on by itself.
struct RevocationRequest
{
    Bytes certificate; // any input form; the first certificate is checked
    Bytes issuer;
    bool checkOCSP = false;
    bool checkCRL = false;
    std::optional<std::string> ocspURL; // in place of the certificate's responder
    std::optional<std::string> crlURL;  // in place of the certificate's distribution points
    double timeoutSeconds = 0;          // per network exchange
    friend bool operator==(const RevocationRequest&, const RevocationRequest&) = default;
};

// The defaults claim nothing: no status, signature not verified, not current. The verdict, its
// signature and its freshness are separate members, so a status of good says nothing about the
// other two and a reader has to look at all three.
struct OCSPResult
{
    std::string url; // empty when the certificate names no responder
    std::optional<RevocationStatus> status;
    std::optional<Date> revokedAt;
    std::optional<std::string> reason; // "keyCompromise", ...
    std::optional<Date> producedAt;
    std::optional<Date> thisUpdate;
    std::optional<Date> nextUpdate;
    bool signatureVerified = false;
    std::optional<std::string> signatureNote;
    // Test the value inside, not just the optional: one that holds false still converts to true in
    // a condition.
    std::optional<bool> nonceMatched; // absent: no nonce in the response, or no basic response
    // A stored flag, not worked out from thisUpdate and nextUpdate on reading, so it does not
    // change as a kept result ages.
    bool isCurrent = false;
    std::optional<std::string> problem; // why no verdict was read
    Bytes raw;
    friend bool operator==(const OCSPResult&, const OCSPResult&) = default;
};

// A CRL lists revoked certificates, so a certificate without an entry reads as good and the
// unknown status has no use here. As with OCSP, the signature and freshness flags start false and
// are separate from the status.
struct CRLResult
{
    std::string url; // empty when the certificate names no distribution point
    std::optional<RevocationStatus> status; // good or revoked; absent when no CRL was read
    std::optional<Date> revokedAt;
    std::optional<std::string> reason;
    std::optional<Date> lastUpdate;
    std::optional<Date> nextUpdate;
    // Zero for an empty list as well as for no list at all; the presence of status tells the two
    // apart.
    std::int64_t entryCount = 0;
    std::int64_t byteCount = 0;
    std::string issuerName; // one-line form; empty when no CRL was read
    bool signatureVerified = false;
    std::optional<std::string> signatureNote;
    bool isCurrent = false;
    std::optional<std::string> problem;
    friend bool operator==(const CRLResult&, const CRLResult&) = default;
};

// Joins the answers of both sources without merging them into one verdict. They may disagree, and
// it is left to the reader of the result to weigh them.
struct RevocationResult
{
    certificates::CertificateInfo certificate;
    certificates::CertificateInfo issuer;
    bool issuerMatches = false;
    // Presence tells that the check was requested, not that it succeeded; a failed one is present
    // with no status and a problem text.
    std::optional<OCSPResult> ocsp; // present exactly when OCSP was asked for
    std::optional<CRLResult> crl;   // present exactly when the CRL was asked for
    friend bool operator==(const RevocationResult&, const RevocationResult&) = default;
};

// One download's outcome.
struct FetchedResource
{
    std::string url; // the address that finally answered, after redirects
    // The initial 0 lies outside the range of a finished download, so it marks a value that was
    // not filled in.
    std::int64_t status = 0; // 200 to 299
    std::optional<std::string> contentType;
    Bytes data; // at most the download's byte limit
    // A body that exactly fills the limit and one cut off there have the same size, so only this
    // flag tells them apart.
    bool truncated = false;
    friend bool operator==(const FetchedResource&, const FetchedResource&) = default;
};

// The keys are literals, independent of the member names: renaming a member leaves the coded form
// alone, while changing a key alters it. A member added to the struct also needs a line here to be
// coded.
constexpr auto codingFields(coding::Tag<RevocationRequest>)
{
    return coding::fields(coding::field("certificate", &RevocationRequest::certificate),
                          coding::field("issuer", &RevocationRequest::issuer),
                          coding::field("checkOCSP", &RevocationRequest::checkOCSP),
                          coding::field("checkCRL", &RevocationRequest::checkCRL),
                          coding::field("ocspURL", &RevocationRequest::ocspURL),
                          coding::field("crlURL", &RevocationRequest::crlURL),
                          coding::field("timeoutSeconds", &RevocationRequest::timeoutSeconds));
}

constexpr auto codingFields(coding::Tag<OCSPResult>)
{
    return coding::fields(coding::field("url", &OCSPResult::url),
                          coding::field("status", &OCSPResult::status),
                          coding::field("revokedAt", &OCSPResult::revokedAt),
                          coding::field("reason", &OCSPResult::reason),
                          coding::field("producedAt", &OCSPResult::producedAt),
                          coding::field("thisUpdate", &OCSPResult::thisUpdate),
                          coding::field("nextUpdate", &OCSPResult::nextUpdate),
                          coding::field("signatureVerified", &OCSPResult::signatureVerified),
                          coding::field("signatureNote", &OCSPResult::signatureNote),
                          coding::field("nonceMatched", &OCSPResult::nonceMatched),
                          coding::field("isCurrent", &OCSPResult::isCurrent),
                          coding::field("problem", &OCSPResult::problem),
                          coding::field("raw", &OCSPResult::raw));
}

// The issue time is keyed "lastUpdate" here but "thisUpdate" in the OCSP result, so code that
// reads both forms cannot share one key.
constexpr auto codingFields(coding::Tag<CRLResult>)
{
    return coding::fields(coding::field("url", &CRLResult::url),
                          coding::field("status", &CRLResult::status),
                          coding::field("revokedAt", &CRLResult::revokedAt),
                          coding::field("reason", &CRLResult::reason),
                          coding::field("lastUpdate", &CRLResult::lastUpdate),
                          coding::field("nextUpdate", &CRLResult::nextUpdate),
                          coding::field("entryCount", &CRLResult::entryCount),
                          coding::field("byteCount", &CRLResult::byteCount),
                          coding::field("issuerName", &CRLResult::issuerName),
                          coding::field("signatureVerified", &CRLResult::signatureVerified),
                          coding::field("signatureNote", &CRLResult::signatureNote),
                          coding::field("isCurrent", &CRLResult::isCurrent),
                          coding::field("problem", &CRLResult::problem));
}

// The ocsp and crl members have field lists of their own above, so a change there also changes
// what is nested here.
constexpr auto codingFields(coding::Tag<RevocationResult>)
{
    return coding::fields(coding::field("certificate", &RevocationResult::certificate),
                          coding::field("issuer", &RevocationResult::issuer),
                          coding::field("issuerMatches", &RevocationResult::issuerMatches),
                          coding::field("ocsp", &RevocationResult::ocsp),
                          coding::field("crl", &RevocationResult::crl));
}

constexpr auto codingFields(coding::Tag<FetchedResource>)
{
    return coding::fields(coding::field("url", &FetchedResource::url),
                          coding::field("status", &FetchedResource::status),
                          coding::field("contentType", &FetchedResource::contentType),
                          coding::field("data", &FetchedResource::data),
                          coding::field("truncated", &FetchedResource::truncated));
}

} // namespace vantrel::protocol
