/*
 * Checks the HTTP exchange from its parts up to the whole: the response parser, the chunked
 * decoder and the mapping of I/O errors are called directly, then full exchanges run over TCP and
 * through the TLS probe. The TCP tests share a fixture that starts a scripted server, connects,
 * and runs one exchange under a single deadline. An exchange does not throw for a bad response; it
 * fills in what arrived and describes the trouble in its problem field, which the tests compare
 * word for word. The probe behaves differently for unusable request texts and throws an
 * EngineError. Several scripts stall on purpose, so a wrong end condition shows up as a timeout
 * problem.
 */
#include "engine/HttpExchange.h"

#include "EngineHarness.h"
#include "engine/Network.h"
#include "engine/Probe.h"
#include "engine/Url.h"
#include "scripts/ScriptedServer.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <string>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::HTTPExchange;
using testpeers::ScriptedServer;

// Copies by the string's length, so a NUL inside the text survives as long as the string itself
// was built with it.
Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The reverse of bytes(), used so that a failed comparison prints readable text and not a list of
// numbers.
std::string text(const Bytes& data)
{
    return std::string(data.begin(), data.end());
}

TEST(HttpResponseParse, StatusLineAndHeaders)
{
    // The three optionals are independent: a response can have a status line without a status
    // number and still have no problem.
    struct Case
    {
        const char* name;
        std::string response;
        std::optional<std::string> statusLine;
        std::optional<std::int64_t> status;
        std::vector<HTTPExchange::Header> headers;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"ordinary", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A:b\r\n\r\nbody", "HTTP/1.1 200 OK", 200,
         {{"Content-Type", "text/plain"}, {"X-A", "b"}}, std::nullopt},
        {"no reason phrase", "HTTP/1.1 204\r\n\r\n", "HTTP/1.1 204", 204, {}, std::nullopt},
        {"version only", "HTTP/1.0\r\n\r\n", "HTTP/1.0", std::nullopt, {}, std::nullopt},
        {"code not a number", "HTTP/1.1 abc Weird\r\n\r\n", "HTTP/1.1 abc Weird", std::nullopt, {}, std::nullopt},
        {"several spaces", "HTTP/1.1   404   Not  Found\r\n\r\n", "HTTP/1.1   404   Not  Found", 404, {}, std::nullopt},
        {"spaces around colon kept out", "HTTP/1.1 200 OK\r\nName \t: \tvalue  \r\nno colon line\r\n\r\n",
         "HTTP/1.1 200 OK", 200, {{"Name", "value"}}, std::nullopt},
        {"value with colons", "HTTP/1.1 302 Found\r\nLocation: http://a:8/x\r\n\r\n", "HTTP/1.1 302 Found", 302,
         {{"Location", "http://a:8/x"}}, std::nullopt},
        {"ssh banner", "SSH-2.0-OpenSSH_9.2\r\n", std::nullopt, std::nullopt, {}, "the server did not answer with HTTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // parseResponse fills the object it is given, so each case needs a fresh one.
        HTTPExchange exchange;
        parseResponse(bytes(c.response), exchange);
        EXPECT_EQ(exchange.statusLine, c.statusLine);
        EXPECT_EQ(exchange.status, c.status);
        EXPECT_EQ(exchange.headers, c.headers);
        EXPECT_EQ(exchange.problem, c.problem);
    }
}

TEST(HttpResponseParse, EarlierProblemStaysAndNoBytesChangeNothing)
{
    HTTPExchange exchange;
    // The earlier problem is the real cause. Parsing what little arrived must not replace it with
    // a complaint about the text.
    exchange.problem = "no response within the timeout";
    parseResponse(bytes("garbage"), exchange);
    EXPECT_EQ(exchange.problem, "no response within the timeout");
    HTTPExchange untouched;
    // Empty input is not reported as a non-HTTP answer; the exchange has its own messages for a
    // server that sent nothing.
    parseResponse({}, untouched);
    EXPECT_EQ(untouched, HTTPExchange{});
}

