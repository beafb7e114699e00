// The server tools as favourites: the favourite each kind gives, and replaying one, with its trust
// anchor read first, against a scripted engine; a later replay or the user's own edit wins over a
// replay still reading its anchor.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/Favourite.h"
#include "core/RecentHosts.h"
#include "tools/server/ServerState.h"
#include "ServerTesting.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

namespace sv = servertesting;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;
using ServerKind = ServerState::Kind;

// Fills a ServerState and reads back favourite(), or hands a Favourite to replayFavourite() and
// then inspects the probes that reached a scripted engine. The engine records each request and
// answers it from the function set in the fixture's constructor, unless holdKinds() has made that
// kind of request wait until release(index, reply) delivers a reply. Holding requests lets a test
// put a user's edit or a second replay between a request and its answer, and deliver answers out
// of order. Replays finish asynchronously, so the tests pump the event loop before they look at
// the probes and the state's anchor.
class ServerFavourite : public ::testing::Test
{
protected:
    ServerFavourite()
    {
        // fakeServices() returns a whole AppServices, so this assignment comes first; an engine or
        // clock set before it would be overwritten.
        services = testing::fakeServices(settings);
        services.engine = engine;
        services.clock = clock;
        services.recentHosts = std::make_shared<RecentHosts>(settings);
        // Probes answer with a one-certificate chain; an input's bytes say what it holds.
        engine->answer = [this](const sv::Asked& asked) -> sv::Reply {
            // The session is built from the probe's own request, so a report names the server that
            // was really asked for and tests can tell two probes apart by their host.
            if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
                return sv::probed(sv::session(probe->value, { leaf }));
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request)) {
                // The match is on the exact bytes, so an anchor altered on its way through a
                // favourite falls through to the failure below.
                const std::string data(inspect->value.data.begin(), inspect->value.data.end());
                if (data == anchorA.pem)
                    return sv::inspected({ sv::object(anchorA) });
                if (data == anchorB.pem)
                    return sv::inspected({ sv::object(anchorB) });
                // This input yields a certificate together with its key, which is what the client
                // auth test loads as an identity.
                if (data == "identity")
                    return sv::inspected({ sv::object(leaf), sv::object(sv::keyOf(leaf)) });
            }
            // The "junk" anchor in the replay table ends here, as does a request that is neither a
            // Probe nor an Inspect.
            return sv::failed(EngineFailure::Code::invalidInput, "Nothing readable.");
        };
    }

    std::unique_ptr<ServerState> make(ServerKind kind, const QString& host = QStringLiteral("example.test"))
    {
        // The host goes in exactly as given, so a test can pass blanks around it and see where
        // they are trimmed.
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(host);
        return state;
    }

    static Favourite favourite(FavouriteKind kind, const QString& host, std::optional<std::string> anchorPEM = {})
    {
        Favourite f;
        f.kind = kind;
        f.host = host;
        f.port = QStringLiteral("8443");
        // Without a PEM argument the optional stays unset, which a replay treats as "no anchor".
        if (anchorPEM)
            f.anchorPEM = QString::fromStdString(*anchorPEM);
        return f;
    }

    bool settled(ServerState& state) const
    {
        // This looks at isRunning() alone and not at whether a probe was sent, so a test that
        // expects one has to wait for it or count it separately. A false result means the wait ran
        // out.
        return testing::processEventsUntil([&] { return !state.isRunning(); }, 10000);
    }

    // The order of these members matters: settings takes its path from dir, so dir must be built
    // first, and being destroyed last it keeps the folder in place while settings is still alive.
    QTemporaryDir dir;
    AppSettings settings { dir.filePath(QStringLiteral("settings.ini")) };
    // Both the fixture and the services hold the engine, so a test can read its requests or hold
    // its replies after a state has been created.
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
    AppServices services;
    const CertificateInfo leaf = sv::certificate("example.test", "Issuing CA", 1);
    // Two distinct anchors let a test tell from the DER bytes which one was taken.
    const CertificateInfo anchorA = sv::certificate("Anchor A", "Anchor A", 2);
    const CertificateInfo anchorB = sv::certificate("Anchor B", "Anchor B", 3);
};

