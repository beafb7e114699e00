// Whole server checks through the state with the real engines against `openssl s_server` (and a
// scripted STARTTLS server) on loopback: the chain and the system's verdict, the system root the
// server did not send, a given anchor, the certificate served without SNI, stapling, client
// authentication with an identity read from files, an HTTP path, STARTTLS SMTP.
#include "tools/server/ServerState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/RealEngines.h"
#include "app/tools/server/ServerPeerSuite.h"
#include "core/Clock.h"
#include "core/EngineClient.h"
#include "core/QtText.h"
#include "core/RecentHosts.h"
#include "engine/peers/Peers.h"
#include "platform/trust/TestPKI.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
namespace peers = engine::test;

// Answers EHLO with STARTTLS, then speaks TLS with the given certificate. Prints "PORT <n>".
const char* const serverCheckSMTPPeer = R"PY(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print("PORT", listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    try:
        reader = connection.makefile("rb")
        connection.sendall(b"220 mail.test ESMTP\r\n")
        while True:
            line = reader.readline()
            if not line:
                break
            verb = line.strip().split(b" ")[0].upper()
            if verb in (b"EHLO", b"HELO"):
                connection.sendall(b"250-mail.test\r\n250 STARTTLS\r\n")
            elif verb == b"STARTTLS":
                connection.sendall(b"220 Go ahead\r\n")
                tls = context.wrap_socket(connection, server_side=True)
                try:
                    tls.recv(1024)
                except Exception:
                    pass
                tls.close()
                break
            else:
                connection.sendall(b"502 no\r\n")
    except Exception:
        pass
    finally:
        connection.close()
)PY";

// Tests set up settings and services first, then call make() for a state and check() for a full
// run. A test that needs another trust store replaces services.trust before make(), since the
// state is built from services as they are at that moment.
class ServerCheckPeer : public testing::ServerPeerSuite<::testing::Test>
{
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in the base set-up returns from that method alone. The macro
        // passes a failure on, and IsSkipped() stops here after a skip, so that pki is not used
        // without having been made.
        ASSERT_NO_FATAL_FAILURE(ServerPeerSuite::SetUp());
        if (IsSkipped())
            return;
        // The system trust store of these tests holds the test CA alone.
        services = testing::realEngineServices(settings, GetParam(), pki->path("ca.pem"));
    }

    std::unique_ptr<ServerState> make(ServerState::Kind kind, std::uint16_t port, const QString& serverName = {})
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(QStringLiteral("127.0.0.1"));
        state->setPort(QString::number(port));
        state->setServerName(serverName);
        return state;
    }

    // Starts a run and turns the event loop until it is over, for at most 60 seconds. An ASSERT in
    // here ends this method and not the calling test, so callers go on to assert the report or the
    // failure they need.
    static void check(ServerState& state)
    {
        state.connect();
        // On a loaded machine the whole run may even end before connect() returns.
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 60000));
    }

    static QByteArray file(const std::string& name)
    {
        const std::string text = pki->text(name);
        return QByteArray::fromStdString(text);
    }

    // The order of these members counts: settings takes its path from dir, and services are built
    // from settings. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir dir;
    AppSettings settings { dir.filePath(QStringLiteral("settings.ini")) };
    AppServices services;
};

