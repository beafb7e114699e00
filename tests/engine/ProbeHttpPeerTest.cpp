// The whole probe with an HTTP request over TLS, against a scripted HTTPS server on 127.0.0.1, in
// process and through both engine executables.

#include "EngineHarness.h"
#include "ProbeRun.h"
#include "scripts/ScriptedServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::HTTPExchange;
using protocol::TLSProbeRequest;
using protocol::TLSSessionReport;
using testpeers::ScriptedServer;

// Writes two lower-case digits per byte, high half first, so "a=1" becomes "613d31". The scripted
// server's log gives the request body in this form, and the tests compare log entries with the
// result.
std::string hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte from 0x80 up stays positive. As a signed char
    // it could be negative, and c >> 4 would then index in front of digits.
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// GoogleTest builds a new fixture object for each test, so every test works with its own directory
// and its own server certificate. The helpers split the work: serving() describes what the server
// does, request() what the probe sends, and probe() runs it in this process.
class ProbeHttpPeer : public ::testing::Test
{
protected:
    // Writing to a connection the peer has closed raises SIGPIPE, whose default action would end
    // the whole test program. Ignored, the write fails with an error that can be handled. The
    // setting holds for the whole process and is not put back after the suite.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        // The programs are looked for before the certificate is made, so a machine without them
        // reports a skip instead of a failure. A skip in SetUp also keeps the test body from
        // running.
        if (!testpeers::hasProgram("python3") || !testpeers::hasProgram("openssl"))
            GTEST_SKIP() << "python3 and openssl are needed for the scripted HTTPS server";
        // A fatal failure here keeps the test body from running, so no server is started without
        // the files that tls() names.
        ASSERT_TRUE(testpeers::makeServerCertificate(m_dir));
    }

    // The step that names the certificate and key in m_dir. It has to be the first step of a
    // script, since the head is then read from inside the TLS session.
    json tls() const { return json::array({"tls", m_dir.path("server.pem"), m_dir.path("server.key")}); }

    // TLS, then the request head and body, then the given steps.
    json serving(const json& after) const
    {
        // The tests rely on this order: they read the head from log[1] and the body from log[2]. A
        // step put in front of "head" would shift both places.
        json steps = json::array({tls(), json::array({"head"})});
        // Steps are appended one at a time. Pushing the whole of after would nest it as a single
        // step, giving [tls, head, [send, drain]] instead of [tls, head, send, drain].
        for (const auto& step : after)
            steps.push_back(step);
        // The script gets one more level of array around it, so the result has the shape [[tls,
        // head, ...]] with a single list of steps.
        return json::array({steps});
    }

    static TLSProbeRequest request(std::uint16_t port, const std::string& path)
    {
        TLSProbeRequest r;
        r.host = "127.0.0.1";
        r.port = port;
        r.serverName = "localhost";
        r.timeoutSeconds = 60; // the servers answer: only bounds a broken run
        r.httpPath = path;
        return r;
    }

    static TLSSessionReport probe(const TLSProbeRequest& r) { return test::probeReport(r); }

    // Holds the server's key pair and, in the client certificate test, the client's files, the
    // server script and the logs. Being a member, it outlives the servers, which are locals of the
    // test bodies.
    testpeers::TempDir m_dir;
};

