#pragma once

#include "zone-checks/ZoneFinding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The judges of the mail area. Each TXT string is one record's character-strings joined; strings
// that are not records of the kind are skipped. `queryFailed` tells a judge that the question
// behind its records got no usable answer: with nothing to judge it then says the point could not
// be checked instead of reporting a missing record.
namespace vantrel::zonechecks::ZoneChecks {

struct MXEntry
{
    std::uint16_t preference = 0;
    std::string host;
    std::vector<std::string> addresses;
};

std::vector<ZoneFinding> mxFindings(
    const std::vector<MXEntry>& entries, bool hasNullMX, bool queryFailed = false);

// An include or redirect target that cannot be used: a permanent error when the target is no
// valid name or has no SPF record, a temporary one when its lookup failed.
struct SPFIncludeProblem
{
    std::string text;
    bool permanent = true;

    friend bool operator==(const SPFIncludeProblem&, const SPFIncludeProblem&) = default;
};

std::vector<ZoneFinding> spfFindings(const std::vector<std::string>& records, std::optional<int> totalLookups,
    const std::vector<SPFIncludeProblem>& includeProblems, bool queryFailed = false);

std::vector<ZoneFinding> dmarcFindings(const std::vector<std::string>& records, bool queryFailed = false);

// `records`: every TXT string at _mta-sts. Only a single valid record announces a policy.
// `policyProblem` follows a colon; `mxHosts` in the mail area's order.
std::vector<ZoneFinding> mtaSTSFindings(const std::vector<std::string>& records,
    const std::optional<std::string>& policyText, const std::optional<std::string>& policyProblem,
    const std::vector<std::string>& mxHosts, bool queryFailed = false);

std::vector<ZoneFinding> tlsrptFindings(const std::vector<std::string>& records, bool queryFailed = false);

std::vector<ZoneFinding> dkimFindings(
    const std::string& selector, const std::vector<std::string>& records, bool queryFailed = false);

} // namespace vantrel::zonechecks::ZoneChecks
