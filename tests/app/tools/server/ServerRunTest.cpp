// A server check through the state with a scripted engine: the request Connect builds, the steps
// of the run, Cancel and stale replies, the lookups, and the values derived from the results.
#include "ServerRunTesting.h"
#include "app/core/LoopbackDNS.h"

#include <QSignalSpy>
#include <algorithm>

namespace vantrel::app {
namespace {

namespace sv = servertesting;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;
using ServerKind = ServerState::Kind;
using testing::ServerRun;

// Connect needs a host that is not blank and a port that reads as a 16-bit number after trimming.
// The same gate guards both canConnect and connect itself.
TEST_F(ServerRun, TheGateTakesATrimmedHostAndAPortOfSixteenBits)
{
    struct Case
    {
        const char* port;
        std::optional<std::uint16_t> number;
    };
    // A sign is accepted when the value fits: "+25" gives 25 and "-0" gives 0, while "-1" is
    // refused. 65535 is the largest value that fits, so 65536 gives no number instead of wrapping
    // to 0.
    const Case cases[] = {
        { " 443 ", 443 }, { "0", 0 }, { "-0", 0 }, { "\t8443 ", 8443 }, { "+25", 25 }, { "65535", 65535 },
        { "65536", std::nullopt }, { "", std::nullopt }, { "443a", std::nullopt }, { "-1", std::nullopt },
        { "https", std::nullopt },
    };
    auto state = make(ServerKind::standard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        state->setPort(QString::fromUtf8(c.port));
        EXPECT_EQ(state->portNumber(), c.number);
        // Zero counts as a number. Testing the value instead of the optional would wrongly close
        // the gate for "0" and "-0".
        EXPECT_EQ(state->canConnect(), c.number.has_value());
    }
    state->setPort(QStringLiteral("443"));
    state->setHost(QStringLiteral("  \t "));
    EXPECT_FALSE(state->canConnect());
    // Calling connect directly, past a disabled button, must not reach the engine either.
    state->connect();
    EXPECT_TRUE(engine->asked.empty());
}

TEST_F(ServerRun, ConnectBuildsTheRequestOfItsKind)
{
    struct Case
    {
        const char* name;
        ServerKind kind;
        // Plays the user's typing on a fresh state; check then looks at the one request that
        // Connect built from it.
        std::function<void(ServerState&)> type;
        std::function<void(const protocol::TLSProbeRequest&)> check;
    };
    using Request = protocol::TLSProbeRequest;
    // The order is part of the expectation, as ALPN lists protocols by preference. STARTTLS
    // empties the list, and an HTTP path narrows it to http/1.1.
    const std::vector<std::string> both { "h2", "http/1.1" };
    const std::vector<std::string> http1 { "http/1.1" };
    const Case cases[] = {
        { "an address in the host field is split first", ServerKind::standard,
            [](ServerState& s) {
                // The port typed separately loses to the one inside the address: 587 replaces 443.
                // It also brings SMTP along, and the ALPN list is empty as a result.
                s.setHost(QStringLiteral("mail.example.test:587"));
                s.setPort(QStringLiteral("443"));
            },
            [&](const Request& r) {
                EXPECT_EQ(r.host, "mail.example.test");
                EXPECT_EQ(r.port, 587);
                EXPECT_EQ(r.starttls, STARTTLSProtocol::smtp);
                EXPECT_TRUE(r.alpn.empty());
                EXPECT_FALSE(r.checkClientAuth);
                EXPECT_FALSE(r.connectHost);
            } },
        { "blanks around the host", ServerKind::standard, [](ServerState& s) { s.setHost(QStringLiteral(" \tname.test  ")); },
            [&](const Request& r) {
                EXPECT_EQ(r.host, "name.test");
                EXPECT_EQ(r.alpn, both);
            } },
        { "STARTTLS offers no ALPN", ServerKind::standard,
            [](ServerState& s) { s.setStarttls(STARTTLSProtocol::imap); },
            [](const Request& r) { EXPECT_TRUE(r.alpn.empty()); } },
        { "the server name as typed", ServerKind::standard, [](ServerState& s) { s.setServerName(QStringLiteral(" sni.test")); },
            [](const Request& r) {
                // The request keeps the server name exactly as typed, blank included; trimming
                // happens when effectiveServerName is read. Code that needs the name on the wire
                // has to use the latter.
                EXPECT_EQ(r.serverName, " sni.test");
                EXPECT_EQ(r.effectiveServerName(), "sni.test");
            } },
        { "client auth with a path and no identity", ServerKind::clientAuth,
            [](ServerState& s) { s.setPath(QStringLiteral(" status")); },
            [&](const Request& r) {
                // The path is trimmed and given its missing slash, so " status" is sent as
                // "/status".
                EXPECT_EQ(r.httpPath, "/status");
                EXPECT_EQ(r.alpn, http1);
                EXPECT_TRUE(r.checkClientAuth);
                EXPECT_FALSE(r.clientIdentityPEM);
            } },
        { "client auth with a blank path", ServerKind::clientAuth, [](ServerState& s) { s.setPath(QStringLiteral(" \t")); },
            [&](const Request& r) {
                // A path of blanks counts as no path at all, which also restores the full ALPN
                // list.
                EXPECT_FALSE(r.httpPath);
                EXPECT_EQ(r.alpn, both);
            } },
        { "advanced connects elsewhere", ServerKind::advanced,
            [](ServerState& s) {
                // The connect address and the path each belong to one kind. Advanced trims and
                // uses the address but ignores the path, and the next case shows a standard state
                // ignoring the address.
                s.setConnectAddress(QStringLiteral(" 127.0.0.2 "));
                s.setPath(QStringLiteral("/ignored"));
            },
            [](const Request& r) {
                EXPECT_EQ(r.connectHost, "127.0.0.2");
                EXPECT_FALSE(r.httpPath);
            } },
        { "the connect address belongs to advanced", ServerKind::standard,
            [](ServerState& s) { s.setConnectAddress(QStringLiteral("127.0.0.2")); },
            [](const Request& r) { EXPECT_FALSE(r.connectHost); } },
    };
    script({ sv::certificate("leaf", "ca", 1) });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one engine, so its log is emptied before each run; otherwise the count
        // of one probe would fail from the second case on.
        engine->asked.clear();
        auto state = make(c.kind);
        c.type(*state);
        connectAndWait(*state);
        ASSERT_EQ(sv::probes(*engine).size(), 1u);
        const Request sent = sv::probes(*engine).front();
        c.check(sent);
        EXPECT_TRUE(sent.sendServerName);
        EXPECT_EQ(sent.timeoutSeconds, 10);
        // The kept request is the one sent, anchors aside.
        ASSERT_TRUE(state->lastRequest());
        EXPECT_EQ(*state->lastRequest(), sent);
        // Connect writes the cleaned host back to the form. After the run the field shows
        // "mail.example.test" without its port, and "name.test" without its blanks.
        EXPECT_EQ(state->host().toStdString(), sent.host);
    }
}

TEST_F(ServerRun, TheTimeOutSettingIsClamped)
{
    script({});
    // Positive values are held between 1 and 120 seconds, so 0.5 becomes 1 and 500 becomes 120.
    // Zero and negative values count as unset and give the default of 10, not the lower limit.
    const std::pair<double, double> cases[] = { { 0.5, 1 }, { 500, 120 }, { 0, 10 }, { -3, 10 }, { 30, 30 } };
    for (const auto& [setting, seconds] : cases) {
        settings.setValue(AppSettings::connectionTimeoutKey, setting);
        engine->asked.clear();
        auto state = make(ServerKind::standard);
        connectAndWait(*state);
        ASSERT_EQ(sv::probes(*engine).size(), 1u);
        EXPECT_EQ(sv::probes(*engine).front().timeoutSeconds, seconds) << setting;
    }
}

// Follows one successful run through to its effects: the report is kept, the first certificate of
// the chain is selected, and the server enters the recent list. Later runs on the same state then
// replace these results.
TEST_F(ServerRun, ASuccessfulProbeKeepsTheReportSelectsTheLeafAndRemembersTheServer)
{
    const CertificateInfo leaf = sv::certificate("leaf", "ca", 1);
    const CertificateInfo ca = sv::certificate("ca", "root", 2);
    script({ leaf, ca });
    auto state = make(ServerKind::standard, QStringLiteral(" example.test "));
    state->setServerName(QStringLiteral("www.example.test"));
    QSignalSpy running(state.get(), &ToolState::runningChanged);
    connectAndWait(*state);

    ASSERT_TRUE(state->sessionReport());
    EXPECT_FALSE(state->failure());
    EXPECT_EQ(state->selectedFingerprint(), leaf.fingerprintSHA256);
    EXPECT_EQ(state->selectedCertificate(), leaf);
    // Two signals mean one start and one end, with no flicker between the steps of the run.
    EXPECT_EQ(running.size(), 2);
    EXPECT_EQ(state->status(), QStringLiteral("TLSv1.3 \u00B7 TLS_AES_128_GCM_SHA256 \u00B7 2 certificates \u00B7 7 ms"));
    EXPECT_TRUE(state->canSave());
    ASSERT_EQ(services.recentHosts->entries().size(), 1u);
    // The entry holds the trimmed host, not the text with blanks the state was made with.
    EXPECT_EQ(services.recentHosts->entries().front(),
        (RecentHosts::Entry { "example.test", "443", std::nullopt, "www.example.test" }));
    // Only the probe: no trust evaluator in these services, no sweep, no lookups, no comparison.
    EXPECT_EQ(engine->asked.size(), 1u);
    EXPECT_FALSE(state->revocationSummary());
    EXPECT_FALSE(state->daneSummary());

    // One certificate has no plural; an empty chain selects nothing.
    script({ leaf });
    connectAndWait(*state);
    EXPECT_TRUE(state->status().contains(QStringLiteral(" 1 certificate \u00B7")));
    // The empty chain follows a run that had selected the leaf, so the old selection must go as
    // well. With nothing selected there is nothing to save.
    script({});
    connectAndWait(*state);
    EXPECT_TRUE(state->status().contains(QStringLiteral(" 0 certificates \u00B7")));
    EXPECT_FALSE(state->selectedFingerprint());
    EXPECT_FALSE(state->selectedCertificate());
    EXPECT_FALSE(state->canSave());
}

// A failed first probe ends the run at once. The comparison and the revocation check are both
// switched on to show that neither is attempted, and the server is not remembered.
TEST_F(ServerRun, AFailedProbeEndsTheRunAndTheNextConnectClearsIt)
{
    engine->answer = [](const sv::Asked&) { return sv::failed(EngineFailure::Code::network, "Refused."); };
    auto state = make(ServerKind::advanced);
    state->setCompareWithoutSNI(true);
    state->setCheckRevocation(true);
    connectAndWait(*state);
    ASSERT_TRUE(state->failure());
    EXPECT_EQ(state->failure()->message, "Refused.");
    EXPECT_EQ(state->status(), QStringLiteral("Connection failed"));
    EXPECT_EQ(engine->asked.size(), 1u); // no second probe, no sweep
    EXPECT_TRUE(services.recentHosts->entries().empty());
    EXPECT_FALSE(state->report());

    // The same state is used again, so the old failure has to be cleared by the new run and not
    // merely be absent.
    script({ sv::certificate("leaf", "ca", 1) });
    state->setCompareWithoutSNI(false);
    connectAndWait(*state);
    EXPECT_FALSE(state->failure());
    EXPECT_TRUE(state->sessionReport());
}

// With the comparison on, an advanced run probes twice, first with the server name and then
// without. The second result is kept apart, so its failure leaves the main report untouched.
TEST_F(ServerRun, TheComparisonWithoutSNIProbesAgainAndKeepsTheFirstResult)
{
    const CertificateInfo leaf = sv::certificate("leaf", "ca", 1);
    const CertificateInfo fallback = sv::certificate("fallback", "ca", 3);
    bool secondFails = false;
    // The answer depends on whether the server name is sent: the leaf with it, the fallback
    // without. The flag is captured by reference, so setting it later makes the second probe of
    // the next run fail without a new script.
    engine->answer = [&](const sv::Asked& asked) -> sv::Reply {
        const auto& probe = std::get<protocol::request::Probe>(asked.request).value;
        if (!probe.sendServerName && secondFails)
            return sv::failed(EngineFailure::Code::tls, "Handshake failed.");
        return sv::probed(sv::session(probe, { probe.sendServerName ? leaf : fallback }));
    };
    auto state = make(ServerKind::advanced);
    state->setCompareWithoutSNI(true);
    connectAndWait(*state);
    ASSERT_EQ(sv::probes(*engine).size(), 2u);
    EXPECT_FALSE(sv::probes(*engine)[1].sendServerName);
    ASSERT_TRUE(state->noSNIReport());
    // The result is an optional bool. Here it must hold false, meaning compared and different;
    // after the failed second probe it must be empty, meaning not compared. A plain truth test
    // would confuse the two.
    EXPECT_EQ(state->noSNIMatches(), false);

    secondFails = true;
    connectAndWait(*state);
    EXPECT_TRUE(state->sessionReport());
    EXPECT_FALSE(state->noSNIReport());
    ASSERT_TRUE(state->noSNIFailure());
    EXPECT_EQ(state->noSNIFailure()->message, "Handshake failed.");
    EXPECT_FALSE(state->failure());
    EXPECT_FALSE(state->noSNIMatches());

    // The comparison belongs to advanced.
    engine->asked.clear();
    auto standard = make(ServerKind::standard);
    standard->setCompareWithoutSNI(true);
    connectAndWait(*standard);
    EXPECT_EQ(sv::probes(*engine).size(), 1u);
}

// Cancel cannot count on the engine stopping in time. It requests a stop and also moves the probe
// generation on, and the reply that still arrives must change nothing.
TEST_F(ServerRun, CancelDropsTheLateReplyAndStopsTheRequest)
{
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::standard);
    QSignalSpy generation(state.get(), &ServerState::probeGenerationChanged);
    state->connect();
    // The request has to reach the engine before Cancel, or there would be no held reply to
    // release late.
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    EXPECT_TRUE(state->isRunning());
    EXPECT_FALSE(state->canConnect());
    EXPECT_EQ(state->status(), QStringLiteral("Connecting to example.test\u2026"));
    // Read after connect, which has already moved the generation once. The cancel below adds one
    // more, hence the two signals counted at the end.
    const std::uint64_t before = state->probeGeneration();

