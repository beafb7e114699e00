/*
 * Runs the plain-text dialogue that precedes TLS against scripted servers, one script per
 * connection, and checks the transcript it returns or the EngineError it throws. After a
 * successful dialogue the same socket goes straight into a TLS handshake, which works only if the
 * dialogue stopped exactly at the end of the server's last reply. Timeouts are provoked with
 * scripts that sleep or keep sending. The line reading and writing routines are then tested
 * without a server, on a socket pair, and the condensing of XMPP replies on plain strings.
 */
#include "engine/Starttls.h"

#include "scripts/ScriptedServer.h"
#include "scripts/StarttlsDialogues.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::STARTTLSProtocol;
using testpeers::ScriptedServer;

// A script step is an array whose first element names the action. A "line" step stands where the
// client's next command is due, and an "until" step where its text is read up to a marker.
class StarttlsDialogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here, or a failed assertion in SetUp, keeps googletest from running the test
        // body, so the tests can rely on the certificate files being there.
        if (!testpeers::hasProgram("python3") || !testpeers::hasProgram("openssl"))
            GTEST_SKIP() << "python3 and openssl are needed for the scripted STARTTLS servers";
        ASSERT_TRUE(testpeers::makeServerCertificate(m_dir));
    }

    // Names the files in this test's own directory, so it is of use only after SetUp has made the
    // certificate.
    json tls() const { return json::array({"tls", m_dir.path("server.pem"), m_dir.path("server.key")}); }

    // As a fixture member it outlives the servers declared in the test bodies, which need the
    // files while they run.
    testpeers::TempDir m_dir;
};

// The client side of the TLS handshake on the socket the dialogue handed over, then one line the
// server sends over TLS.
std::string lineOverTLS(int socket)
{
    // A client context does not verify the peer's certificate by default, so the one made for the
    // test is accepted. The handshake only has to show where the TLS bytes begin.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* session = SSL_new(context);
    // SSL_set_fd leaves ownership of the socket with the caller: SSL_free below does not close it,
    // and the test does so itself.
    SSL_set_fd(session, socket);
    std::string line;
    // A reply byte left unread in the socket would be taken for the start of a TLS record and
    // break the handshake. The line then stays empty and the caller's comparison fails.
    if (SSL_connect(session) == 1) {
        char buffer[256];
        const int n = SSL_read(session, buffer, sizeof buffer);
        // SSL_read returns zero or a negative number on failure, which would become a huge length
        // in the cast.
        if (n > 0)
            line.assign(buffer, static_cast<std::size_t>(n));
    }
    SSL_free(session);
    SSL_CTX_free(context);
    return line;
}

