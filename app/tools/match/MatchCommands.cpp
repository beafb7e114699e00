#include "tools/match/MatchCommands.h"

#include "tools/match/MatchState.h"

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
        out.command(QStringLiteral("openssl pkey -in ") + name(state.privateKey(), QStringLiteral("<private-key.pem>"))
            + QStringLiteral(" -pubout -outform DER | openssl dgst -sha256"));
    }
    if (state.request()) {
        out.command(QStringLiteral("openssl req -in ") + name(state.request(), QStringLiteral("<request.csr>"))
            + QStringLiteral(" -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256"));
    }
    return out;
}

} // namespace vantrel::app
