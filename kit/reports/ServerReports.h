#pragma once

// The report of a server tool's check: the TLS session report with the chain's revocation notes
// and its trust outcome, then the relation to the system roots, the trust anchor, the system root,
// the revocation sweep, the DNS lookups and the result without SNI. A failed check that carries
// the server's handling of client certificates gets a short report of it. Pure functions; they
// never fail.

#include "certificates/CertificateInfo.h"
#include "protocol/EngineKind.h"
#include "protocol/Revocation.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"
#include "reports/SessionReports.h"
#include "reports/TonedText.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports::TextReport {

// What a server check left, as the report shows it. Maps are keyed by a certificate's SHA-256
// fingerprint.
struct ServerCheck
{
    // One TLSA record as the DANE check judged it: its summary and the certificate it matched
    // (0 = leaf).
    struct TLSARecord
    {
        std::string summary;
        std::optional<int> matchedIndex;
    };

    // The chain's own root as the system trust store holds it, and where it came from.
    struct SystemRoot
    {
        certificates::CertificateInfo certificate;
        std::string source;
    };

    // The probe's report; none when the check failed.
    std::optional<protocol::TLSSessionReport> session;

    // A failed check: the server probed, as "host:port", and the failure; there is a report only
    // when the failure tells how the server handles client certificates.
    std::string target;
    std::optional<protocol::EngineFailure> clientAuthFailure;

    // The text and outcome of the trust evaluation, when one was made, and the anchors it used.
    std::optional<std::string> trustText;
    std::optional<bool> trusted;
    TrustAnchors anchors = TrustAnchors::system;
    // "<display name>: <explanation>" for each certificate related to a system root.
    std::vector<std::string> rootRelations;
    // The anchor the chain was checked against instead of the system roots.
    std::optional<certificates::CertificateInfo> anchor;
    std::optional<SystemRoot> systemRoot;

    // The revocation sweep: its summary, the note of each revoked certificate, the results and why
    // a certificate has none.
    std::optional<TonedText> revocationSummary;
    std::map<Bytes, std::string> revocationNotes;
    std::map<Bytes, protocol::RevocationResult> revocations;
    std::map<Bytes, std::string> revocationProblems;

    // The DNS lookups. The TLSA records are listed when the DANE check matched (tlsaMatched) or
    // matched none.
    std::optional<TonedText> dane;
    std::vector<TLSARecord> tlsa;
    bool tlsaMatched = false;
    std::optional<TonedText> caa;

    // The second probe without SNI: its report, or why it failed, and whether it served the same
    // leaf.
    std::optional<protocol::TLSSessionReport> withoutSNI;
    std::optional<std::string> withoutSNIFailure;
    std::optional<bool> withoutSNIMatches;
};

// None when there is nothing to report; validity and staleness are judged at `now`.
std::optional<ReportDocument> document(const ServerCheck& check, Date now);

} // namespace vantrel::reports::TextReport
