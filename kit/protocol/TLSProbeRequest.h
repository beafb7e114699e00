#pragma once

#include "coding/Coding.h"
#include "protocol/ServerAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::protocol {

// Every parameter of one TLS probe. The first thirteen fields are given at construction; the HTTP
// method, body, content type and body limit keep their defaults unless set.
struct TLSProbeRequest
{
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> serverName;
    std::optional<STARTTLSProtocol> starttls;
    double timeoutSeconds = 0;
    std::vector<Bytes> anchorsDER;
    std::vector<std::string> alpn; // most preferred first; each 1 to 255 bytes
    bool classicalGroupsOnly = false;
    std::optional<std::string> connectHost;
    bool sendServerName = true;
    std::optional<std::string> clientIdentityPEM;
    bool checkClientAuth = false;
    std::optional<std::string> httpPath;
    std::string httpMethod = "GET";
    std::optional<Bytes> httpBody;
    std::optional<std::string> httpContentType;
    std::int64_t httpBodyLimit = 262144;

    // The address to connect to: connectHost trimmed of spaces and tabs, or host when that is empty.
    std::string dialHost() const;
    // The name to present and check: serverName trimmed the same way, or host.
    std::string effectiveServerName() const;
    // The name the client hello carries (SNI): the server name as typed, else the host unless it is
    // an IP address literal, which SNI may not carry (RFC 6066, section 3); none when sendServerName
    // is off.
    std::optional<std::string> indicatedServerName() const;

    friend bool operator==(const TLSProbeRequest&, const TLSProbeRequest&) = default;
};

constexpr auto codingFields(coding::Tag<TLSProbeRequest>)
{
    return coding::fields(coding::field("host", &TLSProbeRequest::host),
                          coding::field("port", &TLSProbeRequest::port),
                          coding::field("serverName", &TLSProbeRequest::serverName),
                          coding::field("starttls", &TLSProbeRequest::starttls),
                          coding::field("timeoutSeconds", &TLSProbeRequest::timeoutSeconds),
                          coding::field("anchorsDER", &TLSProbeRequest::anchorsDER),
                          coding::field("alpn", &TLSProbeRequest::alpn),
                          coding::field("classicalGroupsOnly", &TLSProbeRequest::classicalGroupsOnly),
                          coding::field("connectHost", &TLSProbeRequest::connectHost),
                          coding::field("sendServerName", &TLSProbeRequest::sendServerName),
                          coding::field("clientIdentityPEM", &TLSProbeRequest::clientIdentityPEM),
                          coding::field("checkClientAuth", &TLSProbeRequest::checkClientAuth),
                          coding::field("httpPath", &TLSProbeRequest::httpPath),
                          coding::field("httpMethod", &TLSProbeRequest::httpMethod),
                          coding::field("httpBody", &TLSProbeRequest::httpBody),
                          coding::field("httpContentType", &TLSProbeRequest::httpContentType),
                          coding::field("httpBodyLimit", &TLSProbeRequest::httpBodyLimit));
}

} // namespace vantrel::protocol
