#pragma once

#include "core/InputFiles.h"
#include "core/Services.h"
#include "core/ToolState.h"
#include "core/WindowState.h"

#include <optional>
#include <type_traits>

namespace vantrel::app {

// A stand-in for a DNS tool's state in the menu tests: it keeps the inputs the session file
// stores, exactly as they were saved (nothing when nothing was), gives them back and takes a
// pasted name; nothing can run.
template <class Record> class DNSInputsState : public ToolState
{
public:
    explicit DNSInputsState(const AppServices&, QObject* parent = nullptr)
        : ToolState(parent)
    {
    }

    // Pasted text other than PEM becomes the name, and the check starts. Text that is no one-line
    // name of at most maxPastedLineBytes leaves the name as it was and says why on the status line.
    void receiveText(const QString& text) override
    {
        if (textLooksLikePEM(text))
            return;
        const QString name = text.trimmed();
        const auto problem = pastedLineProblem(name, QStringLiteral("name"));
        if (problem.value_or(QString()) != m_problem) {
            m_problem = problem.value_or(QString());
            emit statusTextChanged();
        }
        if (problem)
            return;
        if (!m_inputs)
            m_inputs.emplace();
        m_inputs->name = name.toStdString();
        emit inputsSet();
        run();
    }

    QString statusText() const override { return m_problem; }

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

    // Export Report…'s name: the name field, else "dns"; then " " and the record type's mnemonic
    // ("A" until one was kept) and " propagation"; for the zone, " zone report".
    QString reportBaseName() const override
    {
        const QString name = m_inputs ? QString::fromStdString(m_inputs->name) : QString();
        QString base = name.isEmpty() ? QStringLiteral("dns") : name;
        if constexpr (std::is_same_v<Record, DNSWindowState::Zone>) {
            return base + QStringLiteral(" zone report");
        } else {
            const QString type = m_inputs ? QString::fromStdString(m_inputs->type) : QString();
            base += u' ' + (type.isEmpty() ? QStringLiteral("A") : type);
            return base + QStringLiteral(" propagation");
        }
    }

private:
    std::optional<Record> m_inputs;
    QString m_problem;
};

} // namespace vantrel::app
