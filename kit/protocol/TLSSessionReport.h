/*
 * Defines the report of one TLS probe and the smaller values nested in it. The report starts from
 * the engine version and the request, with defaults that claim no success, and is filled in as the
 * probe goes on. Two members are variants, so that a missing key exchange group or staple is a
 * case of its own and not an empty text. The codingFields overloads list the keys under which the
 * members are coded.
 */
#pragma once

#include "certificates/CertificateInfo.h"
#include "coding/Coding.h"
#include "protocol/EngineKind.h"
#include "protocol/HTTPExchange.h"
#include "protocol/TLSProbeRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::protocol {

// The library did not report the key exchange; the reason says why.
struct KeyExchangeUnavailable
{
    // Names this alternative for coding, as the template argument of coding::Case does for
    // "named". Being static, it takes no part in comparison or in the field list.
    static constexpr std::string_view caseName = "unavailable";
    std::string reason;
    friend bool operator==(const KeyExchangeUnavailable&, const KeyExchangeUnavailable&) = default;
};

constexpr auto codingFields(coding::Tag<KeyExchangeUnavailable>)
{
    return coding::fields(coding::field("reason", &KeyExchangeUnavailable::reason));
}

using KeyExchangeGroup = std::variant<coding::Case<"named", std::string>, KeyExchangeUnavailable>;

// The group name, or the reason it is unavailable.
const std::string& displayText(const KeyExchangeGroup& group);

// Describes the signature the peer made in the handshake, not the one on its certificate. The
// report holds it in an optional, so absence is distinct from empty texts.
struct PeerSignature
{
    std::string algorithm;
    std::string digest; // empty when the scheme has no separate digest
    friend bool operator==(const PeerSignature&, const PeerSignature&) = default;
};

constexpr auto codingFields(coding::Tag<PeerSignature>)
{
    return coding::fields(coding::field("algorithm", &PeerSignature::algorithm),
                          coding::field("digest", &PeerSignature::digest));
}

// 0: verified; -1: not verified; -2: no usable trust anchor; positive: the library's error number.
struct EngineVerifyResult
{
    // Starts at -1 and not 0, so a result that was never filled in cannot pass for a verified one.
    std::int64_t code = -1;
    std::string message = "not verified";

    // Zero is the one success value. A test for positive codes would miss -1 and -2, which are
    // failures too.
    bool isOK() const { return code == 0; }
    friend bool operator==(const EngineVerifyResult&, const EngineVerifyResult&) = default;
};

constexpr auto codingFields(coding::Tag<EngineVerifyResult>)
{
    return coding::fields(coding::field("code", &EngineVerifyResult::code),
                          coding::field("message", &EngineVerifyResult::message));
}

// The status is display text and not a RevocationStatus, because it also has to express unreadable
// and error responses. Code that compares it must heed the case: "good" is lower case, "REVOKED"
// is upper case and followed by more text.
struct OCSPStapleInfo
{
    std::string status; // "good", "unknown", "REVOKED …", "status N", "response status: …" or "unreadable"
    std::optional<Date> producedAt;
    std::optional<Date> thisUpdate;
    std::optional<Date> nextUpdate;
    Bytes raw; // the stapled response as received (DER)
    friend bool operator==(const OCSPStapleInfo&, const OCSPStapleInfo&) = default;
};

// The raw response is coded beside the values read from it, so it can be examined again later even
// when the status is "unreadable".
constexpr auto codingFields(coding::Tag<OCSPStapleInfo>)
{
    return coding::fields(coding::field("status", &OCSPStapleInfo::status),
                          coding::field("producedAt", &OCSPStapleInfo::producedAt),
                          coding::field("thisUpdate", &OCSPStapleInfo::thisUpdate),
                          coding::field("nextUpdate", &OCSPStapleInfo::nextUpdate),
                          coding::field("raw", &OCSPStapleInfo::raw));
}

using OCSPStapleStatus = std::variant<coding::Case<"notStapled">, coding::Case<"stapled", OCSPStapleInfo>>;

// The engine's answer to a TLS probe. Built from the engine's version and the request, every other
// field starts empty, zero or "not verified" and the probe fills what it learns.
struct TLSSessionReport
{
    EngineVersion engine;
    // Held by value, so the report can be read without the original request. Coding the report
    // codes the whole request with it, including the client identity PEM and the HTTP body.
    TLSProbeRequest request;
    std::string resolvedAddress;
    std::string protocolVersion;
    std::string cipherSuite;
    std::int64_t cipherBits = 0;
    // Set explicitly because a default-built variant would hold its first alternative, "named"
    // with an empty text, and so look like a reported group.
    KeyExchangeGroup keyExchangeGroup = KeyExchangeUnavailable{"unknown"};
    std::optional<PeerSignature> peerSignature;
    // The single protocol agreed on, unlike the list of offers in the request.
    std::optional<std::string> alpn;
    bool sessionResumed = false;
    std::vector<certificates::CertificateInfo> peerChain; // the server's own certificate first
    EngineVerifyResult engineVerify;
    // Separate from engineVerify: a chain can verify while the name does not match, so a reader
    // needs both.
    bool hostnameMatches = false;
    OCSPStapleStatus ocspStapling = coding::Case<"notStapled">{};
    std::vector<std::string> preTLSTranscript;
    // Both times start at zero, so a zero may mean that the probe did not get that far and not
    // that the step was instant.
    std::int64_t handshakeMilliseconds = 0;
    std::int64_t connectMilliseconds = 0;
    std::optional<ClientAuthReport> clientAuth;
    // Absent is different from failed: an exchange that went wrong is present and carries its own
    // problem text.
    std::optional<HTTPExchange> http;

    friend bool operator==(const TLSSessionReport&, const TLSSessionReport&) = default;
};

// A member added to the report has to be listed here as well, or it takes part in comparison but
// is not coded.
constexpr auto codingFields(coding::Tag<TLSSessionReport>)
{
    return coding::fields(coding::field("engine", &TLSSessionReport::engine),
                          coding::field("request", &TLSSessionReport::request),
                          coding::field("resolvedAddress", &TLSSessionReport::resolvedAddress),
                          coding::field("protocolVersion", &TLSSessionReport::protocolVersion),
                          coding::field("cipherSuite", &TLSSessionReport::cipherSuite),
                          coding::field("cipherBits", &TLSSessionReport::cipherBits),
                          coding::field("keyExchangeGroup", &TLSSessionReport::keyExchangeGroup),
                          coding::field("peerSignature", &TLSSessionReport::peerSignature),
                          coding::field("alpn", &TLSSessionReport::alpn),
                          coding::field("sessionResumed", &TLSSessionReport::sessionResumed),
                          coding::field("peerChain", &TLSSessionReport::peerChain),
                          coding::field("engineVerify", &TLSSessionReport::engineVerify),
                          coding::field("hostnameMatches", &TLSSessionReport::hostnameMatches),
                          coding::field("ocspStapling", &TLSSessionReport::ocspStapling),
                          coding::field("preTLSTranscript", &TLSSessionReport::preTLSTranscript),
                          coding::field("handshakeMilliseconds", &TLSSessionReport::handshakeMilliseconds),
                          coding::field("connectMilliseconds", &TLSSessionReport::connectMilliseconds),
                          coding::field("clientAuth", &TLSSessionReport::clientAuth),
                          coding::field("http", &TLSSessionReport::http));
}

} // namespace vantrel::protocol