// Checks the request from both ends: the request line as the report gives it, and the head and
// body as the server read them. A probe that reported one thing and sent another would fail here.
TEST_F(ProbeHttpPeer, SendsTheRequestTheProbeDescribes)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string method;
        // No value means that the request has no body, and then neither Content-Length nor
        // Content-Type may appear, even when a type was given.
        std::optional<Bytes> body;
        std::optional<std::string> contentType;
        std::string requestLine;
        std::vector<std::string> headLines; // must all be in the head the server read
        std::vector<std::string> absent;    // must not be in it
        std::string bodyHex;
    };
    // Three bytes, to match the Content-Length: 3 expected in the POST case.
    const Bytes three{'a', '=', '1'};
    // Expected lines carry their line ends, so "\r\nHost: localhost\r\n" matches a whole header
    // line and not part of a longer one. The long string of the POST case also fixes the order of
    // its three headers and, through the blank line at its end, that nothing follows them.
    const std::vector<Case> cases = {
        {"path without slash", "status", "GET", std::nullopt, std::nullopt, "GET /status HTTP/1.1",
         {"GET /status HTTP/1.1\r\n", "\r\nHost: localhost\r\n", "\r\nConnection: close\r\n"},
         {"Content-Length", "Content-Type"}, ""},
        {"site root", "/", "GET", std::nullopt, std::nullopt, "GET / HTTP/1.1", {"GET / HTTP/1.1\r\n"}, {}, ""},
        {"post with body and type", "/form", "POST", three, "application/x-www-form-urlencoded",
         "POST /form HTTP/1.1",
         {"POST /form HTTP/1.1\r\n",
          "Connection: close\r\nContent-Length: 3\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"},
         {}, hex("a=1")},
        {"content type without body is not sent", "/x", "PUT", std::nullopt, "text/plain", "PUT /x HTTP/1.1",
         {"PUT /x HTTP/1.1\r\n"}, {"Content-Type", "Content-Length"}, ""},
    };
    // Each case has its own server, so its port and log belong to that case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 204 response has no body by definition, so the exchange is complete at the blank line
        // although there is no Content-Length. That keeps this test about the request.
        ScriptedServer server(serving(json::array(
            {json::array({"send", "HTTP/1.1 204 No Content\r\nServer: scripted\r\n\r\n"}), json::array({"drain"})})));
        auto r = request(server.port(), c.path);
        r.httpMethod = c.method;
        r.httpBody = c.body;
        r.httpContentType = c.contentType;
        const auto report = probe(r);
        // Fatal, because the next lines dereference the optional.
        ASSERT_TRUE(report.http.has_value());
        EXPECT_EQ(report.http->requestLine, c.requestLine);
        EXPECT_EQ(report.http->status, 204);
        EXPECT_EQ(report.http->problem, std::nullopt);

        // The size is asserted before the entries are indexed, and the kind of log[1] is checked
        // so that a shifted log shows up as such and not as a confusing text mismatch.
        const auto log = server.log(3);
        ASSERT_GE(log.size(), 3u);
        ASSERT_EQ(log[1]["kind"], "head");
        const std::string head = log[1]["value"];
        for (const auto& line : c.headLines)
            EXPECT_NE(head.find(line), std::string::npos) << line << "\nin:\n" << head;
        // The search covers the whole head and is case-sensitive, so it looks for the header names
        // in just this spelling.
        for (const auto& word : c.absent)
            EXPECT_EQ(head.find(word), std::string::npos) << word << "\nin:\n" << head;
        // For a request without a body the third entry is still expected, with an empty value.
        // Bytes sent after the head would show up here.
        EXPECT_EQ(log[2]["value"], c.bodyHex);
    }
}

