/*
 * Turns the decoded fields of a certificate or request into answers for display and checks: a
 * name, a validity status, a server-use verdict and the addresses for issuer, OCSP and CRL
 * lookups. The extension queries share one pattern: they walk the extension vector and pick a
 * variant case with std::get_if, through firstCase or accessLocation where those fit. Validity is
 * worked out from three times in seconds, passed through clampedDays into a ValidityStatus, whose
 * text() then words it. The member functions are const and keep no cache, so they can be called in
 * any order and reflect the fields as they stand.
 */
#include "certificates/CertificateInfo.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace vantrel::certificates {

namespace {

constexpr std::string_view caIssuersMethod = "1.3.6.1.5.5.7.48.2";
constexpr std::string_view ocspMethod = "1.3.6.1.5.5.7.48.1";
constexpr std::string_view serverAuthPurpose = "1.3.6.1.5.5.7.3.1";
constexpr std::string_view anyPurpose = "2.5.29.37.0";

// A day count from a whole number of days held in a double. Dates read from a message may be
// any finite number, so the count saturates instead of overflowing.
std::int64_t clampedDays(double days)
{
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // where converting it to an integer is undefined.
    if (std::isnan(days))
        return 0;
    constexpr double limit = 9.0e18; // below 2^63, exactly representable
    if (days >= limit)
        return static_cast<std::int64_t>(limit);
    if (days <= -limit)
        return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(days);
}

bool isHTTPAddress(std::string_view value)
{
    auto startsWithNoCase = [value](std::string_view prefix) {
        if (value.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = value[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}

template <class Case>
const Case* firstCase(const std::vector<CertificateExtension>& extensions)
{
    // The result points into the given vector, so it must not outlive the vector or any change to
    // it.
    for (const auto& extension : extensions) {
        if (const auto* found = std::get_if<Case>(&extension.value))
            return found;
    }
    return nullptr;
}

std::optional<std::string> accessLocation(const std::vector<CertificateExtension>& extensions,
                                          std::string_view method)
{
    for (const auto& extension : extensions) {
        const auto* access = std::get_if<ext::AuthorityInfoAccess>(&extension.value);
        if (!access)
            continue;
        // An entry with the right method but another scheme, such as ldap, does not end the
        // search; later entries and later extensions are still tried.
        for (const auto& entry : access->value) {
            if (entry.method.oid != method || entry.location.kind != GeneralName::Kind::uri)
                continue;
            if (isHTTPAddress(entry.location.value))
                return entry.location.value;
        }
    }
    return std::nullopt;
}

std::string span(std::int64_t count)
{
    return count == 1 ? "1 day" : std::to_string(count) + " days";
}

} // namespace

std::string ValidityStatus::text() const
{
    switch (kind) {
    case Kind::valid:
        return "Valid, expires in " + span(days);
    case Kind::expiringSoon:
        return days == 0 ? "Expires today" : "Expires in " + span(days);
    case Kind::expired:
        return days == 0 ? "Expired today" : "Expired " + span(days) + " ago";
    case Kind::notYetValid:
        return "Not valid yet, starts in " + span(days);
    }
    return {};
}

std::vector<GeneralName> CertificateInfo::subjectAltNames() const
{
    if (const auto* names = firstCase<ext::SubjectAltName>(extensions))
        return names->value;
    return {};
}

std::string CertificateInfo::displayName() const
{
    if (auto cn = subject.commonName())
        return *cn;
    // An empty name list in the first such extension falls through to the subject instead of
    // moving on to a later extension.
    if (const auto* names = firstCase<ext::SubjectAltName>(extensions); names && !names->value.empty())
        return names->value.front().value;
    if (subject.isEmpty())
        return "Certificate";
    return subject.oneLine;
}

ValidityStatus CertificateInfo::validity(Date at, std::int64_t soonDays) const
{
    const double now = at.secondsSince1970;
    const double start = notBefore.secondsSince1970;
    const double end = notAfter.secondsSince1970;
    // Rounding up keeps a future start from showing as 0 days: one second ahead gives 1, and 36
    // hours ahead gives 1.5, so 2. Both comparisons are strict, so the exact start and end
    // instants count as inside the period.
    if (now < start)
        return ValidityStatus::notYetValid(clampedDays(std::ceil((start - now) / secondsPerDay)));
    // Rounding down counts full days only: 12 hours past the end gives 0, which text() words as
    // "Expired today".
    if (now > end)
        return ValidityStatus::expired(clampedDays(std::floor((now - end) / secondsPerDay)));
    const std::int64_t daysLeft = clampedDays(std::floor((end - now) / secondsPerDay));
    // With soonDays 30, 30.9 days left is floored to 30 and reported as expiring soon, while 31
    // days left is valid.
    return soonDays >= daysLeft ? ValidityStatus::expiringSoon(daysLeft) : ValidityStatus::valid(daysLeft);
}

std::optional<std::string> CertificateInfo::tlsServerPurposeProblem() const
{
    const auto* usage = firstCase<ext::ExtendedKeyUsage>(extensions);
    // Without the extension the certificate places no limit on its purposes, so there is no
    // problem to report.
    if (!usage)
        return std::nullopt;
    std::string purposes;
    for (const auto& purpose : usage->value) {
        if (purpose.oid == serverAuthPurpose || purpose.oid == anyPurpose)
            return std::nullopt;
        if (!purposes.empty())
            purposes += ", ";
        purposes += purpose.displayName();
    }
    return "The certificate is not a server certificate: its Extended Key Usage allows " + purposes
        + " only, not TLS server authentication. Every client refuses it for this use; the CA has to issue one "
          "with the serverAuth purpose.";
}

std::optional<std::string> CertificateInfo::caIssuersURL() const
{
    return accessLocation(extensions, caIssuersMethod);
}

std::optional<std::string> CertificateInfo::ocspResponderURL() const
{
    return accessLocation(extensions, ocspMethod);
}

std::vector<std::string> CertificateInfo::crlURLs() const
{
    std::vector<std::string> urls;
    // Unlike the firstCase lookups, this goes through every matching extension, so addresses from
    // several of them are collected.
    for (const auto& extension : extensions) {
        const auto* points = std::get_if<ext::CRLDistributionPoints>(&extension.value);
        if (!points)
            continue;
        for (const auto& point : points->value) {
            for (const auto& name : point.names) {
                if (name.kind == GeneralName::Kind::uri && isHTTPAddress(name.value))
                    urls.push_back(name.value);
            }
        }
    }
    return urls;
}

std::string CSRInfo::displayName() const
{
    if (auto cn = subject.commonName())
        return *cn;
    if (subject.isEmpty())
        return "Certificate Request";
    return subject.oneLine;
}

} // namespace vantrel::certificates
