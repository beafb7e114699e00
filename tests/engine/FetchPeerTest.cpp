/*
 * Drives the engine's fetch against small HTTP servers that play a script, and checks the resource
 * or the exact failure text that comes back. A test usually builds a server from a JSON array of
 * connection scripts, forms the URL from the port the server got, and then goes through get() or
 * failureOf(). The first returns what fetchResource returns, while the second expects an exception
 * and hands out the failure it carries. Some tests also read the server's log to see which
 * requests arrived. The last test goes through handle() instead, where a failure comes back as a
 * response value.
 */
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Fetch.h"

#include "scripts/ScriptedServer.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::engine {
namespace {

using nlohmann::json;
using protocol::EngineFailure;
using testpeers::ScriptedServer;

// Script for one connection: read the request head, send the response unchanged, close. Nothing is
// added to the text, so a test that leaves out a length or the final blank line puts exactly that
// on the wire.
json answer(const std::string& response)
{
    return json::array({json::array({"head"}), json::array({"send", response}), json::array({"close"})});
}

class Fetch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so this also covers the address tests
        // that start no server.
        if (!testpeers::hasProgram("python3"))
            GTEST_SKIP() << "python3 is needed for the scripted HTTP servers";
    }

    // Servers that answer get a time-out that only bounds a broken run; silent ones a short one.
    protocol::FetchedResource get(const std::string& url, double timeout = 60)
    {
        return fetchResource(url, fetchByteLimit, "GET", std::nullopt, timeout, std::nullopt);
    }

    // The failure of a GET that must fail.
    EngineFailure failureOf(const std::string& url, double timeout = 60)
    {
        // An exception of another type is not caught here; it reaches GoogleTest, which fails the
        // test.
        try {
            (void)get(url, timeout);
        } catch (const EngineError& error) {
            return error.failure;
        }
        // ADD_FAILURE records the failure without returning, which a function with a return value
        // needs. The empty failure lets the caller's comparisons go on.
        ADD_FAILURE() << "the fetch of " << url << " should fail";
        return {};
    }
};

TEST_F(Fetch, FollowsThreeRedirectsButNotFour)
{
    // Three redirects make four requests, which is the most that may succeed. The second Location
    // is relative and has to be resolved against the URL that sent it: "three?x=1" from /two
    // becomes /three?x=1, with the query kept.
    ScriptedServer chain(json::array({
        answer("HTTP/1.1 301 Moved\r\nLocation: /two\r\n\r\n"),
        answer("HTTP/1.1 302 Found\r\nLocation: three?x=1\r\n\r\n"),
        answer("HTTP/1.1 308 Permanent\r\nLocation: /final.crt\r\n\r\n"),
        answer("HTTP/1.1 200 OK\r\nContent-Type: application/pkix-cert\r\nContent-Length: 4\r\n\r\nDER!"),
    }));
    const std::string base = "http://127.0.0.1:" + std::to_string(chain.port());
    const auto resource = get(base + "/one/start");
    EXPECT_EQ(resource.url, base + "/final.crt");
    EXPECT_EQ(resource.status, 200);
    EXPECT_EQ(resource.contentType, "application/pkix-cert");
    EXPECT_EQ(resource.data, (Bytes{'D', 'E', 'R', '!'}));
    EXPECT_FALSE(resource.truncated);
    const auto log = chain.log(8);
    std::vector<std::string> requestLines;
    // The log holds entries of other kinds besides request heads, so these are filtered out before
    // the order of the hops is compared.
    for (const auto& entry : log)
        if (entry["kind"] == "head") {
            const std::string head = entry["value"];
            requestLines.push_back(head.substr(0, head.find("\r\n")));
        }
    EXPECT_EQ(requestLines, (std::vector<std::string>{"GET /one/start HTTP/1.1", "GET /two HTTP/1.1",
                                                      "GET /three?x=1 HTTP/1.1", "GET /final.crt HTTP/1.1"}));

    // The one script serves every connection, so the redirects would go on without end and the
    // redirect limit alone stops the fetch.
    ScriptedServer loop(json::array({answer("HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n")}));
    const std::string start = "http://127.0.0.1:" + std::to_string(loop.port()) + "/start";
    const auto failure = failureOf(start);
    EXPECT_EQ(failure.code, EngineFailure::Code::network);
    // This message names the address the caller asked for, not the hop at which the limit was
    // reached.
    EXPECT_EQ(failure.message, "Fetching " + start + " failed: too many redirects.");
}

