// The Zone tool as a favourite: the favourite it gives, and replaying one.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/Favourite.h"
#include "core/ResolverCatalogue.h"
#include "tools/zone/DNSZoneState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Gives a test a zone state on fake services with its own settings file, a fake clock and no
// system DNS servers. The time of a favourite can then be compared exactly, and a replayed run can
// be waited for.
class ZoneFavourite : public ::testing::Test
{
protected:
    std::unique_ptr<DNSZoneState> make()
    {
        AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        services.resolvers = std::make_shared<ResolverCatalogue>(services.settings, std::nullopt);
        services.clock = std::make_shared<testing::FakeClock>();
        auto state = std::make_unique<DNSZoneState>(services);
        // No system servers: a run asks nothing beyond this computer and ends at once.
        state->setSystemConfiguration([] { return sysdns::Snapshot {}; });
        return state;
    }

    QTemporaryDir dir;
};

TEST_F(ZoneFavourite, TheFavouriteIsTheTrimmedNameWithTheRequestAsTyped)
{
    auto s = make();
    s->setName(QStringLiteral("example.test \n"));
    s->setDkimSelector(QStringLiteral("mail"));
    const auto f = s->favourite();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FavouriteKind::dnsZone);
    // The line break typed after the name is gone from the host and the title, while the stored
    // request below keeps it, so a replay puts back just what was typed.
    EXPECT_EQ(f->host, QStringLiteral("example.test"));
    EXPECT_EQ(f->name, QStringLiteral("example.test zone"));
    ASSERT_TRUE(f->dnsZone);
    EXPECT_EQ(ToolInputs(*f->dnsZone), s->snapshot());
    EXPECT_EQ(f->dnsZone->name, "example.test \n");
    EXPECT_EQ(f->dnsZone->dkimSelector, "mail");
    EXPECT_EQ(f->summaryLines(nullptr),
        QStringList({ "Zone: example.test \n", "Resolver: System", "DKIM selector: mail" }));
    // The time comes from the fake clock and not from the computer's.
    EXPECT_EQ(f->added, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));

    // Without a name there is nothing to save, and the question whether a favourite can be added
    // has to agree with that.
    s->setName(QString());
    EXPECT_FALSE(s->favourite());
    EXPECT_FALSE(s->canAddFavourite());
}

TEST_F(ZoneFavourite, ReplayingTakesTheFavouritesRequestAndChecksIt)
{
    auto s = make();
    Favourite saved;
    saved.kind = FavouriteKind::dnsZone;
    // An address is not a domain, so the replay fills in all the fields and then stops at the
    // input check without starting a run.
    saved.host = QStringLiteral("192.0.2.1");
    saved.dnsZone = DNSWindowState::Zone { "192.0.2.1", "other", "192.0.2.53", "selector1" };
    s->replayFavourite(saved);
    EXPECT_EQ(s->name(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(s->otherAddress(), QStringLiteral("192.0.2.53"));
    EXPECT_EQ(s->dkimSelector(), QStringLiteral("selector1"));
    EXPECT_TRUE(s->inputProblem()) << "an address where a domain is expected";
    EXPECT_FALSE(s->isRunning());

    // This favourite has no stored request, so its host becomes the name and the selector from the
    // replay before stays.
    Favourite bare;
    bare.kind = FavouriteKind::dnsZone;
    bare.host = QStringLiteral("example.test");
    s->replayFavourite(bare);
    EXPECT_EQ(s->name(), QStringLiteral("example.test"));
    EXPECT_EQ(s->dkimSelector(), QStringLiteral("selector1")) << "only the name changes";
    EXPECT_FALSE(s->inputProblem());
    EXPECT_TRUE(s->isRunning());
    // The run goes on after replayFavourite returns, so its end has to be waited for, with events
    // processed, before hasRun is asked.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !s->isRunning(); }));
    EXPECT_TRUE(s->hasRun());
}

} // namespace
} // namespace vantrel::app
