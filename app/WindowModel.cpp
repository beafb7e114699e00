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

WindowModel::WindowModel(QObject* parent) : QObject(parent), m_id(QUuid::createUuid()) {}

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

void WindowModel::cancelAll() {}

} // namespace vantrel::app
