#include "core/WindowState.h"

#include <vector>

namespace vantrel::app {

void encodeFields(coding::Writer& w, const DNSWindowState::Lookup& v)
{
    w("name", v.name);
    w("type", v.type);
    w("resolver", v.resolver);
    w("otherAddress", v.otherAddress);
    w("transport", v.transport);
    w("port", v.port);
    w("dnssec", v.dnssec);
    w("checkingDisabled", v.checkingDisabled);
    w("ednsEnabled", v.ednsEnabled);
    w("ednsSize", v.ednsSize);
    w("recursionDesired", v.recursionDesired);
    w("dnsClass", v.dnsClass);
    w("queryAuthoritative", v.queryAuthoritative);
    w("compareWithSystem", v.compareWithSystem);
    w("requestNSID", v.requestNSID);
    w("trace", v.trace);
}

DNSWindowState::Lookup decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Lookup>)
{
    return DNSWindowState::Lookup{r.get<std::string>("name"),
                                  r.get<std::string>("type"),
                                  r.get<std::string>("resolver"),
                                  r.get<std::optional<std::string>>("otherAddress"),
                                  r.get<std::optional<std::string>>("transport"),
                                  r.get<std::optional<std::string>>("port"),
                                  r.get<std::optional<bool>>("dnssec"),
                                  r.get<std::optional<bool>>("checkingDisabled"),
                                  r.get<std::optional<bool>>("ednsEnabled"),
                                  r.get<std::optional<std::int64_t>>("ednsSize"),
                                  r.get<std::optional<bool>>("recursionDesired"),
                                  r.get<std::optional<std::string>>("dnsClass"),
                                  r.get<std::optional<bool>>("queryAuthoritative"),
                                  r.get<std::optional<bool>>("compareWithSystem"),
                                  r.get<std::optional<bool>>("requestNSID"),
                                  r.get<std::optional<bool>>("trace")};
}

void encodeFields(coding::Writer& w, const DNSWindowState::Propagation& v)
{
    w("name", v.name);
    w("type", v.type);
    w("expected", v.expected);
}

DNSWindowState::Propagation decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Propagation>)
{
    return {r.get<std::string>("name"), r.get<std::string>("type"), r.get<std::string>("expected")};
}

void encodeFields(coding::Writer& w, const DNSWindowState::Zone& v)
{
    w("name", v.name);
    w("resolver", v.resolver);
    w("otherAddress", v.otherAddress);
    w("dkimSelector", v.dkimSelector);
}

DNSWindowState::Zone decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState::Zone>)
{
    return {r.get<std::string>("name"), r.get<std::string>("resolver"),
            r.get<std::optional<std::string>>("otherAddress"), r.get<std::optional<std::string>>("dkimSelector")};
}

void encodeFields(coding::Writer& w, const DNSWindowState& v)
{
    w("lookup", v.lookup);
    w("advanced", v.advanced);
    w("propagation", v.propagation);
    w("zone", v.zone);
}

DNSWindowState decodeFields(const coding::Reader& r, coding::Tag<DNSWindowState>)
{
    return {r.get<DNSWindowState::Lookup>("lookup"), r.get<DNSWindowState::Lookup>("advanced"),
            r.get<DNSWindowState::Propagation>("propagation"), r.get<std::optional<DNSWindowState::Zone>>("zone")};
}

void encodeFields(coding::Writer& w, const WindowState::AdvancedServerState& v)
{
    w("host", v.host);
    w("port", v.port);
    w("serverName", v.serverName);
    w("starttls", v.starttls);
    w("connectAddress", v.connectAddress);
    w("compareWithoutSNI", v.compareWithoutSNI);
    w("path", v.path);
    w("checkRevocation", v.checkRevocation);
}

WindowState::AdvancedServerState decodeFields(const coding::Reader& r, coding::Tag<WindowState::AdvancedServerState>)
{
    return {r.get<std::string>("host"),
            r.get<std::string>("port"),
            r.get<std::string>("serverName"),
            r.get<std::optional<protocol::STARTTLSProtocol>>("starttls"),
            r.get<std::string>("connectAddress"),
            r.get<bool>("compareWithoutSNI"),
            r.get<std::optional<std::string>>("path"),
            r.get<std::optional<bool>>("checkRevocation")};
}

void encodeFields(coding::Writer& w, const WindowState& v)
{
    const std::vector<std::vector<double>> frame = {{v.frame.x, v.frame.y}, {v.frame.width, v.frame.height}};
    w("frame", frame);
    w("tool", v.tool);
    w("sidebarVisible", v.sidebarVisible);
    w("showRaw", v.showRaw);
    w("serverHost", v.serverHost);
    w("serverPort", v.serverPort);
    w("serverName", v.serverName);
    w("starttls", v.starttls);
    w("serverCheckRevocation", v.serverCheckRevocation);
    w("advanced", v.advanced);
    w("clientAuth", v.clientAuth);
    w("dns", v.dns);
}

WindowState decodeFields(const coding::Reader& r, coding::Tag<WindowState>)
{
    const auto frame = r.get<std::vector<std::vector<double>>>("frame");
    if (frame.size() != 2 || frame[0].size() != 2 || frame[1].size() != 2)
        coding::failDataCorrupted(r.childPath("frame"), "A frame is [[x, y], [width, height]].");
    return {WindowState::Frame{frame[0][0], frame[0][1], frame[1][0], frame[1][1]},
            r.get<ToolKind>("tool"),
            r.get<bool>("sidebarVisible"),
            r.get<bool>("showRaw"),
            r.get<std::string>("serverHost"),
            r.get<std::string>("serverPort"),
            r.get<std::string>("serverName"),
            r.get<std::optional<protocol::STARTTLSProtocol>>("starttls"),
            r.get<std::optional<bool>>("serverCheckRevocation"),
            r.get<std::optional<WindowState::AdvancedServerState>>("advanced"),
            r.get<std::optional<WindowState::AdvancedServerState>>("clientAuth"),
            r.get<std::optional<DNSWindowState>>("dns")};
}

} // namespace vantrel::app