TEST_P(ServerCheckPeer, TheSystemTrustsTheChainAndSuppliesTheRootTheServerDidNotSend)
{
    settings.setValue(AppSettings::showSystemRootKey, true);
    // The server is given the leaf without a chain, which makes the CA something the client has to
    // find, and a ready OCSP answer from a file, which it staples to the handshake.
    peers::OpenSSLServer server(
        { "-cert", pki->path("leaf.pem"), "-key", pki->path("leaf.key"), "-status_file", pki->path("ocsp-good.der") });
    ASSERT_TRUE(server.ready());
    auto state = make(ServerState::Kind::standard, server.port(), QStringLiteral("localhost"));
    check(*state);

    ASSERT_FALSE(state->failure()) << state->failure()->message;
    ASSERT_TRUE(state->sessionReport());
    const auto& report = *state->sessionReport();
    EXPECT_EQ(report.engine.kind, GetParam());
    // One certificate shows that the CA was not sent; without this the checks of systemRoot()
    // below would prove nothing about the trust store.
    ASSERT_EQ(report.peerChain.size(), 1u);
    EXPECT_TRUE(report.hostnameMatches);
    ASSERT_TRUE(state->systemTrust());
    EXPECT_TRUE(state->systemTrust()->isTrusted) << state->systemTrust()->message;
    // The CA completed the chain: read through the engine, and it is a system root.
    ASSERT_TRUE(state->systemRoot());
    EXPECT_EQ(state->systemRoot()->subject.commonName(), "Vantrel Test CA");
    EXPECT_TRUE(state->rootRelations().contains(state->systemRoot()->fingerprintSHA256));
    // With the root found, no issuer is missing at the top of the chain.
    EXPECT_FALSE(state->missingIssuerTop());
    // Stapling as s_server sent it.
    const auto* stapled = std::get_if<1>(&report.ocspStapling);
    ASSERT_TRUE(stapled);
    EXPECT_EQ(stapled->value.status, "good");

    // The status line opens with the negotiated protocol version and a middle dot; the version is
    // read from the report because it depends on what the engine and the server agree on.
    EXPECT_TRUE(state->status().startsWith(qtText(report.protocolVersion) + QStringLiteral(" \u00B7 ")));
    ASSERT_FALSE(services.recentHosts->entries().empty());
    EXPECT_EQ(services.recentHosts->entries().front().serverName, "localhost");
    const auto document = state->report();
    // The text report has to say where the root came from, so that a reader does not take it for
    // part of what the server sent.
    ASSERT_TRUE(document);
    const std::string text = document->renderText();
    EXPECT_NE(text.find("Trust root"), std::string::npos) << text;
    EXPECT_NE(text.find("from the system trust store, not sent by the server"), std::string::npos) << text;

    // The same server under a name its certificate does not carry.
    state->setServerName(QStringLiteral("wrong.test"));
    check(*state);
    // A name mismatch does not end the handshake: there is a full report, and the mismatch shows
    // in hostnameMatches and in the system's verdict.
    ASSERT_TRUE(state->sessionReport());
    EXPECT_FALSE(state->sessionReport()->hostnameMatches);
    ASSERT_TRUE(state->systemTrust());
    EXPECT_FALSE(state->systemTrust()->isTrusted);
    // The state is the one from the first run, so this also shows that the root found then is not
    // carried over into the new result.
    EXPECT_FALSE(state->systemRoot());
}

TEST_P(ServerCheckPeer, AChainWithAnIntermediateAndACrossSignedCopyOfTheRoot)
{
    const vantrel::testing::TestPKI chainPKI;
    ASSERT_TRUE(chainPKI.ok());
    // Replaces the suite's store, which holds another CA, with one that holds this PKI's
    // self-signed root. It has to happen before make() reads services.
    services.trust = std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(trust::TrustStore::Options {
        trust::StoreLocation { chainPKI.bundle("roots.pem", { "root" }), "" }, std::nullopt }));
    const std::string leafKey = (chainPKI.dir() / "leaf.key").string();
    // The server sends the leaf followed by the two certificates of sent.pem, so the chain has
    // three entries: the intermediate at index 1 and the cross-signed root at index 2.
    peers::OpenSSLServer server({ "-cert", chainPKI.pemPath("leaf"), "-key", leafKey, "-cert_chain",
        chainPKI.bundle("sent.pem", { "intermediate", "crossRoot" }) });
    ASSERT_TRUE(server.ready());
    auto state = make(ServerState::Kind::standard, server.port());
    check(*state);

    ASSERT_TRUE(state->sessionReport());
    const auto& chain = state->sessionReport()->peerChain;
    ASSERT_EQ(chain.size(), 3u);
    ASSERT_TRUE(state->systemTrust());
    EXPECT_TRUE(state->systemTrust()->isTrusted) << state->systemTrust()->message;
    // The cross-signed copy is related to the system root; the root itself came from the store.
    const auto relation = state->rootRelations().find(chain[2].fingerprintSHA256);
    ASSERT_NE(relation, state->rootRelations().end());
    EXPECT_TRUE(std::holds_alternative<RootRelation::CrossSignedRoot>(relation->second.value));
    ASSERT_TRUE(state->systemRoot());
    // Compares the whole DER: the cross-signed copy is a different certificate, so a match by name
    // would not tell the two apart.
    EXPECT_EQ(state->systemRoot()->der, chainPKI.root);
    const std::string text = state->report()->renderText();
    EXPECT_NE(text.find("System trust store"), std::string::npos) << text;

    // Without the intermediate the chain stops short: the system fetches nothing by itself.
    peers::OpenSSLServer shortServer({ "-cert", chainPKI.pemPath("leaf"), "-key", leafKey });
    ASSERT_TRUE(shortServer.ready());
    // The same state is pointed at the second server, so the lack of a system root and of a
    // completed chain below also shows that the first result was cleared.
    state->setPort(QString::number(shortServer.port()));
    check(*state);
    ASSERT_TRUE(state->sessionReport());
    EXPECT_EQ(state->sessionReport()->peerChain.size(), 1u);
    ASSERT_TRUE(state->systemTrust());
    EXPECT_FALSE(state->systemTrust()->isTrusted);
    EXPECT_FALSE(state->systemRoot());
    EXPECT_FALSE(state->systemCompletedChain());
}

