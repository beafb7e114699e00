/*
 * Runs the DNS client against real peer processes: an unbound serving one local zone over every
 * transport, and two Python scripts for faults and for the server name sent in TLS. The suite
 * starts them once, and all tests share them through the fixture; a start that fails is kept as
 * text and reported by each test's SetUp. Clients trust a CA made for this run, and tests swap
 * that CA to provoke a refusal. Since the scripts' logs grow from test to test, a test compares
 * against the state it found, not against an empty log.
 */
#include "PeerProcess.h"

#include "dns/DNSClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace vantrel;
using namespace vantrel::dns;
using namespace vantrel::testing;
using namespace std::chrono_literals;

namespace {

// The scripts lie in a folder beside the test data.
const std::string peers = (std::filesystem::path(VANTREL_TEST_DATA).parent_path() / "peers").string();

// The name must be a valid DNS name: the parse result is used without a check.
DNSQuestion ask(const char* name, DNSRecordType type)
{
    return DNSQuestion{*DNSName::parse(name), type, DNSClass::internet};
}

// For a server that answers: no test waits it out, it only bounds a broken run, and a loaded
// machine never reaches it.
constexpr Duration answering = std::chrono::seconds(30);

DNSQueryOptions options(Duration timeout, std::optional<EDNSOptions> edns = std::nullopt)
{
    // The values are given by position, so they must follow the member order of DNSQueryOptions.
    // Without an EDNS argument the query carries none, which the truncation test relies on.
    return DNSQueryOptions{true, false, std::move(edns), timeout, 0, true};
}

// One unbound on 127.0.0.1 serving a local zone over UDP and TCP, DNS over TLS and DNS over HTTPS,
// and a scripted DNS-over-HTTPS server; certificates from a test CA made for this run.
class Peers
{
public:
    // Makes the certificates, then starts unbound, then the two scripts. A failure does not throw:
    // it is left in m_problem, and the servers may be used only while that is empty.
    Peers()
    {
        // Must come first, since the servers read these files when they start. After a failure the
        // process pointers stay null.
        if (std::system(("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh " + m_folder.path().string()).c_str()) != 0) {
            m_problem = "openssl could not make the test certificates";
            return;
        }
        // unbound cannot report its ports: it is started again on fresh ones when one was taken.
        m_unbound = testsupport::startOnFreePorts(3, [&](const std::vector<std::uint16_t>& ports) {
            // The ports are stored before anything else, because both the configuration and the
            // probe query read the members. A new attempt overwrites them and the file.
            port = ports[0];
            dotPort = ports[1];
            dohPort = ports[2];
            writeUnboundConfiguration();
            auto unbound = std::make_unique<PeerProcess>(
                std::vector<std::string>{"unbound", "-d", "-c", m_folder.file("unbound.conf")},
                m_folder.file("unbound.log"));
            // Needs only the folder and its ca.pem, so it can be called while the constructor is
            // still running.
            DNSClient client = trusting();
            // Asks until an answer comes or the process has exited; the second condition saves
            // waiting two minutes for a dead unbound. The check after the wait keeps an exit from
            // passing as ready.
            const bool ready = testsupport::waitUntil([&] {
                return client.query(ask("www.example.test", DNSRecordType::a), Resolver::UDP{"127.0.0.1", port},
                                    options(200ms))
                           .ok() ||
                       !unbound->isRunning();
            }, 2min) && unbound->isRunning(); // the limit only catches an unbound that hangs
            // An empty result asks for another attempt on fresh ports. After any other failure the
            // process is kept, so that its log can go into the problem text.
            if (!ready && testsupport::addressInUse(unbound->log()))
                unbound.reset();
            return unbound;
        });
        // The scripts choose their ports themselves and report them, so they need no second
        // attempt.
        m_scripted = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", peers + "/doh_server.py", m_folder.file("server.pem"),
                                     m_folder.file("server-key.pem")},
            m_folder.file("scripted.log"));
        m_sni = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", peers + "/dot_server.py", m_folder.file("server.pem"),
                                     m_folder.file("server-key.pem")},
            m_folder.file("sni.log"));
        // Both scripts are already running before the first wait, so their start-up times overlap.
        // A port of 0 means that none was reported.
        scriptedPort = m_scripted->waitForPort("PORT", 60s);
        sniPort = m_sni->waitForPort("PORT", 60s);

        // Only the first failure is kept. A null pointer here means that each attempt met a taken
        // port, so there is no log to show.
        if (!m_unbound || !m_unbound->isRunning())
            m_problem = "unbound did not start: " + (m_unbound ? m_unbound->log() : "its ports were taken");
        else if (scriptedPort == 0)
            m_problem = "the scripted DNS-over-HTTPS server did not start: " + m_scripted->log();
        else if (sniPort == 0)
            m_problem = "the scripted DNS-over-TLS server did not start: " + m_sni->log();
    }

    const std::string& problem() const { return m_problem; }
    std::string file(const char* name) const { return m_folder.file(name); }

    DNSClient trusting() const
    {
        // The callback supplies an empty list; each query in these tests names its resolver
        // itself.
        DNSClient client([] { return std::vector<std::string>{}; });
        // Tests replace this to see a certificate refused.
        client.caFile = m_folder.file("ca.pem");
        return client;
    }

    // How many queries the scripted DNS-over-HTTPS server has held (see /slow).
    std::size_t scriptedStalls() const { return m_scripted->count("STALL "); }

    // Server names the scripted DNS-over-TLS server has seen so far, one line each.
    std::string sniLog() const { return m_sni->log(); }

    // Valid once the constructor has ended without a problem; 0 until then.
    std::uint16_t port = 0, dotPort = 0, dohPort = 0, scriptedPort = 0, sniPort = 0;

