/*
 * Runs a server check from the form to its last result. connect() prepares the request, clears the
 * earlier results and takes a ticket; runCheck then goes through its steps one after another,
 * because later ones read what earlier ones stored. Each result is stored as it arrives, so the
 * view fills up during the run. At every co_await the state may be destroyed or the run stopped or
 * replaced, so results are stored after a fresh test, and endRun lowers the running flag for the
 * current ticket alone.
 */
#include "tools/server/ServerState.h"

#include "basics/TextRules.h"
#include "core/EngineService.h"
#include "core/QtText.h"
#include "tools/server/ServerCheckRequest.h"
#include "tools/server/ServerStateSupport.h"

#include <QPointer>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using protocol::EngineFailure;

// Whether a result of the run may still be stored: the state is there, no newer run began and
// the run was not stopped.
bool serverRunIsCurrent(const LifetimeGuard::Watch& alive, const RunControl::Ticket& ticket)
{
    // The order matters: the ticket is asked only while the state is alive.
    return alive && ticket.isCurrent() && !ticket.stopToken().stop_requested();
}

// The failure to show for an engine call that went wrong; none when it was stopped.
std::optional<EngineFailure> serverFailureOf(const EngineCallError& error)
{
    // With none, setFailure leaves no failure behind, and status() shows its idle text instead of
    // a failed connection.
    if (error.isCancellation())
        return std::nullopt;
    return error.failure;
}

} // namespace

// --- Running ---

std::optional<ServerCheck> ServerState::check() const
{
    // The form, identity, anchor and settings are copied here, so edits made during the run do not
    // reach the request.
    ServerCheckInputs inputs;
    inputs.kind = m_kind;
    inputs.form = m_inputs;
    if (m_identity)
        inputs.identityPEM = m_identity->identityPEM();
    if (m_anchorInfo)
        inputs.anchorDER = m_anchorInfo->der;
    inputs.timeoutSeconds = m_services.settings.connectionTimeout();
    inputs.classicalGroupsOnly = m_services.settings.classicalGroupsOnly();
    return serverCheck(inputs);
}

bool ServerState::canConnect() const
{
    return !m_isRunning && !text::trimmingBlanks(m_inputs.host).empty() && portNumber().has_value();
}

void ServerState::connect()
{
    // Splitting comes before canConnect(), which judges the port field. An address with port 8443
    // has to put 8443 there first. The server name is kept, as this is the same target written
    // differently.
    if (protocol::ServerAddress::looksLikeAddress(m_inputs.host)) {
        if (const auto address = protocol::ServerAddress::parse(m_inputs.host))
            apply(QString::fromStdString(address->host), address->port, address->starttls, false);
    }
    if (!canConnect())
        return;
    std::optional<ServerCheck> check = this->check();
    // Nothing has been cleared yet, so the former results stay visible when no request can be made
    // from the form.
    if (!check)
        return;
    setProblem(QString());
    // Shows the host as the request holds it, so that status() names what is really being probed.
    setHost(QString::fromStdString(check->probe.host));

    // Raised before the results are cleared, so status() does not pass through its idle text, and
    // canConnect() refuses a second start.
    setRunning(true);
    setFailure(std::nullopt);
    setReportValue(std::nullopt);
    assign(m_systemTrust, std::optional<trust::TrustVerdict>(), &ServerState::systemTrustChanged,
        &ServerState::changed);
    assign(m_systemRoot, std::optional<CertificateInfo>(), &ServerState::systemRootChanged,
        &ServerState::changed);
    assign(m_noSNIReport, std::optional<protocol::TLSSessionReport>(), &ServerState::noSNIReportChanged,
        &ServerState::changed);
    assign(m_noSNIFailure, std::optional<EngineFailure>(), &ServerState::noSNIFailureChanged,
        &ServerState::changed);
    assign(m_rootRelations, RootRelations(), &ServerState::rootRelationsChanged, &ServerState::changed);
    assign(m_revocations, {}, &ServerState::revocationsChanged, &ServerState::changed);
    assign(m_revocationProblems, {}, &ServerState::revocationProblemsChanged, &ServerState::changed);
    assign(m_dane, std::optional<zonechecks::DANECheck::Verdict>(), &ServerState::daneChanged,
        &ServerState::changed);
    assign(m_caa, std::optional<zonechecks::CAASummary>(), &ServerState::caaChanged, &ServerState::changed);
    assign(m_dnsProblem, std::optional<QString>(), &ServerState::dnsProblemChanged, &ServerState::changed);
    assign(m_caaProblem, std::optional<QString>(), &ServerState::caaProblemChanged, &ServerState::changed);
    // The setting is fixed for this run: changing it midway affects neither the DNS step nor the
    // lines shown for it. The revocation choice below is kept for the same reason.
    assign(m_dnsRequested, m_services.settings.dnsInServer(), &ServerState::dnsRequestedChanged,
        &ServerState::changed);
    assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged, &ServerState::changed);
    assign(m_revocationRequested, check->checkRevocation, &ServerState::revocationRequestedChanged,
        &ServerState::changed);
    assign(m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged, &ServerState::changed);
    // Results of earlier tickets are refused from here on. The signal follows, so that its
    // receivers find the new run in place.
    const RunControl::Ticket ticket = m_run.begin();
    emit probeGenerationChanged();

    // Remembered for the report, since the anchor in the form may be changed or cleared after the
    // check.
    m_checkedWithAnchor = check->anchorDER.has_value();
    assign(m_lastRequest, std::optional<protocol::TLSProbeRequest>(check->probe),
        &ServerState::lastRequestChanged, &ServerState::changed);
    // The task is not awaited. A QCoro task starts at once and goes on after its handle is
    // dropped, so connect() returns at the first wait.
    runCheck(ticket, std::move(*check));
}

