#pragma once

#include "core/ToolKind.h"
#include "core/WindowState.h"
#include "reports/ReportDocument.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

namespace vantrel::app {

// The model of one document window: which tool it shows, the window-wide switches, and (as the
// tools arrive) one state per tool, kept for the window's whole life. Lives on the GUI thread.
class WindowModel final : public QObject
{
    Q_OBJECT

public:
    // A fresh window, or one rebuilt from its saved state.
    explicit WindowModel(const std::optional<WindowState>& state = std::nullopt, QObject* parent = nullptr);
    ~WindowModel() override;

    QUuid id() const { return m_id; }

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

    // The current tool's status line; empty while the tool has no state that reports one.
    QString statusText() const;

    // The report of the current tool, when it has one to give.
    std::optional<reports::ReportDocument> currentReport() const;

    // Stops the running network work of the window (the window is closing).
    void cancelAll();

    // The window as the session file keeps it, with the frame given.
    WindowState windowState(const WindowState::Frame& frame) const;

signals:
    void toolChanged(vantrel::app::ToolKind tool);
    void sidebarVisibleChanged(bool visible);
    void showRawChanged(bool show);
    void showsTerminalCommandChanged(bool shows);
    void statusTextChanged();
    // A field that the session file keeps was set (changed or not).
    void persistedFieldSet();

private:
    QUuid m_id;
    ToolKind m_tool = ToolKind::server;
    bool m_sidebarVisible = true;
    bool m_showRaw = false;
    bool m_showsTerminalCommand = false;
    QPointer<QWidget> m_hostWindow;

    // The inputs of the server and DNS tools, kept as saved until those tools hold them.
    struct ServerInputs
    {
        std::string host;
        std::string port;
        std::string serverName;
        std::optional<protocol::STARTTLSProtocol> starttls;
        bool checkRevocation = false;
    };
    ServerInputs m_server;
    WindowState::AdvancedServerState m_advanced;
    WindowState::AdvancedServerState m_clientAuth;
    std::optional<DNSWindowState> m_dns;
};

QString windowTitle(ToolKind tool);

} // namespace vantrel::app
