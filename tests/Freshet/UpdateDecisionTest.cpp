#include "Freshet/UpdateDecision.h"

#include <gtest/gtest.h>

namespace vantrel::freshet {
namespace {

Release decisionRelease(std::int64_t build, const char* minimum)
{
    return Release{QString::number(build), build, QString::fromLatin1(minimum), "2026-01-01",
        QUrl("https://updates.example.test/" + QString::number(build)), {}, {}};
}

SystemVersion decisionSystem(const char* text)
{
    return *SystemVersion::parse(QString::fromLatin1(text));
}

TEST(UpdateDecision, PicksTheReleaseToOffer)
{
    using K = UpdateOutcome::Kind;
    const std::vector<Release> twoNewer = {decisionRelease(41, "13.0"), decisionRelease(42, "15.0")};
    struct Case
    {
        const char* name;
        std::vector<Release> releases;
        const char* system;
        std::optional<std::int64_t> skipped;
        K kind;
        std::int64_t build; // of the named release, when there is one
    };
    const Case cases[] = {
        {"newest installable", twoNewer, "14.2", {}, K::available, 41},
        {"newest of all when the system allows", twoNewer, "15.0", {}, K::available, 42},
        {"none installable: the lowest minimum", twoNewer, "12.7", {}, K::availableButUnsupported, 41},
        {"skipped newest hides an older installable one",
            {decisionRelease(42, "13.0"), decisionRelease(41, "13.0")}, "14.0", 42, K::skipped, 42},
        {"equal minimums: the higher build", {decisionRelease(41, "15.0"), decisionRelease(42, "15.0")}, "14.0", {},
            K::availableButUnsupported, 42},
        {"no minimum parses: the highest build", {decisionRelease(41, "Sonoma"), decisionRelease(43, "")}, "99", {},
            K::availableButUnsupported, 43},
        {"an unparsable minimum is passed over", {decisionRelease(43, "x"), decisionRelease(41, "1")}, "14", {},
            K::available, 41},
        {"an unparsable minimum never beats a parsed one", {decisionRelease(43, "x"), decisionRelease(41, "20")}, "14",
            {}, K::availableButUnsupported, 41},
        {"minimum 13.5 is below 13.10", {decisionRelease(41, "13.10")}, "13.5", {}, K::availableButUnsupported, 41},
        {"nothing newer", {decisionRelease(40, "1"), decisionRelease(39, "1")}, "14", {}, K::upToDate, 0},
        {"empty feed", {}, "14", {}, K::upToDate, 0},
        {"an older skipped build has no effect", twoNewer, "15", 41, K::available, 42},
        {"skipping the only installable one", twoNewer, "14", 41, K::skipped, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFeed feed;
        feed.releases = c.releases;
        const UpdateOutcome outcome = decideUpdate(feed, 40, decisionSystem(c.system), c.skipped);
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.kind == K::upToDate) {
            EXPECT_FALSE(outcome.release);
            continue;
        }
        ASSERT_TRUE(outcome.release);
        EXPECT_EQ(outcome.release->build, c.build);
    }
}

} // namespace
} // namespace vantrel::freshet