private:
    // Called once for each attempt; opening the stream empties the file of the attempt before.
    void writeUnboundConfiguration() const
    {
        std::ofstream conf(m_folder.file("unbound.conf"));
        // The certificate names are relative to the directory set here. The tls-port and
        // https-port lines tell unbound which of the three interfaces speak TLS and HTTPS. The
        // zone is static, so a name in it without data gets NXDOMAIN and is not looked up
        // elsewhere.
        conf << "server:\n"
             << "  username: \"\"\n  chroot: \"\"\n  directory: \"" << m_folder.path().string() << "\"\n"
             << "  do-daemonize: no\n  use-syslog: no\n  logfile: \"\"\n  pidfile: \"\"\n  verbosity: 1\n"
             << "  num-threads: 1\n  do-ip6: no\n  so-reuseport: no\n  module-config: \"iterator\"\n"
             << "  port: " << port << "\n"
             << "  interface: 127.0.0.1@" << port << "\n"
             << "  interface: 127.0.0.1@" << dotPort << "\n"
             << "  interface: 127.0.0.1@" << dohPort << "\n"
             << "  tls-port: " << dotPort << "\n  https-port: " << dohPort << "\n"
             << "  tls-service-key: \"server-key.pem\"\n  tls-service-pem: \"server.pem\"\n"
             << "  access-control: 127.0.0.0/8 allow\n"
             << "  local-zone: \"example.test.\" static\n"
             << "  local-data: \"www.example.test. 300 IN A 192.0.2.1\"\n"
             << "  local-data: \"www.example.test. 300 IN AAAA 2001:db8::1\"\n";
        // Eight 200-byte strings: far past the 512 bytes of a UDP answer without EDNS.
        for (int i = 0; i < 8; ++i)
            conf << "  local-data: 'big.example.test. 300 IN TXT \"" << i << std::string(199, 'x') << "\"'\n";
        // With remote control off, unbound opens no port beyond the three that were picked.
        conf << "remote-control:\n  control-enable: no\n";
        conf.close();
    }

    // Declared before the processes, so it is destroyed after them: their certificates,
    // configuration and logs lie in it.
    TemporaryFolder m_folder;
    std::unique_ptr<PeerProcess> m_unbound;
    std::unique_ptr<PeerProcess> m_scripted;
    std::unique_ptr<PeerProcess> m_sni;
    std::string m_problem;
};

