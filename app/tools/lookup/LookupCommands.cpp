#include "tools/lookup/LookupCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "tools/lookup/DNSLookupState.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vantrel::app {

namespace {

using Kind = DNSLookupState::Kind;

// Whom the plain dig line asks: no server means the system's.
struct LookupServer
{
    QString host;
    std::optional<std::uint16_t> port;
    const ResolverCatalogue::Entry* entry = nullptr;
};

LookupServer lookupServer(const DNSLookupState& state, std::optional<std::uint16_t> typedPort)
{
    LookupServer server { QString(), typedPort };
    const ResolverCatalogue* catalogue = state.catalogue().get();
    // A resolver's own port applies unless the user typed one; 53 goes unsaid.
    auto takePort = [&](std::uint16_t port) {
        if (!typedPort && port != 53)
            server.port = port;
    };
    const auto& choice = state.resolver().value;
    if (const auto* builtIn = std::get_if<ResolverChoice::BuiltIn>(&choice)) {
        if (catalogue && (server.entry = catalogue->entry(builtIn->id)))
            server.host = qtText(server.entry->ipv4);
    } else if (const auto* custom = std::get_if<ResolverChoice::Custom>(&choice)) {
        if (const auto found = catalogue ? catalogue->custom(custom->id) : std::nullopt) {
            server.host = qtText(found->address);
            takePort(found->port);
        }
    } else if (std::holds_alternative<ResolverChoice::Other>(choice)) {
        const dns::Resolver typed
            = dns::Resolver::address(state.otherAddress().trimmed().toStdString(), 53, dns::DNSTransport::udp);
        if (const auto* udp = typed.as<dns::Resolver::UDP>()) {
            server.host = qtText(udp->host);
            takePort(udp->port);
        }
    }
    return server;
}

// The DNS time-out in whole seconds, 1 to 30.
int timeoutSeconds(const DNSLookupState& state)
{
    const double seconds = std::chrono::duration<double>(state.options().timeout).count();
    return seconds > 0 ? int(std::floor(std::clamp(seconds, 1.0, 30.0))) : 5;
}

// The host resolver: what getaddrinfo gives, and any type through systemd-resolved.
TerminalCommand hostResolverCommands(const QString& name, const QString& type, const dns::DNSClass& dnsClass,
    const std::optional<QString>& address)
{
    TerminalCommand out;
    out.comment(QStringLiteral("The host resolver (libc), as programs see it: addresses only…"));
    if (address) {
        out.command(QStringLiteral("getent hosts ") + *address)
            .comment(QStringLiteral("…or through systemd-resolved, where it runs"))
            .command(QStringLiteral("resolvectl query ") + *address);
        return out;
    }
    out.command(QStringLiteral("getent ahosts ") + name)
        .comment(QStringLiteral("…or any record type through systemd-resolved, where it runs"))
        .command(QStringLiteral("resolvectl query --type=") + type
            + (dnsClass == dns::DNSClass::internet ? QString() : QStringLiteral(" --class=") + qtText(dnsClass.name()))
            + QLatin1Char(' ') + name);
    return out;
}

// dig and kdig over HTTPS take the server after "@" and the URL's path in the option.
TerminalCommand httpsCommands(const LookupServer& server, const QString& query)
{
    QString host = QStringLiteral("<resolver>");
    QString path = QStringLiteral("/dns-query");
    std::optional<int> port;
    if (server.entry && server.entry->doh) {
        const QUrl url(qtText(*server.entry->doh));
        host = TerminalCommand::quote(url.host());
        if (!url.path().isEmpty())
            path = url.path();
        if (url.port() > 0 && url.port() != 443)
            port = url.port();
    } else if (!server.host.isEmpty()) {
        host = TerminalCommand::quote(server.host);
    }
    const QString at = QStringLiteral(" @") + host + (port ? QStringLiteral(" -p ") + QString::number(*port) : QString());
    const QString pathWord = TerminalCommand::quote(path);
    const QString kdigOption = path == QStringLiteral("/dns-query") ? QStringLiteral("+https") : QStringLiteral("+https=") + pathWord;
    TerminalCommand out;
    out.comment(QStringLiteral("DNS over HTTPS (RFC 8484), with dig 9.18 or newer or with kdig"))
        .command(QStringLiteral("dig +https=") + pathWord + at + QLatin1Char(' ') + query)
        .command(QStringLiteral("kdig ") + kdigOption + at + QLatin1Char(' ') + query);
    return out;
}

TerminalCommand tlsCommands(const LookupServer& server, const QString& query)
{
    QString host = QStringLiteral("<resolver>");
    if (server.entry && server.entry->dot)
        host = TerminalCommand::quote(qtText(*server.entry->dot));
    else if (!server.host.isEmpty())
        host = TerminalCommand::quote(server.host);
    TerminalCommand out;
    out.comment(QStringLiteral("DNS over TLS (RFC 7858), with dig 9.18 or newer or with kdig"))
        .command(QStringLiteral("dig +tls @") + host + QLatin1Char(' ') + query)
        .command(QStringLiteral("kdig +tls @") + host + QLatin1Char(' ') + query);
    return out;
}

} // namespace

