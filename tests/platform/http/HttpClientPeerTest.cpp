/*
 * Runs the HTTP client against a scripted HTTPS server on loopback. Requests are built by the
 * server object, which fills in its port and its test CA; a test then changes the one field it is
 * about and calls perform. Covered are bodies, redirects, the body limit, certificate checks,
 * timeout and cancellation. The server's log tells the cancelling thread when a request is really
 * being held.
 */
#include "support/LoopbackHttpsServer.h"

#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;
using namespace std::chrono_literals;

namespace {

const std::string data = VANTREL_TEST_DATA;

// The scripted server of this folder, and requests to it that trust its CA.
class Server : public LoopbackHttpsServer
{
public:
    Server() : LoopbackHttpsServer(data + "/https_server.py") {}

    http::Request request(const std::string& path) const
    {
        http::Request r;
        r.url = "https://127.0.0.1:" + std::to_string(port) + path;
        r.caFile = file("ca.pem");
        r.timeout = 60s; // the server answers: only bounds a broken run
        return r;
    }
    // How many requests the server has held (see /slow).
    std::size_t stalls() const { return count("STALL "); }
};

using HttpClientPeer = LoopbackHttpsSuite<Server>;

// Copies by range, so a zero byte in the body stays in the text.
std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST_F(HttpClientPeer, GetsAndPosts)
{
    auto hello = http::perform(server().request("/hello"));
    ASSERT_TRUE(hello.ok()) << hello.error().detail;
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(text(hello->body), "hello");
    EXPECT_EQ(hello->header("x-test"), "yes");

    auto post = server().request("/echo");
    post.method = "POST";
    post.headers = {{"Content-Type", "application/dns-message"}};
    // The zero in the middle would cut the body short if it were handled as a C string anywhere on
    // the way.
    post.body = Bytes{'a', 0, 'b'};
    auto echoed = http::perform(post);
    ASSERT_TRUE(echoed.ok()) << echoed.error().detail;
    // The server echoes the method, the content type and the body, separated by spaces, so this
    // one comparison covers all three.
    EXPECT_EQ(echoed->body, (Bytes{'P', 'O', 'S', 'T', ' ', 'a', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o', 'n', '/',
                                   'd', 'n', 's', '-', 'm', 'e', 's', 's', 'a', 'g', 'e', ' ', 'a', 0, 'b'}));

    auto status = http::perform(server().request("/status/503"));
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->status, 503); // a status is a response, not a failure
}

TEST_F(HttpClientPeer, RedirectsAreFollowedOnlyWhenAsked)
{
    // Without maxRedirects set, the redirect itself is the response.
    auto kept = http::perform(server().request("/redirect"));
    ASSERT_TRUE(kept.ok()) << kept.error().detail;
    EXPECT_EQ(kept->status, 302);
    EXPECT_EQ(kept->header("Location"), "/hello");

    auto request = server().request("/redirect");
    // One is just enough here, as /redirect leads straight to /hello.
    request.maxRedirects = 1;
    auto followed = http::perform(request);
    ASSERT_TRUE(followed.ok()) << followed.error().detail;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(text(followed->body), "hello");
}

TEST_F(HttpClientPeer, BodyLimitAbortsWhileReading)
{
    struct Case
    {
        std::size_t limit;
        bool ok;
    };
    // The body is 100000 bytes and the limit is inclusive: 100000 passes and 99999 fails.
    for (const Case c : {Case{99999, false}, Case{100000, true}, Case{65535, false}}) {
        SCOPED_TRACE(c.limit);
        auto request = server().request("/big");
        request.bodyLimit = c.limit;
        auto response = http::perform(request);
        ASSERT_EQ(response.ok(), c.ok);
        if (c.ok)
            EXPECT_EQ(response->body.size(), 100000u);
        else
            EXPECT_EQ(response.error().kind, http::Error::Kind::tooLarge);
    }
}

TEST_F(HttpClientPeer, CertificateAndNameAreChecked)
{
    struct Case
    {
        const char* name;
        std::string url;
        // No value means that the system's certificate store decides.
        std::optional<std::string> caFile;
        // No value means that the request must succeed.
        std::optional<http::Error::Kind> failure;
    };
    const std::string port = std::to_string(server().port);
    const Case cases[] = {
        {"trusted, IP in the certificate", "https://127.0.0.1:" + port + "/hello", server().file("ca.pem"),
         std::nullopt},
        {"unrelated CA", "https://127.0.0.1:" + port + "/hello", server().file("other-ca.pem"),
         http::Error::Kind::tls},
        {"system store", "https://127.0.0.1:" + port + "/hello", std::nullopt, http::Error::Kind::tls},
        {"name not in the certificate", "https://localhost:" + port + "/hello", server().file("ca.pem"),
         http::Error::Kind::tls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = server().request("/hello");
        request.url = c.url;
        request.caFile = c.caFile;
        auto response = http::perform(request);
        // error() is read only when the request failed, since a successful response holds none.
        ASSERT_EQ(response.ok(), !c.failure.has_value()) << (response.ok() ? "" : response.error().detail);
        if (c.failure) {
            EXPECT_EQ(response.error().kind, *c.failure) << response.error().detail;
        }
    }
}

TEST_F(HttpClientPeer, TimeOutAndCancellation)
{
    auto slow = server().request("/slow");
    slow.timeout = 300ms;
    auto timedOut = http::perform(slow);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().kind, http::Error::Kind::timeout);

    slow.timeout = 20s;
    std::stop_source source;
    // The timed-out request above may have been logged as a stall already, so the count is taken
    // before the next request and the thread waits for it to grow.
    const auto held = server().stalls();
    // perform blocks this thread, so the stop has to come from another one. Waiting for the stall
    // makes it hit a transfer in progress.
    std::thread canceller([&] {
        testsupport::waitUntil([&] { return server().stalls() > held; }, 10s); // the server holds the request
        source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto cancelled = http::perform(slow, source.get_token());
    const auto waited = std::chrono::steady_clock::now() - started;
    // Joined before the assertions, because leaving the test with a joinable thread would end the
    // process.
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().kind, http::Error::Kind::cancelled);
    // Well under the 20 second timeout, so the stop and not the timeout ended the request.
    EXPECT_LT(waited, 3s);
}
