// A server check through the state with a scripted engine: the request Connect builds, the steps
// of the run, Cancel and stale replies, the fill-ins and the STARTTLS port rule, the client
// identity and the trust anchor, and the values derived from the results.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/LoopbackDNS.h"
#include "core/RecentHosts.h"
#include "tools/server/ServerState.h"
#include "ServerTesting.h"

#include <QSignalSpy>
#include <algorithm>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

namespace sv = servertesting;
using certificates::CertificateInfo;
using protocol::EngineFailure;
using protocol::STARTTLSProtocol;
using ServerKind = ServerState::Kind;

class ServerRun : public ::testing::Test
{
protected:
    ServerRun()
    {
        services = testing::fakeServices(settings);
        services.engine = engine;
        services.recentHosts = std::make_shared<RecentHosts>(settings);
    }

    std::unique_ptr<ServerState> make(ServerKind kind, const QString& host = QStringLiteral("example.test"))
    {
        auto state = std::make_unique<ServerState>(kind, services);
        state->setHost(host);
        return state;
    }

    // Probes answer with `chain`, inspections with `inspections` by the input's bytes.
    void script(std::vector<CertificateInfo> chain)
    {
        engine->answer = [this, chain](const sv::Asked& asked) -> sv::Reply {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
                return sv::probed(sv::session(probe->value, chain));
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request)) {
                const std::string data(inspect->value.data.begin(), inspect->value.data.end());
                const auto found = inspections.find(data);
                if (found != inspections.end())
                    return found->second(inspect->value.passphrase);
            }
            return sv::failed(EngineFailure::Code::invalidInput, "Nothing readable.");
        };
    }

    void connectAndWait(ServerState& state)
    {
        state.connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 10000));
    }

    QTemporaryDir dir;
    AppSettings settings { dir.filePath(QStringLiteral("settings.ini")) };
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    std::map<std::string, std::function<sv::Reply(const std::optional<std::string>&)>> inspections;
    AppServices services;
};

TEST_F(ServerRun, TheGateTakesATrimmedHostAndAPortOfSixteenBits)
{
    struct Case
    {
        const char* port;
        std::optional<std::uint16_t> number;
    };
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
        EXPECT_EQ(state->canConnect(), c.number.has_value());
    }
    state->setPort(QStringLiteral("443"));
    state->setHost(QStringLiteral("  \t "));
    EXPECT_FALSE(state->canConnect());
    state->connect();
    EXPECT_TRUE(engine->asked.empty());
}

