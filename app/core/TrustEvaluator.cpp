#include "core/TrustEvaluator.h"

#include "core/Tasks.h"

namespace vantrel::app {

std::string RootRelation::explanation() const
{
    if (const auto* root = std::get_if<SystemRoot>(&value))
        return "This exact certificate is in the system trust store as “" + root->name + "”.";
    const auto& cross = std::get<CrossSignedRoot>(value);
    std::string text = "Same name and public key as the system trusted root “" + cross.rootName + "”, but signed by “"
        + cross.issuerName + "”";
    text += cross.issuerRootName ? ", itself a system trusted root. " : ", which the system does not know. ";
    text += "Servers send such a cross-signed copy for older clients that lack “" + cross.rootName
        + "”; the system ignores it and trusts “" + cross.rootName
        + "” directly. Both are the same authority, so either can be considered the real root.";
    return text;
}

TrustEvaluator::TrustEvaluator() = default;

TrustEvaluator::TrustEvaluator(std::shared_ptr<trust::TrustStore> store) : m_store(std::move(store)) {}

const trust::TrustStore& TrustEvaluator::storeOf(const std::shared_ptr<trust::TrustStore>& store)
{
    return store ? *store : *trust::TrustStore::system();
}

std::vector<Bytes> TrustEvaluator::systemAnchors() const
{
    return storeOf(m_store).anchors();
}

trust::TrustVerdict TrustEvaluator::evaluateServer(const std::vector<Bytes>& chain, const std::string& host,
                                                   const std::optional<std::vector<Bytes>>& anchors) const
{
    return storeOf(m_store).evaluateServer(chain, host, anchors);
}

trust::ChainVerdict TrustEvaluator::evaluateChain(const std::vector<Bytes>& chain) const
{
    return storeOf(m_store).evaluateChain(chain);
}

std::optional<Bytes> TrustEvaluator::systemIssuer(const certificates::CertificateInfo& certificate) const
{
    return storeOf(m_store).systemIssuer(certificate.der);
}

std::optional<RootRelation> TrustEvaluator::rootRelation(const certificates::CertificateInfo& certificate) const
{
    if (!certificate.isCA)
        return std::nullopt;
    if (auto anchor = storeOf(m_store).anchorWithDER(certificate.der))
        return RootRelation{RootRelation::SystemRoot{anchor->name}};
    if (certificate.isSelfSigned)
        return std::nullopt;
    const auto anchor = storeOf(m_store).anchorWithSameSubjectAndKey(certificate.der);
    if (!anchor)
        return std::nullopt;
    const trust::ChainVerdict verdict = storeOf(m_store).evaluateChain({certificate.der});
    RootRelation::CrossSignedRoot cross;
    cross.rootName = anchor->name;
    cross.issuerName = certificate.issuer.commonName().value_or(certificate.issuer.oneLine);
    if (verdict.isTrusted) {
        cross.issuerRootName = verdict.systemRootName;
        cross.issuerRootDER = verdict.systemRootDER;
    }
    return RootRelation{std::move(cross)};
}

RootRelations TrustEvaluator::rootRelations(const std::vector<certificates::CertificateInfo>& chain) const
{
    RootRelations out;
    for (const auto& certificate : chain) {
        if (!certificate.isCA)
            continue;
        if (auto relation = rootRelation(certificate))
            out.insert_or_assign(certificate.fingerprintSHA256, std::move(*relation));
    }
    return out;
}

std::vector<std::string> TrustEvaluator::relationLines(const std::vector<certificates::CertificateInfo>& chain,
                                                       const RootRelations& relations)
{
    std::vector<std::string> lines;
    for (const auto& certificate : chain) {
        if (auto it = relations.find(certificate.fingerprintSHA256); it != relations.end())
            lines.push_back(certificate.displayName() + ": " + it->second.explanation());
    }
    return lines;
}

QCoro::Task<std::vector<Bytes>> TrustEvaluator::systemAnchorsAsync() const
{
    return runBlocking([store = m_store] { return storeOf(store).anchors(); });
}

QCoro::Task<trust::TrustVerdict> TrustEvaluator::evaluateServerAsync(std::vector<Bytes> chain, std::string host,
                                                                     std::optional<std::vector<Bytes>> anchors) const
{
    return runBlocking([store = m_store, chain = std::move(chain), host = std::move(host),
                        anchors = std::move(anchors)] { return storeOf(store).evaluateServer(chain, host, anchors); });
}

QCoro::Task<trust::ChainVerdict> TrustEvaluator::evaluateChainAsync(std::vector<Bytes> chain) const
{
    return runBlocking([store = m_store, chain = std::move(chain)] { return storeOf(store).evaluateChain(chain); });
}

QCoro::Task<std::optional<Bytes>> TrustEvaluator::systemIssuerAsync(certificates::CertificateInfo certificate) const
{
    return runBlocking([store = m_store, der = std::move(certificate.der)] { return storeOf(store).systemIssuer(der); });
}

QCoro::Task<RootRelations> TrustEvaluator::rootRelationsAsync(std::vector<certificates::CertificateInfo> chain) const
{
    return runBlocking([evaluator = TrustEvaluator(m_store), chain = std::move(chain)] {
        return evaluator.rootRelations(chain);
    });
}

} // namespace vantrel::app
