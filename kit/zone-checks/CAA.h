#pragma once

#include "dns/DNSMessage.h"
#include "zone-checks/ZoneFinding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::zonechecks {

// The CAA set that applies to a name (the first found from the name up to the root), sorted by
// property.
struct CAASummary
{
    std::optional<dns::DNSName> foundAt;
    std::vector<std::string> issuers;
    std::vector<std::string> wildcardIssuers;
    std::vector<std::string> contacts;
    std::vector<std::string> criticalUnknown;

    CAASummary(const std::vector<dns::DNSResourceRecord>& records, std::optional<dns::DNSName> foundAt);

    bool isEmpty() const { return !foundAt; }
    // One line on who may issue for `name`.
    std::string text(const dns::DNSName& name) const;
    // The issuer domain, with its non-empty parameters in parentheses; ";" when the domain is
    // empty: no CA may issue.
    static std::string issuerText(std::string_view value);

    friend bool operator==(const CAASummary&, const CAASummary&) = default;
};

std::size_t hashValue(const CAASummary& summary);

namespace ZoneChecks {

// The CAA findings of the web area. `queryFailed`: the CAA questions got no usable answer, so an
// empty set says nothing.
std::vector<ZoneFinding> caaFindings(const std::vector<dns::DNSResourceRecord>& records,
    const std::optional<dns::DNSName>& foundAt, const dns::DNSName& name, bool queryFailed = false);

} // namespace ZoneChecks

} // namespace vantrel::zonechecks

template <> struct std::hash<vantrel::zonechecks::CAASummary>
{
    std::size_t operator()(const vantrel::zonechecks::CAASummary& v) const
    {
        return vantrel::zonechecks::hashValue(v);
    }
};
