#include "tools/server/ServerState.h"

#include "core/InputFiles.h"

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
    , m_settings(services.settings)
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

ToolState::FileInput ServerState::fileInput() const
{
    return m_kind == Kind::clientAuth ? FileInput::eachFile : FileInput::firstFile;
}

bool ServerState::opensSeveralFiles() const
{
    return true;
}

std::optional<ToolKind> ServerState::inputTool() const
{
    if (m_kind == Kind::standard)
        return ToolKind::inspect;
    return std::nullopt;
}

bool ServerState::receiveServerAddress(const protocol::ServerAddress& address)
{
    const auto problem = pastedLineProblem(QString::fromStdString(address.host), QStringLiteral("address"));
    if (problem.value_or(QString()) != m_problem) {
        m_problem = problem.value_or(QString());
        emit statusTextChanged();
    }
    if (problem)
        return true;
    m_inputs.host = address.host;
    m_inputs.serverName.clear();
    if (address.port) {
        m_inputs.port = std::to_string(*address.port);
        m_inputs.starttls = address.starttls;
    } else {
        m_inputs.port = std::to_string(m_settings.defaultPort());
        m_inputs.starttls.reset();
    }
    emit inputsSet();
    run();
    return true;
}

QString ServerState::statusText() const
{
    return m_problem;
}

QString ServerState::reportBaseName() const
{
    const QString host = QString::fromStdString(m_inputs.host);
    return (host.isEmpty() ? QStringLiteral("server") : host) + QStringLiteral(" TLS report");
}

} // namespace vantrel::app