    state->cancel();
    EXPECT_FALSE(state->isRunning());
    EXPECT_EQ(state->probeGeneration(), before + 1);
    EXPECT_TRUE(engine->asked.back().stop.stop_requested());
    engine->release(0, sv::probed(sv::session({}, { sv::certificate("late", "ca", 9) })));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->sessionReport());
    EXPECT_FALSE(state->failure());
    EXPECT_EQ(state->status(), QStringLiteral("Enter a host and press Connect"));
    EXPECT_EQ(generation.size(), 2);

    // A cancel with nothing running still moves the generation on.
    state->cancel();
    EXPECT_EQ(state->probeGeneration(), before + 2);
    EXPECT_FALSE(state->isRunning());
}

TEST_F(ServerRun, ANewRunSupersedesAnOlderOneStillWaiting)
{
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::standard);
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    // A running state refuses to connect, so the first run is cancelled before the second starts.
    // Its request stays held in the engine, which is why two are waiting afterwards.
    state->cancel();
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 2; }));
    const CertificateInfo fresh = sv::certificate("fresh", "ca", 2);
    // The newer reply, at index 1, is released first. The older one then arrives after the second
    // run has finished, when it could still overwrite a good result with its failure.
    engine->release(1, sv::probed(sv::session({}, { fresh })));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    // The first run's reply arrives last and lands nowhere.
    engine->release(0, sv::failed(EngineFailure::Code::network, "Old failure."));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state->failure());
    ASSERT_TRUE(state->sessionReport());
    EXPECT_EQ(state->sessionReport()->peerChain.front(), fresh);
}

