#pragma once

#include "dns/DNSMessage.h"
#include "zone-checks/ZoneFinding.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::zonechecks::ZoneChecks {

// The web presence of a domain: a forbidden apex CNAME, the apex and www addresses (presentation
// text, in the caller's order), IPv6, the HTTPS records (apex first), the TLSA records at
// _443._tcp (listed, not evaluated) and a wildcard that answers random names.
std::vector<ZoneFinding> webFindings(const dns::DNSName& name, bool apexHasCNAME,
    const std::vector<std::string>& apexAddresses, const std::vector<std::string>& wwwAddresses,
    const std::optional<std::string>& wwwIsAlias, const std::vector<dns::DNSResourceRecord>& https,
    const std::vector<dns::DNSResourceRecord>& tlsa, bool wildcardAnswered);

} // namespace vantrel::zonechecks::ZoneChecks