// Feeds the probe scripted responses and compares every field of the reported exchange except the
// request line. The cases differ in how the end of the body is found: by length, by the last
// chunk, by the limit or by the deadline.
TEST_F(ProbeHttpPeer, ResponsesAsReported)
{
    struct Case
    {
        const char* name;
        json steps; // after the request was read
        // The most body bytes to keep, counted after chunked coding is removed. A body exactly as
        // long as the limit counts as whole: 100 bytes at a limit of 100 are not truncated.
        std::int64_t limit;
        // Has no value when no complete HTTP response head was read, as with a foreign banner, a
        // close or a timeout before the headers.
        std::optional<std::int64_t> status;
        std::vector<HTTPExchange::Header> headers;
        // An empty string and no value differ: with a limit of zero a response came but nothing
        // was kept, which gives "", while without a response there is no body at all.
        std::optional<std::string> body;
        // Counts the bytes kept, not those sent. Five bytes sent at a limit of zero give 0.
        std::int64_t bodyBytes;
        // Set only when the limit cut the body. A body that stops at the deadline stays false and
        // is described by problem instead.
        bool truncated;
        std::optional<std::string> problem;
    };
    const std::string hundred(100, 'x');
    // The chunk sizes are hexadecimal. In the case across reads, 6 + a + 1 gives 6 + 10 + 1 = 17
    // bytes, "hello chunked tls", with the pause falling between two chunks. In the case with
    // limit 12, the first chunk gives ten bytes and the second only two more, hence
    // "012345678901". The two banner cases differ only in the blank line: with it the head is
    // complete and can be judged as not HTTP, without it the probe waits for more until the
    // deadline.
    const std::vector<Case> cases = {
        {"content length, headers and body in one read",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Probe: yes\r\n"
                                           "Content-Length: 5\r\n\r\nhello"}),
                      json::array({"drain"})}),
         262144, 200, {{"Content-Type", "text/plain"}, {"X-Probe", "yes"}, {"Content-Length", "5"}}, "hello", 5,
         false, std::nullopt},
        {"body in pieces up to the content length",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel"}),
                      json::array({"sleep", 0.2}), json::array({"send", "lo tls"}), json::array({"drain"})}),
         262144, 200, {{"Content-Length", "9"}}, "hello tls", 9, false, std::nullopt},
        {"no content length, cut at the limit",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\n" + hundred}), json::array({"drain"})}), 10, 200,
         {}, std::string(10, 'x'), 10, true, std::nullopt},
        {"content length equal to the limit is whole",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + hundred}),
                      json::array({"drain"})}),
         100, 200, {{"Content-Length", "100"}}, hundred, 100, false, std::nullopt},
        {"limit of zero keeps nothing",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}),
                      json::array({"drain"})}),
         0, 200, {{"Content-Length", "5"}}, "", 0, true, std::nullopt},
        {"chunked body decoded across reads",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello \r\n"}),
                      json::array({"sleep", 0.2}), json::array({"send", "a\r\nchunked tl\r\n1\r\ns\r\n0\r\n\r\n"}),
                      json::array({"drain"})}),
         262144, 200, {{"Transfer-Encoding", "chunked"}}, "hello chunked tls", 17, false, std::nullopt},
        {"chunked body cut at the limit",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n"}),
                      json::array({"drain"})}),
         12, 200, {{"Transfer-Encoding", "chunked"}}, "012345678901", 12, true, std::nullopt},
        {"headers then a stall until the deadline",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\npartial"}), json::array({"sleep", 10})}), 262144,
         200, {}, "partial", 7, false,
         "the body was cut short: the server neither closed the connection nor finished the body within the timeout"},
        {"not HTTP", json::array({json::array({"send", "SSH-2.0-OpenSSH_9.2\r\n\r\n"}), json::array({"drain"})}),
         262144, std::nullopt, {}, std::nullopt, 0, false, "the server did not answer with HTTP"},
        {"a banner without blank line until the deadline",
         json::array({json::array({"send", "SSH-2.0-OpenSSH_9.2\r\n"}), json::array({"drain"})}), 262144, std::nullopt,
         {}, std::nullopt, 0, false, "the response headers did not finish within the timeout"},
        {"closed without answering", json::array({json::array({"close"})}), 262144, std::nullopt, {}, std::nullopt, 0,
         false, "the server closed the connection without answering"},
        {"no answer before the deadline", json::array({json::array({"sleep", 10})}), 262144, std::nullopt, {},
         std::nullopt, 0, false, "no response within the timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(serving(c.steps));
        auto r = request(server.port(), "/");
        r.httpBodyLimit = c.limit;
        // Has to lie between the pauses in the scripts: well above the 0.2 s between two pieces of
        // a body, so those responses complete, and below the 10 s sleeps, so those servers run
        // into the deadline.
        r.timeoutSeconds = 2;
        const auto report = probe(r);
        ASSERT_TRUE(report.http.has_value());
        const auto& http = *report.http;
        EXPECT_EQ(http.status, c.status);
        // Comparing vectors fixes the number and order of the headers as well as their content.
        EXPECT_EQ(http.headers, c.headers);
        EXPECT_EQ(http.body, c.body);
        EXPECT_EQ(http.bodyBytes, c.bodyBytes);
        // Ties the raw bytes to the count in the cases without a response too, where both must be
        // zero.
        EXPECT_EQ(http.bodyData.size(), static_cast<std::size_t>(c.bodyBytes));
        EXPECT_EQ(http.bodyTruncated, c.truncated);
        EXPECT_EQ(http.problem, c.problem);
        // The session itself is reported as usual.
        EXPECT_EQ(report.protocolVersion, "TLSv1.3");
        // An HTTP problem must not cost the TLS part of the report: the chain is there even when
        // the server closed without answering.
        EXPECT_EQ(report.peerChain.size(), 1u);
    }
}