TEST_F(ServerRun, ConnectBuildsTheRequestOfItsKind)
{
    struct Case
    {
        const char* name;
        ServerKind kind;
        std::function<void(ServerState&)> type;
        std::function<void(const protocol::TLSProbeRequest&)> check;
    };
    using Request = protocol::TLSProbeRequest;
    const std::vector<std::string> both { "h2", "http/1.1" };
    const std::vector<std::string> http1 { "http/1.1" };
    const Case cases[] = {
        { "an address in the host field is split first", ServerKind::standard,
            [](ServerState& s) {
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
                EXPECT_EQ(r.serverName, " sni.test");
                EXPECT_EQ(r.effectiveServerName(), "sni.test");
            } },
        { "client auth with a path and no identity", ServerKind::clientAuth,
            [](ServerState& s) { s.setPath(QStringLiteral(" status")); },
            [&](const Request& r) {
                EXPECT_EQ(r.httpPath, "/status");
                EXPECT_EQ(r.alpn, http1);
                EXPECT_TRUE(r.checkClientAuth);
                EXPECT_FALSE(r.clientIdentityPEM);
            } },
        { "client auth with a blank path", ServerKind::clientAuth, [](ServerState& s) { s.setPath(QStringLiteral(" \t")); },
            [&](const Request& r) {
                EXPECT_FALSE(r.httpPath);
                EXPECT_EQ(r.alpn, both);
            } },
        { "advanced connects elsewhere", ServerKind::advanced,
            [](ServerState& s) {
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
        EXPECT_EQ(state->host().toStdString(), sent.host);
    }
}

TEST_F(ServerRun, TheTimeOutSettingIsClamped)
{
    script({});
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
    EXPECT_EQ(running.size(), 2);
    EXPECT_EQ(state->status(), QStringLiteral("TLSv1.3 \u00B7 TLS_AES_128_GCM_SHA256 \u00B7 2 certificates \u00B7 7 ms"));
    EXPECT_TRUE(state->canSave());
    ASSERT_EQ(services.recentHosts->entries().size(), 1u);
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
    script({});
    connectAndWait(*state);
    EXPECT_TRUE(state->status().contains(QStringLiteral(" 0 certificates \u00B7")));
    EXPECT_FALSE(state->selectedFingerprint());
    EXPECT_FALSE(state->selectedCertificate());
    EXPECT_FALSE(state->canSave());
}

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

    script({ sv::certificate("leaf", "ca", 1) });
    state->setCompareWithoutSNI(false);
    connectAndWait(*state);
    EXPECT_FALSE(state->failure());
    EXPECT_TRUE(state->sessionReport());
}

TEST_F(ServerRun, TheComparisonWithoutSNIProbesAgainAndKeepsTheFirstResult)
{
    const CertificateInfo leaf = sv::certificate("leaf", "ca", 1);
    const CertificateInfo fallback = sv::certificate("fallback", "ca", 3);
    bool secondFails = false;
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

TEST_F(ServerRun, CancelDropsTheLateReplyAndStopsTheRequest)
{
    engine->holdKinds<protocol::request::Probe>();
    auto state = make(ServerKind::standard);
    QSignalSpy generation(state.get(), &ServerState::probeGenerationChanged);
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    EXPECT_TRUE(state->isRunning());
    EXPECT_FALSE(state->canConnect());
    EXPECT_EQ(state->status(), QStringLiteral("Connecting to example.test\u2026"));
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
    state->cancel();
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 2; }));
    const CertificateInfo fresh = sv::certificate("fresh", "ca", 2);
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
    state->setCompareWithoutSNI(true);
    state->connect();
    ASSERT_TRUE(testing::processEventsUntil([&] { return engine->waiting() == 1; }));
    state.reset();
    engine->release(0, sv::probed(sv::session({}, { sv::certificate("late", "ca", 9) })));
    QCoreApplication::processEvents();
    // Nothing followed the reply: no second probe.
    EXPECT_EQ(engine->count<protocol::request::Probe>(), 1u);
}

TEST_F(ServerRun, TheStarttlsRuleMovesOnlyAPortTheUserDidNotType)
{
    auto state = make(ServerKind::standard);
    ASSERT_EQ(state->port(), QStringLiteral("443"));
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

    state->setPort(QStringLiteral("993"));
    choose(STARTTLSProtocol::imap);
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    choose(std::nullopt);
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    // The default port always counts as untouched, but only the exact text.
    state->setPort(QStringLiteral("443"));
    choose(STARTTLSProtocol::pop3);
    EXPECT_EQ(state->port(), QStringLiteral("110"));
    state->setPort(QStringLiteral(" 110"));
    choose(STARTTLSProtocol::sieve);
    EXPECT_EQ(state->port(), QStringLiteral(" 110"));
}