TEST_F(ServerRun, AClosedWindowsStateTakesNoLateReply)
{
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::advanced);
    // The comparison makes a continued run visible: if the run went on after the state was
    // destroyed, a second probe would reach the engine.
    state->setCompareWithoutSNI(true);
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    // Destroys the state while its probe is still waiting. The reply released next finds no state
    // to write to.
    state.reset();
    engine->release(0, sv::probed(sv::session({}, { sv::certificate("late", "ca", 9) })));
    QCoreApplication::processEvents();
    // Nothing followed the reply: no second probe.
    EXPECT_EQ(engine->count<protocol::request::Probe>(), 1u);
}

// Three situations share one resolver: lookups after a form change, an address that has no records
// to look up, and a server that stays silent until Cancel.
TEST_F(ServerRun, TheLookupsAskForTheProbedNameAndPortAndStopOnCancel)
{
    testing::LoopbackDNS dns;
    services.dnsClient = dns.client();
    settings.setValue(AppSettings::dnsInServerKey, true);
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::advanced, QStringLiteral("host.example.test"));
    state->setServerName(QStringLiteral("www.example.test"));
    state->setPort(QStringLiteral("8443"));
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    // The form changes while the probe runs: the lookups keep to what was probed.
    state->setPort(QStringLiteral("25"));
    state->setServerName(QStringLiteral("other.example.test"));
    // The reply is built from the request that was really sent, so the session carries the old
    // name and port although the form now shows others.
    engine->release(0, sv::probed(sv::session(sv::probes(*engine).front(), { sv::certificate("www", "ca", 1) })));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 20000));
    const auto asked = dns.questions();
    ASSERT_FALSE(asked.empty());
    // The questions go out together, in any order.
    const auto tlsa = std::find_if(asked.begin(), asked.end(),
        [](const dns::DNSQuestion& question) { return question.type == dns::DNSRecordType::tlsa; });
    ASSERT_NE(tlsa, asked.end());
    EXPECT_EQ(tlsa->name.ascii(), "_8443._tcp.www.example.test");
    for (const auto& question : asked)
        EXPECT_EQ(question.name.ascii().find("other"), std::string::npos) << question.name.ascii();
    ASSERT_TRUE(state->daneSummary());
    EXPECT_NE(state->daneSummary()->text.find("_8443._tcp"), std::string::npos) << state->daneSummary()->text;
    EXPECT_TRUE(state->caaText());
    EXPECT_FALSE(state->isCheckingDNS());

    // An address has no DNS records to look at.
    engine->holdIf = nullptr;
    engine->answer = [](const sv::Asked& asked) {
        return sv::probed(sv::session(std::get<protocol::request::Probe>(asked.request).value, {}));
    };
    auto byAddress = make(ServerKind::standard, QStringLiteral("127.0.0.1"));
    connectAndWait(*byAddress);
    EXPECT_EQ(byAddress->dnsProblem(), QStringLiteral("DANE and CAA apply to a name, not to an address."));
    EXPECT_FALSE(byAddress->caaText());

    // A server that never answers: Cancel ends the lookups' line at once and no late answer lands.
    dns.set("_443._tcp.silent.example.test", dns::DNSRecordType::tlsa, { .silent = true });
    // The long time-out makes sure that it is Cancel, and not the resolver's limit, that ends the
    // lookups.
    settings.setValue(AppSettings::dnsTimeoutKey, 30);
    auto silent = make(ServerKind::standard, QStringLiteral("silent.example.test"));
    silent->connect();
    // The lookups start after the probe has succeeded. Waiting for this flag puts the cancel in
    // the middle of them and not in the probe.
    ASSERT_TRUE(testing::processEventsUntil([&] { return silent->isCheckingDNS(); }));
    EXPECT_EQ(silent->daneSummary()->text, "Looking up the TLSA and CAA records\u2026");
    silent->cancel();
    EXPECT_FALSE(silent->isCheckingDNS());
    EXPECT_FALSE(silent->isRunning());
    EXPECT_FALSE(silent->daneSummary());
}