TEST_F(Fetch, StatusFailuresQuoteTheStatusLine)
{
    // The detail is the part of the message between "failed: " and the closing full stop.
    struct Case
    {
        const char* name;
        std::string response;
        std::string detail;
    };
    // A 302 without a Location cannot be followed and is reported by its status line, like the
    // 404. An unfinished header block counts as no answer, even though its status line arrived.
    // For a chunked body the missing last chunk is the error: the five bytes of "hello" came in
    // full, but nothing said that the body was over.
    const Case cases[] = {
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"302 without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 302 Found"},
        {"no status number", "HTTP/1.1\r\n\r\n", "no HTTP status"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "the server did not answer with HTTP"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello",
         "the body was cut short: 5 of 10 bytes arrived before the server closed the connection"},
        {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "the body was cut short: the server closed the connection before the last chunk"},
        {"header block without its end", "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-cert\r\n",
         "the server closed the connection without answering"},
        {"endless chunk extensions",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [] {
             std::string chunks;
             // 100 chunks with extensions of just over 1000 bytes give about 100 KB of framing for
             // 100 bytes of body, well over the 64 KiB bound of 65536.
             for (int i = 0; i < 100; ++i)
                 chunks += "1;x=" + std::string(1000, 'e') + "\r\nX\r\n";
             // The last chunk makes the body well formed, so the bound is the one reason for this
             // case to fail.
             return chunks + "0\r\n\r\n";
         }(),
         "the chunk extensions and trailer fields exceed 64 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server may get a new port, so the URL and the expected message are built after it,
        // inside the loop.
        ScriptedServer server(json::array({answer(c.response)}));
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
        const auto failure = failureOf(url);
        EXPECT_EQ(failure.code, EngineFailure::Code::network);
        EXPECT_EQ(failure.message, "Fetching " + url + " failed: " + c.detail + ".");
        // These failures arise in the HTTP exchange over plain TCP, so no TLS library errors may
        // be attached.
        EXPECT_TRUE(failure.libraryErrors.empty());
    }
}