// Holds one set of servers for the whole suite, because making certificates and starting processes
// for each test would be slow.
class ClientPeer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // When a program is missing the pointer stays null, which SetUp turns into a skip and not
        // a failure.
        if (hasProgram("unbound") && hasProgram("openssl") && hasProgram("python3"))
            s_peers = new Peers();
    }
    static void TearDownTestSuite()
    {
        delete s_peers;
        // Cleared so that a repeated run of the suite does not meet a dangling pointer.
        s_peers = nullptr;
    }
    void SetUp() override
    {
        // The skip returns from SetUp, so the null pointer is not followed below.
        if (!s_peers)
            GTEST_SKIP() << "unbound, openssl or python3 is missing";
        if (!s_peers->problem().empty())
            FAIL() << s_peers->problem();
    }
    const Peers& peers() const { return *s_peers; }

    static Peers* s_peers;
};

Peers* ClientPeer::s_peers = nullptr;

std::string aText(const DNSQueryResult& result)
{
    auto records = result.answersOfQueriedType();
    if (records.size() != 1 || records[0].rawRData.size() != 4)
        return "";
    const auto& b = records[0].rawRData;
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

} // namespace

TEST_F(ClientPeer, AnswersOverUDPAndTCP)
{
    for (Resolver resolver : {Resolver(Resolver::UDP{"127.0.0.1", peers().port}),
                              Resolver(Resolver::TCP{"127.0.0.1", peers().port})}) {
        SCOPED_TRACE(resolver.displayText());
        // The mixed case must find the lower-case local data, and the client must accept the
        // answer as belonging to its question.
        auto result = peers().trusting().query(ask("WWW.Example.TEST", DNSRecordType::a), resolver, options(answering));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(aText(*result), "192.0.2.1");
        EXPECT_EQ(result->server.address, "127.0.0.1");
        EXPECT_EQ(result->server.transport, resolver.transport());
        // A query over TCP counts as one attempt too.
        EXPECT_EQ(result->udpAttempts, 1);
    }
}

// A negative response is still a valid exchange: the result is ok, and NXDOMAIN is read from its
// response code.
TEST_F(ClientPeer, NameOutsideTheZoneIsAnAnswerNotAFailure)
{
    auto result = peers().trusting().query(ask("missing.example.test", DNSRecordType::a),
                                           Resolver::UDP{"127.0.0.1", peers().port}, options(answering));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->rcode(), DNSRCode::nxDomain);
}

TEST_F(ClientPeer, LargeAnswerFallsBackToTCP)
{
    auto question = ask("big.example.test", DNSRecordType::txt);
    // Sent over UDP without EDNS, so the server may return at most 512 bytes and marks the answer
    // as truncated.
    auto result = peers().trusting().query(question, Resolver::UDP{"127.0.0.1", peers().port}, options(answering));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->retriedOverTCP);
    // The result names the transport that delivered the final answer, not the one that was asked
    // for.
    EXPECT_EQ(result->server.transport, DNSTransport::tcp);
    EXPECT_EQ(result->answersOfQueriedType().size(), 8u);
    // Eight strings of 200 bytes make 1600 bytes before any header or record overhead.
    EXPECT_GT(result->rawResponse.size(), 1600u);
    EXPECT_NE(result->timingText().find("truncated over UDP, fetched over TCP"), std::string::npos);

    auto noFallback = options(answering);
    noFallback.fallbackToTCPOnTruncation = false;
    auto truncated = peers().trusting().query(question, Resolver::UDP{"127.0.0.1", peers().port}, noFallback);
    ASSERT_TRUE(truncated.ok()) << truncated.error().message;
    // With the fallback off, the cut answer is handed over as a success; the caller must look at
    // the truncation flag.
    EXPECT_TRUE(truncated->message.isTruncated());
    EXPECT_LE(truncated->rawResponse.size(), 512u);
}

