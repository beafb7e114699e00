#include "tools/server/ServerState.h"

#include <string>

namespace vantrel::app {

ToolKind toolKind(ServerState::Kind kind)
{
    switch (kind) {
    case ServerState::Kind::standard:
        return ToolKind::server;
    case ServerState::Kind::advanced:
        return ToolKind::serverAdvanced;
    case ServerState::Kind::clientAuth:
        return ToolKind::clientAuth;
    }
    return ToolKind::server;
}

ServerState::ServerState(Kind kind, const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_kind(kind)
{
    m_inputs.port = std::to_string(services.settings.defaultPort());
    m_inputs.checkRevocation = false;
    if (kind == Kind::clientAuth)
        m_inputs.path = std::string();
}

ToolInputs ServerState::snapshot() const
{
    return m_inputs;
}

void ServerState::restore(const ToolInputs& inputs)
{
    const auto* saved = std::get_if<WindowState::AdvancedServerState>(&inputs);
    if (!saved)
        return;
    WindowState::AdvancedServerState s = *saved;
    s.checkRevocation = saved->checkRevocation.value_or(false);
    if (m_kind != Kind::advanced) {
        s.connectAddress.clear();
        s.compareWithoutSNI = false;
    }
    if (m_kind == Kind::clientAuth)
        s.path = saved->path.value_or(std::string());
    else
        s.path.reset();
    m_inputs = std::move(s);
    emit inputsSet();
}

QString ServerState::reportBaseName() const
{
    const QString host = QString::fromStdString(m_inputs.host);
    return (host.isEmpty() ? QStringLiteral("server") : host) + QStringLiteral(" TLS report");
}

} // namespace vantrel::app