// The head goes out as text, but the body needs a step of its own that takes hex digits, because
// JSON strings hold Unicode text and cannot carry these bytes. Four bytes arrive and are kept,
// while the text form has no value.
TEST_F(ProbeHttpPeer, BinaryBodyKeepsItsBytesWithoutText)
{
    // 0xff 0xfe are not UTF-8.
    ScriptedServer server(serving(json::array(
        {json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"}), json::array({"sendhex", "fffe0041"}),
         json::array({"drain"})})));
    const auto report = probe(request(server.port(), "/bin"));
    ASSERT_TRUE(report.http.has_value());
    EXPECT_EQ(report.http->body, std::nullopt);
    EXPECT_EQ(report.http->bodyBytes, 4);
    // The zero byte in third place shows that the data is kept by length: handling it as a C
    // string would stop after two bytes.
    EXPECT_EQ(report.http->bodyData, (Bytes{0xff, 0xfe, 0x00, 0x41}));
    EXPECT_FALSE(report.http->bodyTruncated);
}

// Runs one exchange in this process, checks it against literal values, and then uses it as the
// expected result for both engine executables. A difference between the engines, or a loss on the
// way through their request and response messages, makes the comparison fail.
TEST_F(ProbeHttpPeer, BothEnginesReportTheSameExchange)
{
    const json steps = json::array(
        {json::array({"send", "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nLocation: /items/7\r\n\r\n"
                              "4\r\nmade\r\n0\r\n\r\n"}),
         json::array({"drain"})});
    // Declared outside the block so that the result remains after the first server is gone. The
    // loop below starts a new server with the same steps for each engine.
    HTTPExchange inProcess;
    {
        ScriptedServer server(serving(steps));
        // The path has no leading slash, and the request line checked below shows that the probe
        // adds it.
        auto r = request(server.port(), "items");
        r.httpMethod = "POST";
        r.httpBody = Bytes{'{', '}'};
        r.httpContentType = "application/json";
        const auto report = probe(r);
        ASSERT_TRUE(report.http.has_value());
        inProcess = *report.http;
    }
    EXPECT_EQ(inProcess.requestLine, "POST /items HTTP/1.1");
    EXPECT_EQ(inProcess.status, 201);
    // The server sends "Location" and the lookup asks for "location", so this also checks that
    // header names are found whatever their case.
    EXPECT_EQ(inProcess.header("location"), "/items/7");
    EXPECT_EQ(inProcess.body, "made");

    for (auto kind : {protocol::EngineKind::openssl, protocol::EngineKind::libressl}) {
        SCOPED_TRACE(engine::test::programFor(kind));
        ScriptedServer server(serving(steps));
        // Has to match the request made in process field by field, because the exchange compared
        // below includes the request line and must come out equal as a whole.
        auto r = request(server.port(), "items");
        r.httpMethod = "POST";
        r.httpBody = Bytes{'{', '}'};
        r.httpContentType = "application/json";
        // Declared after the server and therefore destroyed before it, so the engine is gone by
        // the time its peer goes away.
        engine::test::RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        const auto response = engine.ask(protocol::request::Probe{r});
        // The pointer is null when the engine answered with another kind of response. The
        // assertion then prints the failure's message, if there is one, and stops before the
        // dereferences below.
        const auto* probed = std::get_if<protocol::response::Probed>(&response);
        ASSERT_NE(probed, nullptr) << (engine::test::failureOf(response) ? engine::test::failureOf(response)->message
                                                                         : "");
        EXPECT_EQ(probed->value.engine.kind, kind);
        ASSERT_TRUE(probed->value.http.has_value());
        EXPECT_EQ(*probed->value.http, inProcess);
        const auto log = server.log(3);
        ASSERT_GE(log.size(), 3u);
        // The body reached the server through the engine's own request message, so "{}" must
        // arrive there as "7b7d".
        EXPECT_EQ(log[2]["value"], hex("{}"));
    }
}

