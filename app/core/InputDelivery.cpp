#include "core/InputDelivery.h"

#include "core/InputFiles.h"
#include "core/Tasks.h"

namespace vantrel::app {

namespace {

using ReadFiles = Result<QList<SlotInput>, UnreadableFile>;

// Blocking: the files the state's shape reads.
ReadFiles readFor(ToolState::FileInput shape, const QList<QUrl>& files)
{
    if (shape == ToolState::FileInput::eachFile)
        return readEachInputFile(files);
    auto first = readInputFile(files.first());
    if (!first.ok())
        return Failure { first.error() };
    return QList<SlotInput> { std::move(first).value() };
}

QCoro::Task<> deliver(QPointer<ToolState> state, QList<QUrl> files)
{
    if (!state || files.isEmpty())
        co_return;
    switch (state->fileInput()) {
    case ToolState::FileInput::none:
        co_return;
    case ToolState::FileInput::firstFileAddress:
        state->receiveFileAddress(files.first());
        co_return;
    case ToolState::FileInput::firstFile:
    case ToolState::FileInput::eachFile:
        break;
    }
    auto job = [shape = state->fileInput(), files] { return readFor(shape, files); };
    auto read = co_await runBlocking(std::move(job));
    if (!state)
        co_return;
    if (read.ok())
        state->receiveInputs(std::move(read).value());
    else
        state->receiveUnreadableFile(read.error().name, read.error().reason);
}

} // namespace

// The coroutine itself stays in this file: its frame holds a lambda.
QCoro::Task<> deliverFiles(QPointer<ToolState> state, QList<QUrl> files)
{
    return deliver(std::move(state), std::move(files));
}

void deliverText(ToolState& state, const QString& text)
{
    if (text.isEmpty())
        return;
    if (auto problem = pastedTextProblem(text)) {
        state.receiveUnreadableFile(problem->name, problem->reason);
        return;
    }
    state.receiveText(text);
}

} // namespace vantrel::app
