#include "protocol/Conversion.h"

namespace vantrel::protocol {

using certificates::CertificateInfo;
using certificates::CSRInfo;
using certificates::KeyInfo;

void encodeFields(coding::Writer& w, const ConversionRequest::PEMOptions& v)
{
    w("keyPassphrase", v.keyPassphrase);
    w("combineChain", v.combineChain);
    w("appendKey", v.appendKey);
}

ConversionRequest::PEMOptions decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest::PEMOptions>)
{
    return {r.get<std::optional<std::string>>("keyPassphrase"), r.get<bool>("combineChain"),
            r.get<bool>("appendKey")};
}

void encodeFields(coding::Writer& w, const ConversionRequest::PKCS12Options& v)
{
    w("passphrase", v.passphrase);
    w("friendlyName", v.friendlyName);
    w("legacy", v.legacy);
    w("includeChain", v.includeChain);
}

ConversionRequest::PKCS12Options decodeFields(const coding::Reader& r,
                                              coding::Tag<ConversionRequest::PKCS12Options>)
{
    return {r.get<std::string>("passphrase"), r.get<std::optional<std::string>>("friendlyName"),
            r.get<bool>("legacy"), r.get<bool>("includeChain")};
}

void encodeFields(coding::Writer& w, const ConversionRequest::JKSOptions& v)
{
    w("passphrase", v.passphrase);
    w("alias", v.alias);
}

ConversionRequest::JKSOptions decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest::JKSOptions>)
{
    return {r.get<std::string>("passphrase"), r.get<std::optional<std::string>>("alias")};
}

void encodeFields(coding::Writer& w, const ConversionRequest& v)
{
    w("inputs", v.inputs);
    w("inputPassphrase", v.inputPassphrase);
    w("output", v.output);
}

ConversionRequest decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest>)
{
    return {r.get<std::vector<Bytes>>("inputs"), r.get<std::optional<std::string>>("inputPassphrase"),
            r.get<ConversionRequest::OutputFormat>("output")};
}

void encodeFields(coding::Writer& w, const OutputFile& v)
{
    w("suggestedName", v.suggestedName);
    w("data", v.data);
    w("typeIdentifier", v.typeIdentifier);
}

OutputFile decodeFields(const coding::Reader& r, coding::Tag<OutputFile>)
{
    return {r.get<std::string>("suggestedName"), r.get<Bytes>("data"), r.get<std::string>("typeIdentifier")};
}

void encodeFields(coding::Writer& w, const ConversionResult& v)
{
    w("files", v.files);
    w("warnings", v.warnings);
    w("certificateCount", v.certificateCount);
    w("chainCount", v.chainCount);
    w("hasPrivateKey", v.hasPrivateKey);
}

ConversionResult decodeFields(const coding::Reader& r, coding::Tag<ConversionResult>)
{
    return {r.get<std::vector<OutputFile>>("files"), r.get<std::vector<std::string>>("warnings"),
            r.get<std::int64_t>("certificateCount"), r.get<std::int64_t>("chainCount"),
            r.get<bool>("hasPrivateKey")};
}

void encodeFields(coding::Writer& w, const MatchRequest& v)
{
    w("certificate", v.certificate);
    w("privateKey", v.privateKey);
    w("privateKeyPassphrase", v.privateKeyPassphrase);
    w("certificateRequest", v.certificateRequest);
}

MatchRequest decodeFields(const coding::Reader& r, coding::Tag<MatchRequest>)
{
    return {r.get<std::optional<Bytes>>("certificate"), r.get<std::optional<Bytes>>("privateKey"),
            r.get<std::optional<std::string>>("privateKeyPassphrase"),
            r.get<std::optional<Bytes>>("certificateRequest")};
}

void encodeFields(coding::Writer& w, const MatchVerdict& v)
{
    w("matches", v.matches);
    w("reason", v.reason);
}

MatchVerdict decodeFields(const coding::Reader& r, coding::Tag<MatchVerdict>)
{
    return {r.get<bool>("matches"), r.get<std::string>("reason")};
}

void encodeFields(coding::Writer& w, const MatchResult& v)
{
    w("certificateKey", v.certificateKey);
    w("requestKey", v.requestKey);
    w("certificateRequest", v.certificateRequest);
    w("certificate", v.certificate);
    w("privateKey", v.privateKey);
    w("request", v.request);
}

MatchResult decodeFields(const coding::Reader& r, coding::Tag<MatchResult>)
{
    return {r.get<std::optional<MatchVerdict>>("certificateKey"), r.get<std::optional<MatchVerdict>>("requestKey"),
            r.get<std::optional<MatchVerdict>>("certificateRequest"),
            r.get<std::optional<CertificateInfo>>("certificate"), r.get<std::optional<KeyInfo>>("privateKey"),
            r.get<std::optional<CSRInfo>>("request")};
}

void encodeFields(coding::Writer& w, const IssuedCheck& v)
{
    w("isIssuer", v.isIssuer);
    w("reason", v.reason);
    w("issuer", v.issuer);
}

IssuedCheck decodeFields(const coding::Reader& r, coding::Tag<IssuedCheck>)
{
    return {r.get<bool>("isIssuer"), r.get<std::string>("reason"), r.get<CertificateInfo>("issuer")};
}

void encodeFields(coding::Writer& w, const VerifySignatureRequest& v)
{
    w("publicKeyDER", v.publicKeyDER);
    w("digest", v.digest);
    w("data", v.data);
    w("signature", v.signature);
}

VerifySignatureRequest decodeFields(const coding::Reader& r, coding::Tag<VerifySignatureRequest>)
{
    return {r.get<Bytes>("publicKeyDER"), r.get<std::optional<std::string>>("digest"), r.get<Bytes>("data"),
            r.get<Bytes>("signature")};
}

} // namespace vantrel::protocol
