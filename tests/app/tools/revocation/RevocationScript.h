#pragma once

// A scripted engine and made-up certificates for the Revocation tool's tests. The certificates
// form a small PKI: "root" (a self-signed CA), "inter" (a CA issued by root) and "leaf" (issued by
// inter); "other" is an unrelated self-signed CA and "aia-leaf" a leaf of inter that names a
// CA-issuers address. An inspect request's bytes name what the input holds: certificate names
// joined by "+", "key" for a private key, "bad" for an input the engine refuses ("Not a
// certificate."). checkIssued answers true exactly when the candidate's subject is the
// certificate's issuer name. fetch and checkRevocation answer what the test puts in fetched and
// revocation. Any call can be held and released later, in any order.

#include "core/EngineService.h"

#include <gtest/gtest.h>

#include <coroutine>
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

class RevocationFakeEngine final : public EngineService
{
public:
    using Reply = EngineResult<protocol::EngineResponse>;

    struct Call
    {
        protocol::EngineRequest request;
        double timeoutSeconds = 0;
        std::coroutine_handle<> handle;
    };

    // While true, each round trip waits until release() answers it.
    bool hold = false;
    std::vector<std::shared_ptr<Call>> calls;
    std::optional<protocol::FetchedResource> fetched;
    std::optional<protocol::EngineFailure> fetchFailure;
    protocol::RevocationResult revocation;

    QCoro::Task<Reply> roundTrip(protocol::EngineRequest request, std::optional<protocol::EngineKind>,
        double timeoutSeconds, std::stop_token) override
    {
        auto call = std::make_shared<Call>();
        call->request = std::move(request);
        call->timeoutSeconds = timeoutSeconds;
        calls.push_back(call);
        if (hold) {
            // Named: g++ 12 may destroy a co_awaited temporary twice.
            Wait wait { call.get() };
            co_await wait;
        }
        co_return answer(call->request);
    }

    void release(std::size_t index)
    {
        auto call = calls.at(index);
        ASSERT_TRUE(call->handle);
        auto handle = std::exchange(call->handle, {});
        handle.resume();
    }

    // The request cases asked, in order: "inspect", "checkIssued", "fetch", "checkRevocation".
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const auto& call : calls)
            out.push_back(std::visit([](const auto& c) { return std::string(std::decay_t<decltype(c)>::caseName); }, call->request));
        return out;
    }

    template <class Case> std::vector<Case> requests() const
    {
        std::vector<Case> out;
        for (const auto& call : calls) {
            if (const auto* c = std::get_if<Case>(&call->request))
                out.push_back(*c);
        }
        return out;
    }

    static Reply failure(protocol::EngineFailure::Code code, std::string message)
    {
        return Failure { EngineCallError { EngineCallError::Kind::failure,
            protocol::EngineFailure(code, std::move(message), {}) } };
    }

private:
    struct Wait
    {
        Call* call;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { call->handle = handle; }
        void await_resume() const noexcept { }
    };

    Reply answer(const protocol::EngineRequest& request) const
    {
        using namespace protocol;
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
            if (fetchFailure)
                return Failure { EngineCallError { EngineCallError::Kind::failure, *fetchFailure } };
            if (fetched)
                return Reply(response::Fetched { *fetched });
            return failure(EngineFailure::Code::network, "Nothing to fetch.");
        }
        if (std::holds_alternative<request::CheckRevocation>(request))
            return Reply(response::Revocation { revocation });
        return failure(EngineFailure::Code::internalError, "not scripted");
    }
};

} // namespace vantrel::app::testing