TEST_F(ServerFavourite, EachKindGivesItsOwnFieldsTrimmedAndNamedLikeARecentServer)
{
    auto standard = make(ServerKind::standard, QStringLiteral(" example.test\t"));
    standard->setPort(QStringLiteral("443"));
    standard->setConnectAddress(QStringLiteral("192.0.2.1"));
    standard->setPath(QStringLiteral("/ignored"));
    // The load has to succeed here; otherwise the missing anchor in the favourite below would
    // prove nothing.
    ASSERT_TRUE(testing::await(standard->loadAnchor(QByteArray::fromStdString(anchorA.pem), QStringLiteral("ca.pem"))));
    auto plain = standard->favourite();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, FavouriteKind::standard);
    EXPECT_EQ(plain->host, QStringLiteral("example.test"));
    EXPECT_EQ(plain->name, QStringLiteral("example.test"));
    EXPECT_EQ(plain->connectAddress, QString());
    EXPECT_EQ(plain->path, QString());
    EXPECT_FALSE(plain->anchorPEM) << "Server never carries an anchor";
    EXPECT_FALSE(plain->anchorName);
    // The expected time is a constant, which holds because the favourite is stamped from the fake
    // clock in the services.
    EXPECT_EQ(plain->added, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    EXPECT_FALSE(plain->dnsLookup || plain->dnsPropagation || plain->dnsZone);

    // The name grows with the fields that differ from a plain check: port 443 without STARTTLS
    // gave the bare host, 587 with SMTP adds ":587 (SMTP)", and a server name then adds the SNI
    // part.
    standard->setPort(QStringLiteral("587"));
    standard->setStarttls(STARTTLSProtocol::smtp);
    EXPECT_EQ(standard->favourite()->name, QStringLiteral("example.test:587 (SMTP)"));
    standard->setServerName(QStringLiteral("other.test"));
    standard->setCheckRevocation(true);
    const auto named = standard->favourite();
    EXPECT_EQ(named->name, QStringLiteral("example.test:587 (SMTP) · SNI other.test"));
    EXPECT_EQ(named->serverName, QStringLiteral("other.test"));
    EXPECT_TRUE(named->checkRevocation);

    auto advanced = make(ServerKind::advanced);
    advanced->setConnectAddress(QStringLiteral(" 192.0.2.1 "));
    advanced->setCompareWithoutSNI(true);
    // Asked before the load, so the anchor found afterwards can come from nowhere but
    // loadAnchor().
    EXPECT_FALSE(advanced->favourite()->anchorPEM);
    ASSERT_TRUE(testing::await(advanced->loadAnchor(QByteArray::fromStdString(anchorA.pem), QStringLiteral("ca.pem"))));
    const auto anchored = advanced->favourite();
    EXPECT_EQ(anchored->kind, FavouriteKind::advanced);
    EXPECT_EQ(anchored->connectAddress, QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(anchored->compareWithoutSNI);
    EXPECT_EQ(anchored->anchorPEM, QString::fromStdString(anchorA.pem));
    EXPECT_EQ(anchored->anchorName, QStringLiteral("ca.pem"));

    // Blank hosts give none; the menu item follows.
    for (const char* host : { "", "  \t " }) {
        auto blank = make(ServerKind::advanced, QString::fromLatin1(host));
        EXPECT_FALSE(blank->favourite()) << host;
        EXPECT_FALSE(blank->canAddFavourite()) << host;
    }
    // The counterpart to the blank hosts: a filled form can be added, so the false results above
    // are not simply constant.
    EXPECT_TRUE(advanced->canAddFavourite());
}

TEST_F(ServerFavourite, AClientAuthFavouriteNeverCarriesTheIdentity)
{
    auto state = make(ServerKind::clientAuth);
    state->setPath(QStringLiteral(" /login\t"));
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("me.p12"), QByteArray("identity") } });
    // Loading is started without being awaited. Without this wait the checks for secrets would
    // pass merely because no identity was there yet.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->identity().has_value(); }));
    ASSERT_TRUE(state->identity()) << "the identity is loaded";
    const auto f = state->favourite();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FavouriteKind::clientAuth);
    EXPECT_EQ(f->path, QStringLiteral("/login"));
    // The encoded bytes are searched instead of single fields, so a leak through the name, the
    // anchor or another field would show as well.
    const QByteArray file = encodeFavourites({ *f });
    for (const char* secret : { "PRIVATE KEY", "me.p12", "BEGIN CERTIFICATE" })
        EXPECT_FALSE(file.contains(secret)) << secret;
}