// An HTTPS server that asks for a client certificate (TLS 1.3 post-handshake authentication) only
// when /private is requested, and answers whether one came.
const char* const postHandshakeServer = R"PY(
import socket, ssl, sys
cert, key, anchors = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_3
context.load_cert_chain(cert, key)
context.load_verify_locations(anchors)
context.post_handshake_auth = True
context.verify_mode = ssl.CERT_OPTIONAL
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    plain, _ = listener.accept()
    try:
        conn = context.wrap_socket(plain, server_side=True)
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                raise EOFError()
            head += data
        if not head.startswith(b"GET /private "):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nopen")
        else:
            try:
                conn.verify_client_post_handshake()
                asked = True
            except ssl.SSLError:
                asked = False
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
            if asked:
                # Takes in the client's certificate messages; no application data follows.
                conn.settimeout(1.0)
                try:
                    conn.recv(1)
                except (socket.timeout, ssl.SSLError):
                    pass
            if not asked:
                conn.sendall(b"not asked")
            elif conn.getpeercert(binary_form=True):
                conn.sendall(b"certificate: yes")
            else:
                conn.sendall(b"certificate: no")
        conn.close()
    except (OSError, EOFError, ssl.SSLError) as error:
        print("error", error, file=sys.stderr, flush=True)
        plain.close()
)PY";

