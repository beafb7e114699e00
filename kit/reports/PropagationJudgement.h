#pragma once

// How a propagation check reads: each resolver's verdict against the expected answer, why a
// differing answer differs, the counts over the resolvers and the summary line. Pure functions;
// they never fail.

#include "dns-analysis/AnswerSet.h"
#include "dns/DNSFailure.h"
#include "dns/Resolver.h"
#include "reports/ReportDocument.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::reports {

struct PropagationPending
{
    friend bool operator==(const PropagationPending&, const PropagationPending&) = default;
};

// One server asked: not answered yet, answered, or failed.
using PropagationStatus = std::variant<PropagationPending, dns::DNSQueryResult, dns::DNSFailure>;

// Why a differing answer differs, from asking the zone with the resolver's network.
struct PropagationLocationCheck
{
    enum class Kind {
        location, // the zone answers that network differently, for scopePrefix
        stale, // the zone gives that network the reference answer
        unexplained, // the zone's server gave no client-subnet information
        unknown, // the check itself failed
        noSubnet, // the resolver has no address (a URL or host name): nothing to ask with
    };
    Kind kind = Kind::unknown;
    std::uint8_t scopePrefix = 0; // location only

    friend bool operator==(const PropagationLocationCheck&, const PropagationLocationCheck&) = default;
};

// How one row reads: the answer or what went wrong, an optional explanation and a tone.
struct PropagationVerdict
{
    std::string text;
    std::optional<std::string> note;
    Tone tone = Tone::neutral;

    friend bool operator==(const PropagationVerdict&, const PropagationVerdict&) = default;
};

// What a row's answer is judged against: the expected answer (none when there is nothing to
// compare with) and whether the run still goes on (a differing answer is then still being checked).
struct PropagationReference
{
    const dnsanalysis::AnswerSet* expected = nullptr;
    bool running = false;
};

PropagationVerdict propagationVerdict(const PropagationStatus& status, bool authoritative,
    const std::optional<PropagationLocationCheck>& check, PropagationReference reference);

// Whether the status is a NOERROR answer whose values differ from the expected ones: the answers a
// location check explains.
bool differsFromExpected(const PropagationStatus& status, const dnsanalysis::AnswerSet& expected);

// How the zone's answer for the resolver's network (asked with the client-subnet option) explains
// a differing answer.
PropagationLocationCheck classifyLocation(
    const dns::DNSResult<dns::DNSQueryResult>& outcome, const dnsanalysis::AnswerSet& expected);

// Counts over the resolvers asked (the zone's own servers are not counted).
struct PropagationTallies
{
    int agree = 0; // verdict tone good
    int location = 0; // location check: location
    int stale = 0; // location check: stale
    int unexplained = 0; // location check: the zone's server said nothing about the network
    int unchecked = 0; // location check: failed, or no address to check with
    int answered = 0; // answered NOERROR
    int total = 0;

    // Counts one resolver with the tone of its verdict.
    void count(const PropagationStatus& status, const std::optional<PropagationLocationCheck>& check,
        Tone verdictTone);

    friend bool operator==(const PropagationTallies&, const PropagationTallies&) = default;
};

// The number of distinct values among the NOERROR answers.
std::size_t distinctAnswers(const std::vector<const PropagationStatus*>& statuses);

// "Checking… <answered> of <total> answered".
std::string propagationProgress(std::size_t answered, std::size_t total);
// The summary of an ended run: the agreement with expectedSource ("the Expected field", ...), or,
// with no source, how many distinct answers came back.
std::string propagationSummary(
    const PropagationTallies& tallies, std::optional<std::string_view> expectedSource, std::size_t distinct);
Tone propagationSummaryTone(const PropagationTallies& tallies, bool compared);

// The short status word of a report row: "OK", "DIFFERENT", "STALE", "NO ANSWER", ...
std::string propagationStatusWord(
    const PropagationStatus& status, const std::optional<PropagationLocationCheck>& check, Tone verdictTone);

// The order of "problems first": bad, warning, neutral, good.
int problemRank(Tone tone);

} // namespace vantrel::reports
