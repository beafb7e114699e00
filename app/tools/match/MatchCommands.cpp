#include "tools/match/MatchCommands.h"

#include "tools/match/MatchState.h"

#include "certificates/ContainerFormat.h"
#include "core/QtBytes.h"

namespace vantrel::app {

TerminalCommand matchCommands(const MatchState& state)
{
    const auto name = [](const std::optional<SlotInput>& slot, const QString& placeholder) {
        return TerminalCommand::fileName(slot->name, placeholder);
    };
    TerminalCommand out;
    out.comment(QStringLiteral("SPKI (public key) fingerprints — identical hashes mean the objects belong together"));
    if (!state.certificate() && !state.privateKey() && !state.request())
        return out.comment(QStringLiteral("Add a certificate, a private key or a request."));
    if (state.certificate()) {
        out.command(QStringLiteral("openssl x509 -in ") + name(state.certificate(), QStringLiteral("<certificate.pem>"))
            + QStringLiteral(" -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256"));
    }
    if (state.privateKey()) {
        const QString fingerprint = QStringLiteral(" -pubout -outform DER | openssl dgst -sha256");
        const QString fromBundle = QStringLiteral(" -nocerts -nodes | openssl pkey") + fingerprint;
        // openssl reads no keystore: keytool makes a PKCS#12 of it first. -legacy reads old
        // bundles (RC2, 3DES) as well as new ones.
        switch (certificates::detectContainerFormat(byteView(state.privateKey()->data))) {
        case certificates::ContainerFormat::jks:
            out.comment(QStringLiteral("keytool turns the keystore into a PKCS#12 (asks for the new bundle's passphrase "
                                       "twice, then the keystore's), openssl reads its key"))
                .command(QStringLiteral("keytool -importkeystore -srckeystore ")
                    + name(state.privateKey(), QStringLiteral("<keystore.jks>"))
                    + QStringLiteral(" -srcstoretype JKS -destkeystore <bundle.p12> -deststoretype PKCS12"))
                .command(QStringLiteral("openssl pkcs12 -legacy -in <bundle.p12>") + fromBundle);
            break;
        case certificates::ContainerFormat::pkcs12:
            out.command(QStringLiteral("openssl pkcs12 -legacy -in ") + name(state.privateKey(), QStringLiteral("<bundle.p12>"))
                + fromBundle);
            break;
        default:
            out.command(QStringLiteral("openssl pkey -in ") + name(state.privateKey(), QStringLiteral("<private-key.pem>"))
                + fingerprint);
        }
    }
    if (state.request()) {
        out.command(QStringLiteral("openssl req -in ") + name(state.request(), QStringLiteral("<request.csr>"))
            + QStringLiteral(" -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256"));
    }
    return out;
}

} // namespace vantrel::app
