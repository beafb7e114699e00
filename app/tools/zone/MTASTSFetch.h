#pragma once

#include "core/Services.h"
#include "dns/DNSName.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vantrel::app::zone::ZoneQueries {

// What one fetch of a zone's MTA-STS policy gave: the file's text or, worded to follow a colon,
// why there is none. Exactly one of the two is set.
struct MTASTSFetchOutcome
{
    std::optional<std::string> policyText;
    std::optional<std::string> policyProblem;

    friend bool operator==(const MTASTSFetchOutcome&, const MTASTSFetchOutcome&) = default;
};

// "https://mta-sts.<zone>/.well-known/mta-sts.txt", or none when a label of the zone is not made of
// ASCII letters, digits and inner hyphens (A-labels are), or the zone is the root.
std::optional<std::string> mtaSTSPolicyURL(const dns::DNSName& zone);

// One GET of the policy file: no redirect followed (a 3xx is reported with its status), nothing
// cached, the body capped at 65536 bytes while it is read, 10 seconds in all. The body is read as
// UTF-8 with U+FFFD for each ill-formed sequence. Blocking: call it from a worker thread.
MTASTSFetchOutcome fetchMTASTSPolicy(
    const dns::DNSName& zone, const HttpPerform& perform, std::stop_token stop = {});

} // namespace vantrel::app::zone::ZoneQueries
