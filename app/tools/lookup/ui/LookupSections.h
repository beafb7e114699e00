#pragma once

#include "dns-analysis/AuthoritativeFinder.h"
#include "dns-analysis/DNSTrace.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSFailure.h"
#include "dns/HostResolverQuery.h"
#include "dns/Resolver.h"
#include "views/DNSCards.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QToolButton;

// The result sections of the Lookup view, each built from the values it shows. They start no DNS
// work; the record look-up action they are given does that.
namespace vantrel::app::LookupSections {

using Verdict = std::pair<QString, Tone>;

// The main answer: "Answer" (or "Answer (0)" with the reason), then "Authority" and "Additional"
// when those sections hold records.
std::vector<QWidget*> answerCards(const dns::DNSQueryResult& result, const RecordLookup& onLookup);
// The verdict of an empty answer section.
Verdict emptyAnswerVerdict(const dns::DNSQueryResult& result);

// The host resolver's answer: its "Response" card, then the records card when it gave records.
std::vector<QWidget*> hostResolverCards(
    const dns::HostResolverQuery::Outcome& outcome, const RecordLookup& onLookup);
Verdict hostResolverStatus(const dns::HostResolverQuery::Outcome& outcome);

Card* signaturesCard(const std::vector<Verdict>& verdicts);

// "Trace from the root (3 hops)": one row per hop, then "Stopped: …" when the trace stopped short.
Card* traceCard(const dnsanalysis::DNSTrace& trace);
// The header's trailing text of a hop: "referral, signed · NOERROR · 12 ms".
QString hopSummary(const dnsanalysis::DNSTrace::Hop& hop);
// Hop records shown before "… and N more".
inline constexpr std::size_t hopRecordsShown = 8;

Card* authoritativeProblemCard(const QString& problem);
// "Authoritative servers of <zone>": the alias chain from the typed name, the nameservers, then
// one verdict row per server asked.
Card* authoritativeCard(const dnsanalysis::ZoneDelegation& delegation,
    const std::vector<dns::DNSName>& aliasChain, const QString& typedName,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& answers);
Verdict authoritativeVerdict(const dnsanalysis::AuthoritativeAnswer& answer);

// "System resolver": whether the system's servers gave the same answer, or why they gave none.
// None when there is nothing to compare or report.
Card* comparisonCard(const std::optional<dns::DNSQueryResult>& result,
    const std::optional<dns::DNSQueryResult>& comparison,
    const std::optional<dns::DNSFailure>& comparisonFailure);

// The wire bytes of the main exchange as hex dumps, with a Copy button beside the title.
Card* rawMessageCard(const dns::DNSQueryResult& result);
// What Copy puts on the clipboard.
QString rawMessageText(const dns::DNSQueryResult& result);

} // namespace vantrel::app::LookupSections
