#pragma once

// The report of one TLS probe ("TLS Check") and the texts that describe a server's handling of
// client certificates. Pure functions; they never fail.

#include "protocol/EngineKind.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports::TextReport {

// The anchors the chain was checked against, by the engine and by the trust evaluation. A session
// report keeps the anchors' DER but not where they came from, so the caller says: the roots of
// the system trust store, or the one anchor certificate the user gave.
enum class TrustAnchors { system, given };

// One extra row for a chain certificate, keyed by its SHA-256 fingerprint (the raw 32 bytes).
using CertificateNotes = std::map<Bytes, ReportRow>;

// systemTrust and systemTrusted are the text and outcome of the trust evaluation, absent when
// none was made; validity is judged at `now`.
ReportDocument document(const protocol::TLSSessionReport& report, const std::optional<std::string>& systemTrust,
                        std::optional<bool> systemTrusted, const CertificateNotes& notes, Date now,
                        TrustAnchors anchors);
// The plain text of the document without a trust outcome and without notes.
std::string render(const protocol::TLSSessionReport& report, const std::optional<std::string>& systemTrust, Date now,
                   TrustAnchors anchors);

// The tone of an HTTP status: none bad, below 400 good, 401 and 403 warning, any other bad.
Tone httpStatusTone(std::optional<std::int64_t> status);

std::vector<ReportRow> clientAuthRows(const protocol::ClientAuthReport& report);
// One sentence or list line per element.
std::vector<std::string> describe(const protocol::ClientAuthReport& report);

} // namespace vantrel::reports::TextReport
