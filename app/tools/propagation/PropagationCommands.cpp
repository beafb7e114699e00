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

    // Each resolver as its row asks it: the row's address text (with its port), then the words
    // that make dig ask the same server (its port, brackets gone from an IPv6 address, an https://
    // URL over HTTPS with its certificate checked).
    const std::optional<std::string> caFile = state.dnsClient() ? state.dnsClient()->caFile : std::nullopt;
    QStringList servers;
    const auto add = [&](DNSPropagationState::Row::Source source, const dns::Resolver& resolver) {
        const DNSPropagationState::Row row { {}, std::move(source), resolver,
            DNSPropagationState::Row::Pending {}, {} };
        servers << QStringLiteral("ask ") + TerminalCommand::quote(row.addressText()) + u' '
                + digServerWords(resolver, caFile).join(u' ');
    };
    if (const auto& catalogue = state.catalogue()) {
        for (const auto& entry : catalogue->builtIn())
            add(entry, dns::Resolver::address(entry.ipv4, 53, dns::DNSTransport::udp));
        for (const auto& custom : catalogue->custom())
            add(custom, dns::Resolver::address(custom.address, custom.port, dns::DNSTransport::udp));
    }
    const QString name = digName(qtText((*question)->name.ascii()));
    const QString type = qtText((*question)->type.name());
    // The response code tells NXDOMAIN, NODATA (NOERROR and nothing after it) and SERVFAIL apart;
    // then each record without its owner and type. No header: dig got no answer.
    const QString summary = QStringLiteral("awk '/status:/ { s = $6; sub(/,/, \"\", s) } "
                                           "/^[^;]/ { sub(/^[^ \\t]+[ \\t]+[^ \\t]+[ \\t]+/, \"\"); a = a \" \" $0 } "
                                           "END { print (s == \"\" ? \"no answer\" : s) a }'");
    TerminalCommand command;
    command.comment(
        QStringLiteral("One query per resolver, 3 s each: its response code, then the records it answered"));
    command.command(QStringLiteral("ask() { printf '%s: ' \"$1\"; shift; dig \"$@\" +time=3 +tries=1 ") + name
        + u' ' + type + QStringLiteral(" +noall +comments +answer +nottlid +noclass | ") + summary
        + QStringLiteral("; }"));
    for (const QString& line : servers)
        command.command(line);
    return command;
}

} // namespace vantrel::app