// A resolver that answers nothing: the run ends with the one time-out, and the lines say what could
// not be checked, never that there is no record.
TEST_F(ServerRun, ASilentResolverEndsTheRunWithTheTimeOutAndLeavesTheRecordsUnchecked)
{
    testing::LoopbackDNS dns;
    // The CAA search climbs from the name to its parents, so each level has to stay silent. An
    // answer from any of them could turn the unchecked result into a statement about records.
    for (const char* name : { "www.silent.test", "silent.test", "test" })
        dns.set(name, dns::DNSRecordType::caa, { .silent = true });
    dns.set("_443._tcp.www.silent.test", dns::DNSRecordType::tlsa, { .silent = true });
    services.dnsClient = dns.client();
    settings.setValue(AppSettings::dnsInServerKey, true);
    settings.setValue(AppSettings::dnsTimeoutKey, 1);
    script({ sv::certificate("www", "ca", 1) });
    auto state = make(ServerKind::standard, QStringLiteral("www.silent.test"));
    connectAndWait(*state);
    // Unanswered lookups do not make the run fail: the probe's result stands, and each line
    // carries its own warning.
    ASSERT_FALSE(state->failure()) << state->failure()->message;
    EXPECT_FALSE(state->isCheckingDNS());
    ASSERT_TRUE(state->daneSummary());
    EXPECT_EQ(*state->daneSummary(),
        (TonedText { "The TLSA record could not be checked: no answer within 1 s.", reports::Tone::warning }));
    ASSERT_TRUE(state->caaText());
    // The message names the level where the search stopped. With the first name unanswered,
    // nothing can be said about its parents.
    EXPECT_EQ(*state->caaText(),
        (TonedText { "CAA could not be checked at www.silent.test: no answer within 1 s.", reports::Tone::warning }));
    const std::string text = state->report()->renderText();
    EXPECT_NE(text.find("CAA could not be checked"), std::string::npos) << text;
    // A missing answer must not read as a missing record, which would be a claim about the domain
    // that nobody checked.
    EXPECT_EQ(text.find("No CAA record"), std::string::npos) << text;
}

