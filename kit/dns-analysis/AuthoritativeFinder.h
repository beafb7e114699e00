#pragma once

#include "dns-analysis/SilentServers.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSClient.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace vantrel::dnsanalysis {

// The name at the end of an alias chain, with the alias targets in the order followed (the
// queried name itself is not in the chain).
struct FinalName
{
    dns::DNSName name;
    std::vector<dns::DNSName> chain;

    friend bool operator==(const FinalName&, const FinalName&) = default;
};

// One nameserver's answer to a question, or how asking it failed.
struct AuthoritativeAnswer
{
    ZoneDelegation::Nameserver nameserver;
    dns::DNSResult<dns::DNSQueryResult> result;
};

// Finds the zone that holds a name and asks its nameservers directly. Every call blocks the
// calling thread and owns all its intermediate data; a stop request makes the pending queries
// fail with the client's cancellation failure.
namespace AuthoritativeFinder {

// At most this many aliases are followed.
inline constexpr std::size_t maximumAliases = 10;

// Follows the CNAME chain of the answer for (name, type, IN). Never fails: a failed query gives the
// name itself with an empty chain. For type CNAME nothing is sent.
FinalName finalName(const dns::DNSName& name, dns::DNSRecordType type, const dns::DNSClient& client,
                    const std::vector<dns::Resolver>& via, const dns::DNSQueryOptions& options,
                    std::stop_token stop = {});

// The zone cut of the name (the SOA owner), the zone's NS set and every nameserver's addresses,
// from glue or, for glueless nameservers, A and AAAA lookups made concurrently. Questions go
// through `silent` when one is given.
[[nodiscard]] dns::DNSResult<ZoneDelegation> delegation(const dns::DNSName& name, const dns::DNSClient& client,
                                                        const std::vector<dns::Resolver>& via,
                                                        const dns::DNSQueryOptions& options,
                                                        std::stop_token stop = {}, SilentServers* silent = nullptr);

// A zone cut found for a name that must exist.
struct CheckedZoneCut
{
    ZoneDelegation delegation;
    // The resolver answered SERVFAIL, and the cut was found with checking disabled.
    bool checkingDisabled = false;

    friend bool operator==(const CheckedZoneCut&, const CheckedZoneCut&) = default;
};

// As delegation(), but an NXDOMAIN answer for the name is a failure naming the zone that says so,
// and a SERVFAIL answer (a validating resolver refusing a zone whose DNSSEC is broken) is asked
// again with checking disabled; when that one answers, the cut is found with checking disabled.
[[nodiscard]] dns::DNSResult<CheckedZoneCut> existingZoneCut(const dns::DNSName& name, const dns::DNSClient& client,
                                                             const std::vector<dns::Resolver>& via,
                                                             const dns::DNSQueryOptions& options,
                                                             std::stop_token stop = {});

// Asks every nameserver of the delegation at once over UDP at its preferred address and `port`,
// with recursion off; one answer per nameserver, in the delegation's order. Never fails as a whole.
// Questions go through `silent` when one is given.
std::vector<AuthoritativeAnswer> askAuthoritative(const dns::DNSQuestion& question, const ZoneDelegation& delegation,
                                                  const dns::DNSClient& client, const dns::DNSQueryOptions& options,
                                                  std::uint16_t port, std::stop_token stop = {},
                                                  SilentServers* silent = nullptr);

} // namespace AuthoritativeFinder

} // namespace vantrel::dnsanalysis
