#pragma once

// Small, fully populated records shared by the protocol tests: every optional field that can be
// present is, so a field forgotten by a coder shows up as a difference after a round trip.

#include "protocol/EngineMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::protocol::test {

inline certificates::DistinguishedName distinguishedName(std::string cn, std::string oneLine)
{
    return {{{"2.5.4.10", "O", "organizationName", "Quillon Test", 0},
             {"2.5.4.3", "CN", "commonName", std::move(cn), 1}},
            std::move(oneLine)};
}

inline certificates::PublicKeyInfo samplePublicKey()
{
    certificates::PublicKeyInfo key;
    key.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    key.algorithmName = "id-ecPublicKey";
    key.bits = 256;
    key.curve = "prime256v1";
    key.spkiSHA256 = Bytes(32, 0xAB);
    key.pem = "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n";
    key.text = "Public-Key: (256 bit)";
    return key;
}

inline certificates::CertificateInfo sampleCertificate(std::string cn = "leaf.test")
{
    certificates::CertificateInfo cert;
    cert.serialHex = "01A2";
    cert.subject = distinguishedName(cn, "O = Quillon Test, CN = " + cn);
    cert.issuer = distinguishedName("Test CA", "O = Quillon Test, CN = Test CA");
    cert.notBefore = Date{1700000000};
    cert.notAfter = Date{1800000000.5};
    cert.publicKey = samplePublicKey();
    cert.signatureAlgorithm = {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"};
    cert.extensions = {{"2.5.29.17", "X509v3 Subject Alternative Name", false,
                        certificates::ext::SubjectAltName{{{certificates::GeneralName::Kind::dns, cn}}},
                        Bytes{0x30, 0x00}, "DNS:" + cn}};
    cert.fingerprintSHA1 = Bytes(20, 0x11);
    cert.fingerprintSHA256 = Bytes(32, 0x22);
    cert.pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    cert.der = Bytes{0x30, 0x82, 0x01, 0x00};
    cert.text = "Certificate:";
    return cert;
}

inline certificates::KeyInfo sampleKey()
{
    certificates::KeyInfo key;
    key.publicKey = samplePublicKey();
    key.wasEncrypted = true;
    key.encoding = certificates::KeyInfo::Encoding::pkcs8Encrypted;
    key.pem = "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n";
    key.text = "Private-Key: (256 bit)";
    return key;
}

inline certificates::CSRInfo sampleRequest()
{
    certificates::CSRInfo csr;
    csr.subject = distinguishedName("request.test", "O = Quillon Test, CN = request.test");
    csr.publicKey = samplePublicKey();
    csr.signatureAlgorithm = {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"};
    csr.signatureValid = true;
    csr.attributes = {{"1.2.840.113549.1.9.14", "Extension Request"}};
    csr.pem = "-----BEGIN CERTIFICATE REQUEST-----\nMIIB\n-----END CERTIFICATE REQUEST-----\n";
    csr.der = Bytes{0x30, 0x81};
    csr.text = "Certificate Request:";
    return csr;
}

inline ClientAuthReport sampleClientAuth()
{
    return {true, {"O = Quillon Test, CN = Test CA"}, true, "CN = client", "CN = Test CA", false,
            "The server closed the connection.", true};
}

inline TLSProbeRequest sampleProbe()
{
    TLSProbeRequest probe{"mail.test", 587, " smtp.test ", STARTTLSProtocol::smtp, 7.5, {Bytes{1, 2, 3}},
                          {"h2", "http/1.1"}, true, "127.0.0.1", false, "-----BEGIN CERTIFICATE-----", true,
                          "/index.html"};
    probe.httpMethod = "POST";
    probe.httpBody = Bytes{'a', '=', '1'};
    probe.httpContentType = "application/x-www-form-urlencoded";
    probe.httpBodyLimit = 1024;
    return probe;
}

inline HTTPExchange sampleExchange()
{
    HTTPExchange exchange{"GET / HTTP/1.1", "HTTP/1.1 200 OK", 200, {{"Content-Type", "text/plain"}},
                          "The server closed the connection before the body ended.", "hi", 2, true};
    exchange.bodyData = Bytes{'h', 'i'};
    return exchange;
}

inline TLSSessionReport sampleReport()
{
    TLSSessionReport report{EngineVersion{EngineKind::libressl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19"},
                            sampleProbe()};
    report.resolvedAddress = "127.0.0.1";
    report.protocolVersion = "TLSv1.3";
    report.cipherSuite = "TLS_AES_128_GCM_SHA256";
    report.cipherBits = 128;
    report.keyExchangeGroup = coding::Case<"named", std::string>{"X25519"};
    report.peerSignature = PeerSignature{"ecdsa_secp256r1_sha256", "SHA256"};
    report.alpn = "h2";
    report.sessionResumed = true;
    report.peerChain = {sampleCertificate(), sampleCertificate("Test CA")};
    report.engineVerify = {20, "unable to get local issuer certificate (depth 0: leaf.test)"};
    report.hostnameMatches = true;
    report.ocspStapling = coding::Case<"stapled", OCSPStapleInfo>{
        {"good", Date{1700000000}, Date{-62135769600.0}, std::nullopt, Bytes{0x30, 0x03}}};
    report.preTLSTranscript = {"S: 220 mail.test ESMTP", "C: EHLO smtp.test"};
    report.handshakeMilliseconds = 12;
    report.connectMilliseconds = 3;
    report.clientAuth = sampleClientAuth();
    report.http = sampleExchange();
    return report;
}

inline OCSPResult sampleOCSP()
{
    return {"http://127.0.0.1:8080/ocsp", RevocationStatus::revoked, Date{1710000000}, "keyCompromise",
            Date{1710000100}, Date{1710000000}, Date{1710600000}, false, "signer certificate not found", true,
            true, std::nullopt, Bytes{0x30, 0x82}};
}

inline CRLResult sampleCRL()
{
    return {"http://127.0.0.1:8080/ca.crl", RevocationStatus::good, std::nullopt, std::nullopt, Date{1710000000},
            Date{1710600000}, 3, 512, "O = Quillon Test, CN = Test CA", true, std::nullopt, true, std::nullopt};
}

// Writes a value, reads it back and fails the test when reading fails.
template <class T>
T roundTrip(const T& value)
{
    const std::string text = coding::encodeJson(value);
    auto back = coding::decodeJson<T>(text);
    if (!back.ok()) {
        ADD_FAILURE() << "cannot read back " << text << ": " << back.error().text();
        return value;
    }
    return std::move(back).value();
}

// The keys of a written record, in the order written.
template <class T>
std::vector<std::string> writtenKeys(const T& value)
{
    std::vector<std::string> keys;
    const coding::Json json = coding::encode(value);
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace vantrel::protocol::test