// --- Derived values ---

TEST_F(ServerRun, EffectivePathBelongsToClientAuth)
{
    // Blanks are trimmed first, then a slash is added if there is none, so "/api/v1" does not get
    // a second one. Blank and empty text both give no path.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { " status ", QStringLiteral("/status") },
        { "\t/api/v1", QStringLiteral("/api/v1") },
        { "  ", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [typed, expected] : cases) {
        auto clientAuth = make(ServerKind::clientAuth);
        clientAuth->setPath(QString::fromUtf8(typed));
        EXPECT_EQ(clientAuth->effectivePath(), expected) << typed;
        auto advanced = make(ServerKind::advanced);
        advanced->setPath(QString::fromUtf8(typed));
        EXPECT_FALSE(advanced->effectivePath());
    }
}

// The row needs three things at once: a chain the engine could not verify, a top certificate that
// is not self-signed, and an address in it to fetch the issuer from.
TEST_F(ServerRun, TheMissingIssuerRowNeedsAShortUnverifiedChainWithAnAddress)
{
    CertificateInfo leaf = sv::certificate("leaf", "ca", 1);
    sv::addAccess(leaf, false, "http://127.0.0.1:9/ca.der");
    CertificateInfo selfSigned = sv::certificate("self", "self", 4);
    sv::addAccess(selfSigned, false, "http://127.0.0.1:9/ca.der");
    const CertificateInfo plain = sv::certificate("plain", "ca", 5);
    struct Case
    {
        const char* name;
        CertificateInfo top;
        std::int64_t verify;
        bool expected;
    };
    // Each later row differs from the first in one condition, so a false result points to that
    // condition. A verify value of 0 means verified; 20 serves as a value other than that.
    const Case cases[] = {
        { "short and unverified", leaf, 20, true },
        { "verified by the engine", leaf, 0, false },
        { "self-signed", selfSigned, 20, false },
        { "no address", plain, 20, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->answer = [&](const sv::Asked& asked) -> sv::Reply {
            auto report = sv::session(std::get<protocol::request::Probe>(asked.request).value, { c.top });
            // Replaces the scripted session's verification result with the case's own, so the
            // chain and the verdict can be varied separately.
            report.engineVerify = { c.verify, "verification" };
            return sv::probed(report);
        };
        auto state = make(ServerKind::standard);
        connectAndWait(*state);
        EXPECT_EQ(state->missingIssuerTop().has_value(), c.expected);
        // No trust verdict in these services: the system did not complete anything.
        EXPECT_FALSE(state->systemCompletedChain());
    }
}

TEST_F(ServerRun, ASelectionOutsideTheChainFallsBackToTheLeaf)
{
    const CertificateInfo leaf = sv::certificate("*.example.test", "ca", 1);
    const CertificateInfo ca = sv::certificate("ca", "root", 2);
    script({ leaf, ca });
    auto state = make(ServerKind::standard);
    connectAndWait(*state);
    state->setSelectedFingerprint(ca.fingerprintSHA256);
    EXPECT_EQ(state->selectedCertificate(), ca);
    // No certificate in the chain has this fingerprint. The lookup then falls back to the first
    // certificate instead of returning nothing, so a stale selection still shows something.
    state->setSelectedFingerprint(Bytes(32, 0x77));
    EXPECT_EQ(state->selectedCertificate(), leaf);
    // The saved file is named after the certificate through the safe-name rule.
    state->setSelectedFingerprint(leaf.fingerprintSHA256);
    const auto save = state->saveSet();
    ASSERT_TRUE(save);
    // A single selected certificate is offered as one file. The star cannot stay in the file name,
    // so "*.example.test" becomes "wildcard.example.test.pem".
    ASSERT_TRUE(std::holds_alternative<FileToSave>(*save));
    EXPECT_EQ(std::get<FileToSave>(*save).suggestedName, QStringLiteral("wildcard.example.test.pem"));
}

} // namespace
} // namespace vantrel::app
