// The whole probe through a STARTTLS dialogue, against scripted servers on 127.0.0.1, in process and
// through both engine executables.

#include "EngineHarness.h"
#include "engine/Probe.h"
#include "scripts/ScriptedServer.h"
#include "scripts/StarttlsDialogues.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;
using protocol::TLSProbeRequest;
using testpeers::ScriptedServer;
using testpeers::xmppFeatures;

// Holds what the tests share: a temporary directory with a server certificate, made anew for each
// test, and helpers that turn a dialogue into a server script and a port into a probe request.
class ProbeStarttlsPeer : public ::testing::Test
{
protected:
    // The probe and the scripted server share connections that either end may close first. By
    // default, a write to a closed socket raises SIGPIPE and kills the whole test process;
    // ignored, the write returns an error instead. The setting is process-wide and stays after
    // this suite.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        // A skip or a fatal failure inside SetUp keeps the test body from running, so the bodies
        // can count on the programs and the certificate being there.
        if (!testpeers::hasProgram("python3") || !testpeers::hasProgram("openssl"))
            GTEST_SKIP() << "python3 and openssl are needed for the scripted STARTTLS servers";
        ASSERT_TRUE(testpeers::makeServerCertificate(m_dir));
    }

    // Names the certificate and key files that SetUp puts into m_dir, so the step is valid only
    // after SetUp has succeeded and while the fixture lives.
    json tls() const { return json::array({"tls", m_dir.path("server.pem"), m_dir.path("server.key")}); }

    // The dialogue, then TLS, then the server waits for the client to go.
    json upgrading(json dialogue) const
    {
        // The dialogue is a by-value copy, so appending here leaves shared constants such as
        // smtpDialogue as they were. BothEnginesAgree depends on that, since it reuses the
        // constant for each engine.
        dialogue.push_back(tls());
        dialogue.push_back(json::array({"drain"}));
        return json::array({dialogue});
    }

    // Connects by address but asks for the name localhost, which is the name the tests look for in
    // the certificate's subject. The host name check would have nothing to match if the address
    // were the only name given.
    static TLSProbeRequest request(std::uint16_t port, STARTTLSProtocol protocol)
    {
        TLSProbeRequest r;
        r.host = "127.0.0.1";
        r.port = port;
        r.serverName = "localhost";
        r.starttls = protocol;
        r.timeoutSeconds = 5;
        return r;
    }

    testpeers::TempDir m_dir;
};

// The client's side of the exchange is two lines, EHLO and STARTTLS, hence two "line" steps. The
// second reply puts two lines into one send, so the probe has to split what it receives and go on
// to the last line of the reply.
const json smtpDialogue = json::array({json::array({"send", "220 mail.test ESMTP\r\n"}), json::array({"line"}),
                                       json::array({"send", "250-mail.test\r\n250 STARTTLS\r\n"}),
                                       json::array({"line"}), json::array({"send", "220 go ahead\r\n"})});
// What the probe should record for smtpDialogue: one entry per line, without the line ending,
// marked S for the server and C for the client. The single two-line send gives two S entries.
const std::vector<std::string> smtpTranscript = {"S: 220 mail.test ESMTP", "C: EHLO vantrel.local",
                                                 "S: 250-mail.test",       "S: 250 STARTTLS",
                                                 "C: STARTTLS",            "S: 220 go ahead"};

