/*
 * Carries the questions and answers for converting certificates, matching a certificate with a key
 * and a request, checking an issuer and verifying a signature. The structs are plain values that
 * check nothing themselves, so a combination that makes no sense is stored as given. A
 * codingFields overload, picked by the Tag of its type, pairs the names used in the encoded text
 * with the members. Nested structs are reached through their own overloads, so a member added to a
 * struct has to be added to its list as well.
 */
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

// An absent passphrase and an empty one compare as different here, although only a non-empty one
// asks for encryption.
struct ConversionPEMOptions
{
    std::optional<std::string> keyPassphrase; // present and not empty: encrypted PKCS#8
    bool combineChain = false;
    // Set without combineChain, this flag is still stored and compared; nothing in the struct ties
    // the two together.
    bool appendKey = false; // with combineChain: the key goes into the same file
    friend bool operator==(const ConversionPEMOptions&, const ConversionPEMOptions&) = default;
};

struct ConversionPKCS12Options
{
    // Not optional, unlike the PEM passphrase: a caller that gives none and one that gives an
    // empty text look the same.
    std::string passphrase; // may be empty
    std::optional<std::string> friendlyName;
    // Older importers may be unable to read the newer algorithms; the default of false keeps the
    // stronger set.
    bool legacy = false; // 3DES, RC2-40 and a SHA-1 MAC in place of AES-256-CBC and SHA-256
    bool includeChain = false;
    friend bool operator==(const ConversionPKCS12Options&, const ConversionPKCS12Options&) = default;
};

struct ConversionJKSOptions
{
    std::string passphrase;
    // Both absent and empty lead to the derived name, yet operator== tells them apart.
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
    // One passphrase serves the whole list, as there is no slot per input. It is separate from the
    // passphrases inside the output options, which protect what is written.
    std::optional<std::string> inputPassphrase;
    // A variant starts with its first alternative, so a request whose output is never set asks for
    // PEM with default options: no passphrase, no combined chain and no appended key.
    OutputFormat output;
};

// Holds a suggested name and the content, not a path, so choosing where the file goes is left to
// the receiver.
struct OutputFile
{
    std::string suggestedName;
    Bytes data;
    std::string typeIdentifier; // "public.x509-certificate", "com.rsa.pkcs-12" or "public.data"
    friend bool operator==(const OutputFile&, const OutputFile&) = default;
};

// Warnings travel beside the files, so a conversion that has something to report is still a
// success; a failed one is answered with EngineFailure instead.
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

// The default is a mismatch with no reason, so a verdict that is created but never filled in does
// not claim a match.
struct MatchVerdict
{
    bool matches = false;
    std::string reason;
    friend bool operator==(const MatchVerdict&, const MatchVerdict&) = default;
};

// The verdicts are optional because any slot of the request may be empty. An absent verdict is
// therefore not the same as one whose matches is false, and callers must test for presence before
// reading it.
struct MatchResult
{
    std::optional<MatchVerdict> certificateKey;
    std::optional<MatchVerdict> requestKey;
    // A verdict, although MatchRequest uses the same name for the request's bytes. The details
    // read from those bytes are in the member called request.
    std::optional<MatchVerdict> certificateRequest;
    std::optional<certificates::CertificateInfo> certificate;
    std::optional<certificates::KeyInfo> privateKey;
    std::optional<certificates::CSRInfo> request;
    friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

// The issuer is not optional, so a negative answer carries a CertificateInfo too; isIssuer has to
// be read first.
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
    // A bare r and s pair, 64 bytes for a P-256 key, is not this form and has to be wrapped in the
    // SEQUENCE before it is put here.
    Bytes signature; // ECDSA as a DER SEQUENCE of two INTEGERs; RSA and Ed25519 as they are
    friend bool operator==(const VerifySignatureRequest&, const VerifySignatureRequest&) = default;
};

// The string is the name in the encoded text and the pointer is where the value lives. Renaming
// the member leaves the text as it was, while changing the string breaks exchange with a peer that
// still uses the old one.
constexpr auto codingFields(coding::Tag<ConversionRequest::PEMOptions>)
{
    return coding::fields(coding::field("keyPassphrase", &ConversionRequest::PEMOptions::keyPassphrase),
                          coding::field("combineChain", &ConversionRequest::PEMOptions::combineChain),
                          coding::field("appendKey", &ConversionRequest::PEMOptions::appendKey));
}