TEST_F(ServerFavourite, ReplayingRestartsARunningCheckWithTheFavouritesServer)
{
    // Held probes keep the first check running until the replay arrives.
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::standard, QStringLiteral("first.test"));
    state->connect();
    ASSERT_TRUE(state->isRunning());
    Favourite f = favourite(FavouriteKind::standard, QStringLiteral("mail.example.test"));
    f.port = QStringLiteral("25");
    f.starttls = STARTTLSProtocol::smtp;
    f.connectAddress = QStringLiteral("192.0.2.1"); // not a Server field
    state->replayFavourite(f);
    // The stop is requested as soon as replayFavourite() returns, while the reply to that probe is
    // still outstanding.
    EXPECT_TRUE(engine->asked.front().stop.stop_requested()) << "the running check is stopped";
    EXPECT_EQ(state->port(), QStringLiteral("25")) << "the STARTTLS change keeps the favourite's port";
    EXPECT_EQ(state->connectAddress(), QString());
    // Stopping the first probe does not remove it from the queue, so index 0 is the stopped one
    // and index 1 the replay's.
    ASSERT_EQ(engine->waiting(), 2u);
    // The newer probe is answered first, so the stopped check's reply comes last and would replace
    // the report if it were still accepted.
    engine->release(1, sv::probed(sv::session(sv::probes(*engine).back(), { leaf })));
    engine->release(0, sv::probed(sv::session(sv::probes(*engine).front(), { leaf })));
    ASSERT_TRUE(settled(*state));
    ASSERT_EQ(sv::probes(*engine).size(), 2u);
    EXPECT_EQ(sv::probes(*engine).back().host, "mail.example.test");
    EXPECT_EQ(sv::probes(*engine).back().port, 25);
    EXPECT_EQ(sv::probes(*engine).back().starttls, STARTTLSProtocol::smtp);
    ASSERT_TRUE(state->sessionReport());
    EXPECT_EQ(state->sessionReport()->request.host, "mail.example.test");
}

