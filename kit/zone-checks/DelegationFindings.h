#pragma once

#include "dns/DNSMessage.h"
#include "zone-checks/ZoneFinding.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The judges of the zone's SOA record, its delegation and its servers' serials. Host names are
// presentation text; two spellings that differ only in ASCII letter case are the same host.
namespace vantrel::zonechecks::ZoneChecks {

// Empty when the record holds no SOA data.
std::vector<ZoneFinding> soaFindings(const dns::DNSResourceRecord& soa);

// `parentNS` is none when the parent's answer could not be read; `resolverNS` empty when the
// resolver gave no NS set. `inBailiwickGlue`: the in-zone nameservers whose addresses came with the
// parent's referral; `missingGlue`: those it carried no address for.
std::vector<ZoneFinding> delegationFindings(const dns::DNSName& zone,
    const std::optional<std::set<std::string>>& parentNS, const std::set<std::string>& childNS,
    const std::set<std::string>& resolverNS, const std::vector<std::string>& unresolvable,
    const std::vector<std::string>& notAuthoritative, const std::vector<std::string>& inBailiwickGlue,
    const std::vector<std::string>& missingGlue = {});

struct ServerSerial
{
    std::string server;
    std::optional<std::uint32_t> serial; // none when the server gave no SOA answer
};

std::vector<ZoneFinding> serialFindings(const std::vector<ServerSerial>& servers);

} // namespace vantrel::zonechecks::ZoneChecks