// One server process serves all cases and both engines, one connection after the other. It reads
// the request before it decides whether to ask for a certificate, and its answer tells which of
// the three outcomes it saw. The report and the server's own view are thus checked against each
// other.
TEST_F(ProbeHttpPeer, CertificateAskedForOnlyDuringTheRequest)
{
    // The certificate is self-signed, so the same client.pem can be the client's certificate and
    // the anchor that the server verifies it against.
    ASSERT_EQ(testpeers::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                              "-nodes", "-subj", "/CN=Vantrel Probe Client", "-days", "2", "-keyout",
                              m_dir.path("client.key"), "-out", m_dir.path("client.pem")},
                             m_dir.path("openssl.log")),
              0);
    // Certificate and key go into one PEM text, which is the form clientIdentityPEM takes.
    const std::string identity =
        testpeers::readFile(m_dir.path("client.pem")) + testpeers::readFile(m_dir.path("client.key"));
    testpeers::writeFile(m_dir.path("server.py"), postHandshakeServer);
    // The last path is the script's third argument, the anchors for client certificates.
    testpeers::Process server({"python3", m_dir.path("server.py"), m_dir.path("server.pem"), m_dir.path("server.key"),
                               m_dir.path("client.pem")},
                              true, m_dir.path("server.log"));
    // The script prints this line after listen(), so once it has been read, connections to the
    // port are accepted.
    const std::string ready = server.readLine(60);
    // rfind with position 0 is a test for a prefix. It has to pass before the number is taken from
    // offset 5, since stoi throws on text without digits; the server's log is shown to tell why it
    // did not start.
    ASSERT_EQ(ready.rfind("PORT ", 0), 0u) << testpeers::readFile(m_dir.path("server.log"));
    const auto port = static_cast<std::uint16_t>(std::stoi(ready.substr(5)));

    struct Case
    {
        const char* name;
        std::string path;
        std::optional<std::string> identity;
        bool check;
        std::string body;
        // Whether the report has a clientAuth part at all. It depends on the check being switched
        // on, not on whether the server asked.
        bool clientAuthReported;
        bool requested;
        // True when an identity was given and the check is on, even if the server never asked for
        // it, as the "/public" case shows.
        bool offered;
    };
    // The "/private" answers have no Content-Length, so their body ends when the server closes the
    // connection. Without an identity the client still answers the request for a certificate, with
    // an empty one, and the server says "certificate: no" instead of failing.
    const Case cases[] = {
        {"asked during the request, identity given", "/private", identity, true, "certificate: yes", true, true, true},
        {"asked during the request, no identity", "/private", std::nullopt, true, "certificate: no", true, true,
         false},
        {"never asked", "/public", identity, true, "open", true, false, true},
        // Without the check the client does not offer post-handshake authentication at all.
        {"check off", "/private", identity, false, "not asked", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(port, c.path);
        r.clientIdentityPEM = c.identity;
        r.checkClientAuth = c.check;
        const auto report = probe(r);
        EXPECT_EQ(report.protocolVersion, "TLSv1.3");
        ASSERT_TRUE(report.http.has_value());
        EXPECT_EQ(report.http->status, 200);
        EXPECT_EQ(report.http->body, c.body);
        EXPECT_EQ(report.http->problem, std::nullopt);
        // Compares presence first, and fatally, so that the dereference below is reached only with
        // a value. The case with the check off ends at the continue.
        ASSERT_EQ(report.clientAuth.has_value(), c.clientAuthReported);
        if (!c.clientAuthReported)
            continue;
        const auto& auth = *report.clientAuth;
        EXPECT_EQ(auth.requested, c.requested);
        // Equal to requested in these cases, because this server asks for a certificate after it
        // has read the request and not in the handshake.
        EXPECT_EQ(auth.requestedDuringRequest, c.requested);
        EXPECT_EQ(auth.identityOffered, c.offered);
        // The exchange had no problem, so there is nothing to tell after the handshake.
        EXPECT_EQ(auth.alertAfterHandshake, std::nullopt);
        // The server names no issuers (it sets no client CA list).
        EXPECT_TRUE(auth.acceptableIssuers.empty());
    }

    // Repeats the case with most going on through both executables: the request for a certificate,
    // the identity and the answer all have to pass through the engine's messages.
    for (auto kind : {protocol::EngineKind::openssl, protocol::EngineKind::libressl}) {
        SCOPED_TRACE(engine::test::programFor(kind));
        engine::test::RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        auto r = request(port, "/private");
        r.clientIdentityPEM = identity;
        r.checkClientAuth = true;
        const auto response = engine.ask(protocol::request::Probe{r});
        const auto* probed = std::get_if<protocol::response::Probed>(&response);
        ASSERT_NE(probed, nullptr) << (engine::test::failureOf(response) ? engine::test::failureOf(response)->message
                                                                         : "");
        ASSERT_TRUE(probed->value.clientAuth.has_value());
        EXPECT_TRUE(probed->value.clientAuth->requested);
        EXPECT_TRUE(probed->value.clientAuth->requestedDuringRequest);
        EXPECT_TRUE(probed->value.clientAuth->identityOffered);
        ASSERT_TRUE(probed->value.http.has_value());
        // The server's own word that the certificate arrived, independent of what the engine says
        // about it.
        EXPECT_EQ(probed->value.http->body, "certificate: yes");
    }
}

} // namespace
} // namespace vantrel::engine