TEST_P(ServerCheckPeer, AGivenAnchorAndTheCertificateServedWithoutSNI)
{
    // "other.test" without a name (or another one), "localhost" for its own name.
    peers::OpenSSLServer server({ "-cert", pki->path("other.pem"), "-key", pki->path("other.key"), "-cert2",
        pki->path("leaf.pem"), "-key2", pki->path("leaf.key"), "-servername", "localhost" });
    ASSERT_TRUE(server.ready());
    // A store without the CA: only the given anchor makes the chain trusted.
    services.trust = std::make_shared<TrustEvaluator>(std::make_shared<trust::TrustStore>(
        trust::TrustStore::Options { trust::StoreLocation { pki->path("client-ca.pem"), "" }, std::nullopt }));
    auto state = make(ServerState::Kind::advanced, server.port(), QStringLiteral("localhost"));
    state->setCompareWithoutSNI(true);

    // The run before the anchor is loaded is the control: it shows that the store alone does not
    // trust this chain, so the trusted verdict further down is due to the anchor.
    check(*state);
    ASSERT_TRUE(state->systemTrust());
    EXPECT_FALSE(state->systemTrust()->isTrusted);

    bool loaded = false;
    bool done = false;
    // Being a named local, the lambda outlives the coroutine, which reaches loaded, done and state
    // through its captures. The task returned by load() is dropped; QCoro lets the coroutine run
    // on, and the wait on done marks its end.
    auto load = [&]() -> QCoro::Task<> {
        loaded = co_await state->loadAnchor(file("ca.pem"), QStringLiteral("ca.pem"));
        done = true;
    };
    load();
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }, 60000));
    ASSERT_TRUE(loaded) << state->anchorProblem().value_or(QString()).toStdString();

    check(*state);
    ASSERT_TRUE(state->sessionReport());
    // The two reports come from one server and one port: localhost was served for the name sent,
    // other.test for the connection without a name.
    EXPECT_EQ(state->sessionReport()->peerChain.front().subject.commonName(), "localhost");
    // Code 0 is the engine's own verification passing, so the given anchor reached the engine as
    // well as the system's verdict.
    EXPECT_EQ(state->sessionReport()->engineVerify.code, 0) << state->sessionReport()->engineVerify.message;
    ASSERT_TRUE(state->systemTrust());
    EXPECT_TRUE(state->systemTrust()->isTrusted) << state->systemTrust()->message;
    ASSERT_TRUE(state->noSNIReport());
    EXPECT_EQ(state->noSNIReport()->peerChain.front().subject.commonName(), "other.test");
    EXPECT_EQ(state->noSNIMatches(), false);
    const std::string text = state->report()->renderText();
    EXPECT_NE(text.find("DIFFERENT from the one served with SNI"), std::string::npos) << text;
    EXPECT_NE(text.find("instead of the system roots"), std::string::npos) << text;
}

