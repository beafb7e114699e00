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

} // namespace vantrel::app
