#pragma once

#include "core/WindowModel.h"
#include "toolset/ToolList.h"

#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

namespace vantrel::app::testing {

// The application's tools as this library has them: every row of the one list, without views.
inline const ToolTable& stateTools()
{
    static const ToolTable table(toolStates());
    return table;
}

// A saved window with every switch off its default and the inputs of several tools.
inline WindowState savedWindow()
{
    WindowState s;
    s.frame = { 10, 20, 900, 600 };
    s.tool = ToolKind::dnsZone;
    s.sidebarVisible = false;
    s.showRaw = true;
    s.serverHost = "mail.example.net";
    s.serverPort = "25";
    s.serverName = "mx.example.net";
    s.starttls = protocol::STARTTLSProtocol::smtp;
    s.serverCheckRevocation = false;
    s.advanced = WindowState::AdvancedServerState { "a.example", "8443", "", std::nullopt, "192.0.2.1", true,
        std::nullopt, true };
    s.clientAuth = WindowState::AdvancedServerState { "c.example", "443", "c.example", std::nullopt, "",
        false, std::string("/login"), false };
    s.dns = DNSWindowState {};
    s.dns->lookup.name = "example.org";
    s.dns->lookup.type = "MX";
    s.dns->lookup.resolver = "system";
    return s;
}

// Pastes files and text into the window as the clipboard would hold them.
inline void paste(WindowModel& model, const QList<QUrl>& files, const QString& text)
{
    QMimeData data;
    if (!files.isEmpty())
        data.setUrls(files);
    if (!text.isNull())
        data.setText(text);
    model.paste(&data);
}

} // namespace vantrel::app::testing