TEST(HttpChunked, DecodesWholeAndBytewise)
{
    // An input can end neither done nor failed, which means that more bytes are needed. The
    // decoder cannot tell that from a connection that was cut, so its caller has to.
    struct Case
    {
        const char* name;
        std::string input;
        std::string body;
        bool done;
        bool failed;
    };
    // Sizes are hexadecimal, so "A" announces the ten bytes a to j. Trailer fields and whatever
    // follows the final blank line stay out of the body. Bytes are handed on as they come:
    // "8\r\nWik" gives three bytes before the chunk is complete. In "2\r\nWiki" the output "Wi" is
    // kept, and the "k" that stands where the line end belongs makes the decoder fail.
    const Case cases[] = {
        {"two chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", "Wikipedia", true, false},
        {"extension and trailer", "4;name=v\r\nWiki\r\n0\r\nExpires: never\r\n\r\nafter", "Wiki", true, false},
        {"upper-case hex and bare LF", "A\nabcdefghij\n0\n\n", "abcdefghij", true, false},
        {"no last chunk yet", "4\r\nWiki\r\n", "Wiki", false, false},
        {"inside a chunk", "8\r\nWik", "Wik", false, false},
        {"size not hex", "zz\r\nWiki\r\n", "", false, true},
        {"empty size", "\r\nWiki\r\n", "", false, true},
        {"data longer than its size", "2\r\nWiki\r\n0\r\n\r\n", "Wi", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round feeds one byte at a time, so a size line or line end is split at each
        // possible place and the decoder has to carry its state from call to call.
        for (const bool bytewise : {false, true}) {
            ChunkedDecoder decoder;
            Bytes out;
            const Bytes input = bytes(c.input);
            if (bytewise)
                for (const auto b : input)
                    decoder.feed(std::span(&b, 1), out);
            else
                decoder.feed(input, out);
            EXPECT_EQ(text(out), c.body);
            EXPECT_EQ(decoder.isDone(), c.done);
            EXPECT_EQ(decoder.hasFailed(), c.failed);
        }
    }
}

TEST(HttpIoOutcome, ByLibraryErrorKind)
{
    // OpenSSL keeps its errors in a queue per thread. An entry left by an earlier test would
    // change what ioOutcome finds for SSL_ERROR_SSL below.
    ERR_clear_error();
    EXPECT_EQ(ioOutcome(SSL_ERROR_WANT_READ, 0).kind, IoOutcome::Kind::waitRead);
    EXPECT_EQ(ioOutcome(SSL_ERROR_WANT_WRITE, 0).kind, IoOutcome::Kind::waitWrite);
    EXPECT_EQ(ioOutcome(SSL_ERROR_ZERO_RETURN, 0).kind, IoOutcome::Kind::closed);
    // A system call error with errno 0 carries no cause and counts as the end of the stream; with
    // ECONNRESET it is a failure that quotes the system's text.
    EXPECT_EQ(ioOutcome(SSL_ERROR_SYSCALL, 0).kind, IoOutcome::Kind::closed);
    EXPECT_EQ(ioOutcome(SSL_ERROR_SYSCALL, ECONNRESET),
              (IoOutcome{IoOutcome::Kind::failed, "the server dropped the connection (Connection reset by peer)"}));
    // The queue is still empty here, hence the general text. This check has to come before the
    // error raised below.
    EXPECT_EQ(ioOutcome(SSL_ERROR_SSL, 0), (IoOutcome{IoOutcome::Kind::failed, "unknown library error"}));
    // A kind without its own branch is reported by its number; SSL_ERROR_WANT_X509_LOOKUP is 4.
    EXPECT_EQ(ioOutcome(SSL_ERROR_WANT_X509_LOOKUP, 0), (IoOutcome{IoOutcome::Kind::failed, "read failed (4)"}));
    // OpenSSL 3 reports a peer that closes without close_notify as a library error with this
    // reason. It must count as a close, or a body that ends with the connection would look like a
    // failed read.
    ERR_raise(ERR_LIB_SSL, SSL_R_UNEXPECTED_EOF_WHILE_READING);
    EXPECT_EQ(ioOutcome(SSL_ERROR_SSL, 0).kind, IoOutcome::Kind::closed) << "an end without close_notify";
    // Leaves the queue empty for the tests that follow in this process.
    ERR_clear_error();
}

// Runs exchanges directly on a TCP socket, without the probe or the fetch in between, so the
// exchange's own fields can be compared.
class HttpExchangeOverTCP : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testpeers::hasProgram("python3"))
            GTEST_SKIP() << "python3 is needed for the scripted HTTP servers";
    }

    // One exchange with a server that reads the request and then plays `steps`.
    HTTPExchange exchangeWith(const json& steps, HTTPRequest request = {"/", "127.0.0.1", 262144, "GET", {}, {}},
                              double seconds = 3)
    {
        // The steps passed in follow the request head, so a test lists just what the server does
        // with its answer.
        json script = json::array({json::array({"head"})});
        for (const auto& s : steps)
            script.push_back(s);
        script.push_back(json::array({"drain"}));
        // Replaces the previous server and its log, so a test that calls this twice has to read
        // the first log before the second call.
        m_server = std::make_unique<ScriptedServer>(json::array({script}));
        // One deadline covers both the connection and the exchange, so the seconds given are the
        // total.
        const Deadline deadline(seconds);
        Connection connection = network::connect("127.0.0.1", m_server->port(), deadline);
        // The socket must not block: a blocking read on a silent server would wait past the
        // deadline.
        net::setBlocking(connection.socket.get(), false);
        // The exchange works on a borrowed descriptor; connection keeps the socket until this
        // function returns.
        return exchangePlainHTTP(connection.socket.get(), request, deadline);
    }

    // Held by the fixture and not by exchangeWith, so the log can still be read after the exchange
    // has returned.
    std::unique_ptr<ScriptedServer> m_server;
};

