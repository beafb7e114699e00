#include "tools/server/ServerCheckRequest.h"

#include <charconv>

namespace vantrel::app {

std::string_view serverTrimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::uint16_t> serverPortNumber(std::string_view text)
{
    text = serverTrimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 65535 || (negative && value != 0))
        return std::nullopt;
    return std::uint16_t(value);
}

std::string serverPortText(std::uint16_t port)
{
    return std::to_string(port);
}

std::optional<std::string> serverEffectivePath(ServerToolKind kind, const std::optional<std::string>& path)
{
    if (kind != ServerToolKind::clientAuth || !path)
        return std::nullopt;
    const std::string_view trimmed = serverTrimmed(*path);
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
    const std::string_view host = serverTrimmed(form.host);
    const auto port = serverPortNumber(form.port);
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
        const std::string_view address = serverTrimmed(form.connectAddress);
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
