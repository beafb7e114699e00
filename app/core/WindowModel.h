#pragma once

#include "core/Favourite.h"
#include "core/IssuerFetch.h"
#include "core/Services.h"
#include "core/ToolKind.h"
#include "core/ToolState.h"
#include "core/ToolTable.h"
#include "core/WindowState.h"
#include "certificates/CertificateInfo.h"
#include "reports/ReportDocument.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <QString>
#include <QUuid>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace vantrel::app {

// The model of one document window: which tool it shows, the window-wide switches, and one state
// per tool, made from the tool table with the window and kept for its whole life. The status line,
// the report, the menus' questions and cancelling go to the states; the session entry is the
// window's switches and each tool's inputs, coded as the table says. Lives on the GUI thread. No
// widgets here: the host window is only passed on to the file panels and given its title.
class WindowModel final : public QObject
{
    Q_OBJECT

public:
    // A fresh window (no saved state), or one rebuilt from its saved state, with the tools of the
    // table (the application's is standardToolTable() of ToolList.h).
    WindowModel(const AppServices& services, const std::optional<WindowState>& state, const ToolTable& tools,
        QObject* parent = nullptr);
    ~WindowModel() override;

    QUuid id() const { return m_id; }
    const AppServices& services() const { return m_services; }
    const ToolTable& tools() const { return m_tools; }

    ToolState& state(ToolKind tool) const;
    ToolState& currentState() const { return state(m_tool); }

    // The state of a tool as its own class, for the typed hand-overs between tools (issuers
    // fetched into Chain, Check Revocation into Revocation); null when the tool's row made a
    // state of another class.
    template <class S> S* stateAs(ToolKind tool) const { return qobject_cast<S*>(&state(tool)); }

