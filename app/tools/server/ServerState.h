#pragma once

#include "core/Services.h"
#include "core/ToolKind.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

namespace vantrel::app {

// One of the three server tools. For now it keeps the inputs the session file stores and gives
// them back; the check itself arrives with the tool, which overrides the questions the Server menu
// asks (until then no check can start and none runs).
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
    bool receiveServerAddress(const protocol::ServerAddress& address) override;

    // Server inputs only. The fields this kind does not keep come back empty and false: the
    // connect address and compare flag belong to Server (advanced), the path to Client Auth.
    ToolInputs snapshot() const override;
    void restore(const ToolInputs& inputs) override;

    // Whether the typed host and port allow a check; whether one is running.
    virtual bool canConnect() const { return false; }
    virtual bool isRunning() const { return false; }
    // Starts the check of the typed server. Inside this class and its subclasses QObject's own
    // connect() needs its qualified name.
    virtual void connect() { }
    // The host field as typed (a port after a colon stays), else "server"; then " TLS report".
    QString reportBaseName() const override;

private:
    Kind m_kind;
    WindowState::AdvancedServerState m_inputs;
    AppSettings m_settings;
};

ToolKind toolKind(ServerState::Kind kind);

} // namespace vantrel::app