TEST_F(ServerFavourite, AnAnchoredReplayConnectsOnlyOnceItsAnchorIsTaken)
{
    struct Case
    {
        const char* name;
        ServerKind kind;
        std::optional<std::string> anchorPEM;
        std::optional<QString> anchorName;
        bool connects;
        std::optional<QString> anchorAfter; // the anchor input's name after the replay
    };
    // Without a name the anchor is called "favourite anchor". Unreadable text stops the connection
    // and leaves earlier.pem in place, while a favourite without PEM text clears the earlier
    // anchor and connects, even when it carries a name.
    const Case cases[] = {
        { "advanced, named anchor", ServerKind::advanced, anchorA.pem, QStringLiteral("ca.pem"), true,
            QStringLiteral("ca.pem") },
        { "advanced, unnamed anchor", ServerKind::advanced, anchorA.pem, std::nullopt, true,
            QStringLiteral("favourite anchor") },
        { "client auth, anchor", ServerKind::clientAuth, anchorA.pem, std::nullopt, true,
            QStringLiteral("favourite anchor") },
        { "advanced, not a certificate", ServerKind::advanced, std::string("junk"), QStringLiteral("x.pem"), false,
            QStringLiteral("earlier.pem") },
        { "client auth, no anchor", ServerKind::clientAuth, std::nullopt, std::nullopt, true, std::nullopt },
        { "advanced, no anchor", ServerKind::advanced, std::nullopt, QStringLiteral("ca.pem"), true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is shared by all cases, so its record is emptied for the probe counts to
        // cover one case.
        engine->asked.clear();
        auto state = make(c.kind);
        // An anchor the user loaded earlier.
        ASSERT_TRUE(testing::await(state->loadAnchor(QByteArray::fromStdString(anchorB.pem), "earlier.pem")));
        Favourite f = favourite(c.kind == ServerKind::advanced ? FavouriteKind::advanced : FavouriteKind::clientAuth,
            QStringLiteral("anchored.test"), c.anchorPEM);
        f.anchorName = c.anchorName;
        state->replayFavourite(f);
        // An unreadable anchor never leads to a probe, so the wait also ends on anchorProblem();
        // waiting for probes alone would time out in that case.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !sv::probes(*engine).empty() || state->anchorProblem(); }));
        ASSERT_TRUE(settled(*state));
        EXPECT_EQ(sv::probes(*engine).size(), c.connects ? 1u : 0u);
        EXPECT_EQ(state->anchorProblem().has_value(), !c.connects);
        EXPECT_EQ(state->anchor() ? std::optional<QString>(state->anchor()->name) : std::nullopt, c.anchorAfter);
        if (!c.connects)
            continue;
        // The probe carries DER, not the favourite's PEM text. Comparing the whole list also shows
        // that anchor B, loaded earlier, was not sent along.
        const auto anchors = sv::probes(*engine).front().anchorsDER;
        if (c.anchorPEM)
            EXPECT_EQ(anchors, std::vector<Bytes> { anchorA.der });
        else
            EXPECT_TRUE(anchors.empty()) << "an anchor left from earlier work is not used";
        EXPECT_EQ(sv::probes(*engine).front().host, "anchored.test");
    }
}

TEST_F(ServerFavourite, ALaterReplayWinsOverAnEarlierOneStillReadingItsAnchor)
{
    // Anchor reads wait for release() while probes are still answered at once, so a probe appears
    // as soon as its replay has its anchor.
    engine->holdKinds<protocol::request::Inspect>();
    auto state = make(ServerKind::advanced);
    state->replayFavourite(favourite(FavouriteKind::advanced, QStringLiteral("a.test"), anchorA.pem));
    state->replayFavourite(favourite(FavouriteKind::advanced, QStringLiteral("b.test"), anchorB.pem));
    ASSERT_EQ(engine->waiting(), 2u);

    engine->release(1, sv::inspected({ sv::object(anchorB) }));
    ASSERT_TRUE(testing::processEventsUntil([&] { return sv::probes(*engine).size() == 1; }));
    ASSERT_TRUE(settled(*state));
    // The first replay's anchor arrives late: it is neither taken nor checked with.
    engine->release(0, sv::inspected({ sv::object(anchorA) }));
    ASSERT_TRUE(settled(*state));
    // Still one probe: the late anchor did not start a second connection to a.test.
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().host, "b.test");
    EXPECT_EQ(sv::probes(*engine).front().anchorsDER, std::vector<Bytes> { anchorB.der });
    ASSERT_TRUE(state->anchorInfo());
    EXPECT_EQ(state->anchorInfo()->der, anchorB.der);
    EXPECT_EQ(state->host(), QStringLiteral("b.test"));
}

TEST_F(ServerFavourite, TheUsersOwnActionWinsOverAReplayStillReadingItsAnchor)
{
    struct Case
    {
        const char* name;
        std::function<void(ServerState&)> act;
    };
    // Each action touches a different part of the state, and the values differ from the
    // favourite's (443 against 8443, mine.test against a.test), so none of them is an edit without
    // effect.
    const Case cases[] = {
        { "types a host", [](ServerState& s) { s.setHost(QStringLiteral("mine.test")); } },
        { "changes the port", [](ServerState& s) { s.setPort(QStringLiteral("443")); } },
        { "cancels", [](ServerState& s) { s.cancel(); } },
        { "removes the anchor", [](ServerState& s) { s.clearAnchor(); } },
    };
    engine->holdKinds<protocol::request::Inspect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->asked.clear();
        auto state = make(ServerKind::advanced);
        state->replayFavourite(favourite(FavouriteKind::advanced, QStringLiteral("a.test"), anchorA.pem));
        // Each round releases its own read, so the queue is empty again and index 0 belongs to the
        // current case.
        ASSERT_EQ(engine->waiting(), 1u);
        c.act(*state);
        // The reply is a good anchor, so a missing probe can be due to nothing but the action
        // before it.
        engine->release(0, sv::inspected({ sv::object(anchorA) }));
        ASSERT_TRUE(settled(*state));
        EXPECT_TRUE(sv::probes(*engine).empty());
        // The late anchor is dropped even where the action had nothing to do with anchors, such as
        // a new port.
        EXPECT_FALSE(state->anchor());
    }
}

} // namespace
} // namespace vantrel::app