TEST_F(StarttlsDialogue, EveryProtocolReachesTLS)
{
    // The steps end with the server's consent to TLS; the loop adds the part that is the same for
    // every protocol. The transcript marks server lines with "S: " and client lines with "C: ",
    // both without their line endings.
    struct Case
    {
        const char* name;
        STARTTLSProtocol protocol;
        json steps;
        std::vector<std::string> transcript;
    };
    // The cases cover how each protocol ends a reply. In SMTP "220-" continues and "220 "
    // finishes; in FTP a 120 reply is passed over until the 220 arrives. The IRC client must
    // answer "PING :tok123" with "PONG :tok123" before it sees the 670. The Sieve client sends
    // STARTTLS even though the capabilities do not list it.
    const std::vector<Case> cases = {
        {"smtp with a multi-line greeting and lower-case extension", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220-mail.test first\r\n220 mail.test ESMTP\r\n"}), json::array({"line"}),
                      json::array({"send", "250-mail.test\r\n250-starttls\r\n250 SIZE 100\r\n"}),
                      json::array({"line"}), json::array({"send", "220 go ahead\r\n"})}),
         {"S: 220-mail.test first", "S: 220 mail.test ESMTP", "C: EHLO vantrel.local", "S: 250-mail.test",
          "S: 250-starttls", "S: 250 SIZE 100", "C: STARTTLS", "S: 220 go ahead"}},
        {"lmtp", STARTTLSProtocol::lmtp,
         json::array({json::array({"send", "220 lmtp ready\r\n"}), json::array({"line"}),
                      json::array({"send", "250-lmtp\r\n250 STARTTLS\r\n"}), json::array({"line"}),
                      json::array({"send", "220 ready\r\n"})}),
         {"S: 220 lmtp ready", "C: LHLO vantrel.local", "S: 250-lmtp", "S: 250 STARTTLS", "C: STARTTLS",
          "S: 220 ready"}},
        {"imap with untagged lines before the answer", STARTTLSProtocol::imap, testpeers::imapDialogue().steps,
         testpeers::imapDialogue().transcript},
        {"pop3 with bare line feeds", STARTTLSProtocol::pop3,
         json::array({json::array({"send", "+OK POP3 ready\n"}), json::array({"line"}),
                      json::array({"send", "+OK Begin TLS\n"})}),
         {"S: +OK POP3 ready", "C: STLS", "S: +OK Begin TLS"}},
        {"ftp with a preliminary reply", STARTTLSProtocol::ftp,
         json::array({json::array({"send", "120 ready in a moment\r\n220-Welcome\r\n220 FTP ready\r\n"}),
                      json::array({"line"}), json::array({"send", "234 AUTH TLS OK\r\n"})}),
         {"S: 120 ready in a moment", "S: 220-Welcome", "S: 220 FTP ready", "C: AUTH TLS", "S: 234 AUTH TLS OK"}},
        {"nntp", STARTTLSProtocol::nntp,
         json::array({json::array({"send", "201 news ready\r\n"}), json::array({"line"}),
                      json::array({"send", "382 Continue with TLS\r\n"})}),
         {"S: 201 news ready", "C: STARTTLS", "S: 382 Continue with TLS"}},
        {"xmpp", STARTTLSProtocol::xmpp, testpeers::xmppDialogue().steps, testpeers::xmppDialogue().transcript},
        {"irc answering a ping", STARTTLSProtocol::irc,
         json::array({json::array({"line"}), json::array({"send", ":irc.test NOTICE * :hi\r\nPING :tok123\r\n"}),
                      json::array({"line"}), json::array({"send", ":irc.test 670 * :STARTTLS successful\r\n"})}),
         {"C: STARTTLS", "S: :irc.test NOTICE * :hi", "S: PING :tok123", "C: PONG :tok123",
          "S: :irc.test 670 * :STARTTLS successful"}},
        {"sieve without STARTTLS in its capabilities", STARTTLSProtocol::sieve,
         json::array({json::array({"send", "\"IMPLEMENTATION\" \"test\"\r\n\"SASL\" \"PLAIN\"\r\nOK \"ready\"\r\n"}),
                      json::array({"line"}), json::array({"send", "OK \"Begin TLS\"\r\n"})}),
         {"S: \"IMPLEMENTATION\" \"test\"", "S: \"SASL\" \"PLAIN\"", "S: OK \"ready\"", "C: STARTTLS",
          "S: OK \"Begin TLS\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since the table is const and each script needs the common ending.
        json steps = c.steps;
        steps.push_back(tls());
        steps.push_back(json::array({"send", "hello over tls\n"}));
        steps.push_back(json::array({"drain"}));
        // The outer array holds the script for a single connection. Writing json::array out in
        // full matters: from plain nested braces, nlohmann json turns a list of pairs that begin
        // with strings into an object.
        ScriptedServer server(json::array({steps}));
        const int socket = testpeers::connectLoopback(server.port());
        ASSERT_GE(socket, 0);
        // Declared outside the try block so that a thrown error leaves it empty. The comparison
        // below then reports a mismatch, the socket is still closed and the loop goes on with the
        // next case.
        std::vector<std::string> transcript;
        try {
            transcript = startTLS(c.protocol, socket, "localhost", Deadline(5));
        } catch (const EngineError& error) {
            ADD_FAILURE() << error.failure.message;
        }
        EXPECT_EQ(transcript, c.transcript);
        // Has to come before the close, because the handshake runs on the very socket that the
        // dialogue used.
        EXPECT_EQ(lineOverTLS(socket), "hello over tls\n");
        close(socket);
    }
}

