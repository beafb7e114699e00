// The server state's inputs with a scripted engine: the fill-ins and the STARTTLS port rule, pasted
// and recent addresses, the input setters, and the client identity and the trust anchor.
#include "ServerRunTesting.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUuid>

namespace vantrel::app {
namespace {

namespace sv = servertesting;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;
using ServerKind = ServerState::Kind;
using testing::ServerRun;

// The port follows the protocol as long as its text equals the default or the port belonging to
// the previous protocol. Traced here: 443 becomes 587 for SMTP, 587 counts as SMTP's own port and
// becomes 143 for IMAP, and without a protocol 143 returns to 443.
TEST_F(ServerRun, TheStarttlsRuleMovesOnlyAPortTheUserDidNotType)
{
    auto state = make(ServerKind::standard);
    ASSERT_EQ(state->port(), QStringLiteral("443"));
    // The rule compares the port with the one the old protocol would have given, so the old value
    // has to be read before the setter overwrites it. Read afterwards, the new protocol would be
    // reported as the previous one.
    auto choose = [&](std::optional<STARTTLSProtocol> protocol) {
        const auto previous = state->starttls();
        state->setStarttls(protocol);
        state->starttlsChanged(previous);
    };
    choose(STARTTLSProtocol::smtp);
    EXPECT_EQ(state->port(), QStringLiteral("587"));
    choose(STARTTLSProtocol::imap);
    EXPECT_EQ(state->port(), QStringLiteral("143"));
    choose(std::nullopt);
    EXPECT_EQ(state->port(), QStringLiteral("443"));

    // 993 is neither the default 443 nor IMAP's 143, so it counts as typed in both directions:
    // choosing IMAP leaves it alone, and so does dropping IMAP again.
    state->setPort(QStringLiteral("993"));
    choose(STARTTLSProtocol::imap);
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    choose(std::nullopt);
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    // The default port always counts as untouched, but only the exact text.
    state->setPort(QStringLiteral("443"));
    choose(STARTTLSProtocol::pop3);
    EXPECT_EQ(state->port(), QStringLiteral("110"));
    // The previous step left POP3 with its own port 110, which would count as untouched. One
    // leading blank makes the text differ, so the change to Sieve keeps it, although the same
    // blank is trimmed when the port is read as a number.
    state->setPort(QStringLiteral(" 110"));
    choose(STARTTLSProtocol::sieve);
    EXPECT_EQ(state->port(), QStringLiteral(" 110"));
}

// Replaying a favourite sets the port and the protocol together, and the view then reports the
// protocol change as if the user had chosen it. While isApplyingRecent is set, that report must
// not replace the port that came with the favourite.
TEST_F(ServerRun, AFilledInPortSurvivesTheStarttlsChangeThatComesWithIt)
{
    script({});
    auto state = make(ServerKind::standard);
    // A replayed favourite (or the Zone tool's mail host) with SMTP on port 25.
    WindowState::AdvancedServerState favourite { "mx.example.test", "25", "", STARTTLSProtocol::smtp, "", false,
        std::nullopt, false };
    // No connect call follows: replay fills the form and starts the run itself, which is why one
    // probe is expected below. The flag is read before the event loop turns, while the fill-in
    // window is still open.
    state->replay(favourite);
    EXPECT_TRUE(state->isApplyingRecent());
    state->starttlsChanged(std::nullopt); // what the view reports for the change
    EXPECT_EQ(state->port(), QStringLiteral("25"));
    // Both conditions matter. The end of the run makes the request available to check, and the end
    // of the fill-in window is what lets the port rule act again in the second half.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning() && !state->isApplyingRecent(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().port, 25);
    EXPECT_EQ(sv::probes(*engine).front().starttls, STARTTLSProtocol::smtp);

    // Once the window has passed, the rule applies again.
    const auto previous = state->starttls();
    // Port 25 survives here by the ordinary rule, without the window: the previous protocol is
    // SMTP, whose own port is 587, so 25 counts as typed.
    state->setStarttls(std::nullopt);
    state->starttlsChanged(previous);
    EXPECT_EQ(state->port(), QStringLiteral("25"));
    // A typed port can still count as untouched. 587 stays when SMTP is chosen because it is not
    // 443, but when SMTP is dropped it equals SMTP's own port, so the rule takes it back to 443.
    state->setPort(QStringLiteral("587"));
    state->setStarttls(STARTTLSProtocol::smtp);
    state->starttlsChanged(std::nullopt);
    state->setStarttls(std::nullopt);
    state->starttlsChanged(STARTTLSProtocol::smtp);
    EXPECT_EQ(state->port(), QStringLiteral("443"));
}

// A new target resets what belonged to the old server: a missing port becomes the default, and the
// protocol and the server name are cleared. The same target keeps its server name, and without a
// port it keeps its port and protocol too.
TEST_F(ServerRun, AddressesFillTheFormAsANewTargetOrNot)
{
    settings.setValue(AppSettings::defaultPortKey, 70000); // out of range: 443
    struct Case
    {
        const char* name;
        std::optional<std::uint16_t> port;
        std::optional<STARTTLSProtocol> protocol;
        bool asNewTarget;
        const char* expectedPort;
        std::optional<STARTTLSProtocol> expectedProtocol;
        const char* expectedServerName;
    };
    // Port and protocol travel as a pair. In the last row the address brings port 993 and no
    // protocol, so the IMAP set beforehand is cleared; in the row before it no port comes along,
    // so 8443 and IMAP both stay.
    const Case cases[] = {
        { "new target without port", std::nullopt, std::nullopt, true, "443", std::nullopt, "" },
        { "new target with port", 25, STARTTLSProtocol::smtp, true, "25", STARTTLSProtocol::smtp, "" },
        { "same target without port", std::nullopt, std::nullopt, false, "8443", STARTTLSProtocol::imap, "sni.test" },
        { "same target with port", 993, std::nullopt, false, "993", std::nullopt, "sni.test" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make(ServerKind::standard, QStringLiteral("old.test"));
        // These starting values differ from everything the addresses bring, so each expectation
        // shows whether a field was kept or replaced.
        state->setPort(QStringLiteral("8443"));
        state->setStarttls(STARTTLSProtocol::imap);
        state->setServerName(QStringLiteral("sni.test"));
        state->apply(QStringLiteral("new.test"), c.port, c.protocol, c.asNewTarget);
        EXPECT_EQ(state->host(), QStringLiteral("new.test"));
        EXPECT_EQ(state->port(), QString::fromUtf8(c.expectedPort));
        EXPECT_EQ(state->starttls(), c.expectedProtocol);
        EXPECT_EQ(state->serverName(), QString::fromUtf8(c.expectedServerName));
        EXPECT_TRUE(state->isApplyingRecent());
        // This form of apply fills in the fields and leaves connecting to its caller. The overload
        // that takes a recent entry starts a run as well.
        EXPECT_TRUE(engine->asked.empty());
    }
}

TEST_F(ServerRun, APastedAddressSplitsAndConnectsOnlyWithAPort)
{
    script({});
    auto state = make(ServerKind::standard, QStringLiteral("imaps://mail.example.test"));
    // The scheme counts as giving a port: imaps yields 993, so the split both fills the port field
    // and starts the run. No connect call is made here.
    state->splitHostField(true);
    EXPECT_EQ(state->host(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    EXPECT_EQ(sv::probes(*engine).size(), 1u);

    // A bare host neither splits nor connects.
    state->setHost(QStringLiteral("plain.example.test"));
    state->splitHostField(true);
    // The engine's log is not cleared in between, so the count is a total: still the one probe
    // from the pasted address.
    EXPECT_EQ(sv::probes(*engine).size(), 1u);
}

TEST_F(ServerRun, ARecentServerFillsTheFormAndConnects)
{
    script({});
    // The state starts with an empty host, so whatever the probe is sent to must have come from
    // the entry.
    auto state = make(ServerKind::standard, QString());
    state->apply(RecentHosts::Entry { "recent.test", "465", std::nullopt, "sni.test" });
    EXPECT_EQ(state->host(), QStringLiteral("recent.test"));
    EXPECT_EQ(state->serverName(), QStringLiteral("sni.test"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().port, 465);
}

// Two signals with different rules: inputsSet fires on each setter call, even when the value stays
// the same, while hostChanged fires on a real change. Code that listens to inputsSet must
// therefore expect calls that changed nothing.
TEST_F(ServerRun, InputSettersAlwaysRestartTheSaveButNotifyOnlyOnChange)
{
    auto state = make(ServerKind::clientAuth);
    QSignalSpy saved(state.get(), &ToolState::inputsSet);
    QSignalSpy host(state.get(), &ServerState::hostChanged);
    state->setHost(QStringLiteral("example.test"));
    state->setPath(QStringLiteral("/x"));
    state->setPath(QStringLiteral("/x"));
    state->setCheckRevocation(false);
    // The four are the host, the path twice and the revocation switch. The host already had this
    // value and the second path repeats the first, yet both are counted.
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(host.size(), 0);
    state->setHost(QStringLiteral("other.test"));
    EXPECT_EQ(host.size(), 1);
}

// --- Client identity and trust anchor ---

class ServerIdentity : public ServerRun
{
protected:
    // The engine is scripted by content: each key is the text that drop sends as the input's
    // bytes, and its function gives the inspection's answer. A text without an entry, such as
    // "garbage", yields nothing usable. The certificates declared further down can be used here
    // because members are initialised before the constructor's body runs.
    ServerIdentity()
    {
        script({ leaf });
        inspections["leaf"] = [this](auto&&) { return sv::inspected({ sv::object(leaf) }); };
        inspections["intermediate"] = [this](auto&&) { return sv::inspected({ sv::object(intermediate) }); };
        inspections["key"] = [this](auto&&) { return sv::inspected({ sv::object(sv::keyOf(leaf)) }); };
        inspections["other key"] = [this](auto&&) { return sv::inspected({ sv::object(sv::keyOf(stranger)) }); };
        // The order is deliberate: the leaf comes after its issuer and appears twice. An identity
        // that relied on the container's order, or kept repeats, would produce a different PEM
        // from the expected one.
        inspections["bundle"] = [this](auto&&) {
            return sv::inspected({ sv::object(intermediate), sv::object(leaf), sv::object(sv::keyOf(leaf)), sv::object(leaf) });
        };
        // Without a passphrase the answer is a question, with a wrong one a different failure
        // code, and that difference is what the prompt's isRetry reflects. Only "secret" opens it,
        // and it then yields the key without a certificate.
        inspections["locked"] = [this](const std::optional<std::string>& passphrase) {
            if (!passphrase)
                return sv::failed(EngineFailure::Code::passphraseRequired, "A passphrase is needed.");
            if (*passphrase != "secret")
                return sv::failed(EngineFailure::Code::wrongPassphrase, "Wrong passphrase.");
            return sv::inspected({ sv::object(sv::keyOf(leaf)) });
        };
        // The stranger comes first, so taking the first certificate can be told apart from taking
        // the leaf.
        inspections["two certificates"] = [this](auto&&) { return sv::inspected({ sv::object(stranger), sv::object(leaf) }); };
        state = make(ServerKind::clientAuth);
    }

    // Hands over all names as one drop, in the given order. The name serves as both the displayed
    // name and the content, and a fresh id keeps a repeated name a separate input.
    void drop(std::vector<const char*> names)
    {
        QList<SlotInput> inputs;
        for (const char* name : names)
            inputs.append(SlotInput { QUuid::createUuid(), QString::fromUtf8(name), QByteArray(name) });
        state->startLoadingIdentity(inputs);
        settle();
    }
    void settle()
    {
        // Each inspection answers at once; a few event loop turns finish the load.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Turns a missing problem into an empty string, so a comparison fails with readable text
    // instead of reading an empty optional.
    QString problem() const { return state->identityProblem().value_or(QString()); }

    // The leaf is issued by the intermediate, and the stranger belongs to neither. Each has its
    // own key through keyOf, which lets a test offer a key that fits no collected certificate.
    const CertificateInfo leaf = sv::certificate("client", "client ca", 11);
    const CertificateInfo intermediate = sv::certificate("client ca", "root", 12);
    const CertificateInfo stranger = sv::certificate("stranger", "root", 13);
    // As a member of the derived fixture the state is destroyed before the engine and the services
    // of the base, which it uses.
    std::unique_ptr<ServerState> state;
};

TEST_F(ServerIdentity, MaterialIsCollectedOverDropsUntilItFormsAnIdentity)
{
    drop({ "leaf" });
    EXPECT_EQ(problem(), QStringLiteral("The private key is missing: drop it too (or a PKCS#12 / JKS holding both)."));
    EXPECT_FALSE(state->identity());
    drop({ "leaf", "intermediate" }); // the same certificate again is kept once
    EXPECT_EQ(state->identityCertificates().size(), 2u);
    // A key that fits nothing does not discard the certificates gathered so far. The right key in
    // the next drop completes the identity without dropping them again.
    drop({ "other key" });
    EXPECT_EQ(problem(), QStringLiteral("The private key does not belong to any of the certificates."));
    drop({ "key" });
    ASSERT_TRUE(state->identity());
    // The name lists the inputs in the order they were dropped, including the repeated leaf and
    // the key that did not fit. It records what was dropped, not what the identity contains.
    EXPECT_EQ(state->identity()->name, QStringLiteral("leaf, leaf, intermediate, other key, key"));
    EXPECT_EQ(state->identity()->key, sv::keyOf(leaf));
    // Once the identity exists, the collecting area is emptied, so material dropped later does not
    // mix with what has already been used.
    EXPECT_TRUE(state->identityCertificates().empty());
    EXPECT_FALSE(state->identityKey());
    EXPECT_TRUE(state->identityName().isEmpty());
    // The matching certificate first, then the others, then the key.
    EXPECT_EQ(state->identity()->identityPEM(), leaf.pem + intermediate.pem + sv::keyOf(leaf).pem);

    // The probe carries it; nothing else of the state keeps it.
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().clientIdentityPEM, leaf.pem + intermediate.pem + sv::keyOf(leaf).pem);
    const std::string secret = sv::keyOf(leaf).pem;
    // The snapshot is what gets encoded for the saved window state, so the private key must not
    // appear in it. The same holds for the rendered report below.
    EXPECT_EQ(coding::encodeJson(std::get<WindowState::AdvancedServerState>(state->snapshot())).find("PRIVATE"),
        std::string::npos);
    const auto document = state->report();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->renderText().find("PRIVATE KEY"), std::string::npos);

    // Remove forgets it all.
    state->clearIdentity();
    EXPECT_FALSE(state->identity());
    EXPECT_FALSE(state->identityProblem());
}

TEST_F(ServerIdentity, OneContainerWithBothFormsTheIdentityInOneDrop)
{
    drop({ "bundle" });
    ASSERT_TRUE(state->identity());
    EXPECT_EQ(state->identity()->name, QStringLiteral("bundle"));
    EXPECT_EQ(state->identity()->certificates.size(), 2u);
    // The match is found through the key, not the position: the container lists the intermediate
    // first, yet the leaf is the matching certificate and leads the PEM.
    EXPECT_EQ(state->identity()->matchingCertificate(), leaf);
    // The leaf is not repeated although the container held it twice.
    EXPECT_EQ(state->identity()->identityPEM(), leaf.pem + intermediate.pem + sv::keyOf(leaf).pem);
}

TEST_F(ServerIdentity, APassphraseQuestionStopsTheDropUntilItIsAnswered)
{
    drop({ "locked", "leaf" });
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_FALSE(state->passphrasePrompt()->isRetry);
    EXPECT_EQ(state->passphrasePrompt()->message, QStringLiteral("\u201Clocked\u201D: A passphrase is needed."));
    // Inputs are read in order, and the question halts the drop at the locked one. The leaf behind
    // it is not collected, and no problem is shown while the question is open.
    EXPECT_TRUE(state->identityCertificates().empty()); // the certificate after it was not read
    EXPECT_FALSE(state->identityProblem());

    state->submitIdentityPassphrase(QStringLiteral("wrong"));
    settle();
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);
    state->submitIdentityPassphrase(QStringLiteral("wrong again"));
    settle();
    ASSERT_TRUE(state->passphrasePrompt());
    EXPECT_TRUE(state->passphrasePrompt()->isRetry);

    state->submitIdentityPassphrase(QStringLiteral("secret"));
    settle();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_FALSE(state->pendingIdentitySecret());
    // Answering the question resumes the locked input alone. The leaf that was dropped with it is
    // still missing, so it has to be dropped again to complete the identity.
    EXPECT_EQ(problem(), QStringLiteral("The certificate is missing: drop it too."));
    drop({ "leaf" });
    ASSERT_TRUE(state->identity());
    EXPECT_EQ(state->identity()->name, QStringLiteral("locked, leaf"));

    // Cancelling the question forgets the waiting input and nothing else.
    drop({ "locked" });
    ASSERT_TRUE(state->passphrasePrompt());
    state->cancelIdentityPassphrase();
    EXPECT_FALSE(state->passphrasePrompt());
    EXPECT_FALSE(state->pendingIdentitySecret());
    EXPECT_TRUE(state->identity());
}

TEST_F(ServerIdentity, UnreadableMaterialSaysWhyAndKeepsWhatCameBefore)
{
    drop({ "garbage" });
    EXPECT_EQ(problem(), QStringLiteral("No certificate or key found."));
    drop({ "bundle" });
    ASSERT_TRUE(state->identity());
    // A later failed drop leaves the identity in place.
    drop({ "garbage" });
    // An identity and a problem can exist side by side: the failed drop reports its reason, but
    // the identity formed from the bundle stays usable.
    EXPECT_TRUE(state->identity());
    EXPECT_EQ(problem(), QStringLiteral("No certificate or key found."));
}

TEST_F(ServerIdentity, AnAnchorTakesTheFirstCertificateAndARefusalKeepsThePreviousOne)
{
    auto advanced = make(ServerKind::advanced);
    // Runs loadAnchor to its end and returns whether the anchor was taken. The coroutine refers to
    // the lambda and to the two flags by reference, so the wait for done must come before the
    // return that destroys them.
    auto load = [&](const char* name) {
        bool taken = false;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            taken = co_await advanced->loadAnchor(QByteArray(name), QString::fromUtf8(name));
            done = true;
        };
        run();
        EXPECT_TRUE(testing::processEventsUntil([&] { return done; }));
        return taken;
    };
    EXPECT_TRUE(load("two certificates"));
    EXPECT_EQ(advanced->anchorInfo(), stranger);
    EXPECT_EQ(advanced->anchor()->name, QStringLiteral("two certificates"));
    EXPECT_EQ(advanced->anchorDescription(), QStringLiteral("the given anchor"));

    // The two refusals differ: the key is readable but holds no certificate, while "garbage"
    // cannot be read at all. Each sets its own message and returns false, and the earlier anchor
    // stays in force after both.
    EXPECT_FALSE(load("key"));
    EXPECT_EQ(advanced->anchorProblem(), QStringLiteral("\u201Ckey\u201D holds no certificate."));
    EXPECT_EQ(advanced->anchorInfo(), stranger);
    EXPECT_FALSE(load("garbage"));
    EXPECT_EQ(advanced->anchorProblem(), QStringLiteral("Nothing readable."));
    EXPECT_EQ(advanced->anchorInfo(), stranger);

    // The run checks against the anchor alone; a standard state ignores one.
    advanced->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !advanced->isRunning(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().anchorsDER, std::vector<Bytes> { stranger.der });
    // The anchor travels with the sent request but is left out of the kept one, so lastRequest
    // cannot show what the run trusted. That is what checkedWithAnchor tells.
    EXPECT_TRUE(advanced->lastRequest()->anchorsDER.empty());
    EXPECT_TRUE(advanced->checkedWithAnchor());

    auto standard = make(ServerKind::standard);
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await standard->loadAnchor(QByteArray("leaf"), QStringLiteral("leaf"));
        done = true;
    };
    run();
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_EQ(standard->anchorDescription(), QStringLiteral("the system trust store"));
    standard->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !standard->isRunning(); }));
    // The engine's log already holds the advanced state's probe, so the standard one is the last
    // entry.
    EXPECT_TRUE(sv::probes(*engine).back().anchorsDER.empty());
    EXPECT_FALSE(standard->checkedWithAnchor());

    advanced->clearAnchor();
    EXPECT_FALSE(advanced->anchor());
    EXPECT_FALSE(advanced->anchorInfo());
    EXPECT_FALSE(advanced->anchorProblem());
}

} // namespace
} // namespace vantrel::app
