#include "tools/server/ServerState.h"

#include "core/EngineService.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "tools/server/ServerStateSupport.h"

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using protocol::EngineFailure;

const certificates::KeyInfo* serverKeyIn(const protocol::InspectedObject& object)
{
    if (const auto* k = std::get_if<1>(&object))
        return &k->value;
    return nullptr;
}

} // namespace

// --- Identity ---

std::optional<CertificateInfo> ServerState::Identity::matchingCertificate() const
{
    for (const CertificateInfo& certificate : certificates) {
        if (certificate.publicKey.spkiSHA256 == key.publicKey.spkiSHA256)
            return certificate;
    }
    return std::nullopt;
}

std::optional<std::string> ServerState::Identity::identityPEM() const
{
    const auto matching = matchingCertificate();
    if (!matching)
        return std::nullopt;
    std::string pem = matching->pem;
    for (const CertificateInfo& certificate : certificates) {
        if (certificate.fingerprintSHA256 != matching->fingerprintSHA256)
            pem += certificate.pem;
    }
    return pem + key.pem;
}

// --- Trust anchor ---

QCoro::Task<bool> ServerState::loadAnchor(QByteArray data, QString name)
{
    co_return co_await loadAnchorIf(std::move(data), std::move(name), {});
}

QCoro::Task<bool> ServerState::loadAnchorIf(QByteArray data, QString name, std::function<bool()> wanted)
{
    const auto alive = m_lifetime.watch();
    assign(
        m_anchorProblem, std::optional<QString>(), &ServerState::anchorProblemChanged, &ServerState::changed);
    const std::shared_ptr<EngineService> engine = m_services.engine;
    Bytes bytes = bytesOf(data);
    std::optional<std::string> noPassphrase;
    auto pending = engine->inspect(std::move(bytes), std::move(noPassphrase));
    auto reply = co_await std::move(pending);
    if (!alive || (wanted && !wanted()))
        co_return false;
    if (!reply.ok()) {
        assign(m_anchorProblem, std::optional<QString>(qtText(reply.error().message())),
            &ServerState::anchorProblemChanged, &ServerState::changed);
        co_return false;
    }
    for (const protocol::InspectedObject& object : *reply) {
        if (const CertificateInfo* certificate = serverCertificateIn(object)) {
            assign(m_anchor, std::optional<SlotInput>(SlotInput { QUuid::createUuid(), name, data }),
                &ServerState::anchorChanged, &ServerState::changed);
            assign(m_anchorInfo, std::optional<CertificateInfo>(*certificate),
                &ServerState::anchorInfoChanged, &ServerState::changed);
            co_return true;
        }
    }
    assign(m_anchorProblem,
        std::optional<QString>(QStringLiteral("\u201C%1\u201D holds no certificate.").arg(name)),
        &ServerState::anchorProblemChanged, &ServerState::changed);
    co_return false;
}

void ServerState::startLoadingAnchor(const QByteArray& data, const QString& name)
{
    ++m_replayGeneration;
    loadAnchor(data, name);
}

void ServerState::setAnchorProblem(std::optional<QString> problem)
{
    assign(m_anchorProblem, std::move(problem), &ServerState::anchorProblemChanged, &ServerState::changed);
}

void ServerState::clearAnchor()
{
    ++m_replayGeneration;
    assign(m_anchor, std::optional<SlotInput>(), &ServerState::anchorChanged, &ServerState::changed);
    assign(m_anchorInfo, std::optional<CertificateInfo>(), &ServerState::anchorInfoChanged,
        &ServerState::changed);
    assign(
        m_anchorProblem, std::optional<QString>(), &ServerState::anchorProblemChanged, &ServerState::changed);
}

// --- Client identity ---

void ServerState::dropIdentity(const QList<QUrl>& files)
{
    QList<SlotInput> inputs;
    for (const QUrl& file : files) {
        auto read = readInputFile(file);
        if (read.ok())
            inputs.append(std::move(*read));
    }
    startLoadingIdentity(std::move(inputs));
}

void ServerState::startLoadingIdentity(QList<SlotInput> inputs)
{
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged,
        &ServerState::changed);
    loadIdentity(std::move(inputs), std::nullopt);
}