TEST_F(HttpExchangeOverTCP, SendsTheRequestAsWritten)
{
    const auto exchange = exchangeWith(json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})}),
                                       {"ocsp", "ca.test", 100, "POST", bytes("abc"), "application/ocsp-request"});
    // The path was given as "ocsp"; the slash that a request target needs is added.
    EXPECT_EQ(exchange.requestLine, "POST /ocsp HTTP/1.1");
    const auto log = m_server->log(2);
    ASSERT_GE(log.size(), 2u);
    // The whole head is compared, so the order of the headers is fixed too. Content-Length is
    // derived from the three bytes of the body, and the content type follows because there is a
    // body.
    EXPECT_EQ(log[0]["value"], "POST /ocsp HTTP/1.1\r\nHost: ca.test\r\nUser-Agent: Vantrel\r\nAccept: */*\r\n"
                               "Connection: close\r\nContent-Length: 3\r\nContent-Type: application/ocsp-request\r\n\r\n");
    // The body is logged as hex, so "abc" appears as 616263.
    EXPECT_EQ(log[1]["value"], "616263");

    // This call starts a second server, so the log read below holds the GET alone.
    const auto get = exchangeWith(json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})}),
                                  {"/", "ca.test", 100, "GET", std::nullopt, "text/plain"});
    const auto getLog = m_server->log(1);
    ASSERT_FALSE(getLog.empty());
    EXPECT_EQ(getLog[0]["value"], "GET / HTTP/1.1\r\nHost: ca.test\r\nUser-Agent: Vantrel\r\nAccept: */*\r\n"
                                  "Connection: close\r\n\r\n")
        << "a content type without a body is not sent";
}

