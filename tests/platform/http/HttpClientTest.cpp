/*
 * Covers what the HTTP client decides without a server: refused URLs, a stop requested beforehand,
 * a port where nothing listens, and header lookup. It needs no peer process.
 */
#include "http/HttpClient.h"
#include "support/Ports.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

using test::closedPort;

TEST(HttpClient, RefusesBeforeAnyTransfer)
{
    // The same URL is used twice: with an early stop it must report cancelled, without one it gets
    // as far as the failed connection. Only the stop separates the two cases.
    const std::string refused = "https://127.0.0.1:" + std::to_string(closedPort()) + "/";
    struct Case
    {
        const char* name;
        std::string url;
        bool stopFirst;
        http::Error::Kind kind;
    };
    const Case cases[] = {
        {"plain http is not allowed", "http://127.0.0.1:1/", false, http::Error::Kind::invalidUrl},
        {"file scheme is not allowed", "file:///etc/hostname", false, http::Error::Kind::invalidUrl},
        {"not a URL", "https://[::1/", false, http::Error::Kind::invalidUrl},
        {"stop requested before the start", refused, true, http::Error::Kind::cancelled},
        {"nothing listens", refused, false, http::Error::Kind::connect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request;
        // The other fields keep their defaults, so these refusals need no special setting.
        request.url = c.url;
        request.timeout = 2s;
        std::stop_source source;
        if (c.stopFirst)
            source.request_stop();
        auto response = http::perform(request, source.get_token());
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error().kind, c.kind) << response.error().detail;
        EXPECT_FALSE(response.error().description.empty());
    }
}

TEST(HttpClient, HeaderLookupIgnoresCase)
{
    http::Response response;
    response.headers = {{"Content-Type", "application/dns-message"}, {"X-Twice", "1"}, {"x-twice", "2"}};
    EXPECT_EQ(response.header("content-type"), "application/dns-message");
    // With two headers of the same name the first one wins, whatever the case of either.
    EXPECT_EQ(response.header("X-TWICE"), "1");
    EXPECT_EQ(response.header("Location"), std::nullopt);
}