QCoro::Task<> ServerState::loadIdentity(QList<SlotInput> inputs, std::optional<QString> passphrase)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    for (const SlotInput& input : inputs) {
        Bytes bytes = bytesOf(input.data);
        std::optional<std::string> secret;
        if (passphrase)
            secret = passphrase->toStdString();
        auto pending = engine->inspect(std::move(bytes), std::move(secret));
        auto reply = co_await std::move(pending);
        if (!alive)
            co_return;
        if (reply.ok()) {
            auto certificates = m_identityCertificates;
            std::optional<certificates::KeyInfo> key = m_identityKey;
            for (const protocol::InspectedObject& object : *reply) {
                if (const CertificateInfo* certificate = serverCertificateIn(object)) {
                    const bool known = std::any_of(certificates.begin(), certificates.end(),
                        [&](const CertificateInfo& c) { return c.fingerprintSHA256 == certificate->fingerprintSHA256; });
                    if (!known)
                        certificates.push_back(*certificate);
                } else if (const auto* privateKey = serverKeyIn(object)) {
                    key = *privateKey;
                }
            }
            assign(m_identityCertificates, std::move(certificates), &ServerState::identityCertificatesChanged,
                &ServerState::changed);
            assign(m_identityKey, std::move(key), &ServerState::identityKeyChanged, &ServerState::changed);
            assign(m_identityName,
                m_identityName.isEmpty() ? input.name : m_identityName + QStringLiteral(", ") + input.name,
                &ServerState::identityNameChanged, &ServerState::changed);
            continue;
        }
        const EngineCallError& error = reply.error();
        using Code = EngineFailure::Code;
        if (!error.isCancellation()
            && (error.failure.code == Code::passphraseRequired || error.failure.code == Code::wrongPassphrase)) {
            assign(m_pendingIdentitySecret, std::optional<SlotInput>(input),
                &ServerState::pendingIdentitySecretChanged, &ServerState::changed);
            assign(m_passphrasePrompt,
                std::optional<PassphrasePrompt>(PassphrasePrompt { QUuid::createUuid(),
                    QStringLiteral("\u201C%1\u201D: %2").arg(input.name, qtText(error.failure.message)),
                    error.failure.code == Code::wrongPassphrase }),
                &ServerState::passphrasePromptChanged, &ServerState::changed);
            co_return;
        }
        assign(m_identityProblem, std::optional<QString>(qtText(error.message())),
            &ServerState::identityProblemChanged, &ServerState::changed);
    }
    finishIdentity();
}

void ServerState::finishIdentity()
{
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged,
        &ServerState::changed);
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged,
        &ServerState::changed);
    auto problem = [this](const QString& text) {
        assign(m_identityProblem, std::optional<QString>(text), &ServerState::identityProblemChanged,
            &ServerState::changed);
    };
    if (!m_identityKey) {
        problem(m_identityCertificates.empty()
                ? QStringLiteral("No certificate or key found.")
                : QStringLiteral("The private key is missing: drop it too (or a PKCS#12 / JKS holding both)."));
        return;
    }
    if (m_identityCertificates.empty()) {
        problem(QStringLiteral("The certificate is missing: drop it too."));
        return;
    }
    Identity candidate { m_identityName, m_identityCertificates, *m_identityKey };
    if (!candidate.matchingCertificate()) {
        problem(QStringLiteral("The private key does not belong to any of the certificates."));
        return;
    }
    assign(m_identity, std::optional<Identity>(std::move(candidate)), &ServerState::identityChanged,
        &ServerState::changed);
    assign(m_identityCertificates, std::vector<CertificateInfo>(), &ServerState::identityCertificatesChanged,
        &ServerState::changed);
    assign(m_identityKey, std::optional<certificates::KeyInfo>(), &ServerState::identityKeyChanged,
        &ServerState::changed);
    assign(m_identityName, QString(), &ServerState::identityNameChanged, &ServerState::changed);
}

void ServerState::submitIdentityPassphrase(const QString& passphrase)
{
    if (!m_pendingIdentitySecret)
        return;
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged,
        &ServerState::changed);
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged,
        &ServerState::changed);
    loadIdentity({ *m_pendingIdentitySecret }, passphrase);
}

void ServerState::cancelIdentityPassphrase()
{
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged,
        &ServerState::changed);
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged,
        &ServerState::changed);
}

void ServerState::clearIdentity()
{
    assign(m_identity, std::optional<Identity>(), &ServerState::identityChanged, &ServerState::changed);
    assign(m_identityProblem, std::optional<QString>(), &ServerState::identityProblemChanged,
        &ServerState::changed);
    assign(m_identityKey, std::optional<certificates::KeyInfo>(), &ServerState::identityKeyChanged,
        &ServerState::changed);
    assign(m_pendingIdentitySecret, std::optional<SlotInput>(), &ServerState::pendingIdentitySecretChanged,
        &ServerState::changed);
    assign(m_passphrasePrompt, std::optional<PassphrasePrompt>(), &ServerState::passphrasePromptChanged,
        &ServerState::changed);
    assign(m_identityCertificates, std::vector<CertificateInfo>(), &ServerState::identityCertificatesChanged,
        &ServerState::changed);
    assign(m_identityName, QString(), &ServerState::identityNameChanged, &ServerState::changed);
}

} // namespace vantrel::app
