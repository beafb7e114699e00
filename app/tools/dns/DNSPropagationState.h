#pragma once

#include "core/Services.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

#include <optional>

namespace vantrel::app {

// The Propagation tool. For now it keeps the inputs the session file stores, as they were saved.
class DNSPropagationState final : public ToolState
{
    Q_OBJECT

public:
    explicit DNSPropagationState(const AppServices& services, QObject* parent = nullptr);

    // Nothing until inputs were restored.
    ToolInputs snapshot() const override;
    void restore(const ToolInputs& inputs) override;

private:
    std::optional<DNSWindowState::Propagation> m_inputs;
};

} // namespace vantrel::app
