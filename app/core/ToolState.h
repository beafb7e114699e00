#pragma once

#include "core/WindowState.h"
#include "reports/ReportDocument.h"

#include <QObject>
#include <QString>
#include <optional>
#include <variant>

namespace vantrel::app {

// What a tool keeps in the session file, in the records that file stores: the inputs of a server
// tool, of a lookup tool, of the propagation tool or of the zone tool. Tools that keep nothing
// give std::monostate.
using ToolInputs = std::variant<std::monostate, WindowState::AdvancedServerState, DNSWindowState::Lookup,
    DNSWindowState::Propagation, DNSWindowState::Zone>;

// The state of one tool in one window: its inputs, what it is doing and what it found. The window
// model holds one per tool for the window's whole life and routes to the state of the tool it
// shows. GUI thread only; a field a view observes has a change signal, emitted on real changes.
class ToolState : public QObject
{
    Q_OBJECT

public:
    explicit ToolState(QObject* parent = nullptr);
    ~ToolState() override;

    // The status-bar line of the tool; empty when it has nothing to say.
    virtual QString statusText() const;
    // The report of what the tool found, once it has one.
    virtual std::optional<reports::ReportDocument> report() const;
    // Whether the tool has something to save.
    virtual bool canSave() const;
    // Stops the tool's running work; what it delivers late is dropped.
    virtual void cancel();

    // The inputs the session file keeps, and giving them back to a state.
    virtual ToolInputs snapshot() const;
    virtual void restore(const ToolInputs& inputs);

    // --- Input from Open…, Paste and drops ---

    // --- Saving and reports ---

signals:
    void statusTextChanged();
    void reportChanged();
    // An input the session file keeps was set (changed or not).
    void inputsSet();
};

} // namespace vantrel::app
