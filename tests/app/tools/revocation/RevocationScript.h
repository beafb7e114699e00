#pragma once

// The Revocation tool's script for the tests' engine, and made-up certificates. The certificates
// form a small PKI: "root" (a self-signed CA), "inter" (a CA issued by root) and "leaf" (issued by
// inter); "other" is an unrelated self-signed CA and "aia-leaf" a leaf of inter that names a
// CA-issuers address. An inspect request's bytes name what the input holds: certificate names
// joined by "+", "key" for a private key, "bad" for an input the engine refuses ("Not a
// certificate."). checkIssued answers true exactly when the candidate's subject is the
// certificate's issuer name. fetch and checkRevocation answer what the test puts in fetched and
// revocation of the answers given.

#include "support/ScriptedEngine.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::app::testing {

inline certificates::CertificateInfo revocationCertificate(const std::string& name)
{
    using namespace certificates;
    const auto dn = [](const std::string& cn) {
        DistinguishedName n;
        n.components.push_back({ "2.5.4.3", "CN", "commonName", cn, 0 });
        n.oneLine = "CN=" + cn;
        return n;
    };
    static const std::map<std::string, std::pair<std::string, bool>> pki = {
        { "root", { "root", true } },
        { "inter", { "root", true } },
        { "leaf", { "inter", false } },
        { "aia-leaf", { "inter", false } },
        { "other", { "other", true } },
    };
    const auto& [issuer, isCA] = pki.at(name);
    CertificateInfo c;
    c.serialHex = "0A1B";
    c.subject = dn("Test " + name);
    c.issuer = dn("Test " + issuer);
    c.isCA = isCA;
    c.isSelfSigned = issuer == name;
    const std::uint8_t id = static_cast<std::uint8_t>(std::hash<std::string>{}(name) | 1);
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = Bytes(name.begin(), name.end());
    if (name == "aia-leaf") {
        CertificateExtension aia;
        aia.oid = "1.3.6.1.5.5.7.1.1";
        aia.name = "Authority Information Access";
        aia.value = ext::AuthorityInfoAccess { { AccessDescription { { "1.3.6.1.5.5.7.48.2", "CA Issuers" },
                                                     { GeneralName::Kind::uri, "http://127.0.0.1:9/ca/inter.der" } },
            AccessDescription { { "1.3.6.1.5.5.7.48.1", "OCSP" },
                { GeneralName::Kind::uri, "http://127.0.0.1:9/ocsp" } } } };
        CertificateExtension crl;
        crl.oid = "2.5.29.31";
        crl.name = "X509v3 CRL Distribution Points";
        CRLDistributionPoint point;
        point.names.push_back({ GeneralName::Kind::uri, "http://127.0.0.1:9/inter.crl" });
        crl.value = ext::CRLDistributionPoints { { point } };
        c.extensions = { aia, crl };
    }
    return c;
}

// What fetch and checkRevocation answer; a test changes it between round trips.
struct RevocationAnswers
{
    std::optional<protocol::FetchedResource> fetched;
    std::optional<protocol::EngineFailure> fetchFailure;
    protocol::RevocationResult revocation;
};

inline ScriptedEngine::Reply revocationAnswer(const RevocationAnswers& answers, const protocol::EngineRequest& request)
{
    using namespace protocol;
    using Reply = ScriptedEngine::Reply;
    constexpr auto failure = &ScriptedEngine::failure;
    if (const auto* inspect = std::get_if<request::Inspect>(&request)) {
        const std::string text(inspect->value.data.begin(), inspect->value.data.end());
        if (text == "bad")
            return failure(EngineFailure::Code::invalidInput, "Not a certificate.");
        std::vector<InspectedObject> objects;
        std::size_t start = 0;
        while (start <= text.size() && !text.empty()) {
            const std::size_t end = std::min(text.find('+', start), text.size());
            const std::string part = text.substr(start, end - start);
            if (part == "key")
                objects.push_back(coding::Case<"privateKey", certificates::KeyInfo> {});
            else
                objects.push_back(coding::Case<"certificate", certificates::CertificateInfo> {
                    revocationCertificate(part) });
            start = end + 1;
        }
        return Reply(response::Inspected { std::move(objects) });
    }
    if (const auto* issued = std::get_if<request::CheckIssued>(&request)) {
        const auto subject
            = revocationCertificate(std::string(issued->certificate.begin(), issued->certificate.end()));
        const auto candidate = revocationCertificate(std::string(issued->issuer.begin(), issued->issuer.end()));
        const bool isIssuer = candidate.subject == subject.issuer;
        return Reply(response::Issued { IssuedCheck { isIssuer,
            isIssuer ? "It signed it." : "Its name is not the certificate's issuer.", candidate } });
    }
    if (std::holds_alternative<request::Fetch>(request)) {
        if (answers.fetchFailure)
            return Failure { EngineCallError { EngineCallError::Kind::failure, *answers.fetchFailure } };
        if (answers.fetched)
            return Reply(response::Fetched { *answers.fetched });
        return failure(EngineFailure::Code::network, "Nothing to fetch.");
    }
    if (std::holds_alternative<request::CheckRevocation>(request))
        return Reply(response::Revocation { answers.revocation });
    return failure(EngineFailure::Code::internalError, "not scripted");
}

// An engine that answers every round trip from the answers.
inline std::shared_ptr<ScriptedEngine> revocationEngine(std::shared_ptr<RevocationAnswers> answers)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->answer = [answers](const ScriptedEngine::Asked& asked) { return revocationAnswer(*answers, asked.request); };
    return engine;
}

} // namespace vantrel::app::testing
