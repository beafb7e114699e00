#include "tools/dns/DigWords.h"

#include "core/QtText.h"
#include "core/TerminalCommand.h"

#include <QUrl>

namespace vantrel::app {

namespace {

QStringList hostWords(const std::string& host, std::uint16_t port, std::uint16_t usual)
{
    QStringList words { QStringLiteral("@") + TerminalCommand::quote(qtText(host)) };
    if (port != usual)
        words << QStringLiteral("-p") << QString::number(port);
    return words;
}

} // namespace

QStringList digServerWords(const dns::Resolver& resolver)
{
    if (const auto* udp = resolver.as<dns::Resolver::UDP>())
        return hostWords(udp->host, udp->port, 53);
    if (const auto* tcp = resolver.as<dns::Resolver::TCP>())
        return QStringList { QStringLiteral("+tcp") } + hostWords(tcp->host, tcp->port, 53);
    if (const auto* tls = resolver.as<dns::Resolver::DoT>()) {
        QStringList words = QStringList { QStringLiteral("+tls") } + hostWords(tls->host, tls->port, 853);
        if (tls->serverName && *tls->serverName != tls->host)
            words << TerminalCommand::quote(QStringLiteral("+tls-hostname=") + qtText(*tls->serverName));
        return words;
    }
    if (const auto* https = resolver.as<dns::Resolver::DoH>()) {
        QString path = QUrl(qtText(https->url.absoluteString)).path(QUrl::FullyEncoded);
        if (path.isEmpty())
            path = QStringLiteral("/"); // what an HTTP client asks for a URL without a path
        return QStringList { TerminalCommand::quote(QStringLiteral("+https=") + path) }
            + hostWords(https->url.host().value_or(https->url.absoluteString), https->url.port().value_or(443), 443);
    }
    return {};
}

} // namespace vantrel::app
