#include "tools/zone/ZoneCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"
#include "tools/zone/DNSZoneState.h"

namespace vantrel::app {

namespace {

// "dig" with the chosen resolver, "@ADDRESS" and its port when not 53; plain "dig" for the system's
// servers, which dig reads from /etc/resolv.conf as the check does.
QString digWith(const DNSZoneState& state, const dns::DNSName& name)
{
    const auto& choice = state.resolver().value;
    if (std::holds_alternative<ResolverChoice::System>(choice) || std::holds_alternative<ResolverChoice::HostResolver>(choice)
        || !state.catalogue())
        return QStringLiteral("dig");
    const auto resolvers = planResolvers(state.resolver(), state.otherAddress().toStdString(), std::nullopt,
        TransportChoice::udp, name, *state.catalogue(), sysdns::Snapshot {});
    const auto* udp = resolvers.empty() ? nullptr : resolvers.front().as<dns::Resolver::UDP>();
    if (!udp)
        return QStringLiteral("dig");
    QString dig = QStringLiteral("dig @") + TerminalCommand::quote(qtText(udp->host));
    if (udp->port != 53)
        dig += QStringLiteral(" -p ") + QString::number(udp->port);
    return dig;
}

} // namespace

TerminalCommand zoneCommands(const DNSZoneState& state)
{
    const auto asked = state.question();
    if (!asked || !asked->ok() || (*asked)->type != dns::DNSRecordType::soa)
        return TerminalCommand::note(QStringLiteral("Enter a domain to see the equivalent dig commands."));
    const dns::DNSName& name = (*asked)->name;
    // The zone the last check of this name found; until then the name stands for it.
    const bool found = state.zone() && state.lastQuery() && state.lastQuery()->question.name == name;
    const dns::DNSName& zone = found ? *state.zone() : name;
    const QString n = TerminalCommand::quote(qtText(name.ascii()));
    const QString d = TerminalCommand::quote(qtText(zone.ascii()));
    const QString dig = digWith(state, name) + u' ';
    const QString selector = state.dkimSelector().trimmed();

    TerminalCommand text;
    text.comment(QStringLiteral("The zone and its SOA, then every authoritative server's serial"))
        .command(dig + n + QStringLiteral(" SOA"))
        .command(dig + QStringLiteral("+nssearch ") + d);
    text.comment(QStringLiteral("The nameservers as the zone says, and as the parent delegates them"))
        .command(dig + d + QStringLiteral(" NS"))
        .command(QStringLiteral("dig +norecurse @<parent-ns> ") + d + QStringLiteral(" NS"));
    text.comment(QStringLiteral("DNSSEC: the DS at the parent, the keys in the zone"))
        .command(dig + d + QStringLiteral(" DS"))
        .command(dig + d + QStringLiteral(" DNSKEY +dnssec"));
    text.comment(QStringLiteral("Mail"))
        .command(dig + d + QStringLiteral(" MX"))
        .command(dig + d + QStringLiteral(" TXT"))
        .command(dig + QStringLiteral("_dmarc.") + d + QStringLiteral(" TXT"))
        .command(dig + QStringLiteral("_mta-sts.") + d + QStringLiteral(" TXT"))
        .command(QStringLiteral("curl -s https://mta-sts.") + d + QStringLiteral("/.well-known/mta-sts.txt"))
        .command(dig + QStringLiteral("_smtp._tls.") + d + QStringLiteral(" TXT"));
    if (!selector.isEmpty())
        text.comment(QStringLiteral("DKIM key for the selector"))
            .command(dig + TerminalCommand::quote(selector) + QStringLiteral("._domainkey.") + d
                + QStringLiteral(" TXT"));
    text.comment(QStringLiteral("Web and TLS"))
        .command(dig + d + QStringLiteral(" A"))
        .command(dig + d + QStringLiteral(" AAAA"))
        .command(dig + QStringLiteral("www.") + d + QStringLiteral(" A"))
        .command(dig + n + QStringLiteral(" CAA"))
        .command(dig + d + QStringLiteral(" HTTPS"))
        .command(dig + QStringLiteral("_443._tcp.") + n + QStringLiteral(" TLSA"));
    return text;
}

} // namespace vantrel::app
