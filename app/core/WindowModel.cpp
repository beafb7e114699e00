/*
 * Runs one document window by forwarding its commands to per-tool states, held in an array indexed
 * by tool kind. The constructor builds the states from the table, restores saved inputs and then
 * connects signals, so that status, report and favourite changes pass on while their tool is the
 * current one. Setters for session fields assign first, emit afterwards, and announce
 * persistedFieldSet even for an unchanged value. File work runs in coroutines that read the model
 * before they first suspend or hold it through a guarded pointer, since the window can close while
 * a panel is open.
 */
#include "core/WindowModel.h"

#include "core/Favourites.h"
#include "core/FilePanels.h"
#include "core/InputDelivery.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"

namespace vantrel::app {

namespace {

// The state that takes the current tool's input; when that is another tool's, the window shows it
// first.
ToolState& inputState(WindowModel& model)
{
    // This can switch the tool and emit signals, so call it once there is input to deliver, not
    // merely to ask which state would take it.
    if (const auto other = model.currentState().inputTool()) {
        model.setTool(*other);
        return model.state(*other);
    }
    return model.currentState();
}

// Parameters are by value so that the coroutine frame owns them across suspension. The task starts
// running at the call, so the model is still there for the first lines.
QCoro::Task<> openFiles(QPointer<WindowModel> model, std::shared_ptr<FilePanels> panels, bool several)
{
    QWidget* window = model->hostWindow();
    QString noMessage;
    const QList<QUrl> files = co_await panels->chooseFiles(several, noMessage, window);
    // The guard is null if the window closed while the panel was open. Both tests come before
    // inputState, so a cancelled panel does not switch the tool.
    if (!model || files.isEmpty())
        co_return;
    // The model owns the state and destroys it with itself, hence a guarded pointer for the
    // delivery, which may outlast both.
    QPointer<ToolState> state = &inputState(*model);
    co_await deliverFiles(state, files);
}

} // namespace

QString windowTitle(ToolKind tool)
{
    return QStringLiteral("Vantrel \u2014 ") + qtText(title(tool));
}

WindowModel::WindowModel(const AppServices& services, const std::optional<WindowState>& state,
    const ToolTable& tools, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_services(services)
    , m_tools(tools)
{
    // Assigned directly, not through the setters: those emit signals whose answers come from the
    // states, and m_states is still empty here.
    if (state) {
        m_tool = state->tool;
        m_showRaw = state->showRaw;
        m_sidebarVisible = state->sidebarVisible;
    }
    // Each row fills the slot of its tool, and a second row for the same tool would replace the
    // first one's state. cancelAll dereferences every slot, so the table needs a row for each tool
    // kind.
    for (const ToolRow& row : m_tools.rows()) {
        std::unique_ptr<ToolState> toolState = row.makeState(m_services);
        // Restoring comes before the connections below, so it triggers no session save. Without a
        // reader, or when the reader finds no inputs, the state stays as makeState built it.
        if (state && row.session.read) {
            if (auto inputs = row.session.read(*state))
                toolState->restore(*inputs);
        }
        const ToolKind tool = row.tool;
        // The tool is compared when the signal arrives, not when it is connected. Changes in a
        // background tool are dropped here, and setTool emits the same signals once that tool is
        // shown.
        connect(toolState.get(), &ToolState::statusTextChanged, this, [this, tool] {
            if (tool == m_tool)
                emit statusTextChanged();
        });
        connect(toolState.get(), &ToolState::reportChanged, this, [this, tool] {
            if (tool == m_tool)
                emit reportChanged();
        });
        // Inputs of a background tool belong to the session too, so this connection has no test
        // for the current tool, unlike the favourite one below.
        connect(toolState.get(), &ToolState::inputsSet, this, &WindowModel::persistedFieldSet);
        connect(toolState.get(), &ToolState::inputsSet, this, [this, tool] {
            if (tool == m_tool)
                emit canAddFavouriteChanged();
        });
        m_states[std::size_t(tool)] = std::move(toolState);
    }
    // The cast runs at each call and gives null when the chain state does not implement
    // ChainBuilding. The explicit this-> is needed because the constructor's parameter hides the
    // method state().
    m_issuerFetch = std::make_unique<IssuerFetch>(
        m_services, [this] { return dynamic_cast<ChainBuilding*>(&this->state(ToolKind::chain)); },
        [this] { setTool(ToolKind::chain); });
}

WindowState WindowModel::windowState(const WindowState::Frame& frame) const
{
    WindowState s;
    s.frame = frame;
    s.tool = m_tool;
    s.sidebarVisible = m_sidebarVisible;
    s.showRaw = m_showRaw;
    // The writers share one WindowState, each adding its tool's inputs. A row without a writer
    // takes no snapshot and leaves the defaults in place.
    for (const ToolRow& row : m_tools.rows()) {
        if (row.session.write)
            row.session.write(state(row.tool).snapshot(), s);
    }
    return s;
}

// Precondition: the table had a row for this tool, as the slot is dereferenced unchecked. The
// reference is mutable even from a const model, because a const unique_ptr does not make its
// target const.
ToolState& WindowModel::state(ToolKind tool) const
{
    return *m_states[std::size_t(tool)];
}

// Members go in reverse order of declaration: the issuer fetch first, whose callbacks reach into
// the states, then the states, then the table and services they were made from.
WindowModel::~WindowModel() = default;

// Status, report and favourite answers come from another state after a switch, so their signals
// follow toolChanged. Going from server to chain emits all five signals; setting chain again emits
// persistedFieldSet alone.
void WindowModel::setTool(ToolKind tool)
{
    const bool changed = tool != m_tool;
    m_tool = tool;
    updateWindowTitle();
    if (changed) {
        emit toolChanged(tool);
        emit statusTextChanged();
        emit reportChanged();
        emit canAddFavouriteChanged();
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

// This switch is not part of windowState(), so an unchanged value can return early and no session
// save is requested.
void WindowModel::setShowsTerminalCommand(bool shows)
{
    if (shows == m_showsTerminalCommand)
        return;
    m_showsTerminalCommand = shows;
    emit showsTerminalCommandChanged(shows);
}

// setHostWindow does not call this, so a newly attached window gets its title at the next call or
// the next setTool.
void WindowModel::updateWindowTitle()
{
    // The window's own property: no widget headers needed here.
    if (m_hostGuard)
        m_hostGuard->setProperty("windowTitle", windowTitle(m_tool));
}

bool WindowModel::isDNSTool() const
{
    return section(m_tool) == ToolSection::dns;
}

QString WindowModel::statusText() const
{
    return currentState().statusText();
}

bool WindowModel::hasReport() const
{
    return currentState().hasReport();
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
    if (currentState().fileInput() == ToolState::FileInput::none || !m_services.panels)
        return;
    // The returned task is dropped; the coroutine goes on with its own shared pointer to the
    // panels.
    openFiles(this, m_services.panels, currentState().opensSeveralFiles());
}

void WindowModel::paste(const QMimeData* clipboard)
{
    const PastedContent pasted = pastedContent(clipboard);
    // Plain text is first offered to the current tool as a server address. If it does not parse,
    // or the state declines it, it falls through to the text delivery below.
    if (pasted.files.isEmpty() && !pasted.text.isEmpty() && !textLooksLikePEM(pasted.text)) {
        const auto address = protocol::ServerAddress::parse(pasted.text.toStdString());
        if (address && currentState().receiveServerAddress(*address))
            return;
    }
    // Files win over text: when the clipboard has both, the text is ignored, even if the current
    // tool takes no files.
    if (!pasted.files.isEmpty()) {
        if (currentState().fileInput() != ToolState::FileInput::none)
            deliverFiles(&inputState(*this), pasted.files);
        return;
    }
    if (!pasted.text.isEmpty())
        deliverText(inputState(*this), pasted.text);
}

QString WindowModel::saveTitle() const
{
    const QString own = currentState().saveTitle();
    return own.isEmpty() ? qtText(standardSaveTitle(m_tool)) : own;
}

bool WindowModel::canSave() const
{
    return currentState().canSave();
}

QString WindowModel::safeFileName(const QString& name)
{
    return app::safeFileName(name);
}

// After the first co_await nothing here touches the model: the window may have closed meanwhile.
// The panels are kept alive by the local shared pointer.
QCoro::Task<> WindowModel::save()
{
    std::optional<SaveSet> set = currentState().saveSet();
    const std::shared_ptr<FilePanels> panels = m_services.panels;
    if (!set || !panels)
        co_return;
    QWidget* window = hostWindow();
    // The set is a variant, so at most one branch matches. A new alternative needs its own branch
    // here, or saving it would silently do nothing.
    if (auto* file = std::get_if<FileToSave>(&*set)) {
        QByteArray data = std::move(file->data);
        QString name = app::safeFileName(file->suggestedName);
        QString type = std::move(file->contentType);
        auto pending = panels->saveFile(std::move(data), std::move(name), std::move(type), window);
        co_await std::move(pending);
    } else if (auto* files = std::get_if<std::vector<FileToSave>>(&*set)) {
        std::vector<FileToSave> all = std::move(*files);
        for (FileToSave& each : all)
            each.suggestedName = app::safeFileName(each.suggestedName);
        auto pending = panels->saveFiles(std::move(all), window);
        co_await std::move(pending);
    } else if (auto* text = std::get_if<TextToSave>(&*set)) {
        QString content = std::move(text->text);
        QString name = app::safeFileName(text->suggestedName);
        auto pending = panels->saveText(std::move(content), std::move(name), window);
        co_await std::move(pending);
    }
}

QCoro::Task<> WindowModel::exportReport(reports::ReportDocument report)
{
    const std::shared_ptr<FilePanels> panels = m_services.panels;
    if (!panels)
        co_return;
    // Read before the suspension, so the name belongs to the tool that is current when the export
    // starts, while the report is whatever the caller passed.
    QString baseName = reportBaseName();
    QWidget* window = hostWindow();
    auto pending = panels->saveReport(std::move(report), std::move(baseName), window);
    co_await std::move(pending);
}

QString WindowModel::reportBaseName() const
{
    const QString own = currentState().reportBaseName();
    return own.isEmpty() ? qtText(standardReportBaseName(m_tool)) : own;
}

QCoro::Task<> WindowModel::saveCertificate(certificates::CertificateInfo certificate)
{
    const std::shared_ptr<FilePanels> panels = m_services.panels;
    if (!panels)
        co_return;
    FileToSave file = certificateFile(certificate);
    QWidget* window = hostWindow();
    auto pending = panels->saveFile(
        std::move(file.data), std::move(file.suggestedName), std::move(file.contentType), window);
    co_await std::move(pending);
}

TerminalCommand WindowModel::terminalCommand() const
{
    return currentState().terminalCommand();
}

bool WindowModel::canAddFavourite() const
{
    return currentState().canAddFavourite();
}

void WindowModel::addFavourite()
{
    if (!canAddFavourite())
        return;
    // The state can still return nothing although canAddFavourite() agreed, so the result is
    // checked before use.
    std::optional<Favourite> favourite = currentState().favourite();
    if (!favourite)
        return;
    FavouriteDraft draft;
    // Without a store, draft.existing keeps its default. The lookup has to precede the move below,
    // which empties the favourite it reads.
    if (const Favourites* store = favourites())
        draft.existing = store->existing(*favourite);
    draft.favourite = std::move(*favourite);
    setFavouriteDraft(std::move(draft));
}

void WindowModel::setFavouriteDraft(std::optional<FavouriteDraft> draft)
{
    m_favouriteDraft = std::move(draft);
    emit favouriteDraftChanged();
}

void WindowModel::setShowsFavouritesManager(bool shows)
{
    if (shows == m_showsFavouritesManager)
        return;
    m_showsFavouritesManager = shows;
    emit showsFavouritesManagerChanged(shows);
}

bool WindowModel::isDNSRunning() const
{
    return isDNSTool() && currentState().isRunning();
}

void WindowModel::startDNSTool()
{
    if (isDNSTool() && currentState().canRun())
        currentState().run();
}

void WindowModel::requestIssuerFetch(const certificates::CertificateInfo& certificate,
    IssuerFetchPrompt::Destination destination, std::vector<certificates::CertificateInfo> serverChain)
{
    m_issuerFetch->request(certificate, destination, std::move(serverChain));
}

void WindowModel::fetchIssuer()
{
    m_issuerFetch->fetch();
}

void WindowModel::setIssuerFetch(std::optional<IssuerFetchPrompt> prompt)
{
    m_issuerFetch->setPrompt(std::move(prompt));
}

// The tool is shown first, so that signals its state emits during the replay already pass the
// current-tool test and reach the window's observers.
void WindowModel::replay(ToolKind tool, const ToolInputs& inputs)
{
    setTool(tool);
    state(tool).replay(inputs);
}

void WindowModel::replay(const Favourite& favourite)
{
    const ToolKind tool = toolKind(favourite.kind);
    setTool(tool);
    state(tool).replayFavourite(favourite);
}

// The reverse order of replay: the state is asked first, so a refusal leaves the shown tool alone.
// Signals dropped meanwhile are made good by setTool when the tool changes.
void WindowModel::handOver(ToolKind tool, const certificates::CertificateInfo& certificate,
    const std::optional<certificates::CertificateInfo>& issuer)
{
    if (state(tool).receiveCertificate(certificate, issuer))
        setTool(tool);
}

} // namespace vantrel::app
