#include "tools/inspect/InspectCommands.h"

#include "tools/inspect/InspectState.h"

#include <algorithm>

namespace vantrel::app {

namespace {

using certificates::ContainerFormat;

enum class InspectedKind { certificate, privateKey, request, publicKey };

InspectedKind inspectedKindOf(const protocol::InspectedObject& object)
{
    return InspectedKind(object.index());
}

QString inspectPlaceholder(InspectedKind kind, bool der)
{
    switch (kind) {
    case InspectedKind::certificate:
        return der ? QStringLiteral("<certificate.der>") : QStringLiteral("<certificate.pem>");
    case InspectedKind::privateKey:
        return der ? QStringLiteral("<private-key.der>") : QStringLiteral("<private-key.pem>");
    case InspectedKind::request:
        return der ? QStringLiteral("<request.der>") : QStringLiteral("<request.csr>");
    case InspectedKind::publicKey:
        break;
    }
    return der ? QStringLiteral("<public-key.der>") : QStringLiteral("<public-key.pem>");
}

QString pemLabelPattern(InspectedKind kind)
{
    switch (kind) {
    case InspectedKind::certificate:
        return QStringLiteral("CERTIFICATE");
    case InspectedKind::privateKey:
        return QStringLiteral("[A-Z ]*PRIVATE KEY");
    case InspectedKind::request:
        return QStringLiteral("(NEW )?CERTIFICATE REQUEST");
    case InspectedKind::publicKey:
        break;
    }
    return QStringLiteral("(RSA )?PUBLIC KEY");
}

// The decoding line of one object; without a file it reads standard input.
QString inspectLine(InspectedKind kind, const QString& file)
{
    const QString in = file.isEmpty() ? QString() : QStringLiteral(" -in ") + file;
    switch (kind) {
    case InspectedKind::certificate:
        return QStringLiteral("openssl x509") + in + QStringLiteral(" -noout -text -fingerprint -sha256");
    case InspectedKind::privateKey:
        return QStringLiteral("openssl pkey") + in + QStringLiteral(" -noout -text");
    case InspectedKind::request:
        return QStringLiteral("openssl req") + in + QStringLiteral(" -noout -text -verify");
    case InspectedKind::publicKey:
        break;
    }
    return QStringLiteral("openssl pkey -pubin") + in + QStringLiteral(" -noout -text");
}

} // namespace

TerminalCommand inspectCommands(const InspectState& state)
{
    const auto object = state.selectedObject();
    if (!object) {
        return TerminalCommand::note(
            QStringLiteral("Load a certificate, key, request, PKCS#12 or JKS file to see the equivalent openssl command."));
    }
    const auto format = state.sourceFormat();
    const auto name = [&](const QString& fallback) { return TerminalCommand::fileName(state.sourceName(), fallback); };
    TerminalCommand out;
    if (format == ContainerFormat::pkcs12) {
        const QString file = name(inspectPlaceholder(inspectedKindOf(*object), false));
        out.comment(QStringLiteral("Everything in the bundle (asks for the passphrase)"))
            .command(QStringLiteral("openssl pkcs12 -in ") + file + QStringLiteral(" -info -nodes"));
        out.comment(QStringLiteral("The certificate alone, decoded"))
            .command(QStringLiteral("openssl pkcs12 -in ") + file
                + QStringLiteral(" -nokeys -clcerts | openssl x509 -noout -text -fingerprint -sha256"));
        return out;
    }
    if (format == ContainerFormat::jks) {
        out.comment(QStringLiteral("Every entry of the keystore, decoded (asks for the keystore passphrase)"))
            .command(QStringLiteral("keytool -list -v -keystore ") + name(QStringLiteral("<keystore.jks>")));
        return out;
    }
    if (format == ContainerFormat::pkcs7) {
        out.command(QStringLiteral("openssl pkcs7 -in ") + name(QStringLiteral("<certificates.p7b>"))
            + QStringLiteral(" -inform DER -print_certs -text -noout"));
        return out;
    }
    const bool der = format == ContainerFormat::der;
    const InspectedKind kind = inspectedKindOf(*object);
    const QString file = name(inspectPlaceholder(kind, der)) + (der ? QStringLiteral(" -inform DER") : QString());
    // openssl reads the first block of its kind: a later one is cut out of the file first.
    const auto& objects = state.objects();
    const auto selected = objects.begin() + std::clamp<std::int64_t>(state.selectedIndex(), 0, std::int64_t(objects.size()));
    const auto before = std::count_if(objects.begin(), selected,
        [&](const protocol::InspectedObject& o) { return inspectedKindOf(o) == kind; });
    if (format == ContainerFormat::pem && before > 0) {
        out.command(QStringLiteral("awk '/-----BEGIN %1-----/{n++} n==%2' ").arg(pemLabelPattern(kind)).arg(before + 1)
            + name(inspectPlaceholder(kind, false)) + QStringLiteral(" | ") + inspectLine(kind, QString()));
        return out;
    }
    return out.command(inspectLine(kind, file));
}

} // namespace vantrel::app
