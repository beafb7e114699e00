#pragma once

// The revocation sweep of a server check: an OCSP and CRL check of every certificate the server
// sent, one after another, and the texts the server tool shows for its outcome.

#include "certificates/CertificateInfo.h"
#include "core/EngineService.h"
#include "core/Tasks.h"
#include "core/TrustEvaluator.h"
#include "protocol/Revocation.h"
#include "reports/ReportDocument.h"
#include "reports/RevocationSummary.h"
#include "reports/TonedText.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app {

using reports::TonedText;

// What one sweep found, keyed by the certificate's SHA-256 fingerprint. A certificate has at most
// one of the two entries.
struct RevocationOutcome
{
    std::map<Bytes, protocol::RevocationResult> results;
    std::map<Bytes, std::string> problems;

    bool has(const Bytes& fingerprint) const { return results.contains(fingerprint) || problems.contains(fingerprint); }
    friend bool operator==(const RevocationOutcome&, const RevocationOutcome&) = default;
};

// Whether a run's remaining work is void: a newer run or Cancel made its ticket stale, or its stop
// was requested.
bool isStopped(const RunControl::Ticket& ticket);

struct RevocationSweepInputs
{
    // As the server sent it, leaf first. The system root is never checked itself.
    std::vector<certificates::CertificateInfo> chain;
    // The system trusted root that completes the chain, when the run found one.
    std::optional<certificates::CertificateInfo> systemRoot;
    RootRelations rootRelations;
    // Per network exchange (the `connectionTimeout` setting, already clamped).
    double timeoutSeconds = 10;
    std::shared_ptr<EngineService> engine;
    std::shared_ptr<const TrustEvaluator> trust;
};

// Each certificate's outcome as soon as it is known. Called on the awaiting thread, only while
// the ticket is current and not stopped.
struct RevocationSweepCallbacks
{
    std::function<void(const Bytes& fingerprint, const protocol::RevocationResult& result)> onResult;
    std::function<void(const Bytes& fingerprint, const std::string& problem)> onProblem;
};

// Checks the chain's certificates one after another and returns when the walk is over, left
// early once the ticket goes stale or its stop is requested (Cancel, a new run): nothing is
// delivered after that. Never fails: every failure is a problem text. The caller shows the sweep
// as running until this returns, when its ticket is still current.
QCoro::Task<> sweepRevocation(RevocationSweepInputs inputs, RevocationSweepCallbacks callbacks,
                              RunControl::Ticket ticket);

// Where a certificate's issuer comes from: the chain (after it, then anywhere else), a
// cross-signed root's system root, the system root of the run, a system anchor bearing its
// issuer name, its CA-issuers address. None when no source gives one; the failure of the
// CA-issuers fetch or read otherwise.
QCoro::Task<EngineResult<std::optional<Bytes>>> issuerDER(std::size_t position, RevocationSweepInputs inputs,
                                                          RunControl::Ticket ticket);

// "Revoked on <date> — <reason> (OCSP)" for a certificate whose answer says revoked; else none.
std::optional<std::string> revocationNote(const certificates::CertificateInfo& certificate,
                                          const RevocationOutcome& outcome);

// One link per certificate of the chain, in order, self-signed certificates after the leaf left
// out; named "<position>. <display name>".
std::vector<reports::RevocationSummary::Link> revocationLinks(
    const std::vector<certificates::CertificateInfo>& chain, const RevocationOutcome& outcome);

// The chain's revocation verdict at `now`: none when the sweep was not asked for or found nothing
// yet, the neutral in-progress line while it runs.
std::optional<TonedText> revocationSummary(bool requested, bool checking,
                                           const std::vector<certificates::CertificateInfo>& chain,
                                           const RevocationOutcome& outcome, Date now);

} // namespace vantrel::app
