/*
 * Works out which host to dial and which name to send from the request's host and its optional
 * overrides. An override that is blank after trimming counts as not given.
 */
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
    // The zone is cut off first, so "fe80::1%en0" is tested as "fe80::1". A typed server name
    // skips this test and is sent even if it is an address.
    if (!typed && crypto::isIPAddress(host.substr(0, host.find('%'))))
        return std::nullopt;
    return effectiveServerName();
}

} // namespace vantrel::protocol
