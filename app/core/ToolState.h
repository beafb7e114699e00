#pragma once

#include "core/SaveSet.h"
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
    // What the File menu's save item (Ctrl+S) and Export Report… use. A tool overrides
    // what it has; the defaults save nothing and leave the title and report name to the window
    // model's table for the tool (standardSaveTitle, standardReportBaseName in WindowModel.h).

    // The title of the save item; empty (the default) gives the tool's standard title ("Save
    // Certificate…", "Save as PEM…", "Save Chain…", ..., "Save…"). Base64 overrides it by mode.
    virtual QString saveTitle() const { return {}; }

    // What Ctrl+S saves now, worked out before any panel is shown: one file (bytes, proposed name with
    // extension, uniform type identifier), several files (a folder panel when more than one), or a
    // text (UTF-8 plain text). None (the default) saves nothing and shows nothing; canSave() must
    // hold exactly when this gives something. Build names derived from a certificate, an object or
    // an input file with safeFileName (core/SafeFileName.h) on the base before the extension is
    // added, and certificateFile() (core/SaveSet.h) for a certificate as PEM; the window model and
    // the panels pass every name through safeFileName again, and write private-key material 0600.
    virtual std::optional<SaveSet> saveSet() const { return std::nullopt; }

    // Export Report…'s proposed file name without extension ("example.com TLS report"); empty
    // (the default) gives the tool's standard name ("match report", "conversion", ...). Not passed
    // through safeFileName: a typed host keeps its colon; the panel applies safeReportBaseName.
    virtual QString reportBaseName() const { return {}; }

signals:
    void statusTextChanged();
    void reportChanged();
    // An input the session file keeps was set (changed or not).
    void inputsSet();
};

} // namespace vantrel::app
