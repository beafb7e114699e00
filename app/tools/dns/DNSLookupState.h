#pragma once

#include "core/Services.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

#include <optional>

namespace vantrel::app {

// Lookup or Lookup (advanced). For now it keeps the inputs the session file stores, as they were
// saved, and gives them back; the lookup itself arrives with the tool.
class DNSLookupState final : public ToolState
{
    Q_OBJECT

public:
    enum class Kind { basic, advanced };

    DNSLookupState(Kind kind, const AppServices& services, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }

    // Nothing until inputs were restored.
    ToolInputs snapshot() const override;
    void restore(const ToolInputs& inputs) override;

private:
    Kind m_kind;
    std::optional<DNSWindowState::Lookup> m_inputs;
};

} // namespace vantrel::app
