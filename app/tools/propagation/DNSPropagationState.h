#pragma once

#include "core/ResolverCatalogue.h"
#include "core/ResolverChoice.h"
#include "core/ResolverPlan.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolTable.h"
#include "core/WindowState.h"
#include "dns-analysis/AnswerSet.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSClient.h"
#include "reports/PropagationJudgement.h"
#include "reports/ReportDocument.h"
#include "sysdns/SystemDNS.h"
#include "tools/dns/DNSToolState.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::app {

// Wakes the automatic refresh once after an interval. Arming again replaces the pending wait.
class RefreshTimer
{
public:
    virtual ~RefreshTimer() = default;
    virtual void arm(std::chrono::seconds interval, std::function<void()> fire) = 0;
    // Drops the pending wait, if any; its callback never runs.
    virtual void stop() = 0;
    virtual bool isArmed() const = 0;
};

// The default timer: a boot-time clock that keeps counting while the machine is suspended.
std::unique_ptr<RefreshTimer> makeRefreshTimer();

// The state of the Propagation tool: the name, type and expected value, the automatic refresh and
// the row order, and what the last run found (one row per resolver asked, the zone's delegation
// and the reference answer). GUI thread only.
//
// Signals: inputsChanged() when name, type or expected really changed (inputsSet() on every set,
// which schedules the session save); autoRefreshChanged(); sortChanged(); rowsChanged() when the
// row list was replaced; rowChanged(index) when one row's status or location check changed in
// place (index into rows()); resultsChanged() when delegation, aliasChain, delegationProblem,
// expectedSet, expectedSource, referenceServer or lastQuery changed; lastRunChanged();
// inputProblemChanged(); runningChanged(); statusTextChanged(); reportChanged().
class DNSPropagationState final : public DNSToolState
{
    Q_OBJECT

public:
    // The row order of the resolvers table.
    enum class Sort { catalogue, fastest, problemsFirst };
    static constexpr Sort allSorts[] = { Sort::catalogue, Sort::fastest, Sort::problemsFirst };

    // At most this many resolver queries are in flight at once.
    static constexpr int maxQueriesInFlight = 8;

    // One resolver asked by a run.
    struct Row
    {
        // What the row stands for: a built-in resolver, a custom resolver or one of the zone's
        // nameservers (authoritative).
        using Source
            = std::variant<ResolverCatalogue::Entry, CustomResolver, dnsanalysis::ZoneDelegation::Nameserver>;

        using Pending = reports::PropagationPending;
        // Not answered yet, answered, or failed.
        using Status = reports::PropagationStatus;
        // Why a differing answer differs, from asking the zone with the resolver's network.
        using LocationCheck = reports::PropagationLocationCheck;

        std::string id; // "builtin:<id>", "custom:<UUID>" or "ns:<host>"
        Source source;
        dns::Resolver resolver;
        Status status;
        std::optional<LocationCheck> locationCheck;

        bool isAuthoritative() const;
        bool isPending() const { return std::holds_alternative<Pending>(status); }
        const dns::DNSQueryResult* answer() const { return std::get_if<dns::DNSQueryResult>(&status); }
        const dns::DNSFailure* failure() const { return std::get_if<dns::DNSFailure>(&status); }

        // The address column: the entry's IPv4 address; the custom resolver's address with ":port"
        // when the port is not 53 (an IPv6 host in brackets, an https URL as it is); the
        // nameserver's preferred address or "no address". A lookup given this text asks the server
        // this row asked.
        QString addressText() const;
        // "Custom", "Authoritative", or the entry's location.
        QString locationText() const;
        // The entry's or custom resolver's name, or the nameserver's host in Unicode.
        QString resolverName() const;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // How one row reads: the answer or what went wrong, an optional explanation and a tone.
    struct Verdict
    {
        QString text;
        std::optional<QString> note;
        reports::Tone tone = reports::Tone::neutral;

        // The text, then " — " and the note when there is one.
        QString line() const;

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // Counts over the non-authoritative rows.
    using Tallies = reports::PropagationTallies;

    // Empty inputs with type A; restore() gives the saved ones.
    DNSPropagationState(const AppServices& services, QObject* parent = nullptr);
    ~DNSPropagationState() override;

    // --- Inputs (persisted; each setter schedules the session save; the name in DNSToolState) ---
    dns::DNSRecordType type() const { return m_type; }
    void setType(dns::DNSRecordType type);
    const QString& expected() const { return m_expected; }
    void setExpected(const QString& expected);

    // --- Not persisted ---
    bool autoRefresh() const { return m_autoRefresh; }
    // On arms the timer (every set, also an equal value); off drops it.
    void setAutoRefresh(bool on);
    Sort sort() const { return m_sort; }
    void setSort(Sort sort);
    // The interval of the automatic refresh, in seconds: dnsPropagationInterval when in 10...3600,
    // else 30. The view's checkbox label shows it.
    int refreshInterval() const;
    // Whether a refresh wait is pending.
    bool refreshPending() const;

