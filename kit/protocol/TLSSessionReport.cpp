#include "protocol/TLSSessionReport.h"

namespace vantrel::protocol {

void encodeFields(coding::Writer& w, const KeyExchangeUnavailable& v)
{
    w("reason", v.reason);
}

KeyExchangeUnavailable decodeFields(const coding::Reader& r, coding::Tag<KeyExchangeUnavailable>)
{
    return {r.get<std::string>("reason")};
}

const std::string& displayText(const KeyExchangeGroup& group)
{
    if (const auto* named = std::get_if<coding::Case<"named", std::string>>(&group))
        return named->value;
    return std::get<KeyExchangeUnavailable>(group).reason;
}

void encodeFields(coding::Writer& w, const PeerSignature& v)
{
    w("algorithm", v.algorithm);
    w("digest", v.digest);
}

PeerSignature decodeFields(const coding::Reader& r, coding::Tag<PeerSignature>)
{
    return {r.get<std::string>("algorithm"), r.get<std::string>("digest")};
}

void encodeFields(coding::Writer& w, const EngineVerifyResult& v)
{
    w("code", v.code);
    w("message", v.message);
}

EngineVerifyResult decodeFields(const coding::Reader& r, coding::Tag<EngineVerifyResult>)
{
    return {r.get<std::int64_t>("code"), r.get<std::string>("message")};
}

void encodeFields(coding::Writer& w, const OCSPStapleInfo& v)
{
    w("status", v.status);
    w("producedAt", v.producedAt);
    w("thisUpdate", v.thisUpdate);
    w("nextUpdate", v.nextUpdate);
    w("raw", v.raw);
}

OCSPStapleInfo decodeFields(const coding::Reader& r, coding::Tag<OCSPStapleInfo>)
{
    return {r.get<std::string>("status"), r.get<std::optional<Date>>("producedAt"),
            r.get<std::optional<Date>>("thisUpdate"), r.get<std::optional<Date>>("nextUpdate"),
            r.get<Bytes>("raw")};
}

void encodeFields(coding::Writer& w, const TLSSessionReport& v)
{
    w("engine", v.engine);
    w("request", v.request);
    w("resolvedAddress", v.resolvedAddress);
    w("protocolVersion", v.protocolVersion);
    w("cipherSuite", v.cipherSuite);
    w("cipherBits", v.cipherBits);
    w("keyExchangeGroup", v.keyExchangeGroup);
    w("peerSignature", v.peerSignature);
    w("alpn", v.alpn);
    w("sessionResumed", v.sessionResumed);
    w("peerChain", v.peerChain);
    w("engineVerify", v.engineVerify);
    w("hostnameMatches", v.hostnameMatches);
    w("ocspStapling", v.ocspStapling);
    w("preTLSTranscript", v.preTLSTranscript);
    w("handshakeMilliseconds", v.handshakeMilliseconds);
    w("connectMilliseconds", v.connectMilliseconds);
    w("clientAuth", v.clientAuth);
    w("http", v.http);
}

TLSSessionReport decodeFields(const coding::Reader& r, coding::Tag<TLSSessionReport>)
{
    return {r.get<EngineVersion>("engine"),
            r.get<TLSProbeRequest>("request"),
            r.get<std::string>("resolvedAddress"),
            r.get<std::string>("protocolVersion"),
            r.get<std::string>("cipherSuite"),
            r.get<std::int64_t>("cipherBits"),
            r.get<KeyExchangeGroup>("keyExchangeGroup"),
            r.get<std::optional<PeerSignature>>("peerSignature"),
            r.get<std::optional<std::string>>("alpn"),
            r.get<bool>("sessionResumed"),
            r.get<std::vector<certificates::CertificateInfo>>("peerChain"),
            r.get<EngineVerifyResult>("engineVerify"),
            r.get<bool>("hostnameMatches"),
            r.get<OCSPStapleStatus>("ocspStapling"),
            r.get<std::vector<std::string>>("preTLSTranscript"),
            r.get<std::int64_t>("handshakeMilliseconds"),
            r.get<std::int64_t>("connectMilliseconds"),
            r.get<std::optional<ClientAuthReport>>("clientAuth"),
            r.get<std::optional<HTTPExchange>>("http")};
}

} // namespace vantrel::protocol
