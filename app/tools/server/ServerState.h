#pragma once

#include "core/Services.h"
#include "core/ToolKind.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

namespace vantrel::app {

// One of the three server tools. For now it keeps the inputs the session file stores and gives
// them back; the check itself arrives with the tool, which overrides canRun, run and isRunning
// (until then no check can start and none runs).
class ServerState : public ToolState
{
    Q_OBJECT

public:
    enum class Kind { standard, advanced, clientAuth };

    // Empty fields, revocation off and the port of the `defaultPort` setting, read now.
    ServerState(Kind kind, const AppServices& services, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    const WindowState::AdvancedServerState& inputs() const { return m_inputs; }

    // Open… and Paste: Server hands files and text to Inspect, Server (advanced) takes the first
    // file as its trust anchor, Client Auth every file as its identity; all three take a pasted
    // server address and check it.
    FileInput fileInput() const override;
    bool opensSeveralFiles() const override;
    std::optional<ToolKind> inputTool() const override;
    // An address whose host passes maxPastedLineBytes is taken but not kept: the status line says
    // why, and the fields stay as they were.
    bool receiveServerAddress(const protocol::ServerAddress& address) override;
    QString statusText() const override;

    // Server inputs only. The fields this kind does not keep come back empty and false: the
    // connect address and compare flag belong to Server (advanced), the path to Client Auth.
    ToolInputs snapshot() const override;
    void restore(const ToolInputs& inputs) override;

    // The host field as typed (a port after a colon stays), else "server"; then " TLS report".
    QString reportBaseName() const override;

private:
    Kind m_kind;
    WindowState::AdvancedServerState m_inputs;
    AppSettings m_settings;
    QString m_problem;
};

ToolKind toolKind(ServerState::Kind kind);

} // namespace vantrel::app