// Each protocol's dialogue must lead into a TLS 1.3 handshake on the same connection, with the
// plain-text part recorded in order.
TEST_F(ProbeStarttlsPeer, DialogueThenHandshake)
{
    struct Case
    {
        const char* name;
        STARTTLSProtocol protocol;
        json dialogue;
        std::vector<std::string> transcript;
    };
    const std::vector<Case> cases = {
        {"smtp", STARTTLSProtocol::smtp, smtpDialogue, smtpTranscript},
        {"imap", STARTTLSProtocol::imap, testpeers::imapDialogue().steps, testpeers::imapDialogue().transcript},
        {"pop3", STARTTLSProtocol::pop3,
         json::array({json::array({"send", "+OK POP3 ready\r\n"}), json::array({"line"}),
                      json::array({"send", "+OK Begin TLS\r\n"})}),
         {"S: +OK POP3 ready", "C: STLS", "S: +OK Begin TLS"}},
        {"xmpp", STARTTLSProtocol::xmpp, testpeers::xmppDialogue().steps, testpeers::xmppDialogue().transcript},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(upgrading(c.dialogue));
        const auto r = request(server.port(), c.protocol);
        // Declared outside the try block because the checks after it read the report.
        protocol::TLSSessionReport report;
        try {
            report = TLSProbe(r).run();
        } catch (const EngineError& error) {
            // Going on with the next case lets one protocol fail without hiding the results of the
            // others.
            ADD_FAILURE() << "probe failed: " << error.failure.message;
            continue;
        }
        EXPECT_EQ(report.request.starttls, c.protocol);
        EXPECT_EQ(report.preTLSTranscript, c.transcript);
        EXPECT_EQ(report.protocolVersion, "TLSv1.3");
        // Fatal, because the next check indexes the first certificate and an empty chain would be
        // read out of bounds.
        ASSERT_EQ(report.peerChain.size(), 1u);
        EXPECT_NE(report.peerChain[0].subject.oneLine.find("localhost"), std::string::npos)
            << report.peerChain[0].subject.oneLine;
        EXPECT_TRUE(report.hostnameMatches);
        // Self-signed and not among the anchors.
        EXPECT_FALSE(report.engineVerify.isOK());
        // The server started TLS on the same connection.
        std::size_t logged = 1;
        // Counts the log entries to ask for: one for the TLS start and one for each step that
        // reads from the client. SMTP has two "line" steps, which gives 3; POP3 has one, which
        // gives 2. The "send" steps add nothing.
        for (const auto& step : c.dialogue)
            logged += step[0] == "line" || step[0] == "until";
        const auto log = server.log(logged);
        bool tlsStarted = false;
        for (const auto& entry : log)
            tlsStarted = tlsStarted || (entry["kind"] == "tls" && entry["value"] == "TLSv1.3");
        EXPECT_TRUE(tlsStarted) << json(log).dump();
    }
}

// A dialogue that goes wrong must surface as an EngineError in the network category, with the
// dialogue's own message and no trace of a TLS attempt.
TEST_F(ProbeStarttlsPeer, RefusalEndsTheProbeWithTheDialoguesFailure)
{
    struct Case
    {
        const char* name;
        STARTTLSProtocol protocol;
        json dialogue;
        std::string message;
    };
    // Where the server's reply is a text line, the message quotes it; the XMPP refusal has no such
    // quote. A connection closed in mid-dialogue gives a message without the "STARTTLS (...)
    // failed" prefix, unlike the refusals.
    const std::vector<Case> cases = {
        {"smtp refuses", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220 mail.test ESMTP\r\n"}), json::array({"line"}),
                      json::array({"send", "250-mail.test\r\n250 STARTTLS\r\n"}), json::array({"line"}),
                      json::array({"send", "454 4.7.0 TLS not available\r\n"}), json::array({"drain"})}),
         "STARTTLS (SMTP) failed: STARTTLS was refused: “454 4.7.0 TLS not available”."},
        {"smtp does not advertise", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220 mail.test ESMTP\r\n"}), json::array({"line"}),
                      json::array({"send", "250-mail.test\r\n250 SIZE 100\r\n"}), json::array({"drain"})}),
         "STARTTLS (SMTP) failed: the server does not advertise STARTTLS."},
        {"smtp greeting refused", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "554 no service here\r\n"}), json::array({"drain"})}),
         "STARTTLS (SMTP) failed: unexpected greeting “554 no service here”."},
        {"imap answers NO", STARTTLSProtocol::imap,
         json::array({json::array({"send", "* OK ready\r\n"}), json::array({"line"}),
                      json::array({"send", "a001 NO not now\r\n"}), json::array({"drain"})}),
         "STARTTLS (IMAP) failed: STARTTLS was refused: “a001 NO not now”."},
        {"xmpp answers failure", STARTTLSProtocol::xmpp,
         json::array({json::array({"until", "version='1.0'>"}), json::array({"send", xmppFeatures}),
                      json::array({"until", "/>"}),
                      json::array({"send", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:stream>"}),
                      json::array({"drain"})}),
         "STARTTLS (XMPP) failed: STARTTLS was refused."},
        {"xmpp without the tls feature", STARTTLSProtocol::xmpp,
         json::array({json::array({"until", "version='1.0'>"}),
                      json::array({"send", "<stream:stream version='1.0'><stream:features><bind "
                                           "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"}),
                      json::array({"drain"})}),
         "STARTTLS (XMPP) failed: the server does not offer STARTTLS."},
        {"closed after the greeting", STARTTLSProtocol::imap,
         json::array({json::array({"send", "* OK ready\r\n"}), json::array({"line"}), json::array({"close"})}),
         "The server closed the connection before TLS started."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(json::array({c.dialogue}));
        auto r = request(server.port(), c.protocol);
        // Turns on the client authentication check, so that the empty clientAuth expected below
        // means something: the probe was asked for it and still has no answer, as TLS did not
        // start.
        r.checkClientAuth = true;
        try {
            // The report is of no interest here; reaching the next line at all means that nothing
            // was thrown.
            static_cast<void>(TLSProbe(r).run());
            ADD_FAILURE() << "the probe succeeded";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.code, EngineFailure::Code::network);
            EXPECT_EQ(error.failure.message, c.message);
            // The failure comes from the dialogue, before any handshake, so there are no TLS
            // library errors to attach and nothing to diagnose.
            EXPECT_TRUE(error.failure.libraryErrors.empty());
            EXPECT_EQ(error.failure.clientAuth, std::nullopt);
            EXPECT_EQ(error.failure.diagnosis, std::nullopt);
        }
        // Nothing after the refusal: no TLS was attempted.
        for (const auto& entry : server.log())
            EXPECT_NE(entry["kind"], "tls");
    }
}

