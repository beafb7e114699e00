// What a server tool's Connect asks for, worked out from the form, the tool's anchor and identity
// and the settings alone: the probe request, the anchor, the probe without SNI and the sweep.
#include "tools/server/ServerCheckRequest.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel::app {
namespace {

using protocol::STARTTLSProtocol;

// example.test on port 443, nothing else typed.
ServerCheckInputs plainInputs(ServerToolKind kind)
{
    ServerCheckInputs inputs;
    inputs.kind = kind;
    inputs.form.host = "example.test";
    inputs.form.port = "443";
    inputs.form.checkRevocation = false;
    return inputs;
}

// What plainInputs asks for.
ServerCheck plainCheck(ServerToolKind kind)
{
    ServerCheck check;
    check.probe.host = "example.test";
    check.probe.port = 443;
    check.probe.timeoutSeconds = 10;
    check.probe.alpn = { "h2", "http/1.1" };
    check.probe.sendServerName = true;
    check.probe.checkClientAuth = kind == ServerToolKind::clientAuth;
    return check;
}

TEST(ServerCheckRequest, TheFormGivesTheProbeOfItsKind)
{
    struct Case
    {
        const char* name;
        ServerToolKind kind;
        std::function<void(ServerCheckInputs&)> given;
        std::function<void(ServerCheck&)> expected; // the changes to plainCheck
    };
    const Bytes anchor { 0x30, 0x03, 0x02, 0x01, 0x01 };
    const auto none = [](auto&) {};
    const Case cases[] = {
        { "a plain server", ServerToolKind::standard, none, none },
        { "host and port trimmed of spaces and tabs", ServerToolKind::standard,
            [](ServerCheckInputs& i) {
                i.form.host = " \texample.test  ";
                i.form.port = "\t8443 ";
            },
            [](ServerCheck& c) { c.probe.port = 8443; } },
        { "a signed port", ServerToolKind::standard, [](ServerCheckInputs& i) { i.form.port = "+25"; },
            [](ServerCheck& c) { c.probe.port = 25; } },
        { "the server name as typed", ServerToolKind::standard,
            [](ServerCheckInputs& i) { i.form.serverName = " sni.test"; },
            [](ServerCheck& c) { c.probe.serverName = " sni.test"; } },
        { "STARTTLS offers no ALPN", ServerToolKind::standard,
            [](ServerCheckInputs& i) { i.form.starttls = STARTTLSProtocol::imap; },
            [](ServerCheck& c) {
                c.probe.starttls = STARTTLSProtocol::imap;
                c.probe.alpn.clear();
            } },
        { "the settings' time-out and groups", ServerToolKind::standard,
            [](ServerCheckInputs& i) {
                i.timeoutSeconds = 30;
                i.classicalGroupsOnly = true;
            },
            [](ServerCheck& c) {
                c.probe.timeoutSeconds = 30;
                c.probe.classicalGroupsOnly = true;
            } },
        { "revocation in every kind", ServerToolKind::standard,
            [](ServerCheckInputs& i) { i.form.checkRevocation = true; },
            [](ServerCheck& c) { c.checkRevocation = true; } },
        { "advanced connects to the address, trimmed", ServerToolKind::advanced,
            [](ServerCheckInputs& i) { i.form.connectAddress = " 127.0.0.2\t"; },
            [](ServerCheck& c) { c.probe.connectHost = "127.0.0.2"; } },
        { "a blank connect address is none", ServerToolKind::advanced,
            [](ServerCheckInputs& i) { i.form.connectAddress = " \t"; }, none },
        { "the connect address belongs to advanced", ServerToolKind::standard,
            [](ServerCheckInputs& i) { i.form.connectAddress = "127.0.0.2"; }, none },
        { "advanced compares without SNI", ServerToolKind::advanced,
            [](ServerCheckInputs& i) { i.form.compareWithoutSNI = true; },
            [](ServerCheck& c) { c.compareWithoutSNI = true; } },
        { "only advanced compares", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) { i.form.compareWithoutSNI = true; }, none },
        { "advanced checks against its anchor", ServerToolKind::advanced,
            [&](ServerCheckInputs& i) { i.anchorDER = anchor; },
            [&](ServerCheck& c) { c.anchorDER = anchor; } },
        { "client auth checks against its anchor", ServerToolKind::clientAuth,
            [&](ServerCheckInputs& i) { i.anchorDER = anchor; },
            [&](ServerCheck& c) { c.anchorDER = anchor; } },
        { "Server uses the system's anchors", ServerToolKind::standard,
            [&](ServerCheckInputs& i) { i.anchorDER = anchor; }, none },
        { "client auth presents its identity", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) { i.identityPEM = "CERT KEY"; },
            [](ServerCheck& c) { c.probe.clientIdentityPEM = "CERT KEY"; } },
        { "only client auth presents one", ServerToolKind::advanced,
            [](ServerCheckInputs& i) { i.identityPEM = "CERT KEY"; }, none },
        { "a path gets its slash and HTTP/1.1 alone", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) { i.form.path = " status\t"; },
            [](ServerCheck& c) {
                c.probe.httpPath = "/status";
                c.probe.alpn = { "http/1.1" };
            } },
        { "a path with its slash", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) { i.form.path = "/api/v1"; },
            [](ServerCheck& c) {
                c.probe.httpPath = "/api/v1";
                c.probe.alpn = { "http/1.1" };
            } },
        { "a blank path is none", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) { i.form.path = " \t"; }, none },
        { "a path with STARTTLS offers no ALPN", ServerToolKind::clientAuth,
            [](ServerCheckInputs& i) {
                i.form.path = "/";
                i.form.starttls = STARTTLSProtocol::smtp;
            },
            [](ServerCheck& c) {
                c.probe.httpPath = "/";
                c.probe.starttls = STARTTLSProtocol::smtp;
                c.probe.alpn.clear();
            } },
        { "the path belongs to client auth", ServerToolKind::advanced,
            [](ServerCheckInputs& i) { i.form.path = "/ignored"; }, none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerCheckInputs inputs = plainInputs(c.kind);
        c.given(inputs);
        ServerCheck expected = plainCheck(c.kind);
        c.expected(expected);

        const auto check = serverCheck(inputs);
        ASSERT_TRUE(check);
        // Field by field first, for a readable failure.
        EXPECT_EQ(check->probe.host, expected.probe.host);
        EXPECT_EQ(check->probe.port, expected.probe.port);
        EXPECT_EQ(check->probe.serverName, expected.probe.serverName);
        EXPECT_EQ(check->probe.connectHost, expected.probe.connectHost);
        EXPECT_EQ(check->probe.alpn, expected.probe.alpn);
        EXPECT_EQ(check->probe.httpPath, expected.probe.httpPath);
        EXPECT_EQ(check->probe.clientIdentityPEM, expected.probe.clientIdentityPEM);
        EXPECT_EQ(check->compareWithoutSNI, expected.compareWithoutSNI);
        EXPECT_EQ(check->checkRevocation, expected.checkRevocation);
        EXPECT_EQ(check->anchorDER, expected.anchorDER);
        EXPECT_TRUE(check->probe.anchorsDER.empty());
        EXPECT_TRUE(*check == expected);
    }
}

TEST(ServerCheckRequest, NoCheckWithoutAHostOrWithAPortOutOfRange)
{
    struct Case
    {
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        { "", "443" },
        { " \t ", "443" },
        { "example.test", "" },
        { "example.test", "65536" },
        { "example.test", "-1" },
        { "example.test", "https" },
        { "example.test", "443a" },
        { "example.test", " " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.port);
        for (ServerToolKind kind :
            { ServerToolKind::standard, ServerToolKind::advanced, ServerToolKind::clientAuth }) {
            ServerCheckInputs inputs = plainInputs(kind);
            inputs.form.host = c.host;
            inputs.form.port = c.port;
            EXPECT_FALSE(serverCheck(inputs));
        }
    }
}

} // namespace
} // namespace vantrel::app
