/*
 * Holds one window's current tool, its switches and a state object per tool, and routes input and
 * signals between them. The constructor makes the states from the tool table, restores their saved
 * inputs and forwards their signals; windowState() gathers the same data for saving. Opened files
 * and most pasted content go through inputState(), which may switch tools before the content is
 * delivered. File work runs in coroutines that hold weak pointers, because the window can close
 * while they wait.
 */
#include "WindowModel.h"

#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/Tasks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vantrel::app {

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The state that takes the current tool's input; when that is another tool's, the window shows it
// first.
ToolState& inputState(WindowModel& model)
{
    // The switch happens before the state is returned, so toolChanged() has been emitted by the
    // time the content arrives.
    if (const auto other = model.currentState().inputTool()) {
        model.setTool(*other);
        return model.state(*other);
    }
    return model.currentState();
}

// Reads the files on the blocking pool and hands them to the state as its file input says; a state
// gone with its window meanwhile receives nothing.
QCoro::Task<> deliverFiles(QPointer<ToolState> state, QList<QUrl> files)
{
    if (!state || files.isEmpty())
        co_return;
    switch (state->fileInput()) {
    case ToolState::FileInput::none:
        co_return;
    // Only the address is passed on; the file is not read here.
    case ToolState::FileInput::firstFileAddress:
        state->receiveFileAddress(files.first());
        co_return;
    case ToolState::FileInput::firstFile: {
        // The job owns a copy of the URL and never touches the state, which belongs to the GUI
        // thread.
        auto job = [file = files.first()] { return readInputFile(file); };
        auto read = co_await runBlocking(std::move(job));
        if (!state)
            co_return;
        if (read.ok())
            state->receiveInputs({ std::move(read).value() });
        else
            state->receiveUnreadableFile(read.error().name, read.error().reason);
        co_return;
    }
    case ToolState::FileInput::eachFile: {
        // All files are read in one job with one result: if it fails, the state hears of the
        // unreadable file and receives none of the others.
        auto job = [files] { return readEachInputFile(files); };
        auto read = co_await runBlocking(std::move(job));
        if (!state)
            co_return;
        if (read.ok())
            state->receiveInputs(std::move(read).value());
        else
            state->receiveUnreadableFile(read.error().name, read.error().reason);
        co_return;
    }
    }
}

QCoro::Task<> openFiles(QPointer<WindowModel> model, std::shared_ptr<FilePanels> panels, bool several)
{
    QWidget* window = model->hostWindow();
    QString noMessage;
    const QList<QUrl> files = co_await panels->chooseFiles(several, noMessage, window);
    if (!model || files.isEmpty())
        co_return;
    // The receiving state is chosen only after the panel closes. Cancelling therefore switches no
    // tool, and a tool change made meanwhile counts.
    QPointer<ToolState> state = &inputState(*model);
    co_await deliverFiles(state, files);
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
    // Set directly and not through the setters, so that rebuilding a window does not ask for a
    // session save.
    if (state) {
        m_tool = state->tool;
        m_showRaw = state->showRaw;
        m_sidebarVisible = state->sidebarVisible;
    }
    for (const ToolRow& row : m_tools.rows()) {
        std::unique_ptr<ToolState> toolState = row.makeState(m_services);
        // Restoring comes before the connections below, so signals it causes do not reach the
        // window as new changes.
        if (state && row.session.read) {
            if (auto inputs = row.session.read(*state))
                toolState->restore(*inputs);
        }
        const ToolKind tool = row.tool;
        // The current tool is compared when the signal arrives, not when it is connected. A
        // background tool stays silent, and setTool() emits both signals to make up for what was
        // held back.
        connect(toolState.get(), &ToolState::statusTextChanged, this, [this, tool] {
            if (tool == m_tool)
                emit statusTextChanged();
        });
        connect(toolState.get(), &ToolState::reportChanged, this, [this, tool] {
            if (tool == m_tool)
                emit reportChanged();
        });
        // Not limited to the current tool, because the inputs of hidden tools are saved too.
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
        // A tool without a writer adds nothing to the saved window.
        if (row.session.write)
            row.session.write(state(row.tool).snapshot(), s);
    }
    return s;
}

ToolState& WindowModel::state(ToolKind tool) const
{
    // Dereferenced without a check: the tool table must have a row for each kind that is asked
    // for.
    return *m_states[std::size_t(tool)];
}

WindowModel::~WindowModel() = default;

void WindowModel::setTool(ToolKind tool)
{
    const bool changed = tool != m_tool;
    // Set before any signal goes out, as slots that call statusText() or currentReport() read it.
    m_tool = tool;
    updateWindowTitle();
    if (changed) {
        emit toolChanged(tool);
        // No state has changed, but both now come from another tool, so observers must read them
        // again.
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
    // This switch is not part of the saved window, so setting it asks for no session save.
    if (shows == m_showsTerminalCommand)
        return;
    m_showsTerminalCommand = shows;
    emit showsTerminalCommandChanged(shows);
}

void WindowModel::setHostWindow(QWidget* window)
{
    // Does not set the title; that follows with the next updateWindowTitle() or setTool(). The
    // pointer becomes null when the widget is destroyed.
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

void WindowModel::openFile()
{
    // Checked first, so that no panel opens for a tool that takes no files.
    if (currentState().fileInput() == ToolState::FileInput::none || !m_services.panels)
        return;
    // The returned task is dropped on purpose: the coroutine starts at once and goes on by itself
    // after this method returns.
    openFiles(this, m_services.panels, currentState().opensSeveralFiles());
}

void WindowModel::paste()
{
    const PastedContent pasted = pastedContent(QGuiApplication::clipboard()->mimeData());
    // Text that parses as a server address is offered to the current tool first. If the tool
    // declines, the text goes on to receiveText() below. PEM text skips this attempt.
    if (pasted.files.isEmpty() && !pasted.text.isEmpty() && !textLooksLikePEM(pasted.text)) {
        const auto address = protocol::ServerAddress::parse(pasted.text.toStdString());
        if (address && currentState().receiveServerAddress(*address))
            return;
    }
    // Files win over text: when the clipboard has both, the text is ignored even if the tool takes
    // no files.
    if (!pasted.files.isEmpty()) {
        if (currentState().fileInput() != ToolState::FileInput::none)
            deliverFiles(&inputState(*this), pasted.files);
        return;
    }
    if (!pasted.text.isEmpty())
        inputState(*this).receiveText(pasted.text);
}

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