TEST_P(ServerCheckPeer, AnExpiredLeafIsNotTrusted)
{
    peers::OpenSSLServer server({ "-cert", pki->path("expired.pem"), "-key", pki->path("expired.key") });
    ASSERT_TRUE(server.ready());
    auto state = make(ServerState::Kind::standard, server.port(), QStringLiteral("localhost"));
    check(*state);
    // An expired certificate does not stop the handshake: the report is there, and the expiry
    // shows in two separate verdicts, the system's and the engine's.
    ASSERT_TRUE(state->sessionReport());
    ASSERT_TRUE(state->systemTrust());
    EXPECT_FALSE(state->systemTrust()->isTrusted);
    EXPECT_NE(state->sessionReport()->engineVerify.code, 0);
}

TEST_P(ServerCheckPeer, ClientAuthOffersTheIdentityReadFromFilesAndRequestsThePath)
{
    // -Verify makes s_server demand a client certificate, checked against the client CA, and -www
    // makes it answer an HTTP request with a status page, which gives the 200 below.
    peers::OpenSSLServer server({ "-cert", pki->path("leaf.pem"), "-key", pki->path("leaf.key"), "-Verify", "1",
        "-CAfile", pki->path("client-ca.pem"), "-www" });
    ASSERT_TRUE(server.ready());
    auto state = make(ServerState::Kind::clientAuth, server.port(), QStringLiteral("localhost"));
    // Set without a leading slash; the request line is expected to contain "/status", so the slash
    // is added on the way.
    state->setPath(QStringLiteral("status"));

    // The certificate in one drop, its key in the next.
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("client.pem"), file("client.pem") } });
    // A certificate without its key is reported as a problem, and that is the sign that the first
    // drop has been read. Waiting for it keeps the two drops apart.
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->identityProblem().has_value(); }, 60000));
    state->startLoadingIdentity({ SlotInput { QUuid::createUuid(), QStringLiteral("client.key"), file("client.key") } });
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->identity().has_value(); }, 60000));
    // The name lists both files in the order they were dropped, so the certificate was kept and
    // joined with the key that came later.
    EXPECT_EQ(state->identity()->name, QStringLiteral("client.pem, client.key"));

    check(*state);
    ASSERT_FALSE(state->failure()) << state->failure()->message;
    ASSERT_TRUE(state->sessionReport());
    const auto& report = *state->sessionReport();
    ASSERT_TRUE(report.clientAuth);
    EXPECT_TRUE(report.clientAuth->requested);
    EXPECT_TRUE(report.clientAuth->identityOffered);
    ASSERT_TRUE(report.http);
    EXPECT_EQ(report.http->status, 200);
    EXPECT_NE(report.http->requestLine.find("/status"), std::string::npos);
    // The key reaches neither the report nor the session file.
    EXPECT_EQ(state->report()->renderText().find("PRIVATE KEY"), std::string::npos);
    // A client authentication check is stored as an AdvancedServerState; std::get throws, and so
    // fails the test, if the snapshot holds another kind.
    EXPECT_EQ(coding::encodeJson(std::get<WindowState::AdvancedServerState>(state->snapshot())).find("PRIVATE"),
        std::string::npos);
}

// TLS 1.2 ends the handshake when the server refuses the certificate: the cards show the request,
// and the diagnosis is about the certificate, not about ciphers.
TEST_P(ServerCheckPeer, ClientAuthRefusedUnderTLS12IsDiagnosedAsSuch)
{
    // -verify_return_error makes the server end the handshake over the missing certificate, and
    // -tls1_2 fixes the version. Under TLS 1.3 the client can finish its side before the refusal
    // arrives, so the outcome would differ.
    peers::OpenSSLServer server({ "-cert", pki->path("leaf.pem"), "-key", pki->path("leaf.key"), "-Verify", "1",
        "-verify_return_error", "-tls1_2", "-CAfile", pki->path("client-ca.pem") });
    ASSERT_TRUE(server.ready());
    // No identity is loaded, so the server's request goes unanswered.
    auto state = make(ServerState::Kind::clientAuth, server.port(), QStringLiteral("localhost"));
    check(*state);
    ASSERT_TRUE(state->failure());
    // The run has failed, yet the server's request for a certificate came before the refusal and
    // has to be kept with the failure; the diagnosis can then name the real cause.
    ASSERT_TRUE(state->failure()->clientAuth);
    EXPECT_TRUE(state->failure()->clientAuth->requested);
    EXPECT_EQ(state->failure()->diagnosis,
        "The server asked for a client certificate and ended the handshake when none was offered: it requires one.");
}

