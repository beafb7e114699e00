#pragma once

#include "core/ResolverChoice.h"
#include "core/ResolverPlan.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolState.h"
#include "sysdns/SystemDNS.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel::app {

class RecentNames;
class ResolverCatalogue;

// What the states of Lookup, Propagation and Zone share: the services (with a catalogue of their
// own when none is given), the system configuration a run reads, the name field, the run control,
// the status line as last announced and the rule for pasted names. GUI thread only.
//
// Signals: inputsChanged() when an input really changed (inputsSet() on every set, changed or not,
// which schedules the session save); inputProblemChanged() as each tool's own setter decides.
class DNSToolState : public ToolState
{
    Q_OBJECT

public:
    // The system's DNS configuration as a run reads it (once per run).
    using SystemConfiguration = std::function<sysdns::Snapshot()>;

    ~DNSToolState() override;

    // The Name (or Domain) field as typed; setting it schedules the session save.
    const QString& name() const { return m_name; }
    void setName(const QString& name);

    // The configuration the resolver picker and a run read; this computer's by default.
    sysdns::Snapshot systemSnapshot() const;
    // Tests point the state at a configuration of their own.
    void setSystemConfiguration(SystemConfiguration configuration);
    // The display text of a choice, with the current system configuration.
    QString resolverTitle(const ResolverChoice& choice) const;
    const std::shared_ptr<ResolverCatalogue>& catalogue() const { return m_services.resolvers; }
    const std::shared_ptr<const dns::DNSClient>& dnsClient() const { return m_services.dnsClient; }
    const std::shared_ptr<RecentNames>& recentNames() const { return m_services.recentNames; }
    // Raised by every run and every cancel.
    std::int64_t generation() const { return static_cast<std::int64_t>(m_runs.generation()); }
    // The name a favourite of the current inputs is kept under: the field trimmed of white space
    // and line breaks; none while it is blank.
    std::optional<QString> favouriteHost() const;

    // The name field's question, its ends trimmed: none while blank; a failure for a name that
    // cannot be asked, including one with spaces or tabs inside.
    QuestionInput fieldQuestion(dns::DNSRecordType type, dns::DNSClass dnsClass) const;

    // Why the Name (or Domain) field gives no question, as shown under it.
    const std::optional<QString>& inputProblem() const { return m_inputProblem; }

    // The tool's own start button: runs the name field's question, or says why there is none.
    virtual void start() = 0;

    // --- The tool seam ---
    // The inputs the session file keeps: until an input changes, what restore() was given (nothing
    // for a new state), so that a window nobody touched is written back as it was read.
    ToolInputs snapshot() const final;
    // Puts a record of the tool's own kind in through its setters and keeps it as the snapshot until
    // an input changes; another tool's record changes nothing.
    void restore(const ToolInputs& inputs) final;
    bool isRunning() const override { return m_isRunning; }
    // start() when canRun allows.
    void run() override;
    // Pasted text (not PEM) becomes the name and the tool starts; text that cannot be a name is
    // shown as the status line instead, until the next paste or run.
    void receiveText(const QString& text) override;
    // Cancels, takes a record of the tool's own kind as handed over (clearing the input problem)
    // and runs when the inputs allow.
    void replay(const ToolInputs& inputs) override;
    // The current inputs as a favourite, named by the tool; none while the name is blank.
    std::optional<Favourite> favourite() const final;
    // Cancels, takes the favourite's saved request (or only its host as the name) and starts as the
    // tool's own start button does.
    void replayFavourite(const Favourite& favourite) final;

signals:
    void inputsChanged();
    void inputProblemChanged();

protected:
    DNSToolState(const AppServices& services, QObject* parent);

    // After an input was set (and the status line refreshed by assign()): drops what the session
    // file gave once an input really changed.
    void inputSet(bool changed);
    // Takes the name as the field's new text and clears the input problem.
    void takeName(const QString& name);
    void setInputProblem(std::optional<QString> problem);
    // Takes a record of the tool's own kind as a favourite or another tool hands it over and clears
    // the input problem; false, with nothing changed, for another record.
    bool takeHandedOver(const ToolInputs& inputs);
    // The question to run, or none: a failure is shown as the input problem, a blank field shows
    // nothing. The input problem is left as it is for a question.
    std::optional<dns::DNSQuestion> questionToRun(const QuestionInput& asked);

    // The current inputs as the session file keeps them, every field present.
    virtual ToolInputs currentInputs() const = 0;
    // Sets the inputs of a record of the tool's own kind through the setters; false, with nothing
    // set, for another record. `restoring` for a window read from the session file; a favourite or
    // a hand-over gives absent fields their plain defaults.
    virtual bool takeInputs(const ToolInputs& inputs, bool restoring) = 0;
    // The record a favourite of the tool holds; std::monostate when it holds only its host.
    virtual ToolInputs favouriteInputs(const Favourite& favourite) const = 0;
    // Sets the kind, the name and the record of a favourite of `inputs` (its host already set);
    // false for a record of another kind.
    virtual bool describeFavourite(Favourite& favourite, const ToolInputs& inputs) const = 0;

    AppServices m_services;
    SystemConfiguration m_systemConfiguration;
    QString m_name;
    bool m_isRunning = false;
    // The generation counter and the stop source of the runs.
    RunControl m_runs;
    // A pasted text that cannot be a name; shown until the next paste or run.
    QString m_pasteProblem;

private:
    std::optional<QString> m_inputProblem;
    // What the session file gave, kept until an input changes (nothing for a new window).
    std::optional<ToolInputs> m_unchanged = ToolInputs {};
    // Set while restore() puts the saved inputs in through the setters.
    bool m_restoring = false;
};

} // namespace vantrel::app
