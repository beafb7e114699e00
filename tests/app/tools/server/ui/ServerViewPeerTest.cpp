// The server view over a real check: both engines against `openssl s_server` on loopback, with the
// test CA as the only system root. What the engines and the trust store found reaches the cards.
#include "tools/server/ui/ServerView.h"

#include "app/core/RealEngines.h"
#include "app/tools/server/ServerPeerSuite.h"
#include "app/ui/Fixtures.h"
#include "app/ui/UiEnvironment.h"
#include "app/ui/ViewTestSupport.h"
#include "core/Clock.h"
#include "core/EngineClient.h"
#include "core/RecentHosts.h"
#include "core/WindowModel.h"
#include "engine/peers/Peers.h"
#include "look/Appearance.h"
#include "tools/server/ServerState.h"
#include "toolset/ToolList.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "windows/WindowRoot.h"

#include <QScrollArea>
#include <QTemporaryDir>

#include <filesystem>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
namespace peers = engine::test;

// Each test here runs once per engine kind, which GetParam() supplies. A test calls open() before
// check(), because open() fills state and view, and check() uses both without testing them for
// null.
class ServerViewPeer : public testing::ServerPeerSuite<testing::WindowTest>
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside the base SetUp returns only from that function, so the wrapper
        // is needed to stop this one too. A skip is not a failure and passes through the wrapper,
        // hence the separate IsSkipped() test.
        ASSERT_NO_FATAL_FAILURE(ServerPeerSuite::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(folder.isValid());
    }

    void open(AppSettings settings)
    {
        const AppServices services = testing::realEngineServices(settings, GetParam(), pki->path("ca.pem"));
        openWindow(standardToolTable(), services);
        state = model->stateAs<ServerState>(ToolKind::server);
        // The cast gives null when the window opened on another tool, so the assertion on view
        // also checks that the server view is the one showing.
        view = qobject_cast<ServerView*>(window->root()->toolView());
        ASSERT_TRUE(state);
        ASSERT_TRUE(view);
    }

    void check(std::uint16_t port, const QString& serverName)
    {
        // The connection goes to the loopback address while the certificate is matched against
        // serverName, so the host name verdict speaks of "localhost" and not of 127.0.0.1.
        state->setHost(QStringLiteral("127.0.0.1"));
        state->setPort(QString::number(port));
        state->setServerName(serverName);
        state->connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 60000));
        QCoreApplication::processEvents();
        view->settle();
        // Work handled in one round can queue more, so the view gets several rounds before its
        // cards are read.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    QStringList rowsOf(const char* card) const
    {
        // A missing card becomes a one-entry list, so a comparison fails with readable text
        // instead of following a null pointer.
        auto* found = view->findChild<Card*>(QString::fromLatin1(card));
        return found ? testing::cardRowTexts(*found) : QStringList { QStringLiteral("(no card)") };
    }

    QTemporaryDir folder;
    ServerState* state = nullptr;
    ServerView* view = nullptr;
};

TEST_P(ServerViewPeer, AStapledTrustedServerAndTheRootItDidNotSend)
{
    AppSettings settings(folder.filePath(QStringLiteral("settings.ini")));
    settings.setValue(AppSettings::showSystemRootKey, true);
    open(settings);
    // The server is given the leaf alone plus a ready-made OCSP response to staple. The chain card
    // therefore counts 1, and the root row, numbered 2, can come only from the trust store.
    peers::OpenSSLServer server(
        { "-cert", pki->path("leaf.pem"), "-key", pki->path("leaf.key"), "-status_file", pki->path("ocsp-good.der") });
    ASSERT_TRUE(server.ready());
    check(server.port(), QStringLiteral("localhost"));
    ASSERT_FALSE(state->failure()) << state->failure()->message;

    const QStringList further = rowsOf("connectionMoreCard");
    EXPECT_TRUE(further.value(1).startsWith(QStringLiteral("OCSP Stapling=Stapled \u2014 good"))) << further.value(1).toStdString();
    const QStringList trust = rowsOf("trustCard");
    ASSERT_GE(trust.size(), 3);
    EXPECT_TRUE(trust[0].startsWith(QStringLiteral("System="))) << trust[0].toStdString();
    EXPECT_EQ(qobject_cast<VerdictRow*>(view->findChild<Card*>("trustCard")->rows()[0]->content())->tone(),
        Tone::good);
    EXPECT_EQ(trust[2], QStringLiteral("Hostname=Certificate matches \u201Clocalhost\u201D"));
    EXPECT_EQ(view->findChild<Card*>("chainCard")->title(), QStringLiteral("Certificate Chain (1)"));
    auto* root = view->findChild<ObjectRow*>("systemRootRow");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->title(), QStringLiteral("2. Vantrel Test CA"));
    EXPECT_EQ(root->subtitle(), QStringLiteral("From the system trust store, not sent by the server"));

    // expandedTo takes the larger width and the larger height separately, so neither minimum is
    // undercut.
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    QCoreApplication::processEvents();
    testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(),
        QStringLiteral("server-peer-%1.png").arg(QString::fromStdString(std::string(protocol::id(GetParam())))));
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// protocol::id must keep to that for both kinds.
INSTANTIATE_TEST_SUITE_P(BothEngines, ServerViewPeer, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const auto& info) { return std::string(protocol::id(info.param)); });

} // namespace
} // namespace vantrel::app
