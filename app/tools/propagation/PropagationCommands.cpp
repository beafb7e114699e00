#include "tools/propagation/PropagationCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QStringList>

namespace vantrel::app {

TerminalCommand propagationCommands(const DNSPropagationState& state)
{
    const auto question
        = state.fieldQuestion(state.type(), dns::DNSClass::internet);
    if (!question || !question->ok())
        return TerminalCommand::note(QStringLiteral("Enter a name to see the equivalent dig loop."));

    QStringList servers;
    if (const auto& catalogue = state.catalogue()) {
        for (const auto& entry : catalogue->builtIn())
            servers << TerminalCommand::quote(qtText(entry.ipv4));
        for (const auto& custom : catalogue->custom())
            servers << TerminalCommand::quote(qtText(custom.address));
    }
    const QString name = TerminalCommand::quote(qtText((*question)->name.ascii()));
    const QString type = qtText((*question)->type.name());
    TerminalCommand command;
    command.comment(QStringLiteral("One query per resolver, answers only, 3 s each"));
    command.command(QStringLiteral("for s in ") + servers.join(u' ')
        + QStringLiteral("; do printf '%s: ' \"$s\"; dig @\"$s\" +short +time=3 +tries=1 ") + name + u' '
        + type + QStringLiteral(" | tr '\\n' ' '; echo; done"));
    return command;
}

} // namespace vantrel::app
