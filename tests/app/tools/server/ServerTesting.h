#pragma once

// Small made-up certificates, keys and session reports for the server tools' tests, and what the
// tests' engine (support/ScriptedEngine.h) answers with.

#include "protocol/EngineMessages.h"
#include "support/ScriptedEngine.h"

#include <string>
#include <vector>

namespace vantrel::app::servertesting {

using Reply = testing::ScriptedEngine::Reply;
using Asked = testing::ScriptedEngine::Asked;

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

inline constexpr auto failed = &testing::ScriptedEngine::failure;
using testing::inspected;
using testing::object;

// The probe requests sent so far, in order.
inline std::vector<protocol::TLSProbeRequest> probes(const testing::ScriptedEngine& engine)
{
    std::vector<protocol::TLSProbeRequest> out;
    for (const auto& probe : engine.requests<protocol::request::Probe>())
        out.push_back(probe.value);
    return out;
}

} // namespace vantrel::app::servertesting
