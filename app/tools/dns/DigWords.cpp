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

// Hyphens that IDNA2008 refuses in a label: first, last, or third and fourth (RFC 5891 section
// 4.2.3.1). The last rule also takes in every A-label ("xn--"), which the option leaves as it is.
bool hasRefusedHyphens(const QString& asciiName)
{
    for (const QString& label : asciiName.split(QLatin1Char('.'))) {
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))
            || label.mid(2, 2) == QStringLiteral("--"))
            return true;
    }
    return false;
}

} // namespace

QStringList digServerWords(const dns::Resolver& resolver, const std::optional<std::string>& caFile)
{
    if (const auto* udp = resolver.as<dns::Resolver::UDP>())
        return hostWords(udp->host, udp->port, 53);
    if (const auto* tcp = resolver.as<dns::Resolver::TCP>())
        return QStringList { QStringLiteral("+tcp") } + hostWords(tcp->host, tcp->port, 53);
    if (const auto* tls = resolver.as<dns::Resolver::DoT>()) {
        QStringList words = QStringList { QStringLiteral("+tls"), digTrustWord(caFile) }
            + hostWords(tls->host, tls->port, 853);
        if (tls->serverName && *tls->serverName != tls->host)
            words << TerminalCommand::quote(QStringLiteral("+tls-hostname=") + qtText(*tls->serverName));
        return words;
    }
    if (const auto* https = resolver.as<dns::Resolver::DoH>()) {
        QString path = QUrl(qtText(https->url.absoluteString)).path(QUrl::FullyEncoded);
        if (path.isEmpty())
            path = QStringLiteral("/"); // what an HTTP client asks for a URL without a path
        const std::string host = https->url.host().value_or(https->url.absoluteString);
        return QStringList { TerminalCommand::quote(QStringLiteral("+https=") + path), digTrustWord(caFile) }
            + hostWords(host, https->url.port().value_or(443), 443);
    }
    return {};
}

QString digTrustWord(const std::optional<std::string>& caFile)
{
    return caFile ? TerminalCommand::quote(QStringLiteral("+tls-ca=") + qtText(*caFile))
                  : QStringLiteral("+tls-ca");
}

QString nameWord(const QString& asciiName)
{
    // The hyphens stay bare in front of the rest: quote() would put "./" before them.
    qsizetype dashes = 0;
    while (dashes < asciiName.size() && asciiName[dashes] == QLatin1Char('-'))
        ++dashes;
    if (dashes == 0)
        return TerminalCommand::quote(asciiName);
    const QString rest = asciiName.mid(dashes);
    return asciiName.left(dashes) + (rest.isEmpty() ? QString() : TerminalCommand::quote(rest));
}

QString digName(const QString& asciiName, DigProgram program)
{
    QString words;
    if (hasRefusedHyphens(asciiName))
        words
            = program == DigProgram::dig ? QStringLiteral("+noidnin +noidnout ") : QStringLiteral("+noidn ");
    if (asciiName.startsWith(QLatin1Char('-')))
        words += QStringLiteral("-q ");
    return words + nameWord(asciiName);
}

} // namespace vantrel::app
