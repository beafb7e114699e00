// The Propagation tool as a favourite: the favourite it gives, and replaying one.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/Favourite.h"
#include "core/ResolverCatalogue.h"
#include "tools/propagation/DNSPropagationState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

class PropagationFavourite : public ::testing::Test
{
protected:
    std::unique_ptr<DNSPropagationState> make()
    {
        AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        services.resolvers = std::make_shared<ResolverCatalogue>(services.settings, std::nullopt);
        // The clock stands still, so the time a favourite was added can be compared exactly.
        services.clock = std::make_shared<testing::FakeClock>();
        auto state = std::make_unique<DNSPropagationState>(services);
        // No system servers: a run asks nothing beyond this computer and ends at once.
        state->setSystemConfiguration([] { return sysdns::Snapshot {}; });
        return state;
    }

    QTemporaryDir dir;
};

TEST_F(PropagationFavourite, TheFavouriteIsTheTrimmedNameWithTheRequestAsTyped)
{
    auto s = make();
    // The blanks at both ends show the two forms apart: host and title use the trimmed name, while
    // the saved request keeps the text as typed.
    s->setName(QStringLiteral(" www.example.test\t"));
    s->setType(dns::DNSRecordType::txt);
    s->setExpected(QStringLiteral("v=spf1 -all"));
    const auto f = s->favourite();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FavouriteKind::dnsPropagation);
    EXPECT_EQ(f->host, QStringLiteral("www.example.test"));
    EXPECT_EQ(f->name, QStringLiteral("www.example.test TXT propagation"));
    ASSERT_TRUE(f->dnsPropagation);
    EXPECT_EQ(*f->dnsPropagation, (DNSWindowState::Propagation { " www.example.test\t", "TXT", "v=spf1 -all" }));
    // Only the part for this tool is filled in; the parts for lookup, zone and certificate stay
    // empty.
    EXPECT_FALSE(f->dnsLookup || f->dnsZone || f->anchorPEM);
    EXPECT_TRUE(f->port.isEmpty() && f->serverName.isEmpty());
    EXPECT_EQ(f->added, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));

    // Nothing is left of this name after trimming, so there is nothing to save.
    s->setName(QStringLiteral("\t "));
    EXPECT_FALSE(s->favourite());
    EXPECT_FALSE(s->canAddFavourite());
}

TEST_F(PropagationFavourite, ReplayingTurnsTheRefreshOffAndChecksTheFavouritesRequest)
{
    auto s = make();
    // The refresh is on beforehand because replaying must switch it off even when the check that
    // follows cannot start.
    s->setAutoRefresh(true);
    Favourite saved;
    saved.kind = FavouriteKind::dnsPropagation;
    // The unusable name ends the replay without a run, so the type and expected value it set can
    // be read at once.
    saved.host = QStringLiteral("a..b");
    saved.dnsPropagation = DNSWindowState::Propagation { "a..b", "MX", "mail.example.test" };
    s->replayFavourite(saved);
    EXPECT_FALSE(s->autoRefresh());
    EXPECT_EQ(s->type(), dns::DNSRecordType::mx);
    EXPECT_EQ(s->expected(), QStringLiteral("mail.example.test"));
    EXPECT_TRUE(s->inputProblem()) << "the name is checked as Check does";
    EXPECT_FALSE(s->isRunning());

    // Without its saved request only the name changes, and the problem goes with the check.
    Favourite bare;
    bare.kind = FavouriteKind::dnsPropagation;
    bare.host = QStringLiteral("www.example.test");
    // With no saved request, the name is taken from the host, and the MX of the replay before
    // stays.
    s->replayFavourite(bare);
    EXPECT_EQ(s->name(), QStringLiteral("www.example.test"));
    EXPECT_EQ(s->type(), dns::DNSRecordType::mx);
    EXPECT_FALSE(s->inputProblem());
    EXPECT_TRUE(s->isRunning());
    // The run has to end before the state goes out of scope, as this fixture has no teardown that
    // cancels it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !s->isRunning(); }));
}

} // namespace
} // namespace vantrel::app
