#include "protocol/Revocation.h"

namespace vantrel::protocol {

using certificates::CertificateInfo;

namespace {

constexpr coding::CaseName<RevocationStatus> statusNames[] = {
    {RevocationStatus::unknown, "unknown"},
    {RevocationStatus::good, "good"},
    {RevocationStatus::revoked, "revoked"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(RevocationStatus, statusNames)

void encodeFields(coding::Writer& w, const RevocationRequest& v)
{
    w("certificate", v.certificate);
    w("issuer", v.issuer);
    w("checkOCSP", v.checkOCSP);
    w("checkCRL", v.checkCRL);
    w("ocspURL", v.ocspURL);
    w("crlURL", v.crlURL);
    w("timeoutSeconds", v.timeoutSeconds);
}

RevocationRequest decodeFields(const coding::Reader& r, coding::Tag<RevocationRequest>)
{
    return {r.get<Bytes>("certificate"),
            r.get<Bytes>("issuer"),
            r.get<bool>("checkOCSP"),
            r.get<bool>("checkCRL"),
            r.get<std::optional<std::string>>("ocspURL"),
            r.get<std::optional<std::string>>("crlURL"),
            r.get<double>("timeoutSeconds")};
}

void encodeFields(coding::Writer& w, const OCSPResult& v)
{
    w("url", v.url);
    w("status", v.status);
    w("revokedAt", v.revokedAt);
    w("reason", v.reason);
    w("producedAt", v.producedAt);
    w("thisUpdate", v.thisUpdate);
    w("nextUpdate", v.nextUpdate);
    w("signatureVerified", v.signatureVerified);
    w("signatureNote", v.signatureNote);
    w("nonceMatched", v.nonceMatched);
    w("isCurrent", v.isCurrent);
    w("problem", v.problem);
    w("raw", v.raw);
}

OCSPResult decodeFields(const coding::Reader& r, coding::Tag<OCSPResult>)
{
    return {r.get<std::string>("url"),
            r.get<std::optional<RevocationStatus>>("status"),
            r.get<std::optional<Date>>("revokedAt"),
            r.get<std::optional<std::string>>("reason"),
            r.get<std::optional<Date>>("producedAt"),
            r.get<std::optional<Date>>("thisUpdate"),
            r.get<std::optional<Date>>("nextUpdate"),
            r.get<bool>("signatureVerified"),
            r.get<std::optional<std::string>>("signatureNote"),
            r.get<std::optional<bool>>("nonceMatched"),
            r.get<bool>("isCurrent"),
            r.get<std::optional<std::string>>("problem"),
            r.get<Bytes>("raw")};
}

void encodeFields(coding::Writer& w, const CRLResult& v)
{
    w("url", v.url);
    w("status", v.status);
    w("revokedAt", v.revokedAt);
    w("reason", v.reason);
    w("lastUpdate", v.lastUpdate);
    w("nextUpdate", v.nextUpdate);
    w("entryCount", v.entryCount);
    w("byteCount", v.byteCount);
    w("issuerName", v.issuerName);
    w("signatureVerified", v.signatureVerified);
    w("signatureNote", v.signatureNote);
    w("isCurrent", v.isCurrent);
    w("problem", v.problem);
}

CRLResult decodeFields(const coding::Reader& r, coding::Tag<CRLResult>)
{
    return {r.get<std::string>("url"),
            r.get<std::optional<RevocationStatus>>("status"),
            r.get<std::optional<Date>>("revokedAt"),
            r.get<std::optional<std::string>>("reason"),
            r.get<std::optional<Date>>("lastUpdate"),
            r.get<std::optional<Date>>("nextUpdate"),
            r.get<std::int64_t>("entryCount"),
            r.get<std::int64_t>("byteCount"),
            r.get<std::string>("issuerName"),
            r.get<bool>("signatureVerified"),
            r.get<std::optional<std::string>>("signatureNote"),
            r.get<bool>("isCurrent"),
            r.get<std::optional<std::string>>("problem")};
}

void encodeFields(coding::Writer& w, const RevocationResult& v)
{
    w("certificate", v.certificate);
    w("issuer", v.issuer);
    w("issuerMatches", v.issuerMatches);
    w("ocsp", v.ocsp);
    w("crl", v.crl);
}

RevocationResult decodeFields(const coding::Reader& r, coding::Tag<RevocationResult>)
{
    return {r.get<CertificateInfo>("certificate"), r.get<CertificateInfo>("issuer"), r.get<bool>("issuerMatches"),
            r.get<std::optional<OCSPResult>>("ocsp"), r.get<std::optional<CRLResult>>("crl")};
}

void encodeFields(coding::Writer& w, const FetchedResource& v)
{
    w("url", v.url);
    w("status", v.status);
    w("contentType", v.contentType);
    w("data", v.data);
    w("truncated", v.truncated);
}

FetchedResource decodeFields(const coding::Reader& r, coding::Tag<FetchedResource>)
{
    return {r.get<std::string>("url"), r.get<std::int64_t>("status"), r.get<std::optional<std::string>>("contentType"),
            r.get<Bytes>("data"), r.get<bool>("truncated")};
}

} // namespace vantrel::protocol
