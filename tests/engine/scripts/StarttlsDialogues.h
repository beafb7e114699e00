#pragma once

// Servers' sides of STARTTLS dialogues, as steps for the scripted server before TLS, each with the
// transcript the client keeps of it.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vantrel::testpeers {

struct ScriptedDialogue
{
    nlohmann::json steps;
    std::vector<std::string> transcript;
};

// The stream header and features an XMPP server answers the client's stream with, STARTTLS required.
inline const std::string xmppFeatures =
    "<stream:stream from='localhost' version='1.0'>\n  <stream:features><starttls "
    "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>";

// The greeting, then the capabilities in an untagged line before the tagged answer.
inline ScriptedDialogue imapDialogue()
{
    using nlohmann::json;
    return {json::array({json::array({"send", "* OK IMAP4rev1 ready\r\n"}), json::array({"line"}),
                         json::array({"send", "* CAPABILITY IMAP4rev1 STARTTLS\r\na001 OK Begin TLS\r\n"})}),
            {"S: * OK IMAP4rev1 ready", "C: a001 STARTTLS", "S: * CAPABILITY IMAP4rev1 STARTTLS",
             "S: a001 OK Begin TLS"}};
}

inline ScriptedDialogue xmppDialogue()
{
    using nlohmann::json;
    return {json::array({json::array({"until", "version='1.0'>"}), json::array({"send", xmppFeatures}),
                         json::array({"until", "/>"}),
                         json::array({"send", "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"})}),
            {"C: <stream:stream to='localhost' … version='1.0'>",
             "S: <stream:stream from='localhost' version='1.0'> <stream:features><starttls "
             "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>",
             "C: <starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
             "S: <proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"}};
}

} // namespace vantrel::testpeers