TEST_F(ServerRun, AFilledInPortSurvivesTheStarttlsChangeThatComesWithIt)
{
    script({});
    auto state = make(ServerKind::standard);
    // A replayed favourite (or the Zone tool's mail host) with SMTP on port 25.
    WindowState::AdvancedServerState favourite { "mx.example.test", "25", "", STARTTLSProtocol::smtp, "", false,
        std::nullopt, false };
    state->replay(favourite);
    EXPECT_TRUE(state->isApplyingRecent());
    state->starttlsChanged(std::nullopt); // what the view reports for the change
    EXPECT_EQ(state->port(), QStringLiteral("25"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning() && !state->isApplyingRecent(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().port, 25);
    EXPECT_EQ(sv::probes(*engine).front().starttls, STARTTLSProtocol::smtp);

    // Once the window has passed, the rule applies again.
    const auto previous = state->starttls();
    state->setStarttls(std::nullopt);
    state->starttlsChanged(previous);
    EXPECT_EQ(state->port(), QStringLiteral("25"));
    state->setPort(QStringLiteral("587"));
    state->setStarttls(STARTTLSProtocol::smtp);
    state->starttlsChanged(std::nullopt);
    state->setStarttls(std::nullopt);
    state->starttlsChanged(STARTTLSProtocol::smtp);
    EXPECT_EQ(state->port(), QStringLiteral("443"));
}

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
    const Case cases[] = {
        { "new target without port", std::nullopt, std::nullopt, true, "443", std::nullopt, "" },
        { "new target with port", 25, STARTTLSProtocol::smtp, true, "25", STARTTLSProtocol::smtp, "" },
        { "same target without port", std::nullopt, std::nullopt, false, "8443", STARTTLSProtocol::imap, "sni.test" },
        { "same target with port", 993, std::nullopt, false, "993", std::nullopt, "sni.test" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make(ServerKind::standard, QStringLiteral("old.test"));
        state->setPort(QStringLiteral("8443"));
        state->setStarttls(STARTTLSProtocol::imap);
        state->setServerName(QStringLiteral("sni.test"));
        state->apply(QStringLiteral("new.test"), c.port, c.protocol, c.asNewTarget);
        EXPECT_EQ(state->host(), QStringLiteral("new.test"));
        EXPECT_EQ(state->port(), QString::fromUtf8(c.expectedPort));
        EXPECT_EQ(state->starttls(), c.expectedProtocol);
        EXPECT_EQ(state->serverName(), QString::fromUtf8(c.expectedServerName));
        EXPECT_TRUE(state->isApplyingRecent());
        EXPECT_TRUE(engine->asked.empty());
    }
}

TEST_F(ServerRun, APastedAddressSplitsAndConnectsOnlyWithAPort)
{
    script({});
    auto state = make(ServerKind::standard, QStringLiteral("imaps://mail.example.test"));
    state->splitHostField(true);
    EXPECT_EQ(state->host(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(state->port(), QStringLiteral("993"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    EXPECT_EQ(sv::probes(*engine).size(), 1u);

    // A bare host neither splits nor connects.
    state->setHost(QStringLiteral("plain.example.test"));
    state->splitHostField(true);
    EXPECT_EQ(sv::probes(*engine).size(), 1u);
}

TEST_F(ServerRun, ARecentServerFillsTheFormAndConnects)
{
    script({});
    auto state = make(ServerKind::standard, QString());
    state->apply(RecentHosts::Entry { "recent.test", "465", std::nullopt, "sni.test" });
    EXPECT_EQ(state->host(), QStringLiteral("recent.test"));
    EXPECT_EQ(state->serverName(), QStringLiteral("sni.test"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
    ASSERT_EQ(sv::probes(*engine).size(), 1u);
    EXPECT_EQ(sv::probes(*engine).front().port, 465);
}

TEST_F(ServerRun, InputSettersAlwaysRestartTheSaveButNotifyOnlyOnChange)
{
    auto state = make(ServerKind::clientAuth);
    QSignalSpy saved(state.get(), &ToolState::inputsSet);
    QSignalSpy host(state.get(), &ServerState::hostChanged);
    state->setHost(QStringLiteral("example.test"));
    state->setPath(QStringLiteral("/x"));
    state->setPath(QStringLiteral("/x"));
    state->setCheckRevocation(false);
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(host.size(), 0);
    state->setHost(QStringLiteral("other.test"));
    EXPECT_EQ(host.size(), 1);
}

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
    settings.setValue(AppSettings::dnsTimeoutKey, 30);
    auto silent = make(ServerKind::standard, QStringLiteral("silent.example.test"));
    silent->connect();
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
    for (const char* name : { "www.silent.test", "silent.test", "test" })
        dns.set(name, dns::DNSRecordType::caa, { .silent = true });
    dns.set("_443._tcp.www.silent.test", dns::DNSRecordType::tlsa, { .silent = true });
    services.dnsClient = dns.client();
    settings.setValue(AppSettings::dnsInServerKey, true);
    settings.setValue(AppSettings::dnsTimeoutKey, 1);
    script({ sv::certificate("www", "ca", 1) });
    auto state = make(ServerKind::standard, QStringLiteral("www.silent.test"));
    connectAndWait(*state);
    ASSERT_FALSE(state->failure()) << state->failure()->message;
    EXPECT_FALSE(state->isCheckingDNS());
    ASSERT_TRUE(state->daneSummary());
    EXPECT_EQ(*state->daneSummary(),
        (TonedText { "The TLSA record could not be checked: no answer within 1 s.", reports::Tone::warning }));
    ASSERT_TRUE(state->caaText());
    EXPECT_EQ(*state->caaText(),
        (TonedText { "CAA could not be checked at www.silent.test: no answer within 1 s.", reports::Tone::warning }));
    const std::string text = state->report()->renderText();
    EXPECT_NE(text.find("CAA could not be checked"), std::string::npos) << text;
    EXPECT_EQ(text.find("No CAA record"), std::string::npos) << text;
}

// --- Client identity and trust anchor ---

class ServerIdentity : public ServerRun
{
protected:
    ServerIdentity()
    {
        script({ leaf });
        inspections["leaf"] = [this](auto&&) { return sv::inspected({ sv::object(leaf) }); };
        inspections["intermediate"] = [this](auto&&) { return sv::inspected({ sv::object(intermediate) }); };
        inspections["key"] = [this](auto&&) { return sv::inspected({ sv::object(sv::keyOf(leaf)) }); };
        inspections["other key"] = [this](auto&&) { return sv::inspected({ sv::object(sv::keyOf(stranger)) }); };
        inspections["bundle"] = [this](auto&&) {
            return sv::inspected({ sv::object(intermediate), sv::object(leaf), sv::object(sv::keyOf(leaf)), sv::object(leaf) });
        };
        inspections["locked"] = [this](const std::optional<std::string>& passphrase) {
            if (!passphrase)
                return sv::failed(EngineFailure::Code::passphraseRequired, "A passphrase is needed.");
            if (*passphrase != "secret")
                return sv::failed(EngineFailure::Code::wrongPassphrase, "Wrong passphrase.");
            return sv::inspected({ sv::object(sv::keyOf(leaf)) });
        };
        inspections["two certificates"] = [this](auto&&) { return sv::inspected({ sv::object(stranger), sv::object(leaf) }); };
        state = make(ServerKind::clientAuth);
    }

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
    QString problem() const { return state->identityProblem().value_or(QString()); }

    const CertificateInfo leaf = sv::certificate("client", "client ca", 11);
    const CertificateInfo intermediate = sv::certificate("client ca", "root", 12);
    const CertificateInfo stranger = sv::certificate("stranger", "root", 13);
    std::unique_ptr<ServerState> state;
};

TEST_F(ServerIdentity, MaterialIsCollectedOverDropsUntilItFormsAnIdentity)
{
    drop({ "leaf" });
    EXPECT_EQ(problem(), QStringLiteral("The private key is missing: drop it too (or a PKCS#12 / JKS holding both)."));
    EXPECT_FALSE(state->identity());
    drop({ "leaf", "intermediate" }); // the same certificate again is kept once
    EXPECT_EQ(state->identityCertificates().size(), 2u);
    drop({ "other key" });
    EXPECT_EQ(problem(), QStringLiteral("The private key does not belong to any of the certificates."));
    drop({ "key" });
    ASSERT_TRUE(state->identity());
    EXPECT_EQ(state->identity()->name, QStringLiteral("leaf, leaf, intermediate, other key, key"));
    EXPECT_EQ(state->identity()->key, sv::keyOf(leaf));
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
    EXPECT_TRUE(state->identity());
    EXPECT_EQ(problem(), QStringLiteral("No certificate or key found."));
}

TEST_F(ServerIdentity, AnAnchorTakesTheFirstCertificateAndARefusalKeepsThePreviousOne)
{
    auto advanced = make(ServerKind::advanced);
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
    EXPECT_TRUE(sv::probes(*engine).back().anchorsDER.empty());
    EXPECT_FALSE(standard->checkedWithAnchor());

    advanced->clearAnchor();
    EXPECT_FALSE(advanced->anchor());
    EXPECT_FALSE(advanced->anchorInfo());
    EXPECT_FALSE(advanced->anchorProblem());
}

// --- Derived values ---

TEST_F(ServerRun, EffectivePathBelongsToClientAuth)
{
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
    state->setSelectedFingerprint(Bytes(32, 0x77));
    EXPECT_EQ(state->selectedCertificate(), leaf);
    // The saved file is named after the certificate through the safe-name rule.
    state->setSelectedFingerprint(leaf.fingerprintSHA256);
    const auto save = state->saveSet();
    ASSERT_TRUE(save);
    ASSERT_TRUE(std::holds_alternative<FileToSave>(*save));
    EXPECT_EQ(std::get<FileToSave>(*save).suggestedName, QStringLiteral("wildcard.example.test.pem"));
}

} // namespace
} // namespace vantrel::app