TEST_F(HttpExchangeOverTCP, Bodies)
{
    // Ten seconds is longer than the 1.5 s an exchange gets here. A case that ends in this stall
    // without a problem therefore proves that the exchange stopped by itself, at the length, the
    // last chunk or the limit.
    const json stall = json::array({"sleep", 10});
    // Truncated and problem are separate results: a body cut at the limit is truncated but has no
    // problem, and one cut by the server has a problem but is not truncated.
    struct Case
    {
        const char* name;
        json steps;
        std::int64_t limit;
        std::string method;
        std::string body;
        bool truncated;
        std::optional<std::string> problem;
    };
    // The limit applies to body bytes after decoding: nine bytes with a limit of 4 keep "Wiki" and
    // set the flag, while five bytes with a limit of 5 do not. Without a length the close is the
    // regular end of the body; with a length or chunks an early close is a problem. A limit of 0
    // or below keeps nothing but still marks the cut. HEAD and 204 responses have no body, so an
    // announced length of 100 must not be waited for. The 0.2 s pause spreads one chunked body
    // over separate reads.
    const std::vector<Case> cases = {
        {"content length in one read, server stays open",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}), stall}), 100, "GET",
         "hello", false, std::nullopt},
        {"content length equal to the limit",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}), stall}), 5, "GET",
         "hello", false, std::nullopt},
        {"content length over the limit in one read",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nWikipedia"}), stall}), 4,
         "GET", "Wiki", true, std::nullopt},
        {"chunked, decoded, ends at the last chunk",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n"}),
                      json::array({"sleep", 0.2}), json::array({"send", "5\r\npedia\r\n0\r\n\r\n"}), stall}),
         100, "GET", "Wikipedia", false, std::nullopt},
        {"chunked over the limit",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nWikipedia\r\n0\r\n\r\n"}),
                      stall}),
         4, "GET", "Wiki", true, std::nullopt},
        {"chunked body cut by a close",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n"}),
                      json::array({"close"})}),
         100, "GET", "Wiki", false, "the body was cut short: the server closed the connection before the last chunk"},
        {"malformed chunk size",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\nWiki\r\n"}),
                      stall}),
         100, "GET", "", false, "the chunked body is malformed"},
        {"close before the announced length",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"}), json::array({"close"})}),
         100, "GET", "hello", false, "the body was cut short: 5 of 10 bytes arrived before the server closed the connection"},
        {"stall before the announced length",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"}), stall}), 100, "GET",
         "hello", false, "the body was cut short: 5 of 10 bytes arrived within the timeout"},
        {"no length, ends with the close",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\nuntil close"}), json::array({"close"})}), 100, "GET",
         "until close", false, std::nullopt},
        {"over the limit without length",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\n0123456789abcdef"}), stall}), 10, "GET",
         "0123456789", true, std::nullopt},
        {"limit 0", json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\nabc"}), stall}), 0, "GET", "", true,
         std::nullopt},
        {"negative limit counts as 0", json::array({json::array({"send", "HTTP/1.1 200 OK\r\n\r\nabc"}), stall}), -5,
         "GET", "", true, std::nullopt},
        {"HEAD ends with the header block",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}), stall}), 100, "HEAD",
         "", false, std::nullopt},
        {"204 ends with the header block", json::array({json::array({"send", "HTTP/1.1 204 No Content\r\n\r\n"}), stall}),
         100, "GET", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exchange = exchangeWith(c.steps, {"/", "127.0.0.1", c.limit, c.method, {}, {}}, 1.5);
        EXPECT_TRUE(exchange.status.has_value());
        EXPECT_EQ(text(exchange.bodyData), c.body);
        // Counts the bytes kept, not those announced or sent: 4 for "Wikipedia" with a limit of 4.
        EXPECT_EQ(exchange.bodyBytes, std::int64_t(c.body.size()));
        EXPECT_EQ(exchange.bodyTruncated, c.truncated);
        EXPECT_EQ(exchange.problem, c.problem);
        // In this table the header blocks are complete, so a problem can only concern the body and
        // the two must agree.
        EXPECT_EQ(isBodyIncomplete(exchange), c.problem.has_value());
    }
}

