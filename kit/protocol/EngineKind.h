#pragma once

#include "coding/Coding.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::protocol {

// The two engines the application can ask.
enum class EngineKind { openssl, libressl };

inline constexpr std::array<EngineKind, 2> allEngineKinds = {EngineKind::openssl, EngineKind::libressl};

std::string_view rawValue(EngineKind kind);
std::optional<EngineKind> fromRawValue(std::string_view text, coding::Tag<EngineKind>);
std::string_view id(EngineKind kind);
std::string_view displayName(EngineKind kind);
// The session name under which the engine of this kind listens.
std::string_view serviceBundleIdentifier(EngineKind kind);

// The first two words of a text, split at spaces only, joined by one space; a text of fewer than two
// words comes back unchanged.
std::string firstTwoWords(std::string_view text);

struct EngineVersion
{
    EngineKind kind = EngineKind::openssl;
    std::string versionText; // the TLS library's version at build time
    std::string runtimeText; // what the library reports at run time

    std::string shortText() const { return firstTwoWords(versionText); }
    friend bool operator==(const EngineVersion&, const EngineVersion&) = default;
};

constexpr auto codingFields(coding::Tag<EngineVersion>)
{
    return coding::fields(coding::field("kind", &EngineVersion::kind),
                          coding::field("versionText", &EngineVersion::versionText),
                          coding::field("runtimeText", &EngineVersion::runtimeText));
}

// What a TLS server did about client certificates during a probe.
struct ClientAuthReport
{
    bool requested = false;
    std::vector<std::string> acceptableIssuers; // one-line distinguished names, in the server's order
    bool identityOffered = false;
    std::optional<std::string> identitySubject;
    std::optional<std::string> identityIssuer;
    std::optional<bool> issuerAccepted;
    std::optional<std::string> alertAfterHandshake;
    bool requestedDuringRequest = false;

    friend bool operator==(const ClientAuthReport&, const ClientAuthReport&) = default;
};

constexpr auto codingFields(coding::Tag<ClientAuthReport>)
{
    return coding::fields(coding::field("requested", &ClientAuthReport::requested),
                          coding::field("acceptableIssuers", &ClientAuthReport::acceptableIssuers),
                          coding::field("identityOffered", &ClientAuthReport::identityOffered),
                          coding::field("identitySubject", &ClientAuthReport::identitySubject),
                          coding::field("identityIssuer", &ClientAuthReport::identityIssuer),
                          coding::field("issuerAccepted", &ClientAuthReport::issuerAccepted),
                          coding::field("alertAfterHandshake", &ClientAuthReport::alertAfterHandshake),
                          coding::field("requestedDuringRequest", &ClientAuthReport::requestedDuringRequest));
}

// What an engine answers in place of a result. It is also an error value that can be thrown; its
// description is its message.
struct EngineFailure : std::exception
{
    enum class Code {
        invalidInput,
        passphraseRequired,
        wrongPassphrase,
        unsupported,
        network,
        tls,
        internalError,
        cancelled,
    };

    Code code = Code::internalError;
    std::string message;
    std::vector<std::string> libraryErrors; // the library's error lines, oldest first
    std::optional<ClientAuthReport> clientAuth;
    std::optional<std::string> diagnosis; // the legacy-handshake diagnosis of a failed handshake

    EngineFailure() = default;
    EngineFailure(Code code, std::string message, std::vector<std::string> libraryErrors,
                  std::optional<ClientAuthReport> clientAuth = std::nullopt,
                  std::optional<std::string> diagnosis = std::nullopt);

    const std::string& errorDescription() const { return message; }
    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const EngineFailure& a, const EngineFailure& b);
};

std::string_view rawValue(EngineFailure::Code code);
std::optional<EngineFailure::Code> fromRawValue(std::string_view text, coding::Tag<EngineFailure::Code>);

constexpr auto codingFields(coding::Tag<EngineFailure>)
{
    return coding::fields(coding::field("code", &EngineFailure::code),
                          coding::field("message", &EngineFailure::message),
                          coding::field("libraryErrors", &EngineFailure::libraryErrors),
                          coding::field("clientAuth", &EngineFailure::clientAuth),
                          coding::field("diagnosis", &EngineFailure::diagnosis));
}

} // namespace vantrel::protocol
