#include "tools/chain/ChainCommands.h"

#include "tools/chain/ChainState.h"

namespace vantrel::app {

TerminalCommand chainCommands(const ChainState& state)
{
    const auto& steps = state.steps();
    if (steps.empty())
        return TerminalCommand::note(QStringLiteral("Drop the server certificate to see the equivalent openssl commands."));
    const QString root = QStringLiteral("<root.pem>");
    QStringList names { QStringLiteral("<server.pem>") };
    for (std::size_t i = 1; i < steps.size(); ++i)
        names.append(steps[i].isSelfSigned ? root : QStringLiteral("<intermediate%1.pem>").arg(i));
    const bool rootKnown = names.contains(root) || state.droppedRoot().has_value();

    QStringList verify { QStringLiteral("openssl"), QStringLiteral("verify") };
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (names[i] != root)
            verify << QStringLiteral("-untrusted") << names[i];
    }
    if (rootKnown)
        verify << QStringLiteral("-CAfile") << root;
    verify << names.front();

    const bool rootLeftOut = state.droppedRoot() && !state.includeRoot();
    QStringList files = names;
    if (state.droppedRoot() && state.includeRoot())
        files << root;
    TerminalCommand out;
    out.comment(QStringLiteral("Does each certificate chain to the next? (-untrusted: the intermediates; the root from "
                               "the system store or -CAfile)"))
        .command(verify.join(QLatin1Char(' ')));
    out.comment(QStringLiteral("The chain file, in order")
                    + (rootLeftOut ? QStringLiteral(" (the root stays out unless included)") : QString()))
        .command(QStringLiteral("cat ") + files.join(QLatin1Char(' ')) + QStringLiteral(" > <fullchain.pem>"));
    return out;
}

} // namespace vantrel::app
