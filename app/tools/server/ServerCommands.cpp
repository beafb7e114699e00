#include "tools/server/ServerCommands.h"

#include "core/QtText.h"
#include "tools/server/ServerState.h"

namespace vantrel::app {

namespace {

QString withoutOuterBlanks(const QString& text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// openssl reads an IPv6 address before ":port" only in brackets.
QString connectTarget(const QString& host, int port)
{
    const bool bare = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    return (bare ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + QString::number(port);
}

} // namespace

TerminalCommand serverCommands(const ServerState& state)
{
    const QString host = withoutOuterBlanks(state.host());
    if (host.isEmpty())
        return TerminalCommand::note(QStringLiteral("Enter a host to see the equivalent openssl s_client command."));

    const ServerState::Kind kind = state.kind();
    const bool advanced = kind == ServerState::Kind::advanced;
    const bool clientAuth = kind == ServerState::Kind::clientAuth;
    const int port = state.portNumber() ? int(*state.portNumber()) : state.services().settings.defaultPort();
    const QString connectAddress = advanced ? withoutOuterBlanks(state.connectAddress()) : QString();
    const QString target = connectAddress.isEmpty() ? host : connectAddress;
    const QString serverName = state.serverName().isEmpty() ? host : state.serverName();
    // What the probe sends as SNI; s_client would take a name from -connect, so none is said outright.
    protocol::TLSProbeRequest named;
    named.host = host.toStdString();
    named.serverName = state.serverName().toStdString();
    const auto indicated = named.indicatedServerName();
    const QString nameWords = indicated ? QStringLiteral(" -servername ") + TerminalCommand::quote(qtText(*indicated))
                                        : QStringLiteral(" -noservername");

    // The words before and after the server name, so the handshake without SNI swaps only it.
    const QString head = QStringLiteral("openssl s_client -connect ") + TerminalCommand::quote(connectTarget(target, port));
    QString tail;
    if (const auto starttls = state.starttls())
        tail += QStringLiteral(" -starttls ") + qtText(protocol::rawValue(*starttls));
    QStringList alpn;
    for (const std::string& name : state.offeredALPN())
        alpn << qtText(name);
    if (!alpn.isEmpty())
        tail += QStringLiteral(" -alpn ") + TerminalCommand::quote(alpn.join(QLatin1Char(',')));
    tail += QStringLiteral(" -status -showcerts");
    if ((advanced || clientAuth) && state.anchor())
        tail += QStringLiteral(" -CAfile ") + TerminalCommand::fileName(state.anchor()->name, QStringLiteral("<ca.pem>"));
    if (clientAuth)
        tail += QStringLiteral(" -cert <client.pem> -key <client-key.pem> -enable_pha");
    if (state.services().settings.classicalGroupsOnly())
        tail += QStringLiteral(" -groups X25519:P-256:P-384:P-521");
    const QString client = head + nameWords + tail;

    TerminalCommand out;
    if (clientAuth)
        out.comment(QStringLiteral("-cert/-key: the client identity as PEM (a PKCS#12: openssl pkcs12 -in bundle.p12 -nodes -out client.pem)"));
    out.comment(QStringLiteral("Connection details, OCSP staple and the certificate chain"))
        .command(client + QStringLiteral(" </dev/null"))
        .comment(QStringLiteral("The server certificate, decoded"))
        .command(client + QStringLiteral(" </dev/null 2>/dev/null | openssl x509 -noout -text -fingerprint -sha256"));
    if (const auto path = state.effectivePath(); clientAuth && path) {
        // The path and the host are printf's arguments, not its format: "%" and "\" stay literal.
        out.comment(QStringLiteral("The request for the path, with the identity (a server may ask for the certificate only now)"))
            .command(QStringLiteral("printf 'GET %s HTTP/1.1\\r\\nHost: %s\\r\\nConnection: close\\r\\n\\r\\n' ")
                + TerminalCommand::quote(*path) + QLatin1Char(' ') + TerminalCommand::quote(serverName) + QStringLiteral(" | ")
                + client + QStringLiteral(" -quiet"));
    }
    if (advanced && state.compareWithoutSNI()) {
        out.comment(QStringLiteral("The certificate a client without SNI gets"))
            .command(head + QStringLiteral(" -noservername") + tail
                + QStringLiteral(" </dev/null 2>/dev/null | openssl x509 -noout -subject -issuer -fingerprint -sha256"));
    }
    return out;
}

} // namespace vantrel::app
