#include "Freshet/FreshetTesting.h"
#include "Freshet/UpdateChecker.h"
#include "app/core/FakeServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel::freshet {
namespace {

using namespace std::chrono_literals;
using StateKind = UpdateChecker::State::Kind;
using testing::httpAnswer;

const QUrl checkerFeedURL("https://updates.example.test/vantrel/vantrel.json");
const AppInfo checkerApp{"Vantrel", "1.0", 40};

// Build 41 needs system 12, build 42 system 13.
const char* checkerFeed = R"({"schema": 1, "app": "Vantrel", "releases": [
    {"version": "1.1", "build": 41, "minimumSystemVersion": "12", "date": "2026-11-02", "url": "https://updates.example.test/41"},
    {"version": "1.2", "build": 42, "minimumSystemVersion": "13", "date": "2026-12-01", "url": "https://updates.example.test/42"}]})";

class UpdateCheckerTest : public ::testing::Test
{
protected:
    UpdateChecker::Environment environment()
    {
        UpdateChecker::Environment e{store, script.transport(), clock, [this] { return system; }};
        return e;
    }
    void configure() { checker.configure(checkerFeedURL, checkerApp, environment()); }
    void runCheck() { testing::awaitTask(checker.check()); }
    QDateTime now() const
    {
        return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(clock->time), Qt::UTC);
    }

    QTemporaryDir dir;
    app::AppSettings store{dir.filePath(QStringLiteral("settings.ini"))};
    testing::ScriptedTransport script;
    std::shared_ptr<app::testing::FakeClock> clock = std::make_shared<app::testing::FakeClock>();
    SystemInfo system{"Debian GNU/Linux", {12, 0, 0}};
    UpdateChecker checker;
};

TEST_F(UpdateCheckerTest, ConfigureLoadsTheStoredValues)
{
    // A fresh installation: automatic checks are off, and the key is written.
    configure();
    EXPECT_FALSE(checker.isAutomaticCheckEnabled());
    EXPECT_EQ(store.boolValue(keys::enabled), false);
    EXPECT_FALSE(checker.lastCheck());
    EXPECT_FALSE(checker.skippedBuild());
    EXPECT_EQ(checker.state().kind, StateKind::idle);
    EXPECT_EQ(checker.configuration()->feedHost(), "updates.example.test");

    const QDateTime last = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    store.setValue(keys::enabled, true);
    store.setValue(keys::lastCheck, last);
    store.setValue(keys::skippedBuild, 41);
    UpdateChecker again;
    again.configure(checkerFeedURL, checkerApp, environment());
    EXPECT_TRUE(again.isAutomaticCheckEnabled());
    EXPECT_EQ(again.lastCheck(), last);
    EXPECT_EQ(again.skippedBuild(), 41);

    // Values of another type read as absent.
    store.setValue(keys::lastCheck, QStringLiteral("yesterday"));
    store.setValue(keys::skippedBuild, QStringLiteral("forty"));
    again.configure(checkerFeedURL, checkerApp, environment());
    EXPECT_FALSE(again.lastCheck());
    EXPECT_FALSE(again.skippedBuild());
}

TEST_F(UpdateCheckerTest, UnconfiguredCheckFails)
{
    int states = 0;
    QObject::connect(&checker, &UpdateChecker::stateChanged, [&states] { ++states; });
    runCheck();
    EXPECT_EQ(states, 2); // checking, then failed
    EXPECT_EQ(checker.state().kind, StateKind::failed);
    EXPECT_EQ(checker.state().message, "The update check is not configured.");
    EXPECT_FALSE(checker.lastCheck());
    EXPECT_FALSE(checker.checkAutomaticallyIfDue());
}

TEST_F(UpdateCheckerTest, ConcurrentChecksShareOneRequest)
{
    configure();
    script.answers->push_back(httpAnswer(200, checkerFeed, {{"ETag", "\"1\""}}));
    script.hold();
    auto first = checker.check();
    auto second = checker.check();
    EXPECT_EQ(checker.state().kind, StateKind::checking);
    script.release();
    testing::awaitTask(std::move(second));
    testing::awaitTask(std::move(first));
    EXPECT_EQ(script.count(), 1u);
    ASSERT_EQ(checker.state().kind, StateKind::result);
    EXPECT_EQ(checker.state().outcome->kind, UpdateOutcome::Kind::available);
    EXPECT_EQ(checker.state().outcome->release->build, 41); // 42 needs a newer system
    EXPECT_EQ(checker.state().date, now());
    EXPECT_EQ(checker.lastCheck(), now());
    EXPECT_EQ(store.value(keys::lastCheck).toDateTime(), now());
    EXPECT_EQ(checker.availableRelease()->build, 41);

    // A finished check is not joined: the next one asks again, conditionally.
    runCheck();
    EXPECT_EQ(script.count(), 2u);
    EXPECT_EQ(script.requests->back().headers.back(), (std::pair<std::string, std::string>("If-None-Match", "\"1\"")));
}

