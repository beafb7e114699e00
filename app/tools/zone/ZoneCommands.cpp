#include "tools/zone/ZoneCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverPlan.h"
#include "tools/dns/DigWords.h"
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
    return QStringLiteral("dig ") + digServerWords(*udp, std::nullopt).join(u' ');
}

// A nameserver asked directly as the check asks it: recursion off, on the check's port.
QString digDirect(const QString& server, std::uint16_t port)
{
    QString dig = QStringLiteral("dig +norecurse @") + server;
    if (port != 53)
        dig += QStringLiteral(" -p ") + QString::number(port);
    return dig + u' ';
}

// The names a CA looks at for CAA records, the name first, then each parent up to ten names and
// never the root (RFC 8659 section 3), as the check climbs.
QStringList caaNames(const dns::DNSName& name)
{
    QStringList names;
    std::optional<dns::DNSName> current = name;
    while (current && !current->isRoot() && names.size() < 10) {
        names << nameWord(qtText(current->ascii()));
        current = current->parent();
    }
    return names;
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
    const QString n = qtText(name.ascii());
    const QString z = qtText(zone.ascii());
    const QString d = digName(z);
    const QString dig = digWith(state, name) + u' ';
    const auto digAt = [&](const QString& prefix, const QString& ascii, const char* type) {
        return dig + digName(prefix + ascii) + u' ' + QLatin1String(type);
    };
    const QString selector = state.dkimSelector().trimmed();

    TerminalCommand text;
    text.comment(QStringLiteral(
                     "The zone and its SOA, then every authoritative server's serial, each asked directly"))
        .command(digAt({}, n, "SOA"));
    if (found && state.delegation()) {
        for (const auto& nameserver : state.delegation()->nameservers)
            if (const auto address = nameserver.preferredAddress())
                text.command(digDirect(TerminalCommand::quote(qtText(*address)), state.nameserverPort()) + d
                    + QStringLiteral(" SOA"));
    } else {
        text.command(dig + QStringLiteral("+short ") + d + QStringLiteral(" NS"))
            .command(digDirect(TerminalCommand::quoteAlways(u"<ns>"), state.nameserverPort()) + d
                + QStringLiteral(" SOA"));
    }
    text.comment(QStringLiteral("The nameservers as the zone says, and as the parent delegates them"))
        .command(dig + d + QStringLiteral(" NS"))
        .command(digDirect(TerminalCommand::quoteAlways(u"<parent-ns>"), state.nameserverPort()) + d
            + QStringLiteral(" NS"));
    text.comment(QStringLiteral("DNSSEC: the DS at the parent, the keys in the zone"))
        .command(dig + d + QStringLiteral(" DS"))
        .command(dig + d + QStringLiteral(" DNSKEY +dnssec"));
    text.comment(QStringLiteral("Mail"))
        .command(dig + d + QStringLiteral(" MX"))
        .command(dig + d + QStringLiteral(" TXT"))
        .command(digAt(QStringLiteral("_dmarc."), z, "TXT"))
        .command(digAt(QStringLiteral("_mta-sts."), z, "TXT"))
        .command(QStringLiteral("curl -s ")
            + TerminalCommand::quote(
                QStringLiteral("https://mta-sts.") + z + QStringLiteral("/.well-known/mta-sts.txt")))
        .command(digAt(QStringLiteral("_smtp._tls."), z, "TXT"));
    if (!selector.isEmpty())
        text.comment(QStringLiteral("DKIM key for the selector"))
            .command(digAt(selector + QStringLiteral("._domainkey."), z, "TXT"));
    text.comment(QStringLiteral("Web and TLS"))
        .command(dig + d + QStringLiteral(" A"))
        .command(dig + d + QStringLiteral(" AAAA"))
        .command(digAt(QStringLiteral("www."), z, "A"))
        .command(dig + d + QStringLiteral(" HTTPS"))
        .command(digAt(QStringLiteral("_443._tcp."), n, "TLSA"));
    // The first name up the tree with CAA records governs; an alias is followed, so only the CAA
    // lines count. Every name is asked and printed as it is written, as the check asks it.
    text.comment(QStringLiteral(
                     "CAA: the records that govern the name, from it up to where they are set (RFC 8659)"))
        .command(QStringLiteral("for n in ") + caaNames(name).join(u' ') + QStringLiteral("; do ") + dig
            + QStringLiteral("+noall +answer +noidnin +noidnout -q \"$n\" CAA | awk '$4 == \"CAA\" { print; "
                             "found = 1 } END { exit !found }' "
                             "&& break; done"));
    return text;
}

} // namespace vantrel::app
