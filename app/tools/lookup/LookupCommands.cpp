#include "tools/lookup/LookupCommands.h"

#include "core/QtText.h"
#include "core/ResolverCatalogue.h"
#include "dns/DNSClient.h"
#include "tools/dns/DigWords.h"
#include "tools/lookup/DNSLookupState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace vantrel::app {

namespace {

using Kind = DNSLookupState::Kind;

// Whom the plain dig line asks: no server means the system's.
struct LookupServer
{
    QString host;
    std::optional<std::uint16_t> port;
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
        if (const auto* entry = catalogue ? catalogue->entry(builtIn->id) : nullptr)
            server.host = qtText(entry->ipv4);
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

// The server the tool asks, as its plan names it; none for the system's servers, an id that names
// nothing and a transport the chosen resolver does not offer.
std::optional<dns::Resolver> plannedServer(const DNSLookupState& state, const dns::DNSQuestion& question)
{
    const bool advanced = state.kind() == Kind::advanced;
    if (!state.catalogue() || std::holds_alternative<ResolverChoice::System>(state.resolver().value))
        return std::nullopt;
    const auto planned = planResolvers(state.resolver(), state.otherAddress().toStdString(),
        advanced ? state.portNumber() : std::nullopt, advanced ? state.transport() : TransportChoice::udp,
        question.name, *state.catalogue(), sysdns::Snapshot {});
    if (planned.empty() || planned.front().as<dns::Resolver::System>())
        return std::nullopt;
    return planned.front();
}

// The switches of the advanced tool as dig's words, after the question; +tcp is the caller's.
QStringList optionWords(const DNSLookupState& state)
{
    QStringList words;
    if (state.kind() == Kind::advanced) {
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
    return words;
}

// The class option, before the question.
QStringList classWords(const DNSLookupState& state, const dns::DNSQuestion& question)
{
    if (state.kind() == Kind::advanced && question.dnsClass != dns::DNSClass::internet)
        return { QStringLiteral("-c"), qtText(question.dnsClass.name()) };
    return {};
}

// The trust anchors the tool's client checks certificates with in place of the system's, if any.
std::optional<std::string> trustedFile(const DNSLookupState& state)
{
    return state.dnsClient() ? state.dnsClient()->caFile : std::nullopt;
}

// The host resolver: what getaddrinfo gives, and any type through systemd-resolved. Both programs
// take a name that begins with "-" after "--".
TerminalCommand hostResolverCommands(const QString& ascii, const QString& type, const dns::DNSClass& dnsClass,
    const std::optional<QString>& address)
{
    const QString name = ascii.startsWith(QLatin1Char('-')) ? QStringLiteral("-- ") + nameWord(ascii)
                                                            : TerminalCommand::quote(ascii);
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

// dig and kdig over HTTPS take the server after "@" and the URL's path in the option; over TLS the
// certificate's name when it is not the host; both check the certificate. The server is the one
// the plan asks over that transport, else the resolver's plain address or a placeholder.
// `question` gives each program's words after the server.
TerminalCommand encryptedCommands(TransportChoice transport, const std::optional<dns::Resolver>& planned,
    const LookupServer& server, const std::optional<std::string>& caFile,
    const std::function<QString(DigProgram)>& question)
{
    const bool https = transport == TransportChoice::doh;
    QStringList words;
    if (planned
        && (https ? planned->as<dns::Resolver::DoH>() != nullptr
                  : planned->as<dns::Resolver::DoT>() != nullptr)) {
        words = digServerWords(*planned, caFile);
    } else {
        words << (https ? QStringLiteral("+https=/dns-query") : QStringLiteral("+tls"))
              << digTrustWord(caFile)
              << QStringLiteral("@")
                + (server.host.isEmpty() ? TerminalCommand::quoteAlways(u"<resolver>")
                                         : TerminalCommand::quote(server.host));
    }
    const QString digLine = QStringLiteral("dig ") + words.join(QLatin1Char(' ')) + QLatin1Char(' ')
        + question(DigProgram::dig);
    // kdig's own default path goes unsaid.
    if (words.front() == QStringLiteral("+https=/dns-query"))
        words.front() = QStringLiteral("+https");
    const QString kdigLine = QStringLiteral("kdig ") + words.join(QLatin1Char(' ')) + QLatin1Char(' ')
        + question(DigProgram::kdig);
    TerminalCommand out;
    out.comment(https ? QStringLiteral("DNS over HTTPS (RFC 8484), with dig 9.18 or newer or with kdig")
                      : QStringLiteral("DNS over TLS (RFC 7858), with dig 9.18 or newer or with kdig"))
        .command(digLine)
        .command(kdigLine);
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

    const QString ascii = qtText(question.name.ascii());
    const QString name = digName(ascii);
    const QString type = qtText(question.type.name());
    const QString typed = state.name().trimmed();
    const std::optional<QString> reverseAddress = question.type == dns::DNSRecordType::ptr && dns::DNSName::isAddress(typed.toStdString())
        ? std::optional(TerminalCommand::quote(typed))
        : std::nullopt;
    const auto query = [&](DigProgram program) {
        return reverseAddress ? QStringLiteral("-x ") + *reverseAddress
                              : digName(ascii, program) + QLatin1Char(' ') + type;
    };

    const auto& choice = state.resolver().value;
    if (std::holds_alternative<ResolverChoice::HostResolver>(choice))
        return hostResolverCommands(ascii, type, question.dnsClass, reverseAddress);

    TerminalCommand out;
    if (std::holds_alternative<ResolverChoice::System>(choice))
        out.comment(QStringLiteral("dig reads the servers in /etc/resolv.conf — the same ones as “System”"));
    const LookupServer server = lookupServer(state, advanced ? state.portNumber() : std::nullopt);
    const std::optional<dns::Resolver> planned = plannedServer(state, question);
    const auto tail = [&](DigProgram program) {
        return (classWords(state, question) << query(program) << optionWords(state)).join(u' ');
    };
    // A typed https:// URL is asked over HTTPS whatever the transport says.
    const bool overHTTPS = (advanced && state.transport() == TransportChoice::doh)
        || (planned && planned->as<dns::Resolver::DoH>());
    if (overHTTPS)
        return out.append(encryptedCommands(TransportChoice::doh, planned, server, trustedFile(state), tail));
    if (advanced && state.transport() == TransportChoice::dot)
        return out.append(encryptedCommands(TransportChoice::dot, planned, server, trustedFile(state), tail));

    QStringList words { QStringLiteral("dig") };
    if (!server.host.isEmpty())
        words << QStringLiteral("@") + TerminalCommand::quote(server.host);
    if (server.port)
        words << QStringLiteral("-p") << QString::number(*server.port);
    words << classWords(state, question) << query(DigProgram::dig);
    if (advanced && state.transport() == TransportChoice::tcp)
        words << QStringLiteral("+tcp");
    words << optionWords(state);
    const QString dig = words.join(QLatin1Char(' '));

    out.command(dig).comment(QStringLiteral("Answers only")).command(dig + QStringLiteral(" +short"));
    if (!advanced)
        return out;
    if (state.queryAuthoritative()) {
        out.comment(QStringLiteral("The zone's servers, each asked directly (RD off)"));
        if (const auto& zone = state.delegation()) {
            // The zone the last run found, and the name at the end of its alias chain.
            const QString asked
                = state.aliasChain().empty() ? name : digName(qtText(state.aliasChain().back().ascii()));
            out.command(
                QStringLiteral("dig +short ") + digName(qtText(zone->zone.ascii())) + QStringLiteral(" NS"));
            for (const auto& nameserver : zone->nameservers) {
                const auto address = nameserver.preferredAddress();
                if (!address)
                    continue;
                const dns::Resolver direct = dns::Resolver::UDP { *address, state.authoritativePort() };
                QStringList line { QStringLiteral("dig"), QStringLiteral("+norecurse") };
                line << digServerWords(direct, std::nullopt) << classWords(state, question) << asked << type;
                out.command(line.join(u' '));
            }
        } else {
            out.command(QStringLiteral("dig +short ") + name + QStringLiteral(" NS"))
                .command(QStringLiteral("dig +norecurse @") + TerminalCommand::quoteAlways(u"<ns>")
                    + QLatin1Char(' ') + name + QLatin1Char(' ') + type);
        }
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