// The transcript is the client's own account of what it sent. This test compares the commands with
// what the server recorded.
TEST_F(StarttlsDialogue, SendsWhatTheServerExpects)
{
    ScriptedServer server(json::array({json::array(
        {json::array({"send", "220 mail.test\r\n"}), json::array({"line"}),
         json::array({"send", "250 STARTTLS\r\n"}), json::array({"line"}), json::array({"send", "220 go\r\n"}),
         json::array({"drain"})})}));
    const int socket = testpeers::connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    (void)startTLS(STARTTLSProtocol::smtp, socket, "localhost", Deadline(5));
    close(socket);
    const auto log = server.log(2);
    // Stops the test before the entries are indexed if fewer than two were recorded.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0]["value"], "EHLO vantrel.local");
    EXPECT_EQ(log[1]["value"], "STARTTLS");
}

// Quotes and angle brackets in a host name must stay inside the single-quoted "to" attribute. Here
// x' evil='1"<&> has to arrive as x&apos; evil=&apos;1&quot;&lt;&amp;&gt;.
TEST_F(StarttlsDialogue, EscapesTheServerNameInTheStreamHeader)
{
    // Waiting for the end of the header puts all of it into the log. The reply closes the stream
    // without offering any features, so the dialogue ends with an error instead of going on to
    // TLS.
    ScriptedServer server(json::array({json::array({json::array({"until", "version='1.0'>"}),
                                                    json::array({"send", "</stream:stream>"})})}));
    const int socket = testpeers::connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    try {
        (void)startTLS(STARTTLSProtocol::xmpp, socket, "x' evil='1\"<&>", Deadline(5));
        ADD_FAILURE() << "the dialogue should fail";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.message, "STARTTLS (XMPP) failed: the server does not offer STARTTLS.");
    }
    close(socket);
    const auto log = server.log(1);
    ASSERT_FALSE(log.empty());
    const std::string header = log[0]["value"];
    EXPECT_NE(header.find("to='x&apos; evil=&apos;1&quot;&lt;&amp;&gt;'"), std::string::npos) << header;
    // The raw text would mean that the quote in the name ended the attribute and began a second
    // one.
    EXPECT_EQ(header.find("evil='1"), std::string::npos) << header;
}