QCoro::Task<> ServerState::runCheck(RunControl::Ticket ticket, ServerCheck check)
{
    // Both references point into the by-value parameter, which lives in the coroutine frame until
    // the end.
    protocol::TLSProbeRequest& request = check.probe;
    const std::optional<Bytes>& anchorDER = check.anchorDER;
    const auto alive = m_lifetime.watch();
    // Own shares of the engine and the evaluator, as the state that holds them may be destroyed
    // during a wait.
    const std::shared_ptr<EngineService> engine = m_services.engine;
    const std::shared_ptr<const TrustEvaluator> trust = m_services.trust;
    const std::stop_token stop = ticket.stopToken();

    // 1. Trust anchors: the given anchor, else the system's.
    if (anchorDER) {
        // Replaces the system's anchors instead of adding to them, so the probe verifies against
        // this one alone.
        request.anchorsDER = { *anchorDER };
    } else if (trust) {
        auto anchors = co_await trust->systemAnchorsAsync();
        request.anchorsDER = std::move(anchors);
        if (!serverRunIsCurrent(alive, ticket)) {
            // Still needed for a run that was stopped but not replaced: its ticket is current, and
            // the running flag would otherwise stay up.
            endRun(this, alive, ticket);
            co_return;
        }
    }

    // 2. The probe.
    protocol::TLSProbeRequest probeRequest = request;
    auto probing = engine->probe(std::move(probeRequest), stop);
    auto probed = co_await std::move(probing);
    if (!serverRunIsCurrent(alive, ticket)) {
        endRun(this, alive, ticket);
        co_return;
    }
    // Without a report there is nothing for the later steps to work on, so the run ends here.
    if (!probed.ok()) {
        setFailure(serverFailureOf(probed.error()));
        endRun(this, alive, ticket);
        co_return;
    }

    // 3. The report and the recent server.
    const protocol::TLSSessionReport report = *probed;
    setReportValue(report);
    if (report.peerChain.empty())
        setSelectedFingerprint(std::nullopt);
    else
        setSelectedFingerprint(report.peerChain.front().fingerprintSHA256);
    // A server is remembered once its probe succeeds, whatever the trust verdict turns out to be.
    if (m_services.recentHosts)
        m_services.recentHosts->add(
            { request.host, serverPortText(request.port), m_inputs.starttls, m_inputs.serverName });

    // 4. The system's verdict, against the anchor when one was given.
    std::vector<Bytes> chain;
    for (const CertificateInfo& certificate : report.peerChain)
        chain.push_back(certificate.der);
    if (trust) {
        // Left empty without a given anchor, which asks for the system's own anchors.
        std::optional<std::vector<Bytes>> anchors;
        if (anchorDER)
            anchors = std::vector<Bytes> { *anchorDER };
        std::string name = request.effectiveServerName();
        auto evaluating = trust->evaluateServerAsync(std::move(chain), std::move(name), std::move(anchors));
        auto verdict = co_await std::move(evaluating);
        // From here a stale run no longer returns early. Each step tests for itself and is
        // skipped, until endRun is reached.
        if (serverRunIsCurrent(alive, ticket))
            assign(m_systemTrust, std::optional<trust::TrustVerdict>(std::move(verdict)),
                &ServerState::systemTrustChanged, &ServerState::changed);

        // 5. Root relations.
        if (serverRunIsCurrent(alive, ticket)) {
            std::vector<CertificateInfo> peers = report.peerChain;
            auto relating = trust->rootRelationsAsync(std::move(peers));
            auto relations = co_await std::move(relating);
            if (serverRunIsCurrent(alive, ticket))
                assign(m_rootRelations, std::move(relations), &ServerState::rootRelationsChanged,
                    &ServerState::changed);
        }
    }

    // 6. The system root that completed the chain, when the server did not send it.
    if (serverRunIsCurrent(alive, ticket) && m_systemTrust && m_systemTrust->anchorDER) {
        // Copied because the member may be replaced or destroyed during the waits below.
        const Bytes root = *m_systemTrust->anchorDER;
        // Compares the full encoding. A root that the server sent is already in the chain and
        // would be shown twice.
        const bool sent = std::any_of(report.peerChain.begin(), report.peerChain.end(),
            [&](const CertificateInfo& certificate) { return certificate.der == root; });
        if (!sent) {
            Bytes data = root;
            std::optional<std::string> noPassphrase;
            // The verdict holds only the root's bytes, so the engine reads them into a
            // certificate. If that fails, no root is shown and the run goes on.
            auto reading = engine->inspect(std::move(data), std::move(noPassphrase), stop);
            auto read = co_await std::move(reading);
            std::optional<CertificateInfo> rootInfo;
            if (read.ok()) {
                for (const protocol::InspectedObject& object : *read) {
                    if (const CertificateInfo* certificate = serverCertificateIn(object)) {
                        rootInfo = *certificate;
                        break;
                    }
                }
            }
            if (rootInfo && serverRunIsCurrent(alive, ticket)) {
                assign(m_systemRoot, rootInfo, &ServerState::systemRootChanged, &ServerState::changed);
                if (trust) {
                    // The lookup blocks, so it runs on the pool. It gets a plain pointer, which
                    // stays valid because the local share of the evaluator lives across the wait.
                    auto relating = awaitFuture(
                        QtConcurrent::run(blockingPool(), &TrustEvaluator::rootRelation, trust.get(), *rootInfo));
                    auto relation = co_await std::move(relating);
                    if (serverRunIsCurrent(alive, ticket)) {
                        // Read after the wait and merged, so the relations found in step 5 are
                        // kept. Without a relation, an entry for this root is removed.
                        RootRelations relations = m_rootRelations;
                        if (relation)
                            relations[rootInfo->fingerprintSHA256] = *relation;
                        else
                            relations.erase(rootInfo->fingerprintSHA256);
                        assign(m_rootRelations, std::move(relations), &ServerState::rootRelationsChanged,
                            &ServerState::changed);
                    }
                }
            }
        }
    }

    // 7. Revocation over the chain.
    if (serverRunIsCurrent(alive, ticket) && m_revocationRequested)
        co_await sweepRevocation(ticket, report);
    // 8. DANE and CAA.
    if (serverRunIsCurrent(alive, ticket) && m_dnsRequested)
        co_await lookUpDANEAndCAA(ticket, report);

    // 9. The same server without a server name.
    if (serverRunIsCurrent(alive, ticket) && check.compareWithoutSNI) {
        // Repeats the probe with the same host, port and anchors; sendServerName is the one input
        // that differs.
        protocol::TLSProbeRequest withoutName = request;
        withoutName.sendServerName = false;
        auto probingAgain = engine->probe(std::move(withoutName), stop);
        auto second = co_await std::move(probingAgain);
        if (serverRunIsCurrent(alive, ticket)) {
            if (second.ok()) {
                assign(m_noSNIReport, std::optional<protocol::TLSSessionReport>(std::move(*second)),
                    &ServerState::noSNIReportChanged, &ServerState::changed);
            } else if (const auto failure = serverFailureOf(second.error())) {
                // Kept apart from the main failure, so the first report stays valid. A cancelled
                // second probe stores neither a report nor a failure.
                assign(m_noSNIFailure, failure, &ServerState::noSNIFailureChanged, &ServerState::changed);
            }
        }
    }

    // 10. The end.
    endRun(this, alive, ticket);
}

