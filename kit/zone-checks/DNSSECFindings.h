#pragma once

#include "basics/Bytes.h"
#include "dns/DNSMessage.h"
#include "zone-checks/ZoneFinding.h"

#include <string>
#include <vector>

namespace vantrel::zonechecks::ZoneChecks {

// Which of the DNSSEC questions got no usable answer: an empty set then says nothing.
struct DNSSECQueryFailures
{
    bool ds = false;
    bool dnskey = false;
    // The resolver answered SERVFAIL for the zone: the answers judged were had with checking
    // disabled.
    bool refusedByResolver = false;
};

// The keys the zone publishes, whether a DS at the parent names one, whether the resolver
// validated, and how soon the earliest of the zone's own signatures expires. Digests are matched;
// no signature is verified. `ds` and `dnskeys` are the answers of those queries (other types, and
// records of other owners such as an apex alias's target, are skipped); `rrsigs` every RRSIG record
// the caller collected.
std::vector<ZoneFinding> dnssecFindings(const dns::DNSName& zone,
    const std::vector<dns::DNSResourceRecord>& ds, const std::vector<dns::DNSResourceRecord>& dnskeys,
    const std::vector<dns::DNSResourceRecord>& rrsigs, bool validatedByResolver,
    const std::string& resolverName, Date now, DNSSECQueryFailures failures = {});

} // namespace vantrel::zonechecks::ZoneChecks
