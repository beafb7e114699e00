#pragma once

#include "certificates/CertificateInfo.h"
#include "trust/TrustStore.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::app {

// How a CA certificate relates to the system's trusted roots.
struct RootRelation
{
    // This very certificate is a trusted root, known under `name`.
    struct SystemRoot
    {
        std::string name;
        friend bool operator==(const SystemRoot&, const SystemRoot&) = default;
    };
    // Same subject and key as the trusted root `rootName`, but another certificate, signed by
    // `issuerName`; the issuer root fields name the trusted root through which the copy itself is
    // trusted, when it is.
    struct CrossSignedRoot
    {
        std::string rootName;
        std::string issuerName;
        std::optional<std::string> issuerRootName;
        std::optional<Bytes> issuerRootDER;
        friend bool operator==(const CrossSignedRoot&, const CrossSignedRoot&) = default;
    };

    std::variant<SystemRoot, CrossSignedRoot> value;

    std::string explanation() const;
    friend bool operator==(const RootRelation&, const RootRelation&) = default;
};

// Keyed by the certificate's SHA-256 fingerprint.
using RootRelations = std::map<Bytes, RootRelation>;

// Judgements only the system's trust store can give. The blocking forms run on a worker thread;
// the *Async forms run them on the blocking pool and resume on the awaiting thread.
class TrustEvaluator final
{
public:
    // Over the system's roots, opened at the first judgement.
    TrustEvaluator();
    // Over another store; tests use this.
    explicit TrustEvaluator(std::shared_ptr<trust::TrustStore> store);

    std::vector<Bytes> systemAnchors() const;
    trust::TrustVerdict evaluateServer(const std::vector<Bytes>& chain, const std::string& host,
                                       const std::optional<std::vector<Bytes>>& anchors) const;
    trust::ChainVerdict evaluateChain(const std::vector<Bytes>& chain) const;
    std::optional<Bytes> systemIssuer(const certificates::CertificateInfo& certificate) const;
    std::optional<RootRelation> rootRelation(const certificates::CertificateInfo& certificate) const;
    // CA certificates only, one after another; a later certificate with the same fingerprint wins.
    RootRelations rootRelations(const std::vector<certificates::CertificateInfo>& chain) const;

    QCoro::Task<std::vector<Bytes>> systemAnchorsAsync() const;
    QCoro::Task<trust::TrustVerdict> evaluateServerAsync(std::vector<Bytes> chain, std::string host,
                                                         std::optional<std::vector<Bytes>> anchors) const;
    QCoro::Task<trust::ChainVerdict> evaluateChainAsync(std::vector<Bytes> chain) const;
    QCoro::Task<std::optional<Bytes>> systemIssuerAsync(certificates::CertificateInfo certificate) const;
    QCoro::Task<RootRelations> rootRelationsAsync(std::vector<certificates::CertificateInfo> chain) const;

    // "<display name>: <explanation>" for each certificate of the chain that has a relation.
    static std::vector<std::string> relationLines(const std::vector<certificates::CertificateInfo>& chain,
                                                  const RootRelations& relations);

private:
    static const trust::TrustStore& storeOf(const std::shared_ptr<trust::TrustStore>& store);

    std::shared_ptr<trust::TrustStore> m_store; // none: the system's
};

} // namespace vantrel::app