TEST_F(StarttlsDialogue, RefusalsNameTheProtocolAndQuoteTheReply)
{
    // One more than 65,536 bytes, so the reply is refused for its length although the marker that
    // would complete it follows.
    const std::string big(65537, 'x');
    struct Case
    {
        const char* name;
        STARTTLSProtocol protocol;
        json steps;
        std::string message;
    };
    // The message quotes the line that decided the outcome, not the first one received: after
    // "220-first" it is "554 no service", and after the untagged "* NOTE x" it is "a001 NO not
    // now". A server that does not offer STARTTLS gets a different message from one that offers
    // and then refuses it. The last case sends 4,097 bytes before the line feed, one more than a
    // line may have.
    const std::vector<Case> cases = {
        {"smtp greeting 554", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220-first\r\n554 no service\r\n"})}),
         "STARTTLS (SMTP) failed: unexpected greeting “554 no service”."},
        {"smtp EHLO refused", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220 hi\r\n"}), json::array({"line"}),
                      json::array({"send", "502 not implemented\r\n"})}),
         "STARTTLS (SMTP) failed: EHLO was refused: “502 not implemented”."},
        {"smtp without STARTTLS", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220 hi\r\n"}), json::array({"line"}),
                      json::array({"send", "250-mail\r\n250 SIZE 10\r\n"})}),
         "STARTTLS (SMTP) failed: the server does not advertise STARTTLS."},
        {"smtp STARTTLS refused", STARTTLSProtocol::smtp,
         json::array({json::array({"send", "220 hi\r\n"}), json::array({"line"}),
                      json::array({"send", "250 STARTTLS\r\n"}), json::array({"line"}),
                      json::array({"send", "454 TLS not available\r\n"})}),
         "STARTTLS (SMTP) failed: STARTTLS was refused: “454 TLS not available”."},
        {"lmtp LHLO refused", STARTTLSProtocol::lmtp,
         json::array({json::array({"send", "220 hi\r\n"}), json::array({"line"}), json::array({"send", "500 what\r\n"})}),
         "STARTTLS (LMTP) failed: LHLO was refused: “500 what”."},
        {"imap bye", STARTTLSProtocol::imap, json::array({json::array({"send", "* BYE busy\r\n"})}),
         "STARTTLS (IMAP) failed: unexpected greeting “* BYE busy”."},
        {"imap NO", STARTTLSProtocol::imap,
         json::array({json::array({"send", "* OK hi\r\n"}), json::array({"line"}),
                      json::array({"send", "* NOTE x\r\na001 NO not now\r\n"})}),
         "STARTTLS (IMAP) failed: STARTTLS was refused: “a001 NO not now”."},
        {"pop3 greeting", STARTTLSProtocol::pop3, json::array({json::array({"send", "-ERR go away\r\n"})}),
         "STARTTLS (POP3) failed: unexpected greeting “-ERR go away”."},
        {"pop3 STLS refused", STARTTLSProtocol::pop3,
         json::array({json::array({"send", "+OK hi\r\n"}), json::array({"line"}), json::array({"send", "-ERR nope\r\n"})}),
         "STARTTLS (POP3) failed: STLS was refused: “-ERR nope”."},
        {"ftp greeting 421", STARTTLSProtocol::ftp, json::array({json::array({"send", "421 too many users\r\n"})}),
         "STARTTLS (FTP) failed: unexpected greeting “421 too many users”."},
        {"ftp AUTH refused", STARTTLSProtocol::ftp,
         json::array({json::array({"send", "220 hi\r\n"}), json::array({"line"}),
                      json::array({"send", "502 not here\r\n"})}),
         "STARTTLS (FTP) failed: AUTH TLS was refused: “502 not here”."},
        {"nntp greeting", STARTTLSProtocol::nntp, json::array({json::array({"send", "502 no permission\r\n"})}),
         "STARTTLS (NNTP) failed: unexpected greeting “502 no permission”."},
        {"nntp refused", STARTTLSProtocol::nntp,
         json::array({json::array({"send", "200 hi\r\n"}), json::array({"line"}), json::array({"send", "580 no\r\n"})}),
         "STARTTLS (NNTP) failed: STARTTLS was refused: “580 no”."},
        {"xmpp without the TLS namespace", STARTTLSProtocol::xmpp,
         json::array({json::array({"until", "version='1.0'>"}),
                      json::array({"send", "<stream:stream><stream:features><bind/></stream:features>"})}),
         "STARTTLS (XMPP) failed: the server does not offer STARTTLS."},
        {"xmpp failure element", STARTTLSProtocol::xmpp,
         json::array({json::array({"until", "version='1.0'>"}),
                      json::array({"send", "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                                           "</stream:features>"}),
                      json::array({"until", "/>"}),
                      json::array({"send", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"})}),
         "STARTTLS (XMPP) failed: STARTTLS was refused."},
        {"xmpp reply too long even with its marker", STARTTLSProtocol::xmpp,
         json::array({json::array({"until", "version='1.0'>"}), json::array({"send", big + "</stream:features>"})}),
         "The server sent too much before TLS."},
        {"irc 691", STARTTLSProtocol::irc,
         json::array({json::array({"line"}), json::array({"send", ":irc 691 * :STARTTLS failed\r\n"})}),
         "STARTTLS (IRC) failed: STARTTLS was refused: “:irc 691 * :STARTTLS failed”."},
        {"irc unknown command", STARTTLSProtocol::irc,
         json::array({json::array({"line"}), json::array({"send", ":irc 421 * STARTTLS :Unknown command\r\n"})}),
         "STARTTLS (IRC) failed: the server does not support STARTTLS: “:irc 421 * STARTTLS :Unknown command”."},
        {"irc error", STARTTLSProtocol::irc,
         json::array({json::array({"line"}), json::array({"send", "ERROR :Closing link\r\n"})}),
         "STARTTLS (IRC) failed: STARTTLS was refused: “ERROR :Closing link”."},
        {"sieve NO before OK", STARTTLSProtocol::sieve,
         json::array({json::array({"send", "\"SASL\" \"\"\r\nNO \"maintenance\"\r\n"})}),
         "STARTTLS (Sieve) failed: unexpected greeting “NO \"maintenance\"”."},
        {"sieve refused", STARTTLSProtocol::sieve,
         json::array({json::array({"send", "OK\r\n"}), json::array({"line"}), json::array({"send", "NO nope\r\n"})}),
         "STARTTLS (Sieve) failed: STARTTLS was refused: “NO nope”."},
        {"close after the greeting", STARTTLSProtocol::pop3,
         json::array({json::array({"send", "+OK hi\r\n"}), json::array({"line"}), json::array({"close"})}),
         "The server closed the connection before TLS started."},
        {"over-long line", STARTTLSProtocol::smtp, json::array({json::array({"send", std::string(4097, 'a') + "\n"})}),
         "The server sent an over-long line before TLS."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json steps = c.steps;
        steps.push_back(json::array({"drain"}));
        ScriptedServer server(json::array({steps}));
        const int socket = testpeers::connectLoopback(server.port());
        ASSERT_GE(socket, 0);
        try {
            (void)startTLS(c.protocol, socket, "localhost", Deadline(5));
            // Records the failure without leaving the test, so the socket is still closed and the
            // remaining cases run.
            ADD_FAILURE() << "the dialogue should fail";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.message, c.message);
            // Whatever the protocol, a failed dialogue is a network failure. It carries no library
            // lines, as TLS has not started yet.
            EXPECT_EQ(error.failure.code, protocol::EngineFailure::Code::network);
            EXPECT_TRUE(error.failure.libraryErrors.empty());
            EXPECT_FALSE(error.surveyable);
        }
        close(socket);
    }
}

TEST_F(StarttlsDialogue, AStalledServerEndsAtTheDeadline)
{
    // The server takes the STLS command and then sleeps for 10 seconds, far beyond the deadline,
    // so the client meets silence and not a closed connection.
    ScriptedServer server(json::array({json::array({json::array({"send", "+OK hi\r\n"}), json::array({"line"}),
                                                    json::array({"sleep", 10})})}));
    const int socket = testpeers::connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    try {
        (void)startTLS(STARTTLSProtocol::pop3, socket, "localhost", Deadline(1.5));
        ADD_FAILURE() << "the dialogue should fail";
    } catch (const EngineError& error) {
        // The message gives whole seconds with the fraction dropped: 1.5 becomes 1.
        EXPECT_EQ(error.failure.message, "The server stopped answering (timeout after 1 s).");
    }
    close(socket);
}

// A server that goes on with its greeting past the deadline is still talking; one that stops in
// the middle of it is silent.
TEST_F(StarttlsDialogue, AServerStillSendingAtTheDeadlineIsNotCalledSilent)
{
    // Forty lines with pauses of 0.1 seconds last about 4 seconds, well past the 1.5 second
    // deadline. Each begins with "220-", so the greeting is never complete.
    json endless = json::array();
    for (int i = 0; i < 40; ++i) {
        endless.push_back(json::array({"send", "220-still greeting\r\n"}));
        endless.push_back(json::array({"sleep", 0.1}));
    }
    // One unfinished line and then 10 seconds of silence: having received something earlier must
    // not make this server count as still sending.
    const json stalled = json::array({json::array({"send", "220-first line\r\n"}), json::array({"sleep", 10})});
    const struct
    {
        const char* name;
        json steps;
        double seconds;
        const char* message;
    } cases[] = {
        {"still sending", endless, 1.5, "The server kept sending without finishing its reply (timeout after 1 s)."},
        {"silent after a first line", stalled, 2.5, "The server stopped answering (timeout after 2 s)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(json::array({c.steps}));
        const int socket = testpeers::connectLoopback(server.port());
        ASSERT_GE(socket, 0);
        try {
            (void)startTLS(STARTTLSProtocol::smtp, socket, "localhost", Deadline(c.seconds));
            ADD_FAILURE() << "the dialogue should fail";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.failure.message, c.message);
        }
        close(socket);
    }
}

// Socket routines on a socket pair: the peer's bytes are written before the read.
class StarttlsLines : public ::testing::Test
{
protected:
    // A stream pair keeps no message boundaries, so the reader has to find the line ends itself,
    // as it would on a TCP connection.
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0); }
    void TearDown() override
    {
        close(m_pair[0]);
        // A test that closes the peer's end itself sets it to -1. Closing the number again could
        // hit a descriptor that has been reused since.
        if (m_pair[1] >= 0)
            close(m_pair[1]);
    }
    // Writer and reader share one thread, so the bytes must fit into the socket's buffer or the
    // write would block. The largest here is 4,098 bytes. The assertion leaves this helper only,
    // not the calling test.
    void peerWrites(const std::string& bytes) { ASSERT_EQ(write(m_pair[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // The routines under test work on the first end; the second plays the server.
    int m_pair[2] = {-1, -1};
    // The bytes are there before the read: the deadline only bounds a broken run, and the byte by
    // byte reading on a loaded machine never reaches it.
    static constexpr double inTime = 60;
};

TEST_F(StarttlsLines, TakesNothingBeyondTheLine)
{
    // A carriage return is removed only directly before the line feed, so the one inside
    // "in\rside" stays. The last three bytes look like the start of a TLS handshake record and
    // must be left for the TLS library.
    peerWrites("first\r\nsecond\nin\rside\r\n\x16\x03\x01");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)), "first");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)), "second");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)), "in\rside");
    char rest[8];
    // Up to 8 bytes are asked for and exactly 3 must come: fewer would mean that readLine had
    // taken bytes past its line feed.
    EXPECT_EQ(recv(m_pair[0], rest, sizeof rest, 0), 3) << "the bytes after the last line stay in the socket";
}

