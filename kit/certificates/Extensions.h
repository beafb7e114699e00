#pragma once

#include "certificates/Names.h"
#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::certificates {

// One CRL distribution point (RFC 5280, section 4.2.1.13). A name relative to the CRL issuer is
// carried as one directoryName entry.
struct CRLDistributionPoint
{
    std::vector<GeneralName> names;
    std::vector<std::string> reasons; // names of the reason bits that are set, in bit order
    std::vector<GeneralName> crlIssuer;

    friend bool operator==(const CRLDistributionPoint&, const CRLDistributionPoint&) = default;
};

// One authority information access entry (RFC 5280, section 4.2.2.1).
struct AccessDescription
{
    OIDName method; // 1.3.6.1.5.5.7.48.1 "OCSP", 1.3.6.1.5.5.7.48.2 "CA Issuers", ...
    GeneralName location;

    friend bool operator==(const AccessDescription&, const AccessDescription&) = default;
};

// One certificate policy with one line of text per qualifier.
struct CertificatePolicy
{
    OIDName policy;
    std::vector<std::string> qualifiers;

    friend bool operator==(const CertificatePolicy&, const CertificatePolicy&) = default;
};

// One embedded signed certificate timestamp (RFC 6962, section 3.2).
struct SCTInfo
{
    std::int64_t version = 0; // 0 for v1
    Bytes logID;
    Date timestamp;
    std::string signatureAlgorithm;

    friend bool operator==(const SCTInfo&, const SCTInfo&) = default;
};

// The cases of ExtensionValue. Ten carry one unlabelled payload ("_0"); basicConstraints and
// generic carry labelled values.
namespace ext {

using SubjectAltName = coding::Case<"subjectAltName", std::vector<GeneralName>>;
using IssuerAltName = coding::Case<"issuerAltName", std::vector<GeneralName>>;

struct BasicConstraints
{
    static constexpr std::string_view caseName = "basicConstraints";
    bool isCA = false;
    std::optional<std::int64_t> pathLength; // absent when the extension states none

    friend bool operator==(const BasicConstraints&, const BasicConstraints&) = default;
};

using KeyUsage = coding::Case<"keyUsage", std::vector<std::string>>;
using ExtendedKeyUsage = coding::Case<"extendedKeyUsage", std::vector<OIDName>>;
using SubjectKeyIdentifier = coding::Case<"subjectKeyIdentifier", Bytes>;
using AuthorityKeyIdentifier = coding::Case<"authorityKeyIdentifier", certificates::AuthorityKeyIdentifier>;
using CRLDistributionPoints = coding::Case<"crlDistributionPoints", std::vector<CRLDistributionPoint>>;
using AuthorityInfoAccess = coding::Case<"authorityInfoAccess", std::vector<AccessDescription>>;
using CertificatePolicies = coding::Case<"certificatePolicies", std::vector<CertificatePolicy>>;
using SignedCertificateTimestamps = coding::Case<"signedCertificateTimestamps", std::vector<SCTInfo>>;

// Any other extension, or a known one the library could not decode: its printed text.
struct Generic
{
    static constexpr std::string_view caseName = "generic";
    std::string text;

    friend bool operator==(const Generic&, const Generic&) = default;
};

constexpr auto codingFields(coding::Tag<BasicConstraints>)
{
    return coding::fields(coding::field("isCA", &BasicConstraints::isCA),
                          coding::field("pathLength", &BasicConstraints::pathLength));
}

constexpr auto codingFields(coding::Tag<Generic>)
{
    return coding::fields(coding::field("text", &Generic::text));
}

} // namespace ext

using ExtensionValue = std::variant<ext::SubjectAltName, ext::IssuerAltName, ext::BasicConstraints, ext::KeyUsage,
                                    ext::ExtendedKeyUsage, ext::SubjectKeyIdentifier, ext::AuthorityKeyIdentifier,
                                    ext::CRLDistributionPoints, ext::AuthorityInfoAccess, ext::CertificatePolicies,
                                    ext::SignedCertificateTimestamps, ext::Generic>;

// One extension of a certificate or request. Its identity is its OID, so two extensions with the
// same OID in one certificate share it.
struct CertificateExtension
{
    std::string oid;
    std::string name; // the library's long name, or the OID when it has none
    bool critical = false;
    ExtensionValue value;
    Bytes rawDER; // contents of extnValue
    std::string text;

    const std::string& id() const { return oid; }

    friend bool operator==(const CertificateExtension&, const CertificateExtension&) = default;
};

constexpr auto codingFields(coding::Tag<CRLDistributionPoint>)
{
    return coding::fields(coding::field("names", &CRLDistributionPoint::names),
                          coding::field("reasons", &CRLDistributionPoint::reasons),
                          coding::field("crlIssuer", &CRLDistributionPoint::crlIssuer));
}

constexpr auto codingFields(coding::Tag<AccessDescription>)
{
    return coding::fields(coding::field("method", &AccessDescription::method),
                          coding::field("location", &AccessDescription::location));
}

constexpr auto codingFields(coding::Tag<CertificatePolicy>)
{
    return coding::fields(coding::field("policy", &CertificatePolicy::policy),
                          coding::field("qualifiers", &CertificatePolicy::qualifiers));
}

constexpr auto codingFields(coding::Tag<SCTInfo>)
{
    return coding::fields(coding::field("version", &SCTInfo::version),
                          coding::field("logID", &SCTInfo::logID),
                          coding::field("timestamp", &SCTInfo::timestamp),
                          coding::field("signatureAlgorithm", &SCTInfo::signatureAlgorithm));
}

constexpr auto codingFields(coding::Tag<CertificateExtension>)
{
    return coding::fields(coding::field("oid", &CertificateExtension::oid),
                          coding::field("name", &CertificateExtension::name),
                          coding::field("critical", &CertificateExtension::critical),
                          coding::field("value", &CertificateExtension::value),
                          coding::field("rawDER", &CertificateExtension::rawDER),
                          coding::field("text", &CertificateExtension::text));
}

} // namespace vantrel::certificates
