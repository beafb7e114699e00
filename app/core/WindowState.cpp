/*
 * Writes and reads a window's session entry by hand, since the frame is stored as nested pairs and
 * not under its own member names. Both functions must use the same keys.
 */
#include "core/WindowState.h"

#include <vector>

namespace vantrel::app {

void encodeFields(coding::Writer& w, const WindowState& v)
{
    // A window of 800 by 600 at (10, 20) becomes [[10, 20], [800, 600]].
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
    // The outer size is tested first, so frame[0] and frame[1] exist when their sizes are read.
    if (frame.size() != 2 || frame[0].size() != 2 || frame[1].size() != 2)
        coding::failDataCorrupted(r.childPath("frame"), "A frame is [[x, y], [width, height]].");
    // Filled by position: this order must follow the members of WindowState. Swapping two
    // neighbours of one type, such as advanced and clientAuth, would still compile.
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