TEST_F(StarttlsLines, LineLengthLimit)
{
    // The longest line allowed: 4,096 bytes before the line feed.
    peerWrites(std::string(4096, 'a') + "\n");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)).size(), 4096u);
    // With the carriage return this is again 4,096 bytes before the line feed, so it passes, and
    // the returned text has 4,095.
    peerWrites(std::string(4095, 'a') + "\r\n");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)).size(), 4095u);
    // A carriage return counts toward the limit.
    peerWrites(std::string(4096, 'a') + "\r\n");
    try {
        (void)starttls::readLine(m_pair[0], Deadline(inTime));
        ADD_FAILURE() << "4,097 bytes before the line feed";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.message, "The server sent an over-long line before TLS.");
    }
}

TEST_F(StarttlsLines, InvalidUTF8IsReplaced)
{
    // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, which is EF BF BD. The
    // literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    peerWrites("a\xFF" "b\n");
    EXPECT_EQ(starttls::readLine(m_pair[0], Deadline(inTime)), "a\xEF\xBF\xBD" "b");
}

TEST_F(StarttlsLines, DeadlineAlreadyPassed)
{
    // The line is already waiting, yet the read must fail: an expired deadline counts before data
    // that is ready.
    peerWrites("ready\n");
    try {
        (void)starttls::readLine(m_pair[0], Deadline(0));
        ADD_FAILURE() << "no time left";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.message, "The server stopped answering (timeout after 0 s).");
    }
}

