#pragma once

#include "certificates/CertificateInfo.h"
#include "core/Favourite.h"
#include "core/SaveSet.h"
#include "core/TerminalCommand.h"
#include "core/ToolInputs.h"
#include "core/ToolKind.h"
#include "core/WindowState.h"
#include "protocol/ServerAddress.h"
#include "reports/ReportDocument.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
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
    // Whether report() gives one, which the menus and the toolbar ask on every change; by default
    // report() itself. A tool whose report is costly to build answers without building it.
    virtual bool hasReport() const;
    // Whether the tool has something to save.
    virtual bool canSave() const;
    // Stops the tool's running work; what it delivers late is dropped.
    virtual void cancel();

    // The inputs the session file keeps, and giving them back to a state.
    virtual ToolInputs snapshot() const;
    virtual void restore(const ToolInputs& inputs);

    // --- Running: the menus' start items (Ctrl+Return), Cancel and the terminal command ---

    // Whether the inputs allow the tool's check to start now; the menus enable their start item by it.
    virtual bool canRun() const;
    // Starts the tool's check with its inputs, as its own start button does; does nothing when
    // canRun() is false.
    virtual void run();
    // Whether a check runs; a change is announced by runningChanged().
    virtual bool isRunning() const;
    // The shell commands that reproduce the current check, built from the inputs at each call;
    // empty (the default) when the tool has none.
    virtual TerminalCommand terminalCommand() const;

    // Takes inputs handed over by a favourite or by another tool (the same records as snapshot()
    // gives) and starts the check with them: whatever runs is cancelled first, the inputs are
    // restored, and run() follows when canRun() allows. A tool whose hand-over needs more (a trust
    // anchor to read first) overrides it.
    virtual void replay(const ToolInputs& inputs);

    // The current check as a favourite (a new id, the clock's now as its date, the default name);
    // none for a tool favourites do not use, and while the host or name field is blank (trimmed of
    // spaces and tabs). Reads the inputs only; never a client identity, key or passphrase.
    virtual std::optional<Favourite> favourite() const;
    // Whether Add to Favourites… can save the current check: by default whether favourite() gives one.
    virtual bool canAddFavourite() const;
    // Replays a favourite of this tool: whatever runs is cancelled, the favourite's inputs are put
    // in and the check starts as its own start button does. By default replay() with the inputs
    // the favourite holds in the session file's records. A tool whose favourite carries more (a
    // trust anchor to read first) overrides it; a replay or an edit that comes later wins over a
    // replay still waiting.
    virtual void replayFavourite(const Favourite& favourite);

    // --- Input from Open…, Paste and drops ---
    // The window routes Open… and Paste to the state of the tool it shows through these; a tool's
    // drop zone calls its own state. Nothing here checks whether the tool is busy: the receiving
    // operation decides. The defaults take nothing.

    // How Open… and pasted file addresses reach the tool.
    enum class FileInput {
        none, // Open… does nothing and pasted file addresses are ignored
        firstFile, // the first file, read whole: receiveInputs with it alone, else receiveUnreadableFile
        eachFile, // every file read whole, in order; one that cannot be read is left out
        firstFileAddress, // the first file's address, for the state to read itself
    };
    virtual FileInput fileInput() const;
    // Whether the Open… panel lets the user pick several files; by default for eachFile tools.
    virtual bool opensSeveralFiles() const;
    // The tool whose state takes this tool's files and text, when it is another one; the window
    // switches to that tool first.
    virtual std::optional<ToolKind> inputTool() const;
    // Pasted text (no files, no PEM) that parses as a server address: true when the state took it,
    // and then nothing else of the paste is routed.
    virtual bool receiveServerAddress(const protocol::ServerAddress& address);
    // Files read for a firstFile or eachFile tool (the list may be empty when none could be read),
    // or pasted text as one "Pasted text" input.
    virtual void receiveInputs(QList<SlotInput> inputs);
    // A file that could not be handed over, with the reason as a sentence: the first file of a
    // firstFile tool that cannot be read, a file too large for the engine among those of an
    // eachFile tool or the first file beyond maxInputFiles (nothing else of that Open…, paste or
    // drop is then delivered), or pasted text too large for the engine ("Pasted text").
    virtual void receiveUnreadableFile(const QString& name, const QString& reason);
    // The first file of a firstFileAddress tool.
    virtual void receiveFileAddress(const QUrl& file);
    // Pasted or dropped text, trimmed, not empty and at most maxInputFileSize bytes (longer text
    // arrives as receiveUnreadableFile); by default receiveInputs with one "Pasted text" input. A
    // state that keeps the text as a name or an address bounds it here (pastedLineProblem in
    // core/InputFiles.h).
    virtual void receiveText(const QString& text);
    // A certificate handed over from another tool's results (Open in Inspect, Check Revocation),
    // with its issuer when those results hold it: true when the state took it. The default takes
    // nothing.
    virtual bool receiveCertificate(const certificates::CertificateInfo& certificate,
        const std::optional<certificates::CertificateInfo>& issuer);

    // --- Saving and reports ---
    // What the File menu's save item (Ctrl+S) and Export Report… use. A tool overrides
    // what it has; the defaults save nothing and leave the title and report name to the tool's
    // metadata (standardSaveTitle, standardReportBaseName in core/ToolKind.h).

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

private:
    template <class M> struct SignalOwner;
    template <class C> struct SignalOwner<void (C::*)()> {
        using type = C;
    };

protected:
    // Sets a field; when its value changed, emits each of the given change signals of the state
    // (members of the state's own class or of this one) and refreshes the status line. Returns
    // whether the value changed.
    template <class T, class... Signal> bool assign(T& field, T value, Signal... signal)
    {
        if (field == value)
            return false;
        field = std::move(value);
        (emit(static_cast<typename SignalOwner<Signal>::type*>(this)->*signal)(), ...);
        refreshStatus();
        return true;
    }
    // Announces statusTextChanged() when statusText() differs from the line last announced.
    void refreshStatus();

signals:
    void statusTextChanged();
    void reportChanged();
    void runningChanged();
    // An input the session file keeps was set (changed or not).
    void inputsSet();

private:
    QString m_announcedStatus;
};

} // namespace vantrel::app
