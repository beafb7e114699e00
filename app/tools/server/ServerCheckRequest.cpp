#include "tools/server/ServerCheckRequest.h"

#include "basics/TextRules.h"
#include "protocol/PortNumber.h"

namespace vantrel::app {

std::string serverPortText(std::uint16_t port)
{
    return std::to_string(port);
}

std::optional<std::string> serverEffectivePath(ServerToolKind kind, const std::optional<std::string>& path)
{
    if (kind != ServerToolKind::clientAuth || !path)
        return std::nullopt;
    const std::string_view trimmed = text::trimmingBlanks(*path);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed.front() == '/' ? std::string(trimmed) : "/" + std::string(trimmed);
}

std::vector<std::string> serverOfferedALPN(bool starttls, bool requestsPath)
{
    if (starttls)
        return {};
    if (requestsPath)
        return { "http/1.1" };
    return { "h2", "http/1.1" };
}

std::optional<ServerCheck> serverCheck(const ServerCheckInputs& inputs)
{
    const auto& form = inputs.form;
    const std::string_view host = text::trimmingBlanks(form.host);
    const auto port = protocol::parsePortNumber(text::trimmingBlanks(form.port));
    if (host.empty() || !port)
        return std::nullopt;
    const bool advanced = inputs.kind == ServerToolKind::advanced;
    const bool clientAuth = inputs.kind == ServerToolKind::clientAuth;

    ServerCheck check;
    protocol::TLSProbeRequest& request = check.probe;
    request.host = std::string(host);
    request.port = *port;
    if (!form.serverName.empty())
        request.serverName = form.serverName;
    request.starttls = form.starttls;
    request.timeoutSeconds = inputs.timeoutSeconds;
    const auto path = serverEffectivePath(inputs.kind, form.path);
    request.alpn = serverOfferedALPN(form.starttls.has_value(), path.has_value());
    request.classicalGroupsOnly = inputs.classicalGroupsOnly;
    if (advanced) {
        const std::string_view address = text::trimmingBlanks(form.connectAddress);
        if (!address.empty())
            request.connectHost = std::string(address);
    }
    request.sendServerName = true;
    if (clientAuth)
        request.clientIdentityPEM = inputs.identityPEM;
    request.checkClientAuth = clientAuth;
    request.httpPath = path;

    if (inputs.kind != ServerToolKind::standard)
        check.anchorDER = inputs.anchorDER;
    check.compareWithoutSNI = advanced && form.compareWithoutSNI;
    check.checkRevocation = form.checkRevocation.value_or(false);
    return check;
}

} // namespace vantrel::app
