#pragma once

#include "core/InputFiles.h"
#include "core/Services.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

#include <optional>
#include <type_traits>

namespace vantrel::app {

// The state of a DNS tool for now: it keeps the inputs the session file stores, exactly as they
// were saved (nothing when nothing was), and gives them back. The lookups arrive with the tools,
// which override canRun (until then nothing can run).
template <class Record> class DNSInputsState : public ToolState
{
public:
    explicit DNSInputsState(const AppServices&, QObject* parent = nullptr)
        : ToolState(parent)
    {
    }

    // Starts the tool's check with its inputs; the check arrives with the tool.
    virtual void start() { }

    // Pasted text other than PEM becomes the name, and the check starts.
    void receiveText(const QString& text) override
    {
        if (textLooksLikePEM(text))
            return;
        if (!m_inputs)
            m_inputs.emplace();
        m_inputs->name = text.toStdString();
        emit inputsSet();
        start();
    }

    ToolInputs snapshot() const override
    {
        if (m_inputs)
            return *m_inputs;
        return std::monostate {};
    }

    void restore(const ToolInputs& inputs) override
    {
        const auto* record = std::get_if<Record>(&inputs);
        if (!record)
            return;
        m_inputs = *record;
        emit inputsSet();
    }

    // Whether the inputs allow the tool's check to start (the DNS menu's start items).
    virtual bool canRun() const { return false; }
    // Export Report…'s name: the name field, else "dns"; then " " and the record type's mnemonic
    // ("A" until one was kept) and " lookup" or " propagation"; for the zone, " zone report".
    QString reportBaseName() const override
    {
        const QString name = m_inputs ? QString::fromStdString(m_inputs->name) : QString();
        QString base = name.isEmpty() ? QStringLiteral("dns") : name;
        if constexpr (std::is_same_v<Record, DNSWindowState::Zone>) {
            return base + QStringLiteral(" zone report");
        } else {
            const QString type = m_inputs ? QString::fromStdString(m_inputs->type) : QString();
            base += u' ' + (type.isEmpty() ? QStringLiteral("A") : type);
            if constexpr (std::is_same_v<Record, DNSWindowState::Lookup>)
                return base + QStringLiteral(" lookup");
            else
                return base + QStringLiteral(" propagation");
        }
    }

private:
    std::optional<Record> m_inputs;
};

// Lookup and Lookup (advanced), Propagation, Zone.
using DNSLookupState = DNSInputsState<DNSWindowState::Lookup>;
using DNSPropagationState = DNSInputsState<DNSWindowState::Propagation>;
using DNSZoneState = DNSInputsState<DNSWindowState::Zone>;

} // namespace vantrel::app
