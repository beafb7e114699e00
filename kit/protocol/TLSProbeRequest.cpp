#include "protocol/TLSProbeRequest.h"

#include "basics/TextRules.h"
#include "crypto/ChainVerification.h"

namespace vantrel::protocol {

namespace {

std::string overrideOr(const std::optional<std::string>& value, const std::string& fallback)
{
    if (value) {
        std::string trimmed = text::trimmingSpacesAndTabs(*value);
        if (!trimmed.empty())
            return trimmed;
    }
    return fallback;
}

} // namespace

std::string TLSProbeRequest::dialHost() const
{
    return overrideOr(connectHost, host);
}

std::string TLSProbeRequest::effectiveServerName() const
{
    return overrideOr(serverName, host);
}

std::optional<std::string> TLSProbeRequest::indicatedServerName() const
{
    if (!sendServerName)
        return std::nullopt;
    const bool typed = serverName && !text::trimmingSpacesAndTabs(*serverName).empty();
    if (!typed && crypto::isIPAddress(host.substr(0, host.find('%'))))
        return std::nullopt;
    return effectiveServerName();
}

void encodeFields(coding::Writer& w, const TLSProbeRequest& v)
{
    w("host", v.host);
    w("port", v.port);
    w("serverName", v.serverName);
    w("starttls", v.starttls);
    w("timeoutSeconds", v.timeoutSeconds);
    w("anchorsDER", v.anchorsDER);
    w("alpn", v.alpn);
    w("classicalGroupsOnly", v.classicalGroupsOnly);
    w("connectHost", v.connectHost);
    w("sendServerName", v.sendServerName);
    w("clientIdentityPEM", v.clientIdentityPEM);
    w("checkClientAuth", v.checkClientAuth);
    w("httpPath", v.httpPath);
    w("httpMethod", v.httpMethod);
    w("httpBody", v.httpBody);
    w("httpContentType", v.httpContentType);
    w("httpBodyLimit", v.httpBodyLimit);
}

TLSProbeRequest decodeFields(const coding::Reader& r, coding::Tag<TLSProbeRequest>)
{
    return {r.get<std::string>("host"),
            r.get<std::uint16_t>("port"),
            r.get<std::optional<std::string>>("serverName"),
            r.get<std::optional<STARTTLSProtocol>>("starttls"),
            r.get<double>("timeoutSeconds"),
            r.get<std::vector<Bytes>>("anchorsDER"),
            r.get<std::vector<std::string>>("alpn"),
            r.get<bool>("classicalGroupsOnly"),
            r.get<std::optional<std::string>>("connectHost"),
            r.get<bool>("sendServerName"),
            r.get<std::optional<std::string>>("clientIdentityPEM"),
            r.get<bool>("checkClientAuth"),
            r.get<std::optional<std::string>>("httpPath"),
            r.get<std::string>("httpMethod"),
            r.get<std::optional<Bytes>>("httpBody"),
            r.get<std::optional<std::string>>("httpContentType"),
            r.get<std::int64_t>("httpBodyLimit")};
}

} // namespace vantrel::protocol
