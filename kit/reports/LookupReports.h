#pragma once

// The report of one DNS lookup: the query, the response with its record sections, the system
// resolver's answer and each authoritative server's, the verdicts on the answer's signatures and
// the trace from the root; or what the host resolver answered. Pure functions; they never fail.

#include "dns-analysis/AuthoritativeFinder.h"
#include "dns-analysis/DNSTrace.h"
#include "dns/DNSClient.h"
#include "dns/HostResolverQuery.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "reports/SignatureVerdicts.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports::TextReport {

// "Name", "TTL", "Class", "Type", "Data".
const std::vector<std::string>& recordColumns();

// One record as a row of a table with recordColumns.
ReportTableRow recordRow(const dns::DNSResourceRecord& record);

// The Answer, Authority and Additional sections of a message, each with its table; "Answer (0)"
// with a line when a NOERROR answer holds no record.
void appendSections(const dns::DNSMessage& message, ReportBuilder& builder);

// `resolverName` is the resolver as the tool titled it; `compare` the system resolver's answer to
// the same question; `includeRaw` adds hex dumps of the query and response.
ReportDocument document(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative, bool includeRaw);
// The document above, then the verdicts on the answer's signatures and the trace from the root,
// when there are any.
ReportDocument document(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative,
    const std::vector<SignatureVerdict>& signatures, const std::optional<dnsanalysis::DNSTrace>& trace,
    bool includeRaw);
// A lookup through the host resolver: the question asked and what came back.
ReportDocument document(const dns::DNSQuestion& asked, const dns::HostResolverQuery::Outcome& outcome);
std::string render(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative, bool includeRaw);

} // namespace vantrel::reports::TextReport