TEST_F(StarttlsLines, WriteToAClosedPeer)
{
    // Writing to a socket whose peer is closed gives EPIPE and by default also raises SIGPIPE,
    // which would end the test process. The test therefore also shows that the write reports an
    // error instead.
    close(m_pair[1]);
    m_pair[1] = -1;
    try {
        starttls::writeAll(m_pair[0], "STARTTLS\r\n", Deadline(2));
        ADD_FAILURE() << "the peer is gone";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.failure.message, "Write failed: Broken pipe.");
    }
}

// Runs of white space become one space, and text over 200 characters is cut to 200 with an
// ellipsis added. Exactly 200 stays as it is.
TEST(StarttlsTranscript, CondensesXMPPReplies)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"runs of white space", "<a>\r\n\t  <b/>\n</a>", "<a> <b/> </a>"},
        {"exactly 200", std::string(200, 'x'), std::string(200, 'x')},
        {"201 cut", std::string(201, 'x'), std::string(200, 'x') + "…"},
        {"characters not bytes", std::string(100, 'x') + [] {
             // Together with the 100 x this makes 250 characters in 400 bytes, since each é takes
             // two bytes in UTF-8.
             std::string s;
             for (int i = 0; i < 150; ++i)
                 s += "é";
             return s;
         }(),
         std::string(100, 'x') + [] {
             // Cutting at 200 characters keeps 100 of the é. A limit counted in bytes would keep
             // only 50.
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "é";
             return s;
         }() + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(starttls::transcriptText(c.input), c.expected);
    }
}

} // namespace
} // namespace vantrel::engine
