#pragma once

// Reports of one revocation check and of one match check, and the one-line text of a revocation
// status. Pure functions; they never fail.

#include "protocol/Conversion.h"
#include "protocol/Revocation.h"
#include "reports/ReportDocument.h"

#include <functional>
#include <optional>
#include <string>

namespace vantrel::reports::TextReport {

using DateText = std::function<std::string(Date)>;

// "Good (not revoked)", "Unknown to the responder", or "REVOKED" with the date and reason known.
std::string statusText(protocol::RevocationStatus status, const std::optional<Date>& revokedAt,
                       const std::optional<std::string>& reason, const DateText& date);

// Why an answer that is not current cannot stand as a verdict (RFC 5280 §6.3.3), judged at `now`:
// "past its next update, due <date>", "not valid before <date>", else "stale or not yet valid"; none
// for a current answer.
std::optional<std::string> staleness(const protocol::OCSPResult& answer, Date now, const DateText& date);
std::optional<std::string> staleness(const protocol::CRLResult& answer, Date now, const DateText& date);

// Validity is judged at `now`, with 30 days as the expiring-soon threshold.
ReportDocument document(const protocol::RevocationResult& result, Date now);
std::string render(const protocol::RevocationResult& result, Date now);

ReportDocument document(const protocol::MatchResult& result);
std::string render(const protocol::MatchResult& result);

} // namespace vantrel::reports::TextReport