TEST_P(ServerCheckPeer, STARTTLSSMTPBeforeTheHandshake)
{
    if (!peers::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string script = pki->path("smtp-peer.py");
    // The temporary stream is closed at the end of the statement, so python3 reads a complete
    // script.
    std::ofstream(script) << serverCheckSMTPPeer;
    peers::BackgroundProgram smtp({ "python3", script, pki->path("leaf.pem"), pki->path("leaf.key") }, "PORT ");
    ASSERT_TRUE(smtp.ready()) << smtp.output();
    // The script binds port 0 and prints the port it was given; ready() waits for that line and
    // this picks the number out of it.
    const auto port = testsupport::reportedPort(smtp.output(), "PORT");
    ASSERT_TRUE(port);

    auto state = make(ServerState::Kind::standard, *port, QStringLiteral("localhost"));
    state->setStarttls(protocol::STARTTLSProtocol::smtp);
    check(*state);
    ASSERT_FALSE(state->failure()) << state->failure()->message;
    ASSERT_TRUE(state->sessionReport());
    // The transcript holds the SMTP lines exchanged in the clear, so it shows that STARTTLS was
    // spoken before TLS began.
    EXPECT_FALSE(state->sessionReport()->preTLSTranscript.empty());
    // No application protocol is offered over STARTTLS; the request that was sent is checked,
    // since the report alone would not show it.
    EXPECT_TRUE(state->lastRequest()->alpn.empty());
    ASSERT_TRUE(state->systemTrust());
    EXPECT_TRUE(state->systemTrust()->isTrusted) << state->systemTrust()->message;
}

TEST_P(ServerCheckPeer, CancelStopsAProbeThatWaitsForAServerThatNeverAnswers)
{
    // With this time-out, a probe left running would hold the engine for minutes.
    settings.setValue(AppSettings::connectionTimeoutKey, 120);
    // A listener that never accepts: the engine's connection waits in its queue, unanswered.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one at bind; getsockname
    // then writes the real port back into address.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    auto state = make(ServerState::Kind::standard, ntohs(address.sin_port), QStringLiteral("localhost"));
    state->connect();
    ASSERT_TRUE(state->isRunning());
    // Cancel once the probe has connected.
    const bool connected = testing::processEventsUntil([&] {
        // Polls without waiting, so the event loop keeps turning. A listening socket becomes
        // readable when a connection is queued, which tells that the probe has connected although
        // nothing accepts it.
        pollfd waiting { silent, POLLIN, 0 };
        return ::poll(&waiting, 1, 0) == 1;
    }, 60000);
    // Cancel comes before connected is asserted, so the probe is stopped even when the test fails
    // at that point.
    state->cancel();
    // The listener stays open (a closed one would end the probe by itself) until the test ends.
    std::unique_ptr<int, void (*)(int*)> closeLater(new int(silent), [](int* fd) {
        ::close(*fd);
        // The unique_ptr closes the socket on each way out of the test, including an ASSERT that
        // returns early.
        delete fd;
    });
    ASSERT_TRUE(connected);
    // No events are processed between cancel() and this line: the state has to count as stopped at
    // once, without waiting for the engine to confirm.
    EXPECT_FALSE(state->isRunning());

    peers::OpenSSLServer server({ "-cert", pki->path("leaf.pem"), "-key", pki->path("leaf.key") });
    ASSERT_TRUE(server.ready());
    state->setPort(QString::number(server.port()));
    // A full check with the same state and the same services has to end within the 60 seconds of
    // check(), half the connection time-out set above, so a probe still holding the engine would
    // make it fail.
    check(*state);
    EXPECT_FALSE(state->failure());
    ASSERT_TRUE(state->sessionReport());
    // The port ties the report to the new server and rules out a late result of the cancelled
    // probe.
    EXPECT_EQ(state->sessionReport()->request.port, server.port());
}

// Each test runs once for each engine, with the engine program's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Engines, ServerCheckPeer, ::testing::Values(EngineKind::openssl, EngineKind::libressl),
    [](const ::testing::TestParamInfo<EngineKind>& info) {
        return info.param == EngineKind::openssl ? std::string("ostrel") : std::string("korvex");
    });

} // namespace
} // namespace vantrel::app
