#include "Freshet/FreshetTesting.h"
#include "Freshet/UpdateChecker.h"
#include "support/LoopbackHttpsServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace vantrel::freshet {
namespace {

using namespace vantrel::testing;
using namespace std::chrono_literals;
using StateKind = UpdateChecker::State::Kind;

const std::string feedData = VANTREL_TEST_DATA;

// The scripted feed server, and a transport that trusts its CA only.
class FeedServer : public LoopbackHttpsServer
{
public:
    FeedServer() : LoopbackHttpsServer(feedData + "/feed_server.py") {}

    QUrl url(const char* path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
    }
    FeedTransport transport() const
    {
        return [ca = file("ca.pem")](const http::Request& request, std::stop_token stop) {
            http::Request trusted = request;
            trusted.caFile = ca;
            return http::perform(trusted, stop);
        };
    }
    // The request lines the server logged for `path` ("GET <path> INM=<tag>").
    std::vector<std::string> requests(const std::string& path) const
    {
        std::vector<std::string> lines;
        std::istringstream text(log());
        for (std::string line; std::getline(text, line);) {
            if (line.starts_with("GET " + path + " "))
                lines.push_back(line);
        }
        return lines;
    }
};

class FeedExchangePeer : public LoopbackHttpsSuite<FeedServer>
{
protected:
    // A checker of the feed at `path` on the server, with its own store.
    std::unique_ptr<UpdateChecker> checkerFor(const char* path, std::chrono::milliseconds timeout = 10s)
    {
        auto checker = std::make_unique<UpdateChecker>();
        UpdateChecker::Environment environment{store, server().transport()};
        environment.system = [] { return SystemInfo{"Debian GNU/Linux", {12, 0, 0}}; };
        environment.timeout = timeout;
        checker->configure(server().url(path), AppInfo{"Vantrel", "1.0", 40}, environment);
        return checker;
    }
    static void check(UpdateChecker& checker) { testing::awaitTask(checker.check()); }

    QTemporaryDir dir;
    app::AppSettings store{dir.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(FeedExchangePeer, TheEntityTagMakesTheNextRequestConditional)
{
    auto checker = checkerFor("/feed");
    check(*checker);
    ASSERT_EQ(checker->state().kind, StateKind::result) << checker->state().message.toStdString();
    EXPECT_EQ(checker->state().outcome->release->build, 42);
    EXPECT_EQ(store.textValue(keys::etag), "\"v1\"");
    const auto body = store.dataValue(keys::feedData);
    ASSERT_TRUE(body);

    // 304: the stored feed is decided on again, and the cache is left as it was.
    check(*checker);
    ASSERT_EQ(checker->state().kind, StateKind::result) << checker->state().message.toStdString();
    EXPECT_EQ(checker->state().outcome->release->build, 42);
    EXPECT_EQ(server().requests("/feed"), (std::vector<std::string>{"GET /feed INM=-", "GET /feed INM=\"v1\""}));
    EXPECT_EQ(store.dataValue(keys::feedData), body);
    EXPECT_EQ(store.textValue(keys::etag), "\"v1\"");
}

TEST_F(FeedExchangePeer, WithoutATagTheNextRequestIsUnconditional)
{
    auto checker = checkerFor("/feed-no-etag");
    check(*checker);
    check(*checker);
    EXPECT_EQ(checker->state().kind, StateKind::result);
    EXPECT_FALSE(store.textValue(keys::etag));
    EXPECT_TRUE(store.dataValue(keys::feedData));
    EXPECT_EQ(server().requests("/feed-no-etag"),
        (std::vector<std::string>{"GET /feed-no-etag INM=-", "GET /feed-no-etag INM=-"}));
}

TEST_F(FeedExchangePeer, AnswersAndWhatTheCheckerMakesOfThem)
{
    struct Case
    {
        const char* path;
        std::optional<QString> failure; // none: a result
        bool cacheKept;                  // the stored feed and tag survive
    };
    const Case cases[] = {
        {"/same-relative", {}, false},
        {"/same-absolute", {}, false},
        {"/to-http", QStringLiteral("The server answered 307."), true},
        {"/to-other-host", QStringLiteral("The server answered 308."), true},
        {"/loop", QStringLiteral("The server answered 302."), true},
        {"/status/503", QStringLiteral("The server answered 503."), true},
        {"/not-json", QStringLiteral("The update information could not be read."), false},
        {"/schema2", QStringLiteral("The update information could not be read."), false},
        {"/big", QStringLiteral("The response is larger than allowed."), true},
        {"/always-304", {}, true},
    };
    const std::size_t feedRequestsBefore = server().requests("/feed").size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A cached feed of another address, so that a 304 has something to use.
        store.setValue(keys::feedData, QByteArray(R"({"schema": 1, "app": "Vantrel", "releases": []})"));
        store.setValue(keys::etag, QStringLiteral("\"old\""));
        store.remove(keys::lastCheck);
        auto checker = checkerFor(c.path);
        check(*checker);
        if (c.failure) {
            ASSERT_EQ(checker->state().kind, StateKind::failed);
            EXPECT_EQ(checker->state().message, *c.failure);
            EXPECT_FALSE(checker->lastCheck());
        } else {
            ASSERT_EQ(checker->state().kind, StateKind::result) << checker->state().message.toStdString();
        }
        if (c.cacheKept) {
            EXPECT_EQ(store.textValue(keys::etag), "\"old\"");
        } else if (c.failure) {
            EXPECT_FALSE(store.textValue(keys::etag));
            EXPECT_FALSE(store.dataValue(keys::feedData));
        } else {
            EXPECT_EQ(store.textValue(keys::etag), "\"v1\"");
        }
    }
    // The redirect to another host or to plain HTTP was never followed.
    EXPECT_EQ(server().requests("/feed").size() - feedRequestsBefore, 2u); // the two same-host redirects
}

TEST_F(FeedExchangePeer, SlowBodyAndMissingCache)
{
    {
        SCOPED_TRACE("a body that stops coming ends at the time-out");
        auto checker = checkerFor("/slow-body", 1500ms);
        check(*checker);
        ASSERT_EQ(checker->state().kind, StateKind::failed);
        EXPECT_EQ(checker->state().message, "The request timed out.");
    }
    {
        SCOPED_TRACE("304 with nothing stored");
        store.remove(keys::feedData);
        store.remove(keys::etag);
        auto checker = checkerFor("/always-304");
        check(*checker);
        ASSERT_EQ(checker->state().kind, StateKind::failed);
        EXPECT_EQ(checker->state().message, "The server gave an unexpected answer.");
    }
}

} // namespace
} // namespace vantrel::freshet
