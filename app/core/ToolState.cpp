#include "core/ToolState.h"

namespace vantrel::app {

ToolState::ToolState(QObject* parent)
    : QObject(parent)
{
}

ToolState::~ToolState() = default;

QString ToolState::statusText() const
{
    return {};
}

std::optional<reports::ReportDocument> ToolState::report() const
{
    return std::nullopt;
}

bool ToolState::hasReport() const
{
    return report().has_value();
}

bool ToolState::canSave() const
{
    return false;
}

void ToolState::cancel() { }

ToolInputs ToolState::snapshot() const
{
    return std::monostate {};
}

void ToolState::restore(const ToolInputs&) { }

bool ToolState::canRun() const
{
    return false;
}

void ToolState::run() { }

bool ToolState::isRunning() const
{
    return false;
}

TerminalCommand ToolState::terminalCommand() const
{
    return {};
}

void ToolState::replay(const ToolInputs& inputs)
{
    cancel();
    restore(inputs);
    if (canRun())
        run();
}

bool ToolState::canAddFavourite() const
{
    return false;
}

void ToolState::addFavourite() { }

ToolState::FileInput ToolState::fileInput() const
{
    return FileInput::none;
}

bool ToolState::opensSeveralFiles() const
{
    return fileInput() == FileInput::eachFile;
}

std::optional<ToolKind> ToolState::inputTool() const
{
    return std::nullopt;
}

bool ToolState::receiveServerAddress(const protocol::ServerAddress&)
{
    return false;
}

void ToolState::receiveInputs(QList<SlotInput>) { }

void ToolState::receiveUnreadableFile(const QString&, const QString&) { }

void ToolState::receiveFileAddress(const QUrl&) { }

void ToolState::receiveText(const QString& text)
{
    receiveInputs({ pastedTextInput(text) });
}

} // namespace vantrel::app