// The nested name is an alias of ConversionPKCS12Options, so this overload serves the same type
// that the "pkcs12" case of the output variant holds.
constexpr auto codingFields(coding::Tag<ConversionRequest::PKCS12Options>)
{
    return coding::fields(coding::field("passphrase", &ConversionRequest::PKCS12Options::passphrase),
                          coding::field("friendlyName", &ConversionRequest::PKCS12Options::friendlyName),
                          coding::field("legacy", &ConversionRequest::PKCS12Options::legacy),
                          coding::field("includeChain", &ConversionRequest::PKCS12Options::includeChain));
}

constexpr auto codingFields(coding::Tag<ConversionRequest::JKSOptions>)
{
    return coding::fields(coding::field("passphrase", &ConversionRequest::JKSOptions::passphrase),
                          coding::field("alias", &ConversionRequest::JKSOptions::alias));
}

// The options have no entry of their own here: they travel inside output, under the case that is
// held. The "der" case has none to carry.
constexpr auto codingFields(coding::Tag<ConversionRequest>)
{
    return coding::fields(coding::field("inputs", &ConversionRequest::inputs),
                          coding::field("inputPassphrase", &ConversionRequest::inputPassphrase),
                          coding::field("output", &ConversionRequest::output));
}

constexpr auto codingFields(coding::Tag<OutputFile>)
{
    return coding::fields(coding::field("suggestedName", &OutputFile::suggestedName),
                          coding::field("data", &OutputFile::data),
                          coding::field("typeIdentifier", &OutputFile::typeIdentifier));
}

constexpr auto codingFields(coding::Tag<ConversionResult>)
{
    return coding::fields(coding::field("files", &ConversionResult::files),
                          coding::field("warnings", &ConversionResult::warnings),
                          coding::field("certificateCount", &ConversionResult::certificateCount),
                          coding::field("chainCount", &ConversionResult::chainCount),
                          coding::field("hasPrivateKey", &ConversionResult::hasPrivateKey));
}

constexpr auto codingFields(coding::Tag<MatchRequest>)
{
    return coding::fields(coding::field("certificate", &MatchRequest::certificate),
                          coding::field("privateKey", &MatchRequest::privateKey),
                          coding::field("privateKeyPassphrase", &MatchRequest::privateKeyPassphrase),
                          coding::field("certificateRequest", &MatchRequest::certificateRequest));
}

constexpr auto codingFields(coding::Tag<MatchVerdict>)
{
    return coding::fields(coding::field("matches", &MatchVerdict::matches),
                          coding::field("reason", &MatchVerdict::reason));
}

// The key "certificateRequest" leads to a verdict here but to raw bytes in MatchRequest, so the
// two lists can't be exchanged for one another.
constexpr auto codingFields(coding::Tag<MatchResult>)
{
    return coding::fields(coding::field("certificateKey", &MatchResult::certificateKey),
                          coding::field("requestKey", &MatchResult::requestKey),
                          coding::field("certificateRequest", &MatchResult::certificateRequest),
                          coding::field("certificate", &MatchResult::certificate),
                          coding::field("privateKey", &MatchResult::privateKey),
                          coding::field("request", &MatchResult::request));
}

constexpr auto codingFields(coding::Tag<IssuedCheck>)
{
    return coding::fields(coding::field("isIssuer", &IssuedCheck::isIssuer),
                          coding::field("reason", &IssuedCheck::reason),
                          coding::field("issuer", &IssuedCheck::issuer));
}

constexpr auto codingFields(coding::Tag<VerifySignatureRequest>)
{
    return coding::fields(coding::field("publicKeyDER", &VerifySignatureRequest::publicKeyDER),
                          coding::field("digest", &VerifySignatureRequest::digest),
                          coding::field("data", &VerifySignatureRequest::data),
                          coding::field("signature", &VerifySignatureRequest::signature));
}

} // namespace vantrel::protocol