TEST_F(ClientPeer, DNSOverTLSChecksTheCertificate)
{
    const auto port = peers().dotPort;
    // DNS over TLS failures start with address and port; those over HTTPS, tested further down,
    // give the host alone.
    const std::string server = "127.0.0.1:" + std::to_string(port);
    struct Case
    {
        const char* name;
        Resolver::DoT resolver;
        // The CA file is set for each case, also to none, so nothing carries over from the
        // client's default.
        std::optional<std::string> caFile; // none: the system store
        bool succeeds;
    };
    const Case cases[] = {
        {"address literal against its IP entry", {"127.0.0.1", port, std::nullopt}, peers().file("ca.pem"), true},
        {"server name given", {"127.0.0.1", port, "dns.example.test"}, peers().file("ca.pem"), true},
        {"wrong name refused", {"127.0.0.1", port, "wrong.example.test"}, peers().file("ca.pem"), false},
        {"untrusted CA refused", {"127.0.0.1", port, std::nullopt}, peers().file("other-ca.pem"), false},
        {"system store does not know the test CA", {"127.0.0.1", port, std::nullopt}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DNSClient client = peers().trusting();
        client.caFile = c.caFile;
        auto result = client.query(ask("www.example.test", DNSRecordType::a), c.resolver, options(answering));
        ASSERT_EQ(result.ok(), c.succeeds) << (result.ok() ? "" : result.error().message);
        if (c.succeeds) {
            EXPECT_EQ(aText(*result), "192.0.2.1");
            // The host stays the one that was connected to, even where a separate server name was
            // given for the certificate.
            EXPECT_EQ(result->server, (AnsweringServer{"127.0.0.1", "127.0.0.1", port, DNSTransport::dot}));
        } else {
            EXPECT_EQ(result.error().kind, DNSFailure::Kind::network);
            // Only the start is compared, since the rest holds the detailed reason.
            EXPECT_TRUE(result.error().message.starts_with(server + ": The server's certificate was refused"))
                << result.error().message;
        }
    }
}

TEST_F(ClientPeer, DNSOverHTTPSThroughUnbound)
{
    const std::string base = "https://127.0.0.1:" + std::to_string(peers().dohPort);
    auto result = peers().trusting().query(ask("www.example.test", DNSRecordType::a),
                                           Resolver::DoH{*URL::parse(base + "/dns-query")}, options(answering));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(aText(*result), "192.0.2.1");
    EXPECT_EQ(result->server, (AnsweringServer{"127.0.0.1", "127.0.0.1", peers().dohPort, DNSTransport::doh}));
    // The first two bytes of a DNS message are its ID.
    EXPECT_EQ(result->rawQuery[0], 0);
    EXPECT_EQ(result->rawQuery[1], 0); // ID 0 always

    DNSClient untrusting = peers().trusting();
    // The same server that just answered is refused once the client trusts another CA, so the
    // certificate really is checked.
    untrusting.caFile = peers().file("other-ca.pem");
    auto refused = untrusting.query(ask("www.example.test", DNSRecordType::a),
                                    Resolver::DoH{*URL::parse(base + "/dns-query")}, options(answering));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, DNSFailure::Kind::network);
    EXPECT_TRUE(refused.error().message.starts_with("127.0.0.1: ")) << refused.error().message;
}

