#include "WindowModel.h"

#include "core/AppSettings.h"

namespace vantrel::app {

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

QString windowTitle(ToolKind tool)
{
    return QStringLiteral("Vantrel \u2014 ") + text(title(tool));
}

namespace {

// The inputs of Server (advanced) or Client Auth with nothing saved: empty fields and the port of
// the `defaultPort` setting, read now.
WindowState::AdvancedServerState freshAdvanced(bool clientAuth)
{
    WindowState::AdvancedServerState s;
    s.port = std::to_string(AppSettings().defaultPort());
    s.checkRevocation = false;
    if (clientAuth)
        s.path = std::string();
    return s;
}

// What a tool gets back from its saved record: the fields that tool keeps, the rest empty.
WindowState::AdvancedServerState restoredAdvanced(
    const WindowState::AdvancedServerState& saved, bool clientAuth)
{
    WindowState::AdvancedServerState s = saved;
    s.checkRevocation = saved.checkRevocation.value_or(false);
    if (clientAuth) {
        s.connectAddress.clear();
        s.compareWithoutSNI = false;
        s.path = saved.path.value_or(std::string());
    } else {
        s.path.reset();
    }
    return s;
}

} // namespace

WindowModel::WindowModel(const std::optional<WindowState>& state, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
{
    if (state) {
        m_tool = state->tool;
        m_showRaw = state->showRaw;
        m_sidebarVisible = state->sidebarVisible;
        m_server = { state->serverHost, state->serverPort, state->serverName, state->starttls,
            state->serverCheckRevocation.value_or(false) };
        m_dns = state->dns;
    } else {
        m_server.port = std::to_string(AppSettings().defaultPort());
    }
    m_advanced = state && state->advanced ? restoredAdvanced(*state->advanced, false) : freshAdvanced(false);
    m_clientAuth
        = state && state->clientAuth ? restoredAdvanced(*state->clientAuth, true) : freshAdvanced(true);
}

WindowState WindowModel::windowState(const WindowState::Frame& frame) const
{
    WindowState s;
    s.frame = frame;
    s.tool = m_tool;
    s.sidebarVisible = m_sidebarVisible;
    s.showRaw = m_showRaw;
    s.serverHost = m_server.host;
    s.serverPort = m_server.port;
    s.serverName = m_server.serverName;
    s.starttls = m_server.starttls;
    s.serverCheckRevocation = m_server.checkRevocation;
    s.advanced = m_advanced;
    s.clientAuth = m_clientAuth;
    s.dns = m_dns;
    return s;
}

WindowModel::~WindowModel() = default;

void WindowModel::setTool(ToolKind tool)
{
    const bool changed = tool != m_tool;
    m_tool = tool;
    updateWindowTitle();
    if (changed) {
        emit toolChanged(tool);
        emit statusTextChanged();
    }
    emit persistedFieldSet();
}

void WindowModel::setSidebarVisible(bool visible)
{
    const bool changed = visible != m_sidebarVisible;
    m_sidebarVisible = visible;
    if (changed)
        emit sidebarVisibleChanged(visible);
    emit persistedFieldSet();
}

void WindowModel::setShowRaw(bool show)
{
    const bool changed = show != m_showRaw;
    m_showRaw = show;
    if (changed)
        emit showRawChanged(show);
    emit persistedFieldSet();
}

void WindowModel::setShowsTerminalCommand(bool shows)
{
    if (shows == m_showsTerminalCommand)
        return;
    m_showsTerminalCommand = shows;
    emit showsTerminalCommandChanged(shows);
}

void WindowModel::setHostWindow(QWidget* window)
{
    m_hostWindow = window;
}

void WindowModel::updateWindowTitle()
{
    if (m_hostWindow)
        m_hostWindow->setWindowTitle(windowTitle(m_tool));
}

bool WindowModel::isDNSTool() const
{
    return section(m_tool) == ToolSection::dns;
}

QString WindowModel::statusText() const
{
    return {};
}

std::optional<reports::ReportDocument> WindowModel::currentReport() const
{
    return std::nullopt;
}

void WindowModel::cancelAll() { }

} // namespace vantrel::app