// The state is passed as a pointer and touched only if it is alive, so this may be called after
// its destruction. A replaced run leaves the flag to its successor; a stopped one whose ticket is
// still current lowers it.
void ServerState::endRun(ServerState* self, const LifetimeGuard::Watch& alive, const RunControl::Ticket& ticket)
{
    if (alive && ticket.isCurrent())
        self->setRunning(false);
}

void ServerState::cancel()
{
    // Also drops a favourite whose anchor is still loading: it has no ticket yet, so
    // m_run.cancel() alone would not stop it from connecting later.
    ++m_replayGeneration;
    m_run.cancel();
    emit probeGenerationChanged();
    setRunning(false);
    // Lowered here as well, because the sweep and the lookups lower their flags only while their
    // ticket is current. Results that have already arrived stay.
    assign(m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged, &ServerState::changed);
    assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged, &ServerState::changed);
}

QCoro::Task<> ServerState::sweepRevocation(RunControl::Ticket ticket, protocol::TLSSessionReport report)
{
    const auto alive = m_lifetime.watch();
    assign(m_isCheckingRevocation, true, &ServerState::isCheckingRevocationChanged, &ServerState::changed);
    RevocationSweepInputs inputs;
    inputs.chain = report.peerChain;
    // The root and its relations come from steps 5 and 6, which is why the sweep has to run after
    // them.
    inputs.systemRoot = m_systemRoot;
    inputs.rootRelations = m_rootRelations;
    inputs.timeoutSeconds = m_services.settings.connectionTimeout();
    inputs.engine = m_services.engine;
    inputs.trust = m_services.trust;
    QPointer<ServerState> self(this);
    RevocationSweepCallbacks callbacks;
    // The callbacks hold a guarded pointer, which turns null when the state is destroyed during
    // the sweep.
    callbacks.onResult = [self](const Bytes& fingerprint, const protocol::RevocationResult& result) {
        if (!self)
            return;
        // The map is copied, extended and assigned whole, so each result is announced as it
        // arrives and the earlier ones are kept.
        auto results = self->m_revocations;
        results[fingerprint] = result;
        self->assign(
            self->m_revocations, std::move(results), &ServerState::revocationsChanged, &ServerState::changed);
    };
    callbacks.onProblem = [self](const Bytes& fingerprint, const std::string& problem) {
        if (!self)
            return;
        auto problems = self->m_revocationProblems;
        problems[fingerprint] = problem;
        self->assign(self->m_revocationProblems, std::move(problems), &ServerState::revocationProblemsChanged,
            &ServerState::changed);
    };
    // The qualifier is needed: without it the name would mean this member function.
    co_await app::sweepRevocation(std::move(inputs), std::move(callbacks), ticket);
    // A newer run has its own use of the flag, so a replaced sweep leaves it alone.
    if (alive && ticket.isCurrent())
        assign(
            m_isCheckingRevocation, false, &ServerState::isCheckingRevocationChanged, &ServerState::changed);
}