// The path picks the scripted server's behaviour. Faults in HTTP itself count as network failures,
// while a reply that does not fit the question is a mismatch.
TEST_F(ClientPeer, DNSOverHTTPSFaults)
{
    const std::string base = "https://127.0.0.1:" + std::to_string(peers().scriptedPort);
    struct Case
    {
        const char* path;
        std::optional<DNSFailure::Kind> kind; // none: success
        std::string message;
    };
    const Case cases[] = {
        {"/dns-query", std::nullopt, ""},
        {"/no-question", DNSFailure::Kind::questionMismatch, "The answer from 127.0.0.1 does not match the query."},
        {"/refused", std::nullopt, ""},
        {"/html", DNSFailure::Kind::network, base + "/html answered with text/html, not a DNS message."},
        {"/wrong-id", DNSFailure::Kind::questionMismatch, "The answer from 127.0.0.1 does not match the query."},
        {"/short", DNSFailure::Kind::questionMismatch, "The answer from 127.0.0.1 does not match the query."},
        {"/missing", DNSFailure::Kind::network, base + "/missing answered HTTP 404 instead of a DNS message."},
        {"/redirect", DNSFailure::Kind::network, base + "/redirect answered HTTP 302 instead of a DNS message."},
        {"/big", DNSFailure::Kind::network,
         "127.0.0.1: The answer is larger than a DNS message can be (65535 bytes)."},
        {"/slow", DNSFailure::Kind::timeout, "No answer from 127.0.0.1 within 500 ms."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Only the time-out case waits its limit out, so it gets a short one, and that limit
        // appears in the expected text. The others get the long limit, so a slow machine does not
        // turn them into time-outs.
        auto result = peers().trusting().query(ask("www.example.test", DNSRecordType::a),
                                               Resolver::DoH{*URL::parse(base + c.path)},
                                               options(c.kind == DNSFailure::Kind::timeout ? Duration(500ms) : answering));
        ASSERT_EQ(result.ok(), !c.kind.has_value()) << (result.ok() ? "" : result.error().message);
        if (c.kind) {
            // Compares the whole failure, including that its last member is empty.
            EXPECT_EQ(result.error(), (DNSFailure{*c.kind, c.message, std::nullopt}));
        }
    }
}

TEST_F(ClientPeer, CancellingADNSOverHTTPSQueryReturnsPromptly)
{
    std::stop_source source;
    // Earlier tests may have left held queries in the log, so the thread waits for the count to
    // rise above this one.
    const auto held = peers().scriptedStalls();
    // Stops the query only once the server holds it, so the stop hits a request in flight. If that
    // never shows, the stop still comes after ten seconds and the thread can end.
    std::thread canceller([&] {
        testsupport::waitUntil([&] { return peers().scriptedStalls() > held; }, 10s); // the server holds the query
        source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto result = peers().trusting().query(
        ask("www.example.test", DNSRecordType::a),
        Resolver::DoH{*URL::parse("https://127.0.0.1:" + std::to_string(peers().scriptedPort) + "/slow")},
        options(20s), source.get_token());
    const auto waited = std::chrono::steady_clock::now() - started;
    // Joined before the first ASSERT: that returns on failure, and destroying a joinable thread
    // ends the whole program.
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), (DNSFailure{DNSFailure::Kind::cancelled, "The query was cancelled.", std::nullopt}));
    // Far below the 20 seconds of the query's own limit, so the stop must have ended it.
    EXPECT_LT(waited, 3s);
}

TEST_F(ClientPeer, DNSOverTLSSendsTheServerNameOnlyForNames)
{
    const auto port = peers().sniPort;
    struct Case
    {
        const char* name;
        Resolver::DoT resolver;
        // The line the server must log; "SNI -" stands for a handshake without a name.
        std::string sni;
        bool succeeds;
    };
    const Case cases[] = {
        {"address literal: no SNI", {"127.0.0.1", port, std::nullopt}, "SNI -", true},
        {"server name given", {"127.0.0.1", port, "dns.example.test"}, "SNI dns.example.test", true},
        // localhost is not in the certificate: the name is sent, then refused.
        {"host name", {"localhost", port, std::nullopt}, "SNI localhost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Remembers where the log ends now, so that only this query's output is compared.
        const auto before = peers().sniLog().size();
        auto result = peers().trusting().query(ask("www.example.test", DNSRecordType::a), c.resolver, options(answering));
        EXPECT_EQ(result.ok(), c.succeeds) << (result.ok() ? "" : result.error().message);
        // An exact match: a second connection would add another line and fail the test. It holds
        // for the refused case too, because the name is sent before the certificate can be
        // checked.
        EXPECT_EQ(peers().sniLog().substr(before), c.sni + "\n");
        if (result.ok()) {
            EXPECT_EQ(result->server.transport, DNSTransport::dot);
            EXPECT_EQ(result->server.address, "127.0.0.1");
        }
    }
}

TEST_F(ClientPeer, ServerReachedByNameReportsTheAddressUsed)
{
    auto result = peers().trusting().query(ask("www.example.test", DNSRecordType::a),
                                           Resolver::TCP{"localhost", peers().port}, options(answering));
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The host keeps the name as the caller gave it, beside the address that was really used.
    EXPECT_EQ(result->server.host, "localhost");
    EXPECT_EQ(result->server.address, "127.0.0.1");
}