// Sends the same two requests to each engine executable and expects the same transcript, protocol
// version and failure from both.
TEST_F(ProbeStarttlsPeer, BothEnginesAgree)
{
    const json refusing = json::array({json::array(
        {json::array({"send", "220 mail.test ESMTP\r\n"}), json::array({"line"}),
         json::array({"send", "250-mail.test\r\n250 STARTTLS\r\n"}), json::array({"line"}),
         json::array({"send", "454 4.7.0 TLS not available\r\n"}), json::array({"drain"})})});
    for (auto kind : {protocol::EngineKind::openssl, protocol::EngineKind::libressl}) {
        SCOPED_TRACE(engine::test::programFor(kind));
        // One engine process answers both requests of its round, first the successful one and then
        // the refused one.
        engine::test::RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        {
            ScriptedServer server(upgrading(smtpDialogue));
            const auto response = engine.ask(protocol::request::Probe{request(server.port(), STARTTLSProtocol::smtp)});
            const auto* probed = std::get_if<protocol::response::Probed>(&response);
            // The response holds one of several alternatives, and get_if gives null for another
            // one. The message then shows the engine's failure if there is one, or stays empty for
            // some other kind of response.
            ASSERT_NE(probed, nullptr) << (engine::test::failureOf(response)
                                               ? engine::test::failureOf(response)->message
                                               : "");
            // Shows that the intended executable answered, since the other expectations are the
            // same for both engines.
            EXPECT_EQ(probed->value.engine.kind, kind);
            EXPECT_EQ(probed->value.preTLSTranscript, smtpTranscript);
            EXPECT_EQ(probed->value.protocolVersion, "TLSv1.3");
            EXPECT_EQ(probed->value.peerChain.size(), 1u);
        }
        {
            ScriptedServer server(refusing);
            const auto response = engine.ask(protocol::request::Probe{request(server.port(), STARTTLSProtocol::smtp)});
            const auto* failure = engine::test::failureOf(response);
            // Fatal, because the comparison below dereferences the pointer.
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(*failure, EngineFailure(EngineFailure::Code::network,
                                              "STARTTLS (SMTP) failed: STARTTLS was refused: “454 4.7.0 TLS not "
                                              "available”.",
                                              {}));
        }
    }
}

} // namespace
} // namespace vantrel::engine
