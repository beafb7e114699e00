/*
 * Draws conclusions from the certificates, key and trust results already gathered, without
 * changing any state. ChainState::evaluate() passes the top of the chain with the system's answers
 * to judgeStage() and stores the stage and root it returns. The key comparison decides whether
 * ChainState::bundleRequest() may build a bundle, and also feeds the report.
 */
#include "tools/chain/ChainJudgement.h"

#include "core/QtText.h"
#include "reports/ChainReports.h"

#include <algorithm>

namespace vantrel::app {

using certificates::CertificateInfo;

QString chainQuoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

StageJudgement judgeStage(const CertificateInfo& top, const std::optional<CertificateInfo>& droppedRoot,
    bool droppedRootInSystemStore, const std::optional<trust::ChainVerdict>& verdict,
    const std::optional<RootRelation>& relation)
{
    using Kind = ChainStage::Kind;
    // The verdict's root bytes are passed on in every outcome except the cross-signed one with a
    // known root, even when an issuer is still missing.
    std::optional<Bytes> rootDER = verdict ? verdict->systemRootDER : std::nullopt;
    const auto* cross = relation ? std::get_if<RootRelation::CrossSignedRoot>(&relation->value) : nullptr;
    // The order of the tests is the precedence: a dropped root wins over a self-signed top, then
    // the cross-signed relation, then the system verdict.
    if (droppedRoot)
        return { { Kind::completeWithDroppedRoot, qtText(droppedRoot->displayName()), droppedRootInSystemStore },
            rootDER };
    if (top.isSelfSigned)
        return { { Kind::completeWithRoot, {}, false }, rootDER };
    if (cross) {
        // The name and the bytes both come from the relation here, so they describe the same root
        // even if the verdict found another.
        if (cross->issuerRootName)
            return { { Kind::completeViaSystem, qtText(*cross->issuerRootName), false }, cross->issuerRootDER };
        return { { Kind::needIssuer, qtText(cross->issuerName), false }, rootDER };
    }
    // A trusted verdict without a root name is not enough and falls through to a missing issuer.
    if (verdict && verdict->isTrusted && verdict->systemRootName)
        return { { Kind::completeViaSystem, qtText(*verdict->systemRootName), false }, rootDER };
    return { { Kind::needIssuer, qtText(reports::chainIssuerName(top)), false }, rootDER };
}

std::optional<bool> ChainState::keyMatchesLeaf() const
{
    // Null means there is nothing to compare yet, which callers must keep apart from false, a real
    // mismatch.
    if (!m_keyInfo || m_steps.empty())
        return std::nullopt;
    return m_keyInfo->publicKey.spkiSHA256 == m_steps.front().publicKey.spkiSHA256;
}

std::optional<CertificateInfo> ChainState::pickLeaf(
    const std::vector<CertificateInfo>& list, const std::vector<CertificateInfo>& others)
{
    for (const CertificateInfo& candidate : list) {
        if (!candidate.isCA)
            return candidate;
    }
    // With only CA certificates, the leaf is the first that issued none of the others. For a root
    // and the intermediate it issued, the root is skipped and the intermediate returned.
    for (const CertificateInfo& candidate : list) {
        const bool issuesOne = std::any_of(others.begin(), others.end(), [&](const CertificateInfo& other) {
            // Skipping the candidate's own fingerprint keeps a self-signed certificate from
            // counting as its own child.
            return other.fingerprintSHA256 != candidate.fingerprintSHA256 && other.issuer == candidate.subject;
        });
        if (!issuesOne)
            return candidate;
    }
    // Reached for an empty list, or when every candidate has issued another, as with two CAs that
    // signed each other.
    return std::nullopt;
}

} // namespace vantrel::app
