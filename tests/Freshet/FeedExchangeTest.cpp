#include "Freshet/FreshetTesting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace vantrel::freshet {
namespace {

using testing::httpAnswer;

TEST(SameHostRedirect, OnlyHttpsToTheFirstHost)
{
    const SameHostRedirectGuard guard(QUrl("https://Updates.Example.test/vantrel/vantrel.json"));
    EXPECT_EQ(guard.host(), QString("updates.example.test"));
    struct Case
    {
        const char* redirect;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.test/other.json", true},
        {"HTTPS://UPDATES.EXAMPLE.TEST/other.json", true},
        {"https://updates.example.test:8443/other.json", true}, // ports are not compared
        {"http://updates.example.test/other.json", false},
        {"https://cdn.example.test/other.json", false},
        {"https://www.updates.example.test/other.json", false},
        {"https://example.test/other.json", false},
        {"https:///path-only", false},
        {"ftp://updates.example.test/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        EXPECT_EQ(guard.allows(QUrl(c.redirect)), c.allowed);
    }
    EXPECT_FALSE(SameHostRedirectGuard(QUrl("file:///tmp/feed.json")).allows(QUrl("https://a.test/")));
}

TEST(HostPolicyTest, FeedHostAndTheExtraDownloadPrefix)
{
    const HostPolicy policy(QStringLiteral("Updates.Example.test"), {QUrl("https://code.example.test/maker/app/releases/")});
    EXPECT_EQ(policy.feedHost(), "updates.example.test");
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.test/v/1.tar.gz", true},
        {"HTTPS://updates.example.test/v/1.tar.gz", true},
        {"http://updates.example.test/v/1.tar.gz", false},
        {"https://dl.updates.example.test/v/1.tar.gz", false},
        {"https://evil.test/v/1.tar.gz", false},
        {"https://code.example.test/maker/app/releases/download/1.2/app.tar.gz", true},
        {"https://code.example.test/maker/app/releases/tag/1.2", true},
        {"https://code.example.test/someone/else/releases/x", false},
        {"https://code.example.test/maker/app/releases/../../../someone/else", false},
        {"https://code.example.test/maker/app/releases/%2e%2e/%2E%2E/x", false},
        {"https://code.example.test/maker/app/releasesX/x", false},
        {"https://code.example.test:8443/maker/app/releases/x", false},
        {"http://code.example.test/maker/app/releases/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(policy.allows(QUrl(c.url)), c.allowed);
    }
    // Without a feed host only the extra prefix is allowed.
    const HostPolicy noFeed(QString(), {QUrl("https://code.example.test/maker/app/releases/")});
    EXPECT_FALSE(noFeed.allows(QUrl("https:///x")));
    EXPECT_TRUE(noFeed.allows(QUrl("https://code.example.test/maker/app/releases/x")));
    EXPECT_EQ(HostPolicy::forFeed(QUrl("https://UP.example.test/f.json")).feedHost(), "up.example.test");
}

const char* validFeed = R"({"schema": 1, "app": "Vantrel", "releases": []})";

class FeedAnswer : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    app::AppSettings store{dir.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(FeedAnswer, CacheAfterEveryKindOfAnswer)
{
    using Answer = Result<http::Response, http::Error>;
    struct Case
    {
        const char* name;
        FeedCache before;
        Answer answer;
        std::optional<QString> failure;
        FeedCache after;
    };
    const FeedCache stored{QByteArray(validFeed), QStringLiteral("\"v0\"")};
    const FeedCache storedGarbage{QByteArray("garbage"), QStringLiteral("\"v0\"")};
    const Case cases[] = {
        {"200 with a tag stores both", {}, httpAnswer(200, validFeed, {{"etag", "W/\"v1\""}}), {},
            {QByteArray(validFeed), QStringLiteral("W/\"v1\"")}},
        {"200 without a tag drops the old tag", stored, httpAnswer(200, validFeed), {}, {QByteArray(validFeed), {}}},
        {"304 uses the stored feed", stored, httpAnswer(304), {}, stored},
        {"304 without a stored feed", {{}, QStringLiteral("\"v0\"")}, httpAnswer(304),
            QStringLiteral("The server gave an unexpected answer."), {{}, QStringLiteral("\"v0\"")}},
        {"no HTTP status", stored, httpAnswer(0), QStringLiteral("The server gave an unexpected answer."), stored},
        {"503", stored, httpAnswer(503), QStringLiteral("The server answered 503."), stored},
        {"a refused redirect", stored, httpAnswer(302, "", {{"Location", "http://x/"}}),
            QStringLiteral("The server answered 302."), stored},
        {"206 is not 200", stored, httpAnswer(206, validFeed), QStringLiteral("The server answered 206."), stored},
        {"transport failure", stored,
            Failure{http::Error{http::Error::Kind::timeout, "The request timed out.", "curl"}},
            QStringLiteral("The request timed out."), stored},
        {"200 that is not a feed removes both", stored, httpAnswer(200, "<html>", {{"ETag", "\"x\""}}),
            QStringLiteral("The update information could not be read."), {}},
        {"200 of schema 2 removes both", stored, httpAnswer(200, R"({"schema": 2})", {{"ETag", "\"x\""}}),
            QStringLiteral("The update information could not be read."), {}},
        {"304 over a stored feed that no longer decodes", storedGarbage, httpAnswer(304),
            QStringLiteral("The update information could not be read."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.remove(keys::feedData);
        store.remove(keys::etag);
        if (c.before.feedData)
            store.setValue(keys::feedData, *c.before.feedData);
        if (c.before.etag)
            store.setValue(keys::etag, *c.before.etag);
        const FeedCache before = FeedCache::read(store);
        const auto feed = acceptFeedAnswer(c.answer, before, store);
        if (c.failure) {
            ASSERT_FALSE(feed.ok());
            EXPECT_EQ(feed.error(), *c.failure);
        } else {
            EXPECT_TRUE(feed.ok()) << feed.error().toStdString();
        }
        const FeedCache after = FeedCache::read(store);
        EXPECT_EQ(after.feedData, c.after.feedData);
        EXPECT_EQ(after.etag, c.after.etag);
    }
}

TEST(FeedRequestTest, ConditionalOnlyWithBothCachedValues)
{
    const QUrl feed("https://updates.example.test/vantrel/vantrel.json");
    const auto header = [](const http::Request& r, const char* name) -> std::optional<std::string> {
        for (const auto& [n, v] : r.headers) {
            if (n == name)
                return v;
        }
        return std::nullopt;
    };
    const http::Request both = feedRequest(feed, {QByteArray("{}"), QStringLiteral("W/\"7\"")});
    EXPECT_EQ(both.url, "https://updates.example.test/vantrel/vantrel.json");
    EXPECT_EQ(both.method, "GET");
    EXPECT_EQ(header(both, "User-Agent"), "Freshet/1");
    EXPECT_EQ(header(both, "If-None-Match"), "W/\"7\"");
    EXPECT_EQ(both.timeout, std::chrono::milliseconds(15000));
    EXPECT_EQ(both.maxRedirects, 0);
    EXPECT_EQ(both.allowedProtocols, "https");
    EXPECT_LE(both.bodyLimit, 1024u * 1024u);
    EXPECT_FALSE(header(feedRequest(feed, {QByteArray("{}"), {}}), "If-None-Match"));
    EXPECT_FALSE(header(feedRequest(feed, {{}, QStringLiteral("\"7\"")}), "If-None-Match"));
}

TEST(FeedRedirects, FollowsSameHostHopsUpToTheLimit)
{
    const http::Request request = feedRequest(QUrl("https://up.example.test/a/feed.json"), {});
    {
        SCOPED_TRACE("relative, then absolute on another port, then the feed");
        testing::ScriptedTransport script;
        script.answers->push_back(httpAnswer(302, "", {{"location", "../b/feed.json"}}));
        script.answers->push_back(httpAnswer(301, "", {{"Location", "https://UP.example.test:444/c"}}));
        script.answers->push_back(httpAnswer(200, validFeed));
        const auto got = sendFollowingSameHost(script.transport(), request, {});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(script.urls(), (std::vector<std::string>{"https://up.example.test/a/feed.json",
                                     "https://up.example.test/b/feed.json", "https://up.example.test:444/c"}));
    }
    for (const char* refused : {"http://up.example.test/x", "https://other.example.test/x", "//other.example.test/x"}) {
        SCOPED_TRACE(refused);
        testing::ScriptedTransport script;
        script.answers->push_back(httpAnswer(307, "", {{"Location", refused}}));
        const auto got = sendFollowingSameHost(script.transport(), request, {});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->status, 307);
        EXPECT_EQ(script.count(), 1u);
    }
    {
        SCOPED_TRACE("a loop ends at the hop limit with the redirect as the answer");
        testing::ScriptedTransport script;
        for (int i = 0; i < 20; ++i)
            script.answers->push_back(httpAnswer(302, "", {{"Location", "/loop"}}));
        const auto got = sendFollowingSameHost(script.transport(), request, {});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->status, 302);
        EXPECT_EQ(script.count(), std::size_t(redirectHopLimit + 1));
    }
}

} // namespace
} // namespace vantrel::freshet
