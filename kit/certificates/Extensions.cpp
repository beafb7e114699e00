/*
 * Writes certificate extensions and their parts to a coding::Writer and rebuilds them from a
 * coding::Reader. A type has an encodeFields and a decodeFields that use the same keys, and those
 * keys also match the codingFields lists in the header, so a renamed or added field has to change
 * in all three places. The Tag parameter carries no data: it picks the decoder, since overloads
 * cannot differ by return type alone.
 */
#include "certificates/Extensions.h"

namespace vantrel::certificates {

namespace ext {

void encodeFields(coding::Writer& w, const BasicConstraints& v)
{
    w("isCA", v.isCA);
    w("pathLength", v.pathLength);
}

BasicConstraints decodeFields(const coding::Reader& r, coding::Tag<BasicConstraints>)
{
    // Aggregate initialisation fills members by position, so the reads must follow the declaration
    // order of the struct, not just use the right keys.
    return {r.get<bool>("isCA"), r.get<std::optional<std::int64_t>>("pathLength")};
}

void encodeFields(coding::Writer& w, const Generic& v)
{
    w("text", v.text);
}

Generic decodeFields(const coding::Reader& r, coding::Tag<Generic>)
{
    return {r.get<std::string>("text")};
}

} // namespace ext

void encodeFields(coding::Writer& w, const CRLDistributionPoint& v)
{
    w("names", v.names);
    w("reasons", v.reasons);
    w("crlIssuer", v.crlIssuer);
}

CRLDistributionPoint decodeFields(const coding::Reader& r, coding::Tag<CRLDistributionPoint>)
{
    // names and crlIssuer have the same type, so swapping these two reads would still compile and
    // silently exchange the lists.
    return {r.get<std::vector<GeneralName>>("names"), r.get<std::vector<std::string>>("reasons"),
            r.get<std::vector<GeneralName>>("crlIssuer")};
}

void encodeFields(coding::Writer& w, const AccessDescription& v)
{
    w("method", v.method);
    w("location", v.location);
}

AccessDescription decodeFields(const coding::Reader& r, coding::Tag<AccessDescription>)
{
    return {r.get<OIDName>("method"), r.get<GeneralName>("location")};
}

void encodeFields(coding::Writer& w, const CertificatePolicy& v)
{
    w("policy", v.policy);
    w("qualifiers", v.qualifiers);
}

CertificatePolicy decodeFields(const coding::Reader& r, coding::Tag<CertificatePolicy>)
{
    return {r.get<OIDName>("policy"), r.get<std::vector<std::string>>("qualifiers")};
}

void encodeFields(coding::Writer& w, const SCTInfo& v)
{
    w("version", v.version);
    w("logID", v.logID);
    w("timestamp", v.timestamp);
    w("signatureAlgorithm", v.signatureAlgorithm);
}

SCTInfo decodeFields(const coding::Reader& r, coding::Tag<SCTInfo>)
{
    return {r.get<std::int64_t>("version"), r.get<Bytes>("logID"), r.get<Date>("timestamp"),
            r.get<std::string>("signatureAlgorithm")};
}

void encodeFields(coding::Writer& w, const CertificateExtension& v)
{
    w("oid", v.oid);
    w("name", v.name);
    w("critical", v.critical);
    w("value", v.value);
    w("rawDER", v.rawDER);
    w("text", v.text);
}

CertificateExtension decodeFields(const coding::Reader& r, coding::Tag<CertificateExtension>)
{
    // Three of these members are strings, so the compiler will not notice a wrong order here.
    return {r.get<std::string>("oid"),   r.get<std::string>("name"), r.get<bool>("critical"),
            r.get<ExtensionValue>("value"), r.get<Bytes>("rawDER"),   r.get<std::string>("text")};
}

} // namespace vantrel::certificates