TEST_F(HttpExchangeOverTCP, FailuresBeforeTheHeadersEnd)
{
    // The status line is expected wherever its line arrived in full, even if the headers after it
    // did not, so a user can still see what the server began to say.
    struct Case
    {
        const char* name;
        json steps;
        std::string problem;
        std::optional<std::string> statusLine;
    };
    // The filler of 70000 bytes exceeds the 65536 of the header bound. In the last case the blank
    // line comes after the filler, so finding the end of the block must not excuse its size.
    // Silence and a stall inside the headers get different messages, as do a timeout and a close.
    const std::vector<Case> cases = {
        {"silent server", json::array({json::array({"sleep", 10})}), "no response within the timeout", std::nullopt},
        {"headers stall", json::array({json::array({"send", "HTTP/1.1 200 OK\r\nA: b\r\n"}), json::array({"sleep", 10})}),
         "the response headers did not finish within the timeout", "HTTP/1.1 200 OK"},
        {"close without answering", json::array({json::array({"close"})}),
         "the server closed the connection without answering", std::nullopt},
        {"not HTTP", json::array({json::array({"send", "SSH-2.0-OpenSSH_9.2\r\n\r\nafter"}), json::array({"close"})}),
         "the server did not answer with HTTP", std::nullopt},
        {"headers over 64 KiB",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a')}), json::array({"sleep", 10})}),
         "the response headers exceed 64 KiB", "HTTP/1.1 200 OK"},
        {"headers over 64 KiB that end in the same read",
         json::array({json::array({"send", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\nbody"}),
                      json::array({"sleep", 10})}),
         "the response headers exceed 64 KiB", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exchange = exchangeWith(c.steps, {"/", "127.0.0.1", 100, "GET", {}, {}}, 1.2);
        EXPECT_EQ(exchange.problem, c.problem);
        EXPECT_EQ(exchange.statusLine, c.statusLine);
        // The body had not begun, so a problem at this stage must not be taken for an incomplete
        // body.
        EXPECT_FALSE(isBodyIncomplete(exchange));
    }
}

TEST_F(HttpExchangeOverTCP, ChunkExtensionsAndTrailersAreBounded)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const json stall = json::array({"sleep", 10});
    struct Case
    {
        const char* name;
        json steps;
        std::optional<std::string> problem;
    };
    // The first two cases add about 200 KB of extensions or trailer fields and must be stopped.
    // The third shows that the bound is not a plain sum: 20000 extensions of four bytes, ";a=b",
    // come to 80000 bytes, more than 64 KiB, and the body still has to be accepted.
    const std::vector<Case> cases = {
        {"endless extensions",
         json::array({json::array({"send", head}),
                      json::array({"repeat", "1;x=" + std::string(1000, 'e') + "\r\nX\r\n", 200}), stall}),
         "the chunk extensions and trailer fields exceed 64 KiB"},
        {"endless trailer fields",
         json::array({json::array({"send", head + "1\r\nX\r\n0\r\n"}),
                      json::array({"repeat", "X-Trailer: " + std::string(1000, 't') + "\r\n", 200}), stall}),
         "the chunk extensions and trailer fields exceed 64 KiB"},
        {"many small chunks with short extensions",
         json::array({json::array({"send", head}), json::array({"repeat", "1;a=b\r\nX\r\n", 20000}),
                      json::array({"send", "0\r\nX-Trailer: t\r\n\r\n"}), stall}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body limit of 1 MiB is far above the 20000 body bytes of the largest case, so
        // truncation cannot end the exchange before the framing bound does.
        const auto exchange = exchangeWith(c.steps, {"/", "127.0.0.1", 1048576, "GET", {}, {}}, 3);
        EXPECT_EQ(exchange.status, 200);
        EXPECT_EQ(exchange.problem, c.problem);
        EXPECT_EQ(isBodyIncomplete(exchange), c.problem.has_value());
    }
}

TEST_F(HttpExchangeOverTCP, TheDeadlineHoldsThoughBytesAreWaiting)
{
    // The whole response is there before the exchange starts; a deadline that has passed still ends it.
    m_server = std::make_unique<ScriptedServer>(json::array({json::array(
        {json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}), json::array({"drain"})})}));
    // Connecting gets its own generous deadline; the expired one is for the exchange alone.
    const Deadline connecting(5);
    Connection connection = network::connect("127.0.0.1", m_server->port(), connecting);
    // Returns once the response can be read. Without this wait the test could pass simply because
    // no bytes had arrived yet.
    ASSERT_TRUE(network::waitReady(connection.socket.get(), net::readEvents, connecting));
    net::setBlocking(connection.socket.get(), false);
    const auto exchange = exchangePlainHTTP(connection.socket.get(), {"/", "127.0.0.1", 100, "GET", {}, {}}, Deadline(0.0));
    // The waiting response must not be used: had it been read, the status would be 200. The
    // deadline is therefore checked before reading, not just when the socket has nothing to offer.
    EXPECT_EQ(exchange.problem, "no response within the timeout");
    EXPECT_EQ(exchange.status, std::nullopt);
}

TEST_F(HttpExchangeOverTCP, ARequestThatWouldCarryALineBreakIsNotSent)
{
    const json answer = json::array({json::array({"send", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})});
    // Each request spoils one field: path, host twice, method, content type. The explicit length
    // 15 counts nine characters, the NUL and five more; without it the string would end at the NUL
    // and be a valid host.
    const HTTPRequest requests[] = {
        {"/a HTTP/1.1\r\nX-Injected: 1", "127.0.0.1", 100, "GET", {}, {}},
        {"/", "127.0.0.1\r\nX-Injected: 1", 100, "GET", {}, {}},
        {"/", std::string("127.0.0.1\0.test", 15), 100, "GET", {}, {}},
        {"/", "127.0.0.1", 100, "GET / HTTP/1.1\r\n", {}, {}},
        {"/", "127.0.0.1", 100, "POST", bytes("x"), "text/plain\r\nX-Injected: 1"},
    };
    for (const auto& request : requests) {
        // The trace text is escaped, since the raw fields hold line breaks and a NUL.
        SCOPED_TRACE(visibleText(request.path + " " + request.host + " " + request.method));
        // exchangeWith still connects, so the refusal comes from the exchange itself and not from
        // a failed connection.
        const auto exchange = exchangeWith(answer, request);
        EXPECT_EQ(exchange.problem,
                  "the request was not sent: it holds a space or a control character where none can stand");
        // The server has an answer ready for a request, so a status line here would mean that one
        // was sent.
        EXPECT_EQ(exchange.statusLine, std::nullopt);
        // The log may hold entries of other kinds, but a request head among them would show that
        // bytes went out.
        for (const auto& entry : m_server->log(1))
            EXPECT_NE(entry["kind"], "head") << entry["value"];
    }
}

TEST(HttpRequestTexts, TheProbeRefusesNamesAndRequestsThatWouldBeCutOrSplit)
{
    using namespace std::string_literals;
    // A case changes one field through a plain function pointer, to which a lambda without
    // captures converts.
    struct Case
    {
        const char* name;
        void (*change)(protocol::TLSProbeRequest&);
        std::string message;
    };
    // The s suffix builds the strings with their full length, so an embedded or trailing NUL is
    // part of the value. Host names and the content type are checked for control characters; the
    // path and the method must not hold spaces either, because a space separates the parts of the
    // request line. The message names the field and shows the value escaped.
    const Case cases[] = {
        {"NUL in the host", [](auto& r) { r.host = "127.0.0.1\0.example"s; },
         "The host “127.0.0.1\\0.example” holds a control character, which a host name cannot contain."},
        {"line break in the server name", [](auto& r) { r.serverName = "localhost\r\nX-Injected: 1"; },
         "The server name “localhost\\r\\nX-Injected: 1” holds a control character, which a host name cannot "
         "contain."},
        {"NUL in the address to connect to", [](auto& r) { r.connectHost = "127.0.0.1\0"s; },
         "The address to connect to “127.0.0.1\\0” holds a control character, which a host name cannot contain."},
        {"a second request in the path", [](auto& r) { r.httpPath = "/a HTTP/1.1\r\nHost: b\r\n\r\nGET /b"; },
         "The HTTP path “/a HTTP/1.1\\r\\nHost: b\\r\\n\\r\\nGET /b” holds a space or a control character, "
         "which a request target cannot contain."},
        {"NUL in the path", [](auto& r) { r.httpPath = "/ok\0cut"s; },
         "The HTTP path “/ok\\0cut” holds a space or a control character, which a request target cannot contain."},
        {"line break in the method", [](auto& r) { r.httpMethod = "GET\r\n"; },
         "The HTTP method “GET\\r\\n” holds a space or a control character, which a method cannot contain."},
        {"line break in the content type", [](auto& r) { r.httpContentType = "text/plain\nX: y"; },
         "The content type “text/plain\\nX: y” holds a control character, which a header cannot contain."},
    };
    const testsupport::RefusedPort refused; // nothing is ever sent there
    // Valid apart from the field a case changes, so the expected message can have just one cause.
    protocol::TLSProbeRequest base;
    base.host = "127.0.0.1";
    base.port = refused.port();
    base.timeoutSeconds = 1;
    base.httpPath = "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, or the change of one case would carry over into the next.
        auto request = base;
        c.change(request);
        try {
            (void)TLSProbe(request).run();
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << "the probe ran";
        } catch (const EngineError& error) {
            // The port refuses connections, so invalidInput shows that the text was checked and
            // that no connection error took its place.
            EXPECT_EQ(error.failure.code, protocol::EngineFailure::Code::invalidInput);
            EXPECT_EQ(error.failure.message, c.message);
        }
    }
}

TEST(HttpRequestTexts, TheEngineProcessRefusesANulItself)
{
    using namespace std::string_literals;
    // Here the request goes through a running engine, not through a TLSProbe built in the test.
    test::RunningEngine korvex(protocol::EngineKind::libressl);
    ASSERT_TRUE(korvex.running());
    const testsupport::RefusedPort refused; // nothing is ever sent there
    protocol::TLSProbeRequest request;
    request.host = "127.0.0.1";
    request.port = refused.port();
    // The NUL has to survive the way to the engine. If the name were cut there, the engine would
    // see a plain "localhost" and have nothing to refuse.
    request.serverName = "localhost\0.example"s;
    request.timeoutSeconds = 1;
    const auto response = korvex.ask(protocol::request::Probe{request});
    // The refusal arrives as a Failure response, so there is no exception to catch; null means
    // that the engine answered with something else.
    const auto* failure = test::failureOf(response);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, protocol::EngineFailure::Code::invalidInput);
    EXPECT_EQ(failure->message,
              "The server name “localhost\\0.example” holds a control character, which a host name cannot contain.");
}

