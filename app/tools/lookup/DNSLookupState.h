#pragma once

#include "core/ResolverChoice.h"
#include "core/ResolverPlan.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolTable.h"
#include "core/WindowState.h"
#include "dns-analysis/AuthoritativeFinder.h"
#include "dns-analysis/DNSTrace.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSClient.h"
#include "dns/HostResolverQuery.h"
#include "reports/ReportDocument.h"
#include "reports/SignatureVerdicts.h"
#include "sysdns/SystemDNS.h"
#include "tools/dns/DNSToolState.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace vantrel::app {

using reports::SignatureVerdict;

// The state behind Lookup (kind basic) or Lookup (advanced): the query form's inputs, the outputs
// of the latest run and the run in progress. GUI thread only.
//
// Signals: inputsChanged() when an input really changed (inputsSet() on every set, changed or
// not, which schedules the session save); resultsChanged() when an output of the run changed
// (result, failure, host resolver outcome, comparison, delegation, alias chain, authoritative
// answers and problem, trace, signature verdicts, lastQuery, resolverTitleUsed);
// inputProblemChanged(); runningChanged(); statusTextChanged(); reportChanged().
class DNSLookupState final : public DNSToolState
{
    Q_OBJECT

public:
    enum class Kind { basic, advanced };

    // Inputs from the defaults: resolver from dnsDefaultResolver, DNSSEC from dnsDNSSEC.
    DNSLookupState(Kind kind, const AppServices& services, QObject* parent = nullptr);
    ~DNSLookupState() override;

    Kind kind() const { return m_kind; }

    // --- Inputs (persisted; each setter schedules the session save; the name in DNSToolState) ---
    dns::DNSRecordType type() const { return m_type; }
    void setType(dns::DNSRecordType type);
    const ResolverChoice& resolver() const { return m_resolver; }
    void setResolver(const ResolverChoice& resolver);
    const QString& otherAddress() const { return m_otherAddress; }
    void setOtherAddress(const QString& address);
    TransportChoice transport() const { return m_transport; }
    void setTransport(TransportChoice transport);
    // The Port field as typed.
    const QString& port() const { return m_port; }
    void setPort(const QString& port);
    bool dnssec() const { return m_dnssec; }
    void setDnssec(bool on);
    bool checkingDisabled() const { return m_checkingDisabled; }
    void setCheckingDisabled(bool on);
    bool ednsEnabled() const { return m_ednsEnabled; }
    void setEdnsEnabled(bool on);
    // As set; clamped to 512...4096 only when the options are built.
    std::int64_t ednsSize() const { return m_ednsSize; }
    void setEdnsSize(std::int64_t size);
    bool recursionDesired() const { return m_recursionDesired; }
    void setRecursionDesired(bool on);
    dns::DNSClass dnsClass() const { return m_dnsClass; }
    void setDnsClass(dns::DNSClass dnsClass);
    bool queryAuthoritative() const { return m_queryAuthoritative; }
    void setQueryAuthoritative(bool on);
    bool compareWithSystem() const { return m_compareWithSystem; }
    void setCompareWithSystem(bool on);
    bool requestNSID() const { return m_requestNSID; }
    void setRequestNSID(bool on);
    bool trace() const { return m_trace; }
    void setTrace(bool on);

    // --- Outputs of the latest run ---
    const std::optional<dns::DNSQueryResult>& result() const { return m_result; }
    const std::optional<dns::DNSFailure>& failure() const { return m_failure; }
    // The host resolver's answer, when it was asked.
    const std::optional<dns::HostResolverQuery::Outcome>& hostResolverOutcome() const { return m_hostResolverOutcome; }
    const std::optional<dns::DNSQueryResult>& systemComparison() const { return m_systemComparison; }
    const std::optional<dns::DNSFailure>& systemComparisonFailure() const
    {
        return m_systemComparisonFailure;
    }
    const std::optional<dnsanalysis::ZoneDelegation>& delegation() const { return m_delegation; }
    // The alias targets followed from the name to the final name.
    const std::vector<dns::DNSName>& aliasChain() const { return m_aliasChain; }
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritativeAnswers() const
    {
        return m_authoritativeAnswers;
    }
    const std::optional<QString>& authoritativeProblem() const { return m_authoritativeProblem; }
    const std::optional<dnsanalysis::DNSTrace>& traceResult() const { return m_traceResult; }
    const std::vector<SignatureVerdict>& signatureVerdicts() const { return m_signatureVerdicts; }
    const std::optional<DNSQueryPlan>& lastQuery() const { return m_lastQuery; }
    const std::optional<QString>& resolverTitleUsed() const { return m_resolverTitleUsed; }

    // --- Derived from the inputs ---
    // The question of the Name field: none, a question, or why there is none. Class IN for basic.
    QuestionInput question() const;
    // The Port field as a port (spaces and tabs trimmed, one leading "+"), else none.
    std::optional<std::uint16_t> portNumber() const;
    // The note under the transport picker (advanced, DNS over TLS or HTTPS), else none.
    std::optional<QString> transportNote() const;
    // What a run asks with: fixed for basic, from the switches for advanced; time-out from dnsTimeout.
    dns::DNSQueryOptions options() const;

