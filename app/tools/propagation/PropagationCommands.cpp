#include "tools/propagation/PropagationCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"
#include "dns/DNSClient.h"
#include "tools/dns/DigWords.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QStringList>

namespace vantrel::app {

TerminalCommand propagationCommands(const DNSPropagationState& state)
{
    const auto question = state.fieldQuestion(state.type(), dns::DNSClass::internet);
    if (!question || !question->ok())
        return TerminalCommand::note(QStringLiteral("Enter a name to see the equivalent dig loop."));

    // Each resolver as its row asks it: the label, then the words that make dig ask the same server
    // (its port, brackets gone from an IPv6 address, an https:// URL over HTTPS with its certificate
    // checked).
    const std::optional<std::string> caFile = state.dnsClient() ? state.dnsClient()->caFile : std::nullopt;
    QStringList servers;
    const auto add = [&](const std::string& label, const dns::Resolver& resolver) {
        servers << QStringLiteral("ask ") + TerminalCommand::quote(qtText(label)) + u' '
                + digServerWords(resolver, caFile).join(u' ');
    };
    if (const auto& catalogue = state.catalogue()) {
        for (const auto& entry : catalogue->builtIn())
            add(entry.ipv4, dns::Resolver::address(entry.ipv4, 53, dns::DNSTransport::udp));
        for (const auto& custom : catalogue->custom())
            add(custom.address, dns::Resolver::address(custom.address, custom.port, dns::DNSTransport::udp));
    }
    const QString name = digName(qtText((*question)->name.ascii()));
    const QString type = qtText((*question)->type.name());
    TerminalCommand command;
    command.comment(QStringLiteral("One query per resolver, answers only, 3 s each"));
    command.command(QStringLiteral("ask() { printf '%s: ' \"$1\"; shift; dig \"$@\" +short +time=3 +tries=1 ") + name
        + u' ' + type + QStringLiteral(" | tr '\\n' ' '; echo; }"));
    for (const QString& line : servers)
        command.command(line);
    return command;
}

} // namespace vantrel::app