// Over TLS, through the probe's own HTTP request.
TEST(HttpExchangeOverTLS, ProbeReadsStatusHeadersAndDecodedBody)
{
    if (!testpeers::hasProgram("python3") || !testpeers::hasProgram("openssl"))
        GTEST_SKIP() << "python3 and openssl are needed for the scripted HTTPS server";
    testpeers::TempDir dir;
    ASSERT_TRUE(testpeers::makeServerCertificate(dir));
    // The chunks of six and three bytes are sent 0.2 s apart, so the decoder has to continue over
    // separate TLS reads. The last chunk ends the body, as the script has no close step.
    ScriptedServer server(json::array({json::array(
        {json::array({"tls", dir.path("server.pem"), dir.path("server.key")}), json::array({"head"}),
         json::array({"send", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
                              "6\r\nhello \r\n"}),
         json::array({"sleep", 0.2}), json::array({"send", "3\r\ntls\r\n0\r\n\r\n"}), json::array({"drain"})})}));
    protocol::TLSProbeRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    // The server name is set apart from the host: the connection goes to the address, and the name
    // is "localhost".
    request.serverName = "localhost";
    request.timeoutSeconds = 5;
    request.httpPath = "status";
    const auto report = TLSProbe(request).run();
    // The HTTP part of the report is optional and is dereferenced below, so the test stops here if
    // it is absent.
    ASSERT_TRUE(report.http.has_value());
    // The path "status" was given without a slash, and the probe's request line has it added.
    EXPECT_EQ(report.http->requestLine, "GET /status HTTP/1.1");
    EXPECT_EQ(report.http->status, 200);
    // The server sent "Content-Type", so this also checks that header names are looked up without
    // regard to case.
    EXPECT_EQ(report.http->header("content-type"), "text/plain");
    EXPECT_EQ(report.http->body, "hello tls");
    EXPECT_EQ(report.http->problem, std::nullopt);
}

} // namespace
} // namespace vantrel::engine
