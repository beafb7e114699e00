#pragma once

#include "core/ResolverChoice.h"
#include "core/ResolverPlan.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolTable.h"
#include "core/WindowState.h"
#include "dns-analysis/ZoneDelegation.h"
#include "dns/DNSName.h"
#include "reports/ReportDocument.h"
#include "sysdns/SystemDNS.h"
#include "tools/dns/DNSToolState.h"
#include "zone-checks/ZoneFinding.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app {

namespace zone {
struct ZoneRunInputs;
} // namespace zone

// The state of the Zone tool: the form's inputs, the five areas of the last check with their
// findings, and the check in progress. GUI thread only.
//
// Signals: inputsChanged() when an input really changed (inputsSet() on every set, changed or
// not, which schedules the session save); inputProblemChanged(); hasRunChanged(); failureChanged();
// areasChanged() on every write to the areas, changed or not, and with hasRunChanged() and
// failureChanged() (what the result block shows); resultsChanged() when the zone, the
// delegation, lastQuery or resolverTitleUsed changed; generationChanged() on every raise;
// runningChanged(), statusTextChanged(), reportChanged() from ToolState.
class DNSZoneState final : public DNSToolState
{
    Q_OBJECT

public:
    // One area of the check: its findings are final once done is set.
    struct Area
    {
        std::string id; // "zone", "delegation", "dnssec", "mail", "web"
        std::string title;
        std::vector<zonechecks::ZoneFinding> findings;
        bool done = false;

        // The five areas in their fixed order, pending.
        static std::vector<Area> defaults();

        friend bool operator==(const Area&, const Area&) = default;
    };

    // What the status line counts: bad, warning and good findings of every area (info is not counted).
    struct Counts
    {
        int problems = 0;
        int warnings = 0;
        int passed = 0;

        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // Inputs empty, the resolver from dnsDefaultResolver ("system" when unset).
    explicit DNSZoneState(const AppServices& services, QObject* parent = nullptr);
    ~DNSZoneState() override;

    // --- Inputs (persisted; each setter schedules the session save) ---
    // The Domain field (the name in DNSToolState): a domain name or a URL.
    const ResolverChoice& resolver() const { return m_resolver; }
    void setResolver(const ResolverChoice& resolver);
    // The address typed for the Other… choice.
    const QString& otherAddress() const { return m_otherAddress; }
    void setOtherAddress(const QString& address);
    // The DKIM selector the mail area looks up; may be empty.
    const QString& dkimSelector() const { return m_dkimSelector; }
    void setDkimSelector(const QString& selector);

    // --- What the check found ---
    // A run has been started in this window.
    bool hasRun() const { return m_hasRun; }
    // Why the last run stopped before its areas (the zone cut could not be found).
    const std::optional<QString>& failure() const { return m_failure; }
    // The zone that holds the name, and its cut, found by the last run.
    const std::optional<dns::DNSName>& zone() const { return m_zone; }
    const std::optional<dnsanalysis::ZoneDelegation>& delegation() const { return m_delegation; }
    // Always the five areas, in order.
    const std::vector<Area>& areas() const { return m_areas; }
    const std::optional<DNSQueryPlan>& lastQuery() const { return m_lastQuery; }
    const std::optional<QString>& resolverTitleUsed() const { return m_resolverTitleUsed; }

    // The last run was cancelled before it ended.
    bool wasCancelled() const { return m_cancelled; }

    // --- Derived ---
    // The question of the Domain field (type SOA, class IN): none, a question, or why there is none.
    QuestionInput question() const;
    Counts counts() const;
    // "Checking… 1 of 5 areas done", "Check cancelled: 1 of 5 areas done", "All clear: 3 checks
    // passed", "1 problem, 2 warnings, 4 checks passed", or the failure.
    QString statusLine() const;
    // bad with a failure, neutral while running or cancelled, then bad, warning or good by the counts.
    reports::Tone summaryTone() const;

    // --- Where a run asks (tests: a loopback tree) ---
    // The port the zone's and the parent's nameservers are asked on: 53, or a test's port.
    void setNameserverPort(std::uint16_t port);
    std::uint16_t nameserverPort() const { return m_nameserverPort; }

    // --- Actions ---
    // Check: sets inputProblem for text that gives no domain question, else runs. Ignored while running.
    void start() override;
    // Runs one check of the question (the callers check isRunning first).
    void run(const dns::DNSQuestion& question);
    using DNSToolState::run;
    // A favourite's inputs (absent fields empty), each through its setter; clears inputProblem.
    // Starts nothing.
    void apply(const DNSWindowState::Zone& saved);
    // The inputs as the session file and favourites keep them; both optional fields written.
    DNSWindowState::Zone savedInputs() const;

    // --- Steps of a run ---
    // Ends the run of that generation when it is still the current one.
    void finish(std::int64_t generation);
    // Sets the first area with that id: its findings, then done (each write notifies).
    void complete(const std::string& area, std::vector<zonechecks::ZoneFinding> findings);

    // The last check as a zone report: none before the first run; areas not done read "not checked".
    std::optional<zonechecks::ZoneReport> zoneReport() const;

    // --- The tool seam ---
    // The paste problem, else inputProblem, else (once a run began) statusLine, else the invitation
    // "Enter a domain and press Check".
    QString statusText() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override;
    // Ctrl+S: the report as text.
    bool canSave() const override;
    std::optional<SaveSet> saveSet() const override;
    void cancel() override;
    bool canRun() const override;
    // Cancels, applies the record (a record without zone fields: its name) and starts as Check
    // does, whether or not the inputs allow.
    void replay(const ToolInputs& inputs) override;
    QString reportBaseName() const override;
    TerminalCommand terminalCommand() const override;

signals:
    void hasRunChanged();
    void failureChanged();
    void areasChanged();
    void resultsChanged();
    void generationChanged();

private:
    static QCoro::Task<> perform(
        QPointer<DNSZoneState> self, RunControl::Ticket ticket, zone::ZoneRunInputs inputs);
    ToolInputs currentInputs() const override { return savedInputs(); }
    bool takeInputs(const ToolInputs& inputs, bool restoring) override;
    ToolInputs favouriteInputs(const Favourite& favourite) const override;
    // A favourite named "<name> zone".
    bool describeFavourite(Favourite& favourite, const ToolInputs& inputs) const override;
    void takeSaved(const DNSWindowState::Zone& saved);
    void setRunning(bool running);
    void setHasRun(bool hasRun);
    void setFailure(std::optional<QString> failure);
    void setAreas(std::vector<Area> areas);
    // Why the DKIM selector cannot name a key; none when it is empty or can.
    std::optional<QString> selectorProblem() const;

    std::uint16_t m_nameserverPort = 53;

    ResolverChoice m_resolver;
    QString m_otherAddress;
    QString m_dkimSelector;

    bool m_hasRun = false;
    bool m_cancelled = false;
    std::optional<QString> m_failure;
    std::optional<dns::DNSName> m_zone;
    std::optional<dnsanalysis::ZoneDelegation> m_delegation;
    std::vector<Area> m_areas = Area::defaults();
    std::optional<DNSQueryPlan> m_lastQuery;
    std::optional<QString> m_resolverTitleUsed;
};

// The row of the Zone tool; inputs in the window entry's "dns" record under "zone".
ToolRow dnsZoneToolRow();

} // namespace vantrel::app
