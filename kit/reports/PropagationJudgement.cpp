#include "reports/PropagationJudgement.h"

#include <set>

namespace vantrel::reports {

namespace {

using Check = PropagationLocationCheck;

const dns::DNSQueryResult* noErrorAnswer(const PropagationStatus& status)
{
    const auto* answer = std::get_if<dns::DNSQueryResult>(&status);
    return answer && answer->rcode() == dns::DNSRCode::noError ? answer : nullptr;
}

dnsanalysis::AnswerSet answerSet(const dns::DNSQueryResult& result)
{
    return dnsanalysis::AnswerSet(result.message, result.question);
}

// The note on a differing answer, from its location check.
void explainDifference(PropagationVerdict& verdict, const Check& check)
{
    switch (check.kind) {
    case Check::Kind::stale:
        verdict.note = "Stale: the zone gives this resolver's network the reference answer.";
        verdict.tone = Tone::bad;
        break;
    case Check::Kind::unexplained:
        verdict.note = "Different; the zone's servers do not say whether answers depend on location.";
        break;
    case Check::Kind::unknown:
        verdict.note = "Different; the zone's server could not be asked about this network.";
        break;
    case Check::Kind::noSubnet:
        verdict.note = "Different; the resolver is given by name, so the zone could not be asked about its network.";
        break;
    case Check::Kind::location:
        verdict.note = "By location: the zone answers for this resolver's network with a scope of /"
            + std::to_string(check.scopePrefix) + '.';
        verdict.tone = Tone::neutral;
        break;
    }
}

} // namespace

PropagationVerdict propagationVerdict(const PropagationStatus& status, bool authoritative,
    const std::optional<PropagationLocationCheck>& check, PropagationReference reference)
{
    if (std::holds_alternative<PropagationPending>(status))
        return { "Waiting\u2026", std::nullopt, Tone::neutral };
    if (const auto* failure = std::get_if<dns::DNSFailure>(&status)) {
        std::string text = failure->kind == dns::DNSFailure::Kind::timeout ? "No answer" : failure->message;
        return { std::move(text), std::nullopt, Tone::warning };
    }
    const auto& result = std::get<dns::DNSQueryResult>(status);
    const dns::DNSRCode code = result.rcode();
    if (code != dns::DNSRCode::noError) {
        PropagationVerdict verdict { code.name(), std::nullopt, Tone::warning };
        if (code == dns::DNSRCode::nxDomain) {
            verdict.note = "the name does not exist here";
            verdict.tone = reference.expected ? Tone::bad : Tone::warning;
        } else if (code == dns::DNSRCode::refused) {
            verdict.note = authoritative
                ? "this server is not authoritative for the name"
                : "the server declined the query: a resolver for its own customers only, or a policy";
        } else {
            verdict.note = code.explanation();
        }
        return verdict;
    }
    const dnsanalysis::AnswerSet set = answerSet(result);
    PropagationVerdict verdict { set.isEmpty() ? "No " + result.question.type.name() + " record" : set.displayText(),
        std::nullopt, Tone::neutral };
    if (!reference.expected)
        return verdict;
    if (reference.expected->matches(set)) {
        verdict.tone = Tone::good;
        return verdict;
    }
    verdict.tone = Tone::warning;
    if (!check) {
        verdict.note = reference.running ? "Different, checking why\u2026" : "Different.";
        return verdict;
    }
    explainDifference(verdict, *check);
    return verdict;
}

bool differsFromExpected(const PropagationStatus& status, const dnsanalysis::AnswerSet& expected)
{
    const auto* answer = noErrorAnswer(status);
    if (!answer)
        return false;
    const dnsanalysis::AnswerSet set = answerSet(*answer);
    return !set.isEmpty() && !set.matches(expected);
}

PropagationLocationCheck classifyLocation(
    const dns::DNSResult<dns::DNSQueryResult>& outcome, const dnsanalysis::AnswerSet& expected)
{
    if (!outcome.ok() || outcome->rcode() != dns::DNSRCode::noError)
        return { Check::Kind::unknown };
    const auto& edns = outcome->message.edns;
    const auto subnet = edns ? edns->clientSubnet() : std::nullopt;
    if (!subnet)
        return { Check::Kind::unexplained };
    if (subnet->scopePrefix == 0)
        return { Check::Kind::stale };
    const dnsanalysis::AnswerSet set = answerSet(*outcome);
    if (set.isEmpty() || set.matches(expected))
        return { Check::Kind::stale };
    return { Check::Kind::location, subnet->scopePrefix };
}

void PropagationTallies::count(
    const PropagationStatus& status, const std::optional<PropagationLocationCheck>& check, Tone verdictTone)
{
    ++total;
    if (noErrorAnswer(status))
        ++answered;
    if (verdictTone == Tone::good)
        ++agree;
    if (!check)
        return;
    switch (check->kind) {
    case Check::Kind::location:
        ++location;
        break;
    case Check::Kind::stale:
        ++stale;
        break;
    case Check::Kind::unexplained:
        ++unexplained;
        break;
    case Check::Kind::unknown:
    case Check::Kind::noSubnet:
        ++unchecked;
        break;
    }
}

std::size_t distinctAnswers(const std::vector<const PropagationStatus*>& statuses)
{
    std::set<std::string> distinct;
    for (const PropagationStatus* status : statuses)
        if (const auto* answer = noErrorAnswer(*status))
            distinct.insert(answerSet(*answer).displayText());
    return distinct.size();
}

std::string propagationProgress(std::size_t answered, std::size_t total)
{
    return "Checking\u2026 " + std::to_string(answered) + " of " + std::to_string(total) + " answered";
}

std::string propagationSummary(
    const PropagationTallies& t, std::optional<std::string_view> expectedSource, std::size_t distinct)
{
    if (!expectedSource)
        return std::to_string(t.answered) + " of " + std::to_string(t.total) + " resolvers answered, "
            + std::to_string(distinct) + " distinct answer" + (distinct == 1 ? "" : "s")
            + "; nothing to compare with";
    std::string text = std::to_string(t.agree) + " of " + std::to_string(t.total) + " resolvers agree with "
        + std::string(*expectedSource);
    if (t.location > 0)
        text += "; " + std::to_string(t.location) + (t.location == 1 ? " answers for its" : " answer for their")
            + " own location";
    if (t.stale > 0)
        text += "; " + std::to_string(t.stale) + " stale";
    if (t.unexplained > 0)
        text += "; " + std::to_string(t.unexplained)
            + " differ without the zone saying why (it ignores the client-subnet option)";
    if (t.unchecked > 0)
        text += "; " + std::to_string(t.unchecked) + " differ; the zone could not be asked about "
            + (t.unchecked == 1 ? "its" : "their") + " network";
    return text;
}

Tone propagationSummaryTone(const PropagationTallies& t, bool compared)
{
    if (t.total <= 0)
        return Tone::neutral;
    if (!compared)
        return t.answered > 0 ? Tone::neutral : Tone::bad;
    if (t.stale > 0)
        return Tone::bad;
    if (t.unexplained > 0 || t.unchecked > 0)
        return Tone::warning;
    const int agreeing = t.agree + t.location;
    if (agreeing == 0)
        return Tone::bad;
    return double(agreeing) / double(t.total) >= 0.9 ? Tone::good : Tone::warning;
}

std::string propagationStatusWord(
    const PropagationStatus& status, const std::optional<PropagationLocationCheck>& check, Tone verdictTone)
{
    if (std::holds_alternative<dns::DNSFailure>(status))
        return "NO ANSWER";
    if (std::holds_alternative<PropagationPending>(status))
        return "PENDING";
    switch (verdictTone) {
    case Tone::good:
        return "OK";
    case Tone::warning:
        return check ? "DIFFERENT" : "PROBLEM";
    case Tone::bad:
        return check ? "STALE" : "DIFFERENT";
    case Tone::neutral:
        return check && check->kind == Check::Kind::location ? "LOCATION" : "";
    }
    return "";
}

int problemRank(Tone tone)
{
    switch (tone) {
    case Tone::bad:
        return 0;
    case Tone::warning:
        return 1;
    case Tone::neutral:
        return 2;
    case Tone::good:
        return 3;
    }
    return 2;
}

} // namespace vantrel::reports
