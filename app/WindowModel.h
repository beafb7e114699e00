#pragma once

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
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

namespace vantrel::app {

// The model of one document window: which tool it shows, the window-wide switches, and one state
// per tool, made from the tool table with the window and kept for its whole life. The status line,
// the report and cancelling go to the states; the session entry is the window's switches and each
// tool's inputs, coded as the table says. Lives on the GUI thread.
class WindowModel final : public QObject
{
    Q_OBJECT

public:
    // A fresh window, or one rebuilt from its saved state.
    explicit WindowModel(const AppServices& services, const std::optional<WindowState>& state = std::nullopt,
        const ToolTable& tools = standardToolTable(), QObject* parent = nullptr);
    ~WindowModel() override;

    QUuid id() const { return m_id; }
    const AppServices& services() const { return m_services; }

    ToolState& state(ToolKind tool) const;
    ToolState& currentState() const { return state(m_tool); }

    ToolKind tool() const { return m_tool; }
    // Every set refreshes the window title and asks for a session save; observers hear only a change.
    void setTool(ToolKind tool);

    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);

    bool showRaw() const { return m_showRaw; }
    void setShowRaw(bool show);

    bool showsTerminalCommand() const { return m_showsTerminalCommand; }
    void setShowsTerminalCommand(bool shows);

    QWidget* hostWindow() const { return m_hostWindow; }
    void setHostWindow(QWidget* window);

    // "Vantrel — " and the current tool's title, on the host window when there is one.
    void updateWindowTitle();

    bool isDNSTool() const;

    // The current tool's status line.
    QString statusText() const;

    // The report of the current tool, when it has one to give.
    std::optional<reports::ReportDocument> currentReport() const;

    // Stops the running work of every tool of the window (the window is closing).
    void cancelAll();

    // --- Input: Open… and Paste, routed to the current tool ---
    void openFile();
    void paste();

    // --- Saving and reports ---
    // Every panel is a sheet on hostWindow() (modal when there is none) through
    // services().panels; without panels, or when the tool has nothing, the commands do nothing.
    // Copy Report is the free function copyReport() of FilePanelDialogs.h with currentReport().

    // The save item's title: the current tool's own, else standardSaveTitle(tool()).
    QString saveTitle() const;
    bool canSave() const;
    // Ctrl+S: the current tool's save set (ToolState::saveSet), every proposed name passed through
    // safeFileName: one file to FilePanels::saveFile, several to saveFiles, a text to saveText.
    QCoro::Task<> save();
    // Export Report…: FilePanels::saveReport with the report and reportBaseName().
    QCoro::Task<> exportReport(reports::ReportDocument report);
    // The current tool's own report name, else standardReportBaseName(tool()).
    QString reportBaseName() const;
    // Saves one certificate as PEM (certificateFile): the server and chain views' save buttons.
    QCoro::Task<> saveCertificate(certificates::CertificateInfo certificate);
    // The safe-name rule (core/SafeFileName.h).
    static QString safeFileName(const QString& name);

    // --- What the menus ask ---
    QString terminalCommand() const;
    bool canAddFavourite() const;
    bool isDNSRunning() const;
    void addFavourite();
    void startDNSTool();

    // The window as the session file keeps it, with the frame given.
    WindowState windowState(const WindowState::Frame& frame) const;

signals:
    void toolChanged(vantrel::app::ToolKind tool);
    void sidebarVisibleChanged(bool visible);
    void showRawChanged(bool show);
    void showsTerminalCommandChanged(bool shows);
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
    QPointer<QWidget> m_hostWindow;
    AppServices m_services;
    ToolTable m_tools;
    std::array<std::unique_ptr<ToolState>, allToolKinds.size()> m_states;
};

QString windowTitle(ToolKind tool);

// The save item's title of a tool when its state gives none: "Save Certificate…" (the server
// tools), "Save as PEM…" (Inspect), "Save Chain…", "Save Converted Files…", "Save Base64…",
// "Save Checksums…", and "Save…" for Revocation, Match, Random and the DNS tools.
QString standardSaveTitle(ToolKind tool);

// The report base name of a tool whose state gives none: the tool's name with its fallback
// words ("server TLS report", "certificate revocation report", "certificate report",
// "match report", "certificate chain report", "conversion", "Pasted text base64", "Pasted text
// checksums", "random", "dns A lookup", "dns A propagation", "dns zone report").
QString standardReportBaseName(ToolKind tool);

} // namespace vantrel::app