QCoro::Task<> ServerState::lookUpDANEAndCAA(RunControl::Ticket ticket, protocol::TLSSessionReport report)
{
    const auto alive = m_lifetime.watch();
    assign(m_isCheckingDNS, true, &ServerState::isCheckingDNSChanged, &ServerState::changed);
    ServerDNSInputs inputs;
    // The name and port that were probed, whatever the form holds now.
    inputs.request = report.request;
    inputs.chain = report.peerChain;
    inputs.timeoutSeconds = m_services.settings.dnsTimeout();
    // serversFor is left empty, so the client's own system servers are asked.
    inputs.client = m_services.dnsClient;
    QPointer<ServerState> self(this);
    ServerDNSCallbacks callbacks;
    callbacks.onDANE = [self](const zonechecks::DANECheck::Verdict& verdict) {
        if (self)
            self->assign(self->m_dane, std::optional<zonechecks::DANECheck::Verdict>(verdict),
                &ServerState::daneChanged, &ServerState::changed);
    };
    callbacks.onCAA = [self](const zonechecks::CAASummary& summary) {
        if (self)
            self->assign(self->m_caa, std::optional<zonechecks::CAASummary>(summary),
                &ServerState::caaChanged, &ServerState::changed);
    };
    // The TLSA and CAA problems have separate fields, so when one lookup fails, the result of the
    // other still stands.
    callbacks.onProblem = [self](const std::string& problem) {
        if (self)
            self->assign(self->m_dnsProblem, std::optional<QString>(qtText(problem)),
                &ServerState::dnsProblemChanged, &ServerState::changed);
    };
    callbacks.onCAAProblem = [self](const std::string& problem) {
        if (self)
            self->assign(self->m_caaProblem, std::optional<QString>(qtText(problem)),
                &ServerState::caaProblemChanged, &ServerState::changed);
    };
    co_await app::lookUpDANEAndCAA(std::move(inputs), std::move(callbacks), ticket);
    // The lookups also return early when stopped, so the ticket is tested again before the flag is
    // touched.
    if (alive && ticket.isCurrent())
        assign(m_isCheckingDNS, false, &ServerState::isCheckingDNSChanged, &ServerState::changed);
}

} // namespace vantrel::app