    // --- Tests ---
    // The trace from the root: DNSTrace::run by default; tests trace from loopback roots.
    using Tracer = std::function<dnsanalysis::DNSTrace(const dns::DNSQuestion&, const dns::DNSClient&,
        const std::vector<dns::Resolver>& fallback, const dns::DNSQueryOptions&, std::stop_token)>;
    void setTracer(Tracer tracer);
    // The port the zone's nameservers are asked on: 53, or a test's loopback port.
    void setAuthoritativePort(std::uint16_t port);
    std::uint16_t authoritativePort() const { return m_authoritativePort; }

    // --- Actions ---
    // Look Up: sets inputProblem for a name that gives no question, else runs it. Ignored while running.
    void start() override;
    // Runs one lookup of the question (the callers check isRunning first).
    void run(const dns::DNSQuestion& question);
    using DNSToolState::run;
    // A recent name: sets the name and, when it parses, the type, then looks up unless running.
    void lookUp(const QString& name, const QString& typeName);
    // A favourite's inputs, absent fields as their plain defaults (DNSSEC off); clears inputProblem.
    void apply(const DNSWindowState::Lookup& saved);
    // The inputs as the session file and favourites keep them, every field present.
    DNSWindowState::Lookup savedInputs() const;

    // The status bar's line.
    QString statusLine() const;
    // The latest lookup as a report; none when there is nothing to report.
    std::optional<reports::ReportDocument> report(bool includeRaw) const;
    // Whether report() carries the raw query and response (the window's raw output switch).
    bool includesRaw() const { return m_includesRaw; }
    void setIncludesRaw(bool include);

    // --- The tool seam ---
    QString statusText() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override;
    void cancel() override;
    bool canRun() const override;
    QString reportBaseName() const override;
    TerminalCommand terminalCommand() const override;

    // The verdict lines on the RRSIG records of an answer section, in their order, checked with the
    // DNSKEY sets fetched through `servers` (once per signer) and the preferred engine. Never fails.
    static QCoro::Task<std::vector<SignatureVerdict>> signatureVerdicts(dns::DNSMessage message,
        std::shared_ptr<const dns::DNSClient> client, std::vector<dns::Resolver> servers,
        dns::DNSQueryOptions options, AppServices services, std::stop_token stop);
    // The preferred engine as a verdict names it: its version text, else its name and why not.
    static QCoro::Task<std::string> engineText(AppServices services, std::stop_token stop);

signals:
    void resultsChanged();

private:
    struct Run;
    static QCoro::Task<> perform(
        QPointer<DNSLookupState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run);
    void finish(const RunControl::Ticket& ticket);
    // Runs the Name field's question, or says why there is none.
    void runQuestion();
    void takeSaved(const DNSWindowState::Lookup& saved, bool dnssecFallback);
    ToolInputs currentInputs() const override { return savedInputs(); }
    // A saved record as a new window reads it takes an absent DNSSEC from the dnsDNSSEC setting.
    bool takeInputs(const ToolInputs& inputs, bool restoring) override;
    ToolInputs favouriteInputs(const Favourite& favourite) const override;
    // A favourite named "<name> (<type>)" (" · advanced" for Lookup (advanced)).
    bool describeFavourite(Favourite& favourite, const ToolInputs& inputs) const override;
    void setRunning(bool running);
    void resultsSet();

    Kind m_kind;
    Tracer m_tracer;
    std::uint16_t m_authoritativePort = 53;

    dns::DNSRecordType m_type = dns::DNSRecordType::a;
    ResolverChoice m_resolver;
    QString m_otherAddress;
    TransportChoice m_transport = TransportChoice::udp;
    QString m_port;
    bool m_dnssec = false;
    bool m_checkingDisabled = false;
    bool m_ednsEnabled = true;
    std::int64_t m_ednsSize = 1232;
    bool m_recursionDesired = true;
    dns::DNSClass m_dnsClass = dns::DNSClass::internet;
    bool m_queryAuthoritative = false;
    bool m_compareWithSystem = false;
    bool m_requestNSID = false;
    bool m_trace = false;

    std::optional<dns::DNSQueryResult> m_result;
    std::optional<dns::DNSFailure> m_failure;
    std::optional<dns::HostResolverQuery::Outcome> m_hostResolverOutcome;
    std::optional<dns::DNSQueryResult> m_systemComparison;
    std::optional<dns::DNSFailure> m_systemComparisonFailure;
    std::optional<dnsanalysis::ZoneDelegation> m_delegation;
    std::vector<dns::DNSName> m_aliasChain;
    std::vector<dnsanalysis::AuthoritativeAnswer> m_authoritativeAnswers;
    std::optional<QString> m_authoritativeProblem;
    std::optional<dnsanalysis::DNSTrace> m_traceResult;
    std::vector<SignatureVerdict> m_signatureVerdicts;
    std::optional<DNSQueryPlan> m_lastQuery;
    std::optional<QString> m_resolverTitleUsed;
    bool m_includesRaw = false;
};

// The row of Lookup (basic) or Lookup (advanced); inputs in the window entry's "dns" record under
// "lookup" or "advanced".
ToolRow lookupToolRow(DNSLookupState::Kind kind);

} // namespace vantrel::app
