#pragma once

// Small made-up certificates, keys and session reports for the server tools' tests, and an engine
// that answers from a script and can hold probes until the test releases them.

#include "core/EngineService.h"
#include "protocol/EngineMessages.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::app::servertesting {

using Reply = EngineResult<protocol::EngineResponse>;

inline certificates::DistinguishedName commonName(const std::string& name)
{
    return { { { "2.5.4.3", "CN", "commonName", name, 0 } }, "CN = " + name };
}

// A certificate named `name`, issued by `issuer` (self-signed when they are equal); `id` makes its
// fingerprint, DER and public key distinct.
inline certificates::CertificateInfo certificate(const std::string& name, const std::string& issuer, std::uint8_t id)
{
    certificates::CertificateInfo c;
    c.subject = commonName(name);
    c.issuer = commonName(issuer);
    c.isSelfSigned = name == issuer;
    c.isCA = name == issuer;
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = { 0x30, 0x03, id };
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    c.publicKey.spkiSHA256 = Bytes(32, std::uint8_t(id + 100));
    c.notBefore = Date { 1'690'000'000 };
    c.notAfter = Date { 1'800'000'000 };
    return c;
}

// Adds an Authority Information Access entry (OCSP or CA issuers) with the address.
inline void addAccess(certificates::CertificateInfo& c, bool ocsp, const std::string& url)
{
    certificates::CertificateExtension extension;
    extension.oid = "1.3.6.1.5.5.7.1.1";
    extension.value = certificates::ExtensionValue { coding::Case<"authorityInfoAccess",
        std::vector<certificates::AccessDescription>> { { certificates::AccessDescription {
        { ocsp ? "1.3.6.1.5.5.7.48.1" : "1.3.6.1.5.5.7.48.2", ocsp ? "OCSP" : "CA Issuers" },
        { certificates::GeneralName::Kind::uri, url } } } } };
    c.extensions.push_back(std::move(extension));
}

// The private key of the certificate (the same public key).
inline certificates::KeyInfo keyOf(const certificates::CertificateInfo& c)
{
    certificates::KeyInfo key;
    key.publicKey.spkiSHA256 = c.publicKey.spkiSHA256;
    key.pem = "-----BEGIN PRIVATE KEY-----\nkey of " + c.subject.oneLine + "\n-----END PRIVATE KEY-----\n";
    return key;
}

inline protocol::TLSSessionReport session(const protocol::TLSProbeRequest& request,
    std::vector<certificates::CertificateInfo> chain)
{
    protocol::TLSSessionReport report;
    report.engine = { protocol::EngineKind::openssl, "FakeSSL 1", "FakeSSL 1" };
    report.request = request;
    report.resolvedAddress = "127.0.0.1";
    report.protocolVersion = "TLSv1.3";
    report.cipherSuite = "TLS_AES_128_GCM_SHA256";
    report.peerChain = std::move(chain);
    report.engineVerify = { 0, "ok" };
    report.connectMilliseconds = 3;
    report.handshakeMilliseconds = 4;
    return report;
}

inline Reply probed(protocol::TLSSessionReport report)
{
    return Reply(protocol::response::Probed { std::move(report) });
}

inline Reply inspected(std::vector<protocol::InspectedObject> objects)
{
    return Reply(protocol::response::Inspected { std::move(objects) });
}

inline protocol::InspectedObject object(certificates::CertificateInfo c)
{
    return coding::Case<"certificate", certificates::CertificateInfo> { std::move(c) };
}

inline protocol::InspectedObject object(certificates::KeyInfo k)
{
    return coding::Case<"privateKey", certificates::KeyInfo> { std::move(k) };
}

inline Reply failed(protocol::EngineFailure::Code code, std::string message)
{
    return Reply(Failure { EngineCallError { EngineCallError::Kind::failure,
        protocol::EngineFailure(code, std::move(message), {}) } });
}

// Answers every round trip through `answer`; with holdProbes (holdInspects), probes (inspections)
// wait until release(), which takes them in the order they were held.
class ScriptEngine final : public EngineService
{
public:
    std::function<Reply(const protocol::EngineRequest&)> answer
        = [](const protocol::EngineRequest&) { return failed(protocol::EngineFailure::Code::unsupported, "no script"); };
    bool holdProbes = false;
    // Inspections (anchor and identity reads) wait until release() too.
    bool holdInspects = false;
    std::vector<protocol::EngineRequest> asked;
    std::vector<std::stop_token> stops;

    QCoro::Task<Reply> roundTrip(protocol::EngineRequest request, std::optional<protocol::EngineKind>, double,
        std::stop_token stop) override
    {
        asked.push_back(request);
        stops.push_back(stop);
        if ((holdProbes && std::holds_alternative<protocol::request::Probe>(request))
            || (holdInspects && std::holds_alternative<protocol::request::Inspect>(request))) {
            auto promise = std::make_shared<QPromise<Reply>>();
            promise->start();
            m_held.push_back(promise);
            QFuture<Reply> future = promise->future();
            co_return co_await future;
        }
        co_return answer(request);
    }

    std::size_t heldCount() const { return m_held.size(); }
    void release(std::size_t index, Reply reply)
    {
        m_held.at(index)->addResult(std::move(reply));
        m_held.at(index)->finish();
    }

    // The probe requests sent so far, in order.
    std::vector<protocol::TLSProbeRequest> probes() const
    {
        std::vector<protocol::TLSProbeRequest> out;
        for (const auto& request : asked) {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&request))
                out.push_back(probe->value);
        }
        return out;
    }

private:
    std::vector<std::shared_ptr<QPromise<Reply>>> m_held;
};

} // namespace vantrel::app::servertesting
