#include "tools/zone/ZoneCommands.h"

#include "core/QtText.h"
#include "tools/zone/DNSZoneState.h"

namespace vantrel::app {

TerminalCommand zoneCommands(const DNSZoneState& state)
{
    const auto asked = state.question();
    if (!asked || !asked->ok() || (*asked)->type != dns::DNSRecordType::soa)
        return TerminalCommand::note(QStringLiteral("Enter a domain to see the equivalent dig commands."));
    const QString d = TerminalCommand::quote(qtText((*asked)->name.ascii()));
    const QString selector = state.dkimSelector().trimmed();

    TerminalCommand text;
    text.comment(QStringLiteral("The zone and its SOA, then every authoritative server's serial"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" SOA"))
        .command(QStringLiteral("dig +nssearch ") + d);
    text.comment(QStringLiteral("The nameservers as the zone says, and as the parent delegates them"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" NS"))
        .command(QStringLiteral("dig +norecurse @<parent-ns> ") + d + QStringLiteral(" NS"));
    text.comment(QStringLiteral("DNSSEC: the DS at the parent, the keys in the zone"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" DS"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" DNSKEY +dnssec"));
    text.comment(QStringLiteral("Mail"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" MX"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" TXT"))
        .command(QStringLiteral("dig _dmarc.") + d + QStringLiteral(" TXT"))
        .command(QStringLiteral("dig _mta-sts.") + d + QStringLiteral(" TXT"))
        .command(QStringLiteral("curl -s https://mta-sts.") + d + QStringLiteral("/.well-known/mta-sts.txt"))
        .command(QStringLiteral("dig _smtp._tls.") + d + QStringLiteral(" TXT"));
    if (!selector.isEmpty())
        text.comment(QStringLiteral("DKIM key for the selector"))
            .command(QStringLiteral("dig ") + TerminalCommand::quote(selector)
                + QStringLiteral("._domainkey.") + d + QStringLiteral(" TXT"));
    text.comment(QStringLiteral("Web and TLS"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" A"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" AAAA"))
        .command(QStringLiteral("dig www.") + d + QStringLiteral(" A"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" CAA"))
        .command(QStringLiteral("dig ") + d + QStringLiteral(" HTTPS"))
        .command(QStringLiteral("dig _443._tcp.") + d + QStringLiteral(" TLSA"));
    return text;
}

} // namespace vantrel::app
