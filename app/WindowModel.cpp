#include "WindowModel.h"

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

WindowModel::WindowModel(
    const AppServices& services, const std::optional<WindowState>& state, const ToolTable& tools, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_services(services)
    , m_tools(tools)
{
    if (state) {
        m_tool = state->tool;
        m_showRaw = state->showRaw;
        m_sidebarVisible = state->sidebarVisible;
    }
    for (const ToolRow& row : m_tools.rows()) {
        std::unique_ptr<ToolState> toolState = row.makeState(m_services);
        if (state && row.session.read) {
            if (auto inputs = row.session.read(*state))
                toolState->restore(*inputs);
        }
        const ToolKind tool = row.tool;
        connect(toolState.get(), &ToolState::statusTextChanged, this, [this, tool] {
            if (tool == m_tool)
                emit statusTextChanged();
        });
        connect(toolState.get(), &ToolState::reportChanged, this, [this, tool] {
            if (tool == m_tool)
                emit reportChanged();
        });
        connect(toolState.get(), &ToolState::inputsSet, this, &WindowModel::persistedFieldSet);
        m_states[std::size_t(tool)] = std::move(toolState);
    }
}

WindowState WindowModel::windowState(const WindowState::Frame& frame) const
{
    WindowState s;
    s.frame = frame;
    s.tool = m_tool;
    s.sidebarVisible = m_sidebarVisible;
    s.showRaw = m_showRaw;
    for (const ToolRow& row : m_tools.rows()) {
        if (row.session.write)
            row.session.write(state(row.tool).snapshot(), s);
    }
    return s;
}

ToolState& WindowModel::state(ToolKind tool) const
{
    return *m_states[std::size_t(tool)];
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
        emit reportChanged();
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
    return currentState().statusText();
}

std::optional<reports::ReportDocument> WindowModel::currentReport() const
{
    return currentState().report();
}

void WindowModel::cancelAll()
{
    for (const auto& toolState : m_states)
        toolState->cancel();
}

void WindowModel::openFile() { }

void WindowModel::paste() { }

QString WindowModel::saveTitle() const
{
    return QStringLiteral("Save\u2026");
}

bool WindowModel::canSave() const
{
    return currentState().canSave();
}

QCoro::Task<> WindowModel::save()
{
    co_return;
}

QCoro::Task<> WindowModel::exportReport(reports::ReportDocument)
{
    co_return;
}

QString WindowModel::reportBaseName() const
{
    return {};
}

QString WindowModel::terminalCommand() const
{
    return {};
}

bool WindowModel::canAddFavourite() const
{
    return false;
}

bool WindowModel::isDNSRunning() const
{
    return false;
}

void WindowModel::addFavourite() { }

void WindowModel::startDNSTool() { }

} // namespace vantrel::app