    // --- Outputs of the latest run ---
    const std::vector<Row>& rows() const { return m_rows; }
    const std::optional<dnsanalysis::ZoneDelegation>& delegation() const { return m_delegation; }
    // The alias targets followed from the name to the final name.
    const std::vector<dns::DNSName>& aliasChain() const { return m_aliasChain; }
    const std::optional<QString>& delegationProblem() const { return m_delegationProblem; }
    const std::optional<dnsanalysis::AnswerSet>& expectedSet() const { return m_expectedSet; }
    // "the Expected field", "the authoritative answer of <server>", or empty.
    const QString& expectedSource() const { return m_expectedSource; }
    // The address of the nameserver whose answer is the reference; the location checks ask it.
    const std::optional<QString>& referenceServer() const { return m_referenceServer; }
    // When the last run ended.
    const std::optional<QDateTime>& lastRun() const { return m_lastRun; }
    const std::optional<DNSQueryPlan>& lastQuery() const { return m_lastQuery; }

    // --- Derived ---
    Verdict verdict(const Row& row) const;
    Tallies tallies() const;
    QString summary() const;
    reports::Tone summaryTone() const;
    QString statusLine() const;
    std::vector<Row> sortedRows() const;

    // --- Actions ---
    // Check: sets inputProblem for a name that gives no question, else runs it. Ignored while running.
    void start() override;
    // Runs one check of the question (the callers check isRunning first).
    void run(const dns::DNSQuestion& question);
    using DNSToolState::run;
    // A recent name: sets the name and, when it names a type other than ANY, the type; then start().
    void lookUp(const QString& name, const QString& typeName);
    // A saved check's inputs (a type that names nothing gives A); clears inputProblem; starts nothing.
    void apply(const DNSWindowState::Propagation& saved);
    // The inputs as the session file and favourites keep them.
    DNSWindowState::Propagation savedInputs() const;

    // --- Tests ---
    // The port the zone's nameservers are asked on (rows, reference, location checks): 53, or a
    // test's loopback port.
    void setAuthoritativePort(std::uint16_t port);
    void setRefreshTimer(std::unique_ptr<RefreshTimer> timer);

    // --- The tool seam ---
    QString statusText() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override;
    // Stops the run and switches the automatic refresh off (a replay's cancel too); the rows stay
    // as they are.
    void cancel() override;
    bool canRun() const override;
    // "<name> <TYPE> propagation", "dns" for an empty name.
    QString reportBaseName() const override;
    TerminalCommand terminalCommand() const override;

signals:
    void autoRefreshChanged();
    void sortChanged();
    void rowsChanged();
    void rowChanged(int index);
    void resultsChanged();
    void lastRunChanged();

private:
    struct Run;
    struct Queue;
    static QCoro::Task<> perform(
        QPointer<DNSPropagationState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run);
    // Finds the zone's servers, asks them and takes the reference; the question they were asked, or
    // none once the run is no longer current.
    static QCoro::Task<std::optional<dns::DNSQuestion>> askZone(
        QPointer<DNSPropagationState> self, RunControl::Ticket ticket, std::shared_ptr<const Run> run);
    // Asks the rows of the queue one after another; several share it.
    static QCoro::Task<> askResolvers(QPointer<DNSPropagationState> self, RunControl::Ticket ticket,
        std::shared_ptr<const Run> run, std::shared_ptr<Queue> queue, std::vector<dns::Resolver> resolvers);
    // Asks the reference server with the network of the row's host and sets the row's check.
    static QCoro::Task<> checkLocation(QPointer<DNSPropagationState> self, RunControl::Ticket ticket,
        std::shared_ptr<const Run> run, dns::DNSQuestion question, dns::Resolver reference,
        dnsanalysis::AnswerSet expected, std::size_t index, std::string host);
    void finish(const RunControl::Ticket& ticket);
    void scheduleRefresh();
    void refreshFired();
    ToolInputs currentInputs() const override { return savedInputs(); }
    bool takeInputs(const ToolInputs& inputs, bool restoring) override;
    ToolInputs favouriteInputs(const Favourite& favourite) const override;
    // A favourite named "<name> <TYPE> propagation".
    bool describeFavourite(Favourite& favourite, const ToolInputs& inputs) const override;
    void takeSaved(const DNSWindowState::Propagation& saved);
    void setRunning(bool running);
    void setRowStatus(std::size_t index, Row::Status status);
    void setRowLocationCheck(std::size_t index, Row::LocationCheck check);

    std::uint16_t m_authoritativePort = 53;
    std::unique_ptr<RefreshTimer> m_refreshTimer;

    dns::DNSRecordType m_type = dns::DNSRecordType::a;
    QString m_expected;
    bool m_autoRefresh = false;
    Sort m_sort = Sort::catalogue;

    std::vector<Row> m_rows;
    std::optional<dnsanalysis::ZoneDelegation> m_delegation;
    std::vector<dns::DNSName> m_aliasChain;
    std::optional<QString> m_delegationProblem;
    std::optional<dnsanalysis::AnswerSet> m_expectedSet;
    QString m_expectedSource;
    std::optional<QString> m_referenceServer;
    std::optional<QDateTime> m_lastRun;
    std::optional<DNSQueryPlan> m_lastQuery;
};

std::string_view rawValue(DNSPropagationState::Sort sort);
std::optional<DNSPropagationState::Sort> fromRawValue(
    std::string_view text, coding::Tag<DNSPropagationState::Sort>);

// The Propagation row; inputs in the window entry's "dns" record under "propagation".
ToolRow propagationToolRow();

} // namespace vantrel::app