TEST_F(Fetch, StallsFailAtTheDeadline)
{
    // Both responses stop part way while the connection stays open. The message has to tell a
    // stall from a close: the same kind of unfinished header block followed by a close reads
    // "without answering" in the test above.
    const struct
    {
        const char* name;
        std::string response;
        std::string detail;
    } cases[] = {
        {"mid body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart",
         "the body was cut short: 4 of 100 bytes arrived within the timeout"},
        {"inside the header block", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n",
         "the response headers did not finish within the timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sleep of 10 seconds outlasts the fetch's one second by far, so the deadline ends the
        // fetch and not the server.
        ScriptedServer server(json::array(
            {json::array({json::array({"head"}), json::array({"send", c.response}), json::array({"sleep", 10})})}));
        const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/slow.crl";
        const auto failure = failureOf(url, 1);
        EXPECT_EQ(failure.code, EngineFailure::Code::network);
        EXPECT_EQ(failure.message, "Fetching " + url + " failed: " + c.detail + ".");
    }
}

TEST_F(Fetch, RedirectsShareTheRequestsDeadline)
{
    // Every answer comes after 0.6 s, so the second round runs out of the fetch's one second.
    ScriptedServer slow(json::array({json::array({json::array({"head"}), json::array({"sleep", 0.6}),
                                                  json::array({"send", "HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n"}),
                                                  json::array({"close"})})}));
    const std::string base = "http://127.0.0.1:" + std::to_string(slow.port());
    const auto failure = failureOf(base + "/start", 1);
    // The first answer leaves about 0.4 s and the second would need 0.6 s, so the message names
    // /again, the hop that was waiting. With a fresh second for each hop the answers would arrive
    // in time and the fetch would end with too many redirects.
    EXPECT_EQ(failure.message, "Fetching " + base + "/again failed: no response within the timeout.");
}

TEST_F(Fetch, ChunkedBodyIsTheRealBody)
{
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body goes out as hex because script strings are JSON text, which is UTF-8, and a lone
    // byte 0x82 is not valid there.
    ScriptedServer server(json::array({json::array(
        {json::array({"head"}), json::array({"send", head}),
         json::array({"sendhex", "330d0a3082010d0a320d0a41420d0a300d0a0d0a"}), json::array({"close"})})}));
    const auto resource = get("http://127.0.0.1:" + std::to_string(server.port()) + "/ca.crt");
    // Just the chunk contents remain, joined in order; size lines and line ends must not reach the
    // data.
    EXPECT_EQ(resource.data, (Bytes{0x30, 0x82, 0x01, 'A', 'B'}));
}

TEST_F(Fetch, BodyOverTheLimitIsCutAndMarked)
{
    // Declared before the server and therefore destroyed after it, so the file is there for as
    // long as the server may read it.
    testpeers::TempDir dir;
    // Without a Content-Length the body runs until the close, so the fetch cannot know beforehand
    // that it is 100 bytes too long.
    testpeers::writeFile(dir.path("big"), "HTTP/1.1 200 OK\r\n\r\n" + std::string(fetchByteLimit + 100, 'z'));
    ScriptedServer server(json::array({json::array(
        {json::array({"head"}), json::array({"sendfile", dir.path("big")}), json::array({"close"})})}));
    const auto resource = get("http://127.0.0.1:" + std::to_string(server.port()) + "/big");
    // Going over the limit is not a failure: the fetch returns the first fetchByteLimit bytes and
    // sets the flag.
    EXPECT_TRUE(resource.truncated);
    EXPECT_EQ(resource.data.size(), std::size_t(fetchByteLimit));
}

TEST_F(Fetch, RequestTargets)
{
    struct Case
    {
        const char* name;
        std::string suffix;
        std::string requestLine;
    };
    // Escapes must reach the server undecoded: a decoded %2F would turn into a path separator and
    // name another resource.
    const Case cases[] = {
        {"query without path", "?x=1", "GET / HTTP/1.1"},
        {"path and query", "/a/b?x=1&y", "GET /a/b?x=1&y HTTP/1.1"},
        {"percent escapes kept", "/a%20b/c%2Fd", "GET /a%20b/c%2Fd HTTP/1.1"},
        {"capital scheme", "", "GET / HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(json::array({answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}));
        // The case's name picks the scheme's spelling, so renaming that case would make it test
        // the lower-case scheme without notice.
        const std::string scheme = std::string(c.name) == "capital scheme" ? "HTTP" : "http";
        (void)get(scheme + "://127.0.0.1:" + std::to_string(server.port()) + c.suffix);
        const auto log = server.log(1);
        ASSERT_FALSE(log.empty());
        const std::string head = log[0]["value"];
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
    }
}

TEST_F(Fetch, RefusesAddressesItCannotUse)
{
    struct Case
    {
        const char* name;
        std::string url;
        EngineFailure::Code code;
        std::string message;
    };
    // Addresses that cannot be parsed give invalidInput, while a readable address with another
    // scheme gives unsupported and names the scheme in lower case. Control characters appear
    // escaped in the message, so the line break in the URL does not break the text shown to the
    // user.
    const Case cases[] = {
        {"no scheme", "ca.example/x.crt", EngineFailure::Code::invalidInput,
         "“ca.example/x.crt” is not an http or https URL."},
        {"empty host", "http:///x.crt", EngineFailure::Code::invalidInput, "“http:///x.crt” is not an http or https URL."},
        {"ftp", "FTP://127.0.0.1/x.crt", EngineFailure::Code::unsupported,
         "Only http and https URLs can be fetched (got ftp)."},
        {"line break", "http://127.0.0.1/x\r\nHost: evil", EngineFailure::Code::invalidInput,
         "“http://127.0.0.1/x\\r\\nHost: evil” holds a space or a control character, which an address cannot contain."},
        {"space", "http://127.0.0.1/a b", EngineFailure::Code::invalidInput,
         "“http://127.0.0.1/a b” holds a space or a control character, which an address cannot contain."},
        {"port too large", "http://127.0.0.1:70000/x", EngineFailure::Code::invalidInput,
         "“http://127.0.0.1:70000/x” names a port outside 0–65535."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = failureOf(c.url);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.message);
    }
}

TEST_F(Fetch, RefusesAnUnsafeLocation)
{
    ScriptedServer server(json::array({json::array(
        {json::array({"head"}), json::array({"sendhex", "485454502f312e312033303220466f756e640d0a4c6f636174696f6e3a202f61"
                                                        "0062200d0a0d0a"}),
         json::array({"close"})})}));
    // "Location: /a\0b " — a NUL inside the value.
    const auto failure = failureOf("http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    // The bad address comes from the server, yet the code is invalidInput and not network, as for
    // an address the caller typed. The message quotes the Location value with its trailing space
    // trimmed and before it is joined to the host.
    EXPECT_EQ(failure.code, EngineFailure::Code::invalidInput);
    EXPECT_EQ(failure.message, "“/a\\0b” holds a space or a control character, which an address cannot contain.");
}

TEST_F(Fetch, HttpsIsDownloadedWhateverTheChain)
{
    if (!testpeers::hasProgram("openssl"))
        GTEST_SKIP() << "openssl is needed for the test certificate";
    testpeers::TempDir dir;
    // Writes the server.pem and server.key that the script's tls step names, so it must succeed
    // before the server starts.
    ASSERT_TRUE(testpeers::makeServerCertificate(dir));
    // The tls step stands first because the request head arrives inside the encrypted stream.
    // Nothing here makes the certificate known to the fetch, and the download must succeed all the
    // same.
    ScriptedServer server(json::array({json::array(
        {json::array({"tls", dir.path("server.pem"), dir.path("server.key")}), json::array({"head"}),
         json::array({"send", "HTTP/1.1 200 OK\r\nContent-Type: application/pkix-crl\r\nContent-Length: 3\r\n\r\nCRL"}),
         json::array({"drain"})})}));
    const auto resource = get("https://127.0.0.1:" + std::to_string(server.port()) + "/ca.crl");
    EXPECT_EQ(resource.status, 200);
    EXPECT_EQ(resource.contentType, "application/pkix-crl");
    EXPECT_EQ(resource.data, (Bytes{'C', 'R', 'L'}));
}

TEST_F(Fetch, TheFetchRequestAnswersFetched)
{
    ScriptedServer server(json::array({answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/r";
    const auto response = handle(protocol::request::Fetch{url, 3});
    // get_if yields null when the response holds another alternative; the assertion then stops the
    // test before the pointer is used.
    const auto* fetched = std::get_if<protocol::response::Fetched>(&response);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->value.url, url);
    EXPECT_EQ(fetched->value.data, (Bytes{'o', 'k'}));

    // The same kind of refusal that fetchResource throws must come out of handle() as a Failure
    // value.
    const auto refused = handle(protocol::request::Fetch{"gopher://x/", 3});
    const auto* failure = std::get_if<protocol::response::Failure>(&refused);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->value.message, "Only http and https URLs can be fetched (got gopher).");
}

} // namespace
} // namespace vantrel::engine
