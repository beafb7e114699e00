#pragma once

// The DNS side of a server check: the TLSA record of the probed port under the server name
// (DANE) and the CAA set that applies to the name, and the lines the server tool shows for them.

#include "certificates/CertificateInfo.h"
#include "core/Tasks.h"
#include "dns/DNSName.h"
#include "protocol/TLSProbeRequest.h"
#include "tools/server/RevocationSweep.h"
#include "zone-checks/CAA.h"
#include "zone-checks/DANECheck.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::dns {
class DNSClient;
} // namespace vantrel::dns

namespace vantrel::app {

// What the lookups of one run found. Each field is written at most once per run.
struct ServerDNSOutcome
{
    std::optional<zonechecks::DANECheck::Verdict> dane;
    std::optional<zonechecks::CAASummary> caa;
    // Why the TLSA lookup gave no verdict.
    std::optional<std::string> problem;
    // Why the CAA climb gave no set: a name on the way got no answer.
    std::optional<std::string> caaProblem;

    friend bool operator==(const ServerDNSOutcome&, const ServerDNSOutcome&) = default;
};

struct ServerDNSInputs
{
    // The request that was probed: its effective server name and its port are looked up, not
    // whatever the form holds now.
    protocol::TLSProbeRequest request;
    // As the server sent it, leaf first.
    std::vector<certificates::CertificateInfo> chain;
    // The whole lookup's (the `dnsTimeout` setting, already clamped).
    double timeoutSeconds = 5;
    // Asks the system resolver; its other settings are kept.
    std::shared_ptr<const dns::DNSClient> client;
    // The servers that answer for a name (a supplemental scope's, else the default ones). When
    // empty, the client's own system servers are asked.
    std::function<std::vector<std::string>(const dns::DNSName&)> serversFor;
};

// Called on the awaiting thread, only while the ticket is current and not stopped.
struct ServerDNSCallbacks
{
    std::function<void(const zonechecks::DANECheck::Verdict&)> onDANE;
    std::function<void(const zonechecks::CAASummary&)> onCAA;
    std::function<void(const std::string& problem)> onProblem;
    std::function<void(const std::string& problem)> onCAAProblem;
};

// The TLSA query and the CAA climb from the name up to (never including) the root, at most ten
// names, all asked at once and within one time-out. A question without an answer (none in time,
// a failure, an error code) is a problem, never an empty answer. Returns when done, or early once
// the ticket goes stale or its stop is requested: nothing is delivered after that. Never fails.
// The caller shows the lookups as running until this returns, when its ticket is still current.
QCoro::Task<> lookUpDANEAndCAA(ServerDNSInputs inputs, ServerDNSCallbacks callbacks, RunControl::Ticket ticket);

// The DANE line: none when the lookups were not asked for or gave nothing. `port` is the probed
// port; `chainTrusted` whether the chain validated to a trusted root (PKIX), which the PKIX
// usages need besides a match.
std::optional<TonedText> daneSummary(bool requested, bool checking, const ServerDNSOutcome& outcome,
                                     std::uint16_t port, bool chainTrusted);

// The CAA line for the probed request's server name; none when not asked for or not looked up.
std::optional<TonedText> caaText(bool requested, const ServerDNSOutcome& outcome,
                                 const std::optional<protocol::TLSProbeRequest>& probed);

} // namespace vantrel::app
