#include "tools/revocation/RevocationCommands.h"

#include "core/QtText.h"
#include "basics/Formatting.h"
#include "tools/revocation/RevocationState.h"

namespace vantrel::app {

TerminalCommand revocationCommands(const RevocationState& state)
{
    if (!state.certificate())
        return TerminalCommand::note(QStringLiteral("Drop a certificate to see the equivalent openssl commands."));
    const certificates::CertificateInfo& certificate = *state.certificate();
    const bool ownIssuer = state.issuer() && !state.issuerFetched();
    // openssl reads the first certificate of a file: one file holding both stands for neither.
    const bool oneFile = ownIssuer && state.issuerName() == state.certificateName();
    const QString cert = oneFile ? QStringLiteral("<certificate.pem>")
                                 : TerminalCommand::fileName(state.certificateName(), QStringLiteral("<certificate.pem>"));
    const QString issuer = ownIssuer && !oneFile ? TerminalCommand::fileName(state.issuerName(), QStringLiteral("<issuer.pem>"))
                                                 : QStringLiteral("<issuer.pem>");
    TerminalCommand out;
    if (!ownIssuer) {
        if (const auto url = certificate.caIssuersURL()) {
            out.comment(QStringLiteral("The issuer, from the certificate's AIA URL (often DER: convert to PEM)"))
                .command(QStringLiteral("curl -sSL -o issuer.der ") + TerminalCommand::quote(qtText(*url))
                    + QStringLiteral(" && openssl x509 -inform DER -in issuer.der -out <issuer.pem>"));
        }
    }
    const auto ocsp = state.effectiveOCSPURL();
    out.comment(QStringLiteral("Ask the OCSP responder (with a nonce) and verify the answer against the issuer"))
        .command(QStringLiteral("openssl ocsp -issuer ") + issuer + QStringLiteral(" -cert ") + cert + QStringLiteral(" -url ")
            + (ocsp ? TerminalCommand::quote(*ocsp) : QStringLiteral("<responder-url>")) + QStringLiteral(" -CAfile ")
            + issuer + QStringLiteral(" -resp_text"));
    if (state.checkCRL()) {
        const auto crl = state.effectiveCRLURL();
        const QString serial = qtText(Formatting::serial(certificate.serialHex)).remove(QLatin1Char(':')).toLower();
        out.comment(QStringLiteral("The CRL: download, verify its signature, then look for the serial number"))
            .command(QStringLiteral("curl -sSL -o crl.der ") + (crl ? TerminalCommand::quote(*crl) : QStringLiteral("<crl-url>"))
                + QStringLiteral(" && openssl crl -inform DER -in crl.der -CAfile ") + issuer
                + QStringLiteral(" -noout -text | grep -A2 -i ") + TerminalCommand::quote(serial));
    }
    return out;
}

} // namespace vantrel::app