TerminalCommand lookupCommands(const DNSLookupState& state)
{
    const QuestionInput asked = state.question();
    if (!asked || !asked->ok())
        return TerminalCommand::note(QStringLiteral("Enter a name to see the equivalent dig command."));
    const dns::DNSQuestion& question = asked->value();
    const bool advanced = state.kind() == Kind::advanced;

    const QString name = TerminalCommand::quote(qtText(question.name.ascii()));
    const QString type = qtText(question.type.name());
    const QString typed = state.name().trimmed();
    const std::optional<QString> reverseAddress = question.type == dns::DNSRecordType::ptr && dns::DNSName::isAddress(typed.toStdString())
        ? std::optional(TerminalCommand::quote(typed))
        : std::nullopt;
    const QString query = reverseAddress ? QStringLiteral("-x ") + *reverseAddress : name + QLatin1Char(' ') + type;

    const auto& choice = state.resolver().value;
    if (std::holds_alternative<ResolverChoice::MacOS>(choice))
        return hostResolverCommands(name, type, question.dnsClass, reverseAddress);

    TerminalCommand out;
    if (std::holds_alternative<ResolverChoice::System>(choice))
        out.comment(QStringLiteral("dig reads the servers in /etc/resolv.conf — the same ones as “System”"));
    const LookupServer server = lookupServer(state, advanced ? state.portNumber() : std::nullopt);
    if (advanced && state.transport() == TransportChoice::doh)
        return out.append(httpsCommands(server, query));
    if (advanced && state.transport() == TransportChoice::dot)
        return out.append(tlsCommands(server, query));

    QStringList words { QStringLiteral("dig") };
    if (!server.host.isEmpty())
        words << QStringLiteral("@") + TerminalCommand::quote(server.host);
    if (server.port)
        words << QStringLiteral("-p") << QString::number(*server.port);
    if (advanced && question.dnsClass != dns::DNSClass::internet)
        words << QStringLiteral("-c") << qtText(question.dnsClass.name());
    words << query;
    if (advanced) {
        if (state.transport() == TransportChoice::tcp)
            words << QStringLiteral("+tcp");
        if (!state.recursionDesired())
            words << QStringLiteral("+norecurse");
        if (state.dnssec())
            words << QStringLiteral("+dnssec");
        if (state.checkingDisabled())
            words << QStringLiteral("+cdflag");
        if (!state.ednsEnabled())
            words << QStringLiteral("+noedns");
        else if (const auto edns = state.options().edns; edns && edns->udpPayloadSize != 1232)
            words << QStringLiteral("+bufsize=") + QString::number(edns->udpPayloadSize);
        if (state.requestNSID())
            words << QStringLiteral("+nsid");
    }
    if (const int seconds = timeoutSeconds(state); seconds != 5)
        words << QStringLiteral("+time=") + QString::number(seconds);
    const QString dig = words.join(QLatin1Char(' '));

    out.command(dig).comment(QStringLiteral("Answers only")).command(dig + QStringLiteral(" +short"));
    if (!advanced)
        return out;
    if (state.queryAuthoritative()) {
        out.comment(QStringLiteral("The zone's servers, each asked directly (RD off)"))
            .command(QStringLiteral("dig +short ") + name + QStringLiteral(" NS"))
            .command(QStringLiteral("dig +norecurse @<ns> ") + name + QLatin1Char(' ') + type);
    }
    if (state.compareWithSystem()) {
        out.comment(QStringLiteral("The same through the system resolver, to compare"))
            .command(QStringLiteral("dig ") + name + QLatin1Char(' ') + type);
    }
    if (state.trace()) {
        out.comment(QStringLiteral("From the root, one referral at a time"))
            .command(QStringLiteral("dig +trace ") + name + QLatin1Char(' ') + type);
    }
    return out;
}

} // namespace vantrel::app
