#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "coding/Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::protocol {

struct ConversionPEMOptions
{
    std::optional<std::string> keyPassphrase; // present and not empty: encrypted PKCS#8
    bool combineChain = false;
    bool appendKey = false; // with combineChain: the key goes into the same file
    friend bool operator==(const ConversionPEMOptions&, const ConversionPEMOptions&) = default;
};

struct ConversionPKCS12Options
{
    std::string passphrase; // may be empty
    std::optional<std::string> friendlyName;
    bool legacy = false; // 3DES, RC2-40 and a SHA-1 MAC in place of AES-256-CBC and SHA-256
    bool includeChain = false;
    friend bool operator==(const ConversionPKCS12Options&, const ConversionPKCS12Options&) = default;
};

struct ConversionJKSOptions
{
    std::string passphrase;
    std::optional<std::string> alias; // absent or empty: derived from the leaf certificate
    friend bool operator==(const ConversionJKSOptions&, const ConversionJKSOptions&) = default;
};

using ConversionOutputFormat =
    std::variant<coding::Case<"pem", ConversionPEMOptions>, coding::Case<"der">,
                 coding::Case<"pkcs12", ConversionPKCS12Options>, coding::Case<"jks", ConversionJKSOptions>>;

// What to convert and into which format.
struct ConversionRequest
{
    using PEMOptions = ConversionPEMOptions;
    using PKCS12Options = ConversionPKCS12Options;
    using JKSOptions = ConversionJKSOptions;
    using OutputFormat = ConversionOutputFormat;

    std::vector<Bytes> inputs; // in the order the user gave them
    std::optional<std::string> inputPassphrase;
    OutputFormat output;
};

struct OutputFile
{
    std::string suggestedName;
    Bytes data;
    std::string typeIdentifier; // "public.x509-certificate", "com.rsa.pkcs-12" or "public.data"
    friend bool operator==(const OutputFile&, const OutputFile&) = default;
};

struct ConversionResult
{
    std::vector<OutputFile> files;
    std::vector<std::string> warnings;
    std::int64_t certificateCount = 0;
    std::int64_t chainCount = 0;
    bool hasPrivateKey = false;
    friend bool operator==(const ConversionResult&, const ConversionResult&) = default;
};

// Any combination of the three slots may be given.
struct MatchRequest
{
    std::optional<Bytes> certificate;
    std::optional<Bytes> privateKey;
    std::optional<std::string> privateKeyPassphrase; // for the private-key slot only
    std::optional<Bytes> certificateRequest;
};

struct MatchVerdict
{
    bool matches = false;
    std::string reason;
    friend bool operator==(const MatchVerdict&, const MatchVerdict&) = default;
};

struct MatchResult
{
    std::optional<MatchVerdict> certificateKey;
    std::optional<MatchVerdict> requestKey;
    std::optional<MatchVerdict> certificateRequest;
    std::optional<certificates::CertificateInfo> certificate;
    std::optional<certificates::KeyInfo> privateKey;
    std::optional<certificates::CSRInfo> request;
    friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

struct IssuedCheck
{
    bool isIssuer = false;
    std::string reason;
    certificates::CertificateInfo issuer;
    friend bool operator==(const IssuedCheck&, const IssuedCheck&) = default;
};

struct VerifySignatureRequest
{
    Bytes publicKeyDER; // SubjectPublicKeyInfo
    std::optional<std::string> digest; // absent for keys that sign the message itself (Ed25519)
    Bytes data;
    Bytes signature; // ECDSA as a DER SEQUENCE of two INTEGERs; RSA and Ed25519 as they are
    friend bool operator==(const VerifySignatureRequest&, const VerifySignatureRequest&) = default;
};

void encodeFields(coding::Writer& w, const ConversionRequest::PEMOptions& v);
ConversionRequest::PEMOptions decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest::PEMOptions>);
void encodeFields(coding::Writer& w, const ConversionRequest::PKCS12Options& v);
ConversionRequest::PKCS12Options decodeFields(const coding::Reader& r,
                                              coding::Tag<ConversionRequest::PKCS12Options>);
void encodeFields(coding::Writer& w, const ConversionRequest::JKSOptions& v);
ConversionRequest::JKSOptions decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest::JKSOptions>);
void encodeFields(coding::Writer& w, const ConversionRequest& v);
ConversionRequest decodeFields(const coding::Reader& r, coding::Tag<ConversionRequest>);
void encodeFields(coding::Writer& w, const OutputFile& v);
OutputFile decodeFields(const coding::Reader& r, coding::Tag<OutputFile>);
void encodeFields(coding::Writer& w, const ConversionResult& v);
ConversionResult decodeFields(const coding::Reader& r, coding::Tag<ConversionResult>);
void encodeFields(coding::Writer& w, const MatchRequest& v);
MatchRequest decodeFields(const coding::Reader& r, coding::Tag<MatchRequest>);
void encodeFields(coding::Writer& w, const MatchVerdict& v);
MatchVerdict decodeFields(const coding::Reader& r, coding::Tag<MatchVerdict>);
void encodeFields(coding::Writer& w, const MatchResult& v);
MatchResult decodeFields(const coding::Reader& r, coding::Tag<MatchResult>);
void encodeFields(coding::Writer& w, const IssuedCheck& v);
IssuedCheck decodeFields(const coding::Reader& r, coding::Tag<IssuedCheck>);
void encodeFields(coding::Writer& w, const VerifySignatureRequest& v);
VerifySignatureRequest decodeFields(const coding::Reader& r, coding::Tag<VerifySignatureRequest>);

} // namespace vantrel::protocol
