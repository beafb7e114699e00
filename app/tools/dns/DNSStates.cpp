#include "tools/dns/DNSLookupState.h"
#include "tools/dns/DNSPropagationState.h"
#include "tools/dns/DNSZoneState.h"

namespace vantrel::app {

namespace {

template <class Record>
ToolInputs snapshotOf(const std::optional<Record>& kept)
{
    if (kept)
        return *kept;
    return std::monostate{};
}

// Keeps the record when the inputs hold one; true when they did.
template <class Record>
bool keep(const ToolInputs& inputs, std::optional<Record>& kept)
{
    const auto* record = std::get_if<Record>(&inputs);
    if (!record)
        return false;
    kept = *record;
    return true;
}

} // namespace

DNSLookupState::DNSLookupState(Kind kind, const AppServices&, QObject* parent) : ToolState(parent), m_kind(kind) {}

ToolInputs DNSLookupState::snapshot() const
{
    return snapshotOf(m_inputs);
}

void DNSLookupState::restore(const ToolInputs& inputs)
{
    if (keep(inputs, m_inputs))
        emit inputsSet();
}

DNSPropagationState::DNSPropagationState(const AppServices&, QObject* parent) : ToolState(parent) {}

ToolInputs DNSPropagationState::snapshot() const
{
    return snapshotOf(m_inputs);
}

void DNSPropagationState::restore(const ToolInputs& inputs)
{
    if (keep(inputs, m_inputs))
        emit inputsSet();
}

DNSZoneState::DNSZoneState(const AppServices&, QObject* parent) : ToolState(parent) {}

ToolInputs DNSZoneState::snapshot() const
{
    return snapshotOf(m_inputs);
}

void DNSZoneState::restore(const ToolInputs& inputs)
{
    if (keep(inputs, m_inputs))
        emit inputsSet();
}

} // namespace vantrel::app