    ToolKind tool() const { return m_tool; }
    // Every set refreshes the window title and asks for a session save; observers hear only a change.
    void setTool(ToolKind tool);

    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);

    bool showRaw() const { return m_showRaw; }
    void setShowRaw(bool show);

    bool showsTerminalCommand() const { return m_showsTerminalCommand; }
    void setShowsTerminalCommand(bool shows);

    // The window the panels attach to as sheets; none once that window is gone. A template so that
    // this library needs no widget headers: the caller's code converts the window.
    QWidget* hostWindow() const { return m_hostGuard ? m_hostWindow : nullptr; }
    template <class Window> void setHostWindow(Window* window)
    {
        m_hostWindow = window;
        m_hostGuard = window;
    }
    void setHostWindow(std::nullptr_t)
    {
        m_hostWindow = nullptr;
        m_hostGuard = nullptr;
    }

    // "Vantrel — " and the current tool's title, on the host window when there is one.
    void updateWindowTitle();

    bool isDNSTool() const;

    // The current tool's status line.
    QString statusText() const;

    // The report of the current tool, when it has one to give.
    std::optional<reports::ReportDocument> currentReport() const;
    // Whether the current tool has a report, without building it.
    bool hasReport() const;

    // Stops the running work of every tool of the window (the window is closing).
    void cancelAll();

    // --- Input: Open… and Paste, routed to the current tool (core/InputDelivery.h) ---
    void openFile();
    // Pastes what the clipboard holds (QGuiApplication::clipboard()->mimeData()).
    void paste(const QMimeData* clipboard);

    // --- Saving and reports ---
    // Every panel is a sheet on hostWindow() (modal when there is none) through
    // services().panels; without panels, or when the tool has nothing, the commands do nothing.
    // Copy Report is the free function copyReport() of FilePanelDialogs.h with currentReport().

    // The save item's title: the current tool's own, else its standardSaveTitle (ToolKind.h).
    QString saveTitle() const;
    bool canSave() const;
    // Ctrl+S: the current tool's save set (ToolState::saveSet), every proposed name passed through
    // safeFileName: one file to FilePanels::saveFile, several to saveFiles, a text to saveText.
    QCoro::Task<> save();
    // Export Report…: FilePanels::saveReport with the report and reportBaseName().
    QCoro::Task<> exportReport(reports::ReportDocument report);
    // The current tool's own report name, else its standardReportBaseName (ToolKind.h).
    QString reportBaseName() const;
    // Saves one certificate as PEM (certificateFile): the server and chain views' save buttons.
    QCoro::Task<> saveCertificate(certificates::CertificateInfo certificate);
    // The safe-name rule (core/SafeFileName.h).
    static QString safeFileName(const QString& name);

    // --- What the menus ask, answered by the current tool's state ---
    // The current tool's shell commands: blocks for the popover, text() for the menu's copy.
    TerminalCommand terminalCommand() const;
    // Whether the current tool's check can be saved as a favourite now (ToolState::favourite).
    bool canAddFavourite() const;
    // Add to Favourites… (Ctrl+D): the current check as a favourite, with the stored one it would
    // rename, becomes the pending draft, which opens the add sheet. Nothing when it cannot.
    void addFavourite();
    // Whether the current tool is a DNS tool whose check runs; starting it when it can run.
    bool isDNSRunning() const;
    void startDNSTool();

    // Shows the tool and hands its state inputs to start with: ToolState::replay.
    void replay(ToolKind tool, const ToolInputs& inputs);
    // Shows the favourite's tool and replays it there (ToolState::replayFavourite); returns at once.
    void replay(const Favourite& favourite);
    // Hands a certificate, and its issuer when known, to a tool's state (ToolState::receiveCertificate)
    // and shows that tool when the state took it.
    void handOver(ToolKind tool, const certificates::CertificateInfo& certificate,
        const std::optional<certificates::CertificateInfo>& issuer = std::nullopt);

    // --- Favourites: the store (services().favourites, may be null in tests) and the two sheets ---
    Favourites* favourites() const { return m_services.favourites.get(); }
    // The pending draft of the add sheet; the sheet shows while there is one. Every set notifies.
    const std::optional<FavouriteDraft>& favouriteDraft() const { return m_favouriteDraft; }
    void setFavouriteDraft(std::optional<FavouriteDraft> draft);
    // The manager sheet shows while this is true; observers hear only a change.
    bool showsFavouritesManager() const { return m_showsFavouritesManager; }
    void setShowsFavouritesManager(bool shows);

    // --- The issuer fetch (core/IssuerFetch.h): the sheet follows the fetcher's signals ---
    IssuerFetch& issuerFetcher() const { return *m_issuerFetch; }
    // Opens the sheet for the certificate when it names a CA Issuers address. Destination server
    // gives the chain the server presented; the fetch rebuilds the Chain tool from it.
    void requestIssuerFetch(const certificates::CertificateInfo& certificate,
        IssuerFetchPrompt::Destination destination, std::vector<certificates::CertificateInfo> serverChain = {});
    // The sheet's fetch button.
    void fetchIssuer();
    const std::optional<IssuerFetchPrompt>& issuerFetch() const { return m_issuerFetch->prompt(); }
    // None closes the sheet (its Cancel); a running fetch goes on.
    void setIssuerFetch(std::optional<IssuerFetchPrompt> prompt);
    bool issuerFetchBusy() const { return m_issuerFetch->isBusy(); }
    const std::optional<QString>& issuerFetchProgress() const { return m_issuerFetch->progress(); }
    const std::optional<QString>& issuerFetchProblem() const { return m_issuerFetch->problem(); }

    // The window as the session file keeps it, with the frame given.
    WindowState windowState(const WindowState::Frame& frame) const;

signals:
    void toolChanged(vantrel::app::ToolKind tool);
    void sidebarVisibleChanged(bool visible);
    void showRawChanged(bool show);
    void showsTerminalCommandChanged(bool shows);
    void favouriteDraftChanged();
    void showsFavouritesManagerChanged(bool shows);
    // The current tool's inputs were set or the tool changed: canAddFavourite() may answer anew.
    void canAddFavouriteChanged();
    void statusTextChanged();
    void reportChanged();
    // A field that the session file keeps was set (changed or not).
    void persistedFieldSet();

private:
    QUuid m_id;
    ToolKind m_tool = ToolKind::server;
    bool m_sidebarVisible = true;
    bool m_showRaw = false;
    bool m_showsTerminalCommand = false;
    std::optional<FavouriteDraft> m_favouriteDraft;
    bool m_showsFavouritesManager = false;
    QWidget* m_hostWindow = nullptr;
    QPointer<QObject> m_hostGuard;
    AppServices m_services;
    ToolTable m_tools;
    std::array<std::unique_ptr<ToolState>, allToolKinds.size()> m_states;
    std::unique_ptr<IssuerFetch> m_issuerFetch;
};

QString windowTitle(ToolKind tool);

} // namespace vantrel::app
