/*
 * Exercises the fetch of an MTA-STS policy file at two levels. The first test needs no server: it
 * compares the URL formed for a zone and uses an HTTP function that merely notes being called. The
 * peer tests run the whole fetch against a loopback HTTPS server. They pass fetchMTASTSPolicy a
 * function that records the request as the fetch built it, then sends a rewritten copy to the
 * local server, so both the outcome and the original request can be compared.
 */
#include "http/HttpClient.h"
#include "PolicyServer.h"
#include "tools/zone/MTASTSFetch.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace vantrel::app::zone {
namespace {

using namespace ZoneQueries;
using namespace std::chrono_literals;

// Builds the name straight from label bytes instead of parsing text, so a label can hold a slash,
// an at sign or an outer hyphen exactly as given.
dns::DNSName zoneFetchName(const std::vector<std::string>& labels)
{
    std::vector<Bytes> bytes;
    for (const auto& l : labels)
        bytes.emplace_back(l.begin(), l.end());
    return dns::DNSName(bytes);
}

TEST(MTASTSPolicyURL, OnlyLetterDigitHyphenLabels)
{
    const struct
    {
        const char* name;
        dns::DNSName zone;
        std::optional<std::string> url;
    } cases[] = {
        { "plain", dns::DNSName::parse("Example.COM").value(),
            "https://mta-sts.example.com/.well-known/mta-sts.txt" },
        { "internationalised: its A-labels", dns::DNSName::parse("bücher.example").value(),
            "https://mta-sts.xn--bcher-kva.example/.well-known/mta-sts.txt" },
        { "hyphen inside", zoneFetchName({ "a-b", "example" }),
            "https://mta-sts.a-b.example/.well-known/mta-sts.txt" },
        { "underscore", zoneFetchName({ "_x", "example" }), std::nullopt },
        { "slash", zoneFetchName({ "a/b", "example" }), std::nullopt },
        { "at sign", zoneFetchName({ "user@host", "example" }), std::nullopt },
        { "leading hyphen", zoneFetchName({ "-a", "example" }), std::nullopt },
        { "trailing hyphen", zoneFetchName({ "a-", "example" }), std::nullopt },
        { "root", dns::DNSName::root(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mtaSTSPolicyURL(c.zone), c.url) << c.name;

    // The outcome alone would not show whether a request went out. This flag does: without a URL
    // the fetch must end before it calls the HTTP function.
    bool asked = false;
    const HttpPerform never
        = [&](const http::Request&, std::stop_token) -> Result<http::Response, http::Error> {
        asked = true;
        return Failure(http::Error {});
    };
    EXPECT_EQ(fetchMTASTSPolicy(zoneFetchName({ "_x", "example" }), never),
        (MTASTSFetchOutcome { std::nullopt, "the policy URL could not be formed" }));
    EXPECT_FALSE(asked);
}

// The policy server, keeping what the fetch asked for.
class MTASTSServer : public peers::MTASTSPolicyServer
{
public:
    // The time-out is cut to `timeout` so a stalled answer ends the test soon.
    HttpPerform perform(std::vector<http::Request>& asked, std::chrono::milliseconds timeout = 10s) const
    {
        // The returned function keeps a pointer to this server and a reference to `asked`, so both
        // must outlive it. For an address outside the policy form local() gives none, and value()
        // then throws.
        return [this, &asked, timeout](const http::Request& request, std::stop_token stop) {
            // Recorded before the address, CA file and time-out change, so the tests see the
            // fetch's own values: 10 s even where 500 ms is sent.
            asked.push_back(request);
            auto sent = local(request).value();
            sent.timeout = std::min(sent.timeout, timeout);
            return http::perform(sent, stop);
        };
    }
};

class MTASTSFetchPeer : public vantrel::testing::LoopbackHttpsSuite<MTASTSServer>
{
protected:
    void SetUp() override
    {
        LoopbackHttpsSuite::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that call alone, so it has to
        // be asked about here before server() is used.
        if (!IsSkipped() && !HasFatalFailure())
            m_server = &server();
    }

    const MTASTSServer* m_server = nullptr;
};

MTASTSFetchOutcome zoneFetchText(std::string t)
{
    // An outcome holds the text first and the problem second. An empty policy file is therefore
    // the text "" and not a missing one.
    return { std::move(t), std::nullopt };
}

MTASTSFetchOutcome zoneFetchProblem(std::string p)
{
    return { std::nullopt, std::move(p) };
}

TEST_F(MTASTSFetchPeer, StatusSizeAndDecoding)
{
    const struct
    {
        const char* zone;
        MTASTSFetchOutcome outcome;
    } cases[] = {
        { "good.test",
            zoneFetchText("version: STSv1\r\nmode: enforce\r\nmx: mail.good.test\r\nmax_age: 86400\r\n") },
        { "missing.test", zoneFetchProblem("HTTP 404 from mta-sts.missing.test") },
        // A redirect is not followed; the host named is the one asked.
        { "moved.test", zoneFetchProblem("HTTP 302 from mta-sts.moved.test") },
        { "nocontent.test", zoneFetchProblem("HTTP 204 from mta-sts.nocontent.test") },
        { "empty.test", zoneFetchText("") },
        { "exact.test", zoneFetchText(std::string(65536, '#')) },
        { "huge.test", zoneFetchProblem("the policy file is larger than 64 KB") },
        { "latin1.test", zoneFetchText("mode: caf\uFFFD\n") },
    };
    for (const auto& c : cases) {
        std::vector<http::Request> asked;
        EXPECT_EQ(fetchMTASTSPolicy(dns::DNSName::parse(c.zone).value(), m_server->perform(asked)), c.outcome)
            << c.zone;
        // front() needs one entry, and a second one would mean that the fetch had asked again by
        // itself.
        ASSERT_EQ(asked.size(), 1u) << c.zone;
        const auto& request = asked.front();
        EXPECT_EQ(request.url, "https://mta-sts." + std::string(c.zone) + "/.well-known/mta-sts.txt");
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.headers.empty());
        EXPECT_EQ(request.maxRedirects, 0);
        // 65536 bytes are the 64 KB of the message for huge.test. The file of exact.test fills the
        // limit to the last byte and is still accepted.
        EXPECT_EQ(request.bodyLimit, 65536u);
        EXPECT_EQ(request.timeout, 10s);
    }
}

TEST_F(MTASTSFetchPeer, EveryFetchAsksTheServer)
{
    std::vector<http::Request> asked;
    const auto zone = dns::DNSName::parse("counter.test").value();
    const auto first = fetchMTASTSPolicy(zone, m_server->perform(asked));
    const auto second = fetchMTASTSPolicy(zone, m_server->perform(asked));
    ASSERT_TRUE(first.policyText && second.policyText);
    // The test relies on the server answering counter.test differently each time; equal texts
    // would mean that the second came from a cache.
    EXPECT_NE(*first.policyText, *second.policyText);
}

TEST_F(MTASTSFetchPeer, ASlowServerIsAProblem)
{
    std::vector<http::Request> asked;
    EXPECT_EQ(fetchMTASTSPolicy(dns::DNSName::parse("slow.test").value(), m_server->perform(asked, 500ms)),
        zoneFetchProblem("the request timed out"));
    ASSERT_EQ(asked.size(), 1u);
    // The fetch itself still asked for 10 s; the 500 ms were applied to the copy that was sent.
    EXPECT_EQ(asked.front().timeout, 10s);
}

} // namespace
} // namespace vantrel::app::zone
