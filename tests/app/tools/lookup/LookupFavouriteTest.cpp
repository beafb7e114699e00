// The Lookup tools as favourites: the favourite each gives, and replaying one against a DNS server
// on loopback.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/LoopbackDNS.h"
#include "core/Favourite.h"
#include "core/ResolverCatalogue.h"
#include "tools/lookup/DNSLookupState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using LookupKind = DNSLookupState::Kind;

// Turns lookup states into favourites and favourites back into running lookups. make() wires a
// state to the fixture's loopback server, a settings file in the temporary folder and a fake
// clock, so a test controls both answers and time. A started lookup is still running when control
// returns, so settle() pumps the event loop until it ends, and results are read after that. The
// states are locals of the test bodies and so are destroyed before the folder and the server they
// use.
class LookupFavourite : public ::testing::Test
{
protected:
    std::unique_ptr<DNSLookupState> make(LookupKind kind)
    {
        AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
        services.dnsClient = server.client();
        // The catalogue takes the settings already held by services, so both work on the same
        // file.
        services.resolvers = std::make_shared<ResolverCatalogue>(services.settings, std::nullopt);
        services.clock = std::make_shared<testing::FakeClock>();
        return std::make_unique<DNSLookupState>(kind, services);
    }

    static bool settle(DNSLookupState& s)
    {
        return testing::processEventsUntil([&] { return !s.isRunning(); });
    }

    QTemporaryDir dir;
    testing::LoopbackDNS server;
};

TEST_F(LookupFavourite, TheFavouriteIsTheTrimmedNameWithTheRequestAsTyped)
{
    for (const LookupKind kind : { LookupKind::basic, LookupKind::advanced }) {
        auto s = make(kind);
        // The padding tells the two copies of the name apart: the host comes out trimmed, while
        // the saved request keeps the spaces and the newline.
        s->setName(QStringLiteral("  example.test\n"));
        s->setType(dns::DNSRecordType::mx);
        const auto f = s->favourite();
        ASSERT_TRUE(f);
        const bool advanced = kind == LookupKind::advanced;
        EXPECT_EQ(f->kind, advanced ? FavouriteKind::dnsLookupAdvanced : FavouriteKind::dnsLookup);
        EXPECT_EQ(f->host, QStringLiteral("example.test"));
        EXPECT_EQ(f->name, advanced ? QStringLiteral("example.test (MX) · advanced") : QStringLiteral("example.test (MX)"));
        ASSERT_TRUE(f->dnsLookup);
        EXPECT_EQ(ToolInputs(*f->dnsLookup), s->snapshot());
        EXPECT_EQ(f->dnsLookup->name, "  example.test\n");
        EXPECT_EQ(f->dnsLookup->type, "MX");
        EXPECT_TRUE(f->port.isEmpty() && f->serverName.isEmpty() && f->connectAddress.isEmpty() && f->path.isEmpty());
        EXPECT_FALSE(f->starttls || f->anchorPEM || f->anchorName || f->checkRevocation || f->compareWithoutSNI);
        EXPECT_FALSE(f->dnsPropagation || f->dnsZone);
        // The date comes from the services' clock, so the fake one makes it exact.
        EXPECT_EQ(f->added, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    }
    auto blank = make(LookupKind::basic);
    // White space alone trims to nothing, so there is no favourite, and canAddFavourite() has to
    // agree with that.
    blank->setName(QStringLiteral(" \t "));
    EXPECT_FALSE(blank->favourite());
    EXPECT_FALSE(blank->canAddFavourite());
}

TEST_F(LookupFavourite, ReplayingRestartsTheLookupWithTheFavouritesRequest)
{
    server.set("www.example.test", dns::DNSRecordType::aaaa, {});
    server.set("mail.example.test", dns::DNSRecordType::aaaa, {});
    auto s = make(LookupKind::advanced);

    Favourite saved;
    saved.kind = FavouriteKind::dnsLookupAdvanced;
    saved.host = QStringLiteral("www.example.test");
    saved.dnsLookup = DNSWindowState::Lookup { "www.example.test", "AAAA", "system" };
    // Switched off to show that the options of the saved request are restored too, not just its
    // name and type.
    saved.dnsLookup->recursionDesired = false;
    // The empty label between the dots makes start() leave an input problem, which the replay then
    // has to clear.
    s->setName(QStringLiteral("a..b"));
    s->start();
    ASSERT_TRUE(s->inputProblem());
    s->replayFavourite(saved);
    EXPECT_FALSE(s->inputProblem());
    EXPECT_EQ(s->type(), dns::DNSRecordType::aaaa);
    EXPECT_FALSE(s->recursionDesired());
    EXPECT_TRUE(s->isRunning());

    // Replaying while it runs starts over with the other favourite; without its saved request
    // only the name changes.
    const auto generation = s->generation();
    Favourite bare;
    bare.kind = FavouriteKind::dnsLookupAdvanced;
    bare.host = QStringLiteral("mail.example.test");
    s->replayFavourite(bare);
    // isRunning() would also be true if the first lookup had simply carried on; the higher
    // generation proves a restart.
    EXPECT_GT(s->generation(), generation);
    EXPECT_EQ(s->name(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(s->type(), dns::DNSRecordType::aaaa);
    EXPECT_TRUE(s->isRunning());
    ASSERT_TRUE(settle(*s));
    EXPECT_TRUE(s->result());

    // A host that is no name is the tool's input problem, and nothing runs.
    bare.host = QStringLiteral("a..b");
    s->replayFavourite(bare);
    EXPECT_TRUE(s->inputProblem());
    EXPECT_FALSE(s->isRunning());
}

} // namespace
} // namespace vantrel::app
