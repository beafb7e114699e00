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
    static constexpr std::string_view caseName = "unavailable";
    std::string reason;
    friend bool operator==(const KeyExchangeUnavailable&, const KeyExchangeUnavailable&) = default;
};

void encodeFields(coding::Writer& w, const KeyExchangeUnavailable& v);
KeyExchangeUnavailable decodeFields(const coding::Reader& r, coding::Tag<KeyExchangeUnavailable>);

using KeyExchangeGroup = std::variant<coding::Case<"named", std::string>, KeyExchangeUnavailable>;

// The group name, or the reason it is unavailable.
const std::string& displayText(const KeyExchangeGroup& group);

struct PeerSignature
{
    std::string algorithm;
    std::string digest; // empty when the scheme has no separate digest
    friend bool operator==(const PeerSignature&, const PeerSignature&) = default;
};

void encodeFields(coding::Writer& w, const PeerSignature& v);
PeerSignature decodeFields(const coding::Reader& r, coding::Tag<PeerSignature>);

// 0: verified; -1: not verified; -2: no usable trust anchor; positive: the library's error number.
struct EngineVerifyResult
{
    std::int64_t code = -1;
    std::string message = "not verified";

    bool isOK() const { return code == 0; }
    friend bool operator==(const EngineVerifyResult&, const EngineVerifyResult&) = default;
};

void encodeFields(coding::Writer& w, const EngineVerifyResult& v);
EngineVerifyResult decodeFields(const coding::Reader& r, coding::Tag<EngineVerifyResult>);

struct OCSPStapleInfo
{
    std::string status; // "good", "unknown", "REVOKED …", "status N", "response status: …" or "unreadable"
    std::optional<Date> producedAt;
    std::optional<Date> thisUpdate;
    std::optional<Date> nextUpdate;
    Bytes raw; // the stapled response as received (DER)
    friend bool operator==(const OCSPStapleInfo&, const OCSPStapleInfo&) = default;
};

void encodeFields(coding::Writer& w, const OCSPStapleInfo& v);
OCSPStapleInfo decodeFields(const coding::Reader& r, coding::Tag<OCSPStapleInfo>);

using OCSPStapleStatus = std::variant<coding::Case<"notStapled">, coding::Case<"stapled", OCSPStapleInfo>>;

// The engine's answer to a TLS probe. Built from the engine's version and the request, every other
// field starts empty, zero or "not verified" and the probe fills what it learns.
struct TLSSessionReport
{
    EngineVersion engine;
    TLSProbeRequest request;
    std::string resolvedAddress;
    std::string protocolVersion;
    std::string cipherSuite;
    std::int64_t cipherBits = 0;
    KeyExchangeGroup keyExchangeGroup = KeyExchangeUnavailable{"unknown"};
    std::optional<PeerSignature> peerSignature;
    std::optional<std::string> alpn;
    bool sessionResumed = false;
    std::vector<certificates::CertificateInfo> peerChain; // the server's own certificate first
    EngineVerifyResult engineVerify;
    bool hostnameMatches = false;
    OCSPStapleStatus ocspStapling = coding::Case<"notStapled">{};
    std::vector<std::string> preTLSTranscript;
    std::int64_t handshakeMilliseconds = 0;
    std::int64_t connectMilliseconds = 0;
    std::optional<ClientAuthReport> clientAuth;
    std::optional<HTTPExchange> http;

    friend bool operator==(const TLSSessionReport&, const TLSSessionReport&) = default;
};

void encodeFields(coding::Writer& w, const TLSSessionReport& v);
TLSSessionReport decodeFields(const coding::Reader& r, coding::Tag<TLSSessionReport>);

} // namespace vantrel::protocol