TEST_F(UpdateCheckerTest, AFailedCheckKeepsTheLastSuccessfulOne)
{
    configure();
    script.answers->push_back(httpAnswer(200, checkerFeed));
    runCheck();
    const QDateTime succeeded = now();
    clock->time += 1h;
    script.answers->push_back(httpAnswer(500));
    runCheck();
    EXPECT_EQ(checker.state(), UpdateChecker::State::failed("The server answered 500.", now()));
    EXPECT_EQ(checker.lastCheck(), succeeded);
    EXPECT_EQ(store.value(keys::lastCheck).toDateTime(), succeeded);
    EXPECT_FALSE(checker.availableRelease());
}

TEST_F(UpdateCheckerTest, AutomaticChecksOncePerDay)
{
    struct Case
    {
        const char* name;
        bool enabled;
        std::optional<std::chrono::seconds> lastCheckAgo; // negative: in the future
        bool checks;
    };
    const Case cases[] = {
        {"off", false, {}, false},
        {"on, never checked", true, {}, true},
        {"on, 86399 seconds ago", true, 86399s, false},
        {"on, 86400 seconds ago", true, 86400s, true},
        {"on, the clock was set back", true, -3600s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setValue(keys::enabled, c.enabled);
        store.remove(keys::lastCheck);
        if (c.lastCheckAgo)
            store.setValue(keys::lastCheck, now().addSecs(-c.lastCheckAgo->count()));
        UpdateChecker automatic;
        automatic.configure(checkerFeedURL, checkerApp, environment());
        const std::size_t before = script.count();
        auto task = automatic.checkAutomaticallyIfDue();
        EXPECT_EQ(task.has_value(), c.checks);
        if (task)
            testing::awaitTask(std::move(*task));
        EXPECT_EQ(script.count() - before, c.checks ? 1u : 0u);
    }
}

TEST_F(UpdateCheckerTest, SkippingARelease)
{
    configure();
    system.version = {14, 0, 0};
    // Skipping while failed changes only the stored build.
    runCheck();
    ASSERT_EQ(checker.state().kind, StateKind::failed);
    const UpdateChecker::State failed = checker.state();
    Release release41{"1.1", 41, "12", "2026-11-02", QUrl("https://updates.example.test/41"), {}, {}};
    checker.skip(release41);
    EXPECT_EQ(checker.state(), failed);
    EXPECT_EQ(store.integerValue(keys::skippedBuild), 41);

    // 42 is newer than the skipped build: offered.
    script.answers->push_back(httpAnswer(200, checkerFeed));
    runCheck();
    ASSERT_EQ(checker.state().outcome->kind, UpdateOutcome::Kind::available);
    const Release release42 = *checker.state().outcome->release;
    const QDateTime date = checker.state().date;

    clock->time += 1min;
    int skipped = 0;
    QObject::connect(&checker, &UpdateChecker::skippedBuildChanged, [&skipped] { ++skipped; });
    checker.skip(release42);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(checker.state(), UpdateChecker::State::result(UpdateOutcome::of(UpdateOutcome::Kind::skipped, release42), date));
    EXPECT_FALSE(checker.availableRelease());
    EXPECT_EQ(store.integerValue(keys::skippedBuild), 42);

    // The next check finds the skipped build again.
    script.answers->push_back(httpAnswer(200, checkerFeed));
    runCheck();
    EXPECT_EQ(checker.state().outcome->kind, UpdateOutcome::Kind::skipped);
}

TEST_F(UpdateCheckerTest, TheToggleIsStoredEvenWhenUnchanged)
{
    configure();
    int changed = 0;
    QObject::connect(&checker, &UpdateChecker::automaticCheckEnabledChanged, [&changed] { ++changed; });
    store.remove(keys::enabled);
    checker.setAutomaticCheckEnabled(false);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(store.boolValue(keys::enabled), false);
    checker.setAutomaticCheckEnabled(true);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(store.boolValue(keys::enabled), true);

    // Configuring again returns to idle.
    runCheck();
    checker.configure(checkerFeedURL, checkerApp, environment());
    EXPECT_EQ(checker.state().kind, StateKind::idle);
}

} // namespace
} // namespace vantrel::freshet
