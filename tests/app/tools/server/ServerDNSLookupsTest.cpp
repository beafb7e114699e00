// The DANE and CAA lookups of a server check against a scripted DNS server on loopback, and the
// lines made of their outcome.
#include "tools/server/ServerDNSLookups.h"

#include "ServerChecksTesting.h"
#include "app/core/AppEnvironment.h"
#include "app/core/LoopbackDNS.h"
#include "certificates/Base64Codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {
namespace {

using dns::DNSRecordType;
using reports::Tone;
using zonechecks::CAASummary;
using zonechecks::DANECheck::Verdict;
using testing::LoopbackDNS;

// Drives lookUpDANEAndCAA() with a DNS server whose answers, silences and error codes are
// scripted, then checks the lines that daneSummary() and caaText() make of an outcome. Small
// helpers build records and a leaf certificate; a test scripts the server, takes inputs(), and
// look() runs the lookup to its end while the callbacks fill the shared `outcome`. asked() shows
// which questions went out. Because `outcome` collects over a whole test, it is cleared before a
// second run. The last two tests use no server and build their outcomes by hand.
dns::DNSName lookupName(const std::string& text)
{
    return dns::DNSName::parse(text).value();
}

// Owner names must parse, since value() throws otherwise. The TTL is fixed because no test looks
// at it.
dns::DNSResourceRecord lookupRecord(const std::string& owner, DNSRecordType type, dns::DNSRData data)
{
    return dns::DNSResourceRecord(lookupName(owner), type, dns::DNSClass::internet, 300, std::move(data));
}

dns::DNSResourceRecord lookupCAA(const std::string& owner, const std::string& tag, const std::string& value)
{
    return lookupRecord(owner, DNSRecordType::caa, dns::DNSRData::CAA { 0, tag, value });
}

dns::DNSResourceRecord lookupTLSA(const std::string& owner, std::uint8_t usage, std::uint8_t selector,
                                  std::uint8_t matching, Bytes data)
{
    return lookupRecord(owner, DNSRecordType::tlsa, dns::DNSRData::TLSA { usage, selector, matching, std::move(data) });
}

// Used on both sides of the comparison: inside the leaf's PEM and as the data of a TLSA record
// that must match it.
const Bytes lookupLeafKey { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01 };

// A leaf whose public key PEM holds `lookupLeafKey`.
certificates::CertificateInfo lookupLeaf()
{
    certificates::CertificateInfo leaf;
    // Differs from the key bytes, so a comparison with the whole certificate cannot pass for one
    // with the key.
    leaf.der = { 0x30, 0x82, 0x01, 0x00, 0x42 };
    leaf.publicKey.pem = "-----BEGIN PUBLIC KEY-----\n"
        + certificates::Base64Codec::encode(lookupLeafKey, certificates::Base64Codec::Wrap::pem)
        + "\n-----END PUBLIC KEY-----\n";
    return leaf;
}

// Gives texts such as "example.test CAA". With the name in front, sorting the texts puts the
// questions in name order.
std::string questionText(const dns::DNSQuestion& q)
{
    return q.name.ascii() + " " + q.type.name();
}

class ServerDNSLookupsTest : public ::testing::Test
{
protected:
    // The chain holds the leaf alone, so a match in these lookups can have no index but 0. A test
    // that needs another server or time-out changes the result before passing it to look().
    ServerDNSInputs inputs(const std::string& host, std::optional<std::string> serverName, std::uint16_t port)
    {
        ServerDNSInputs in;
        in.request.host = host;
        in.request.serverName = std::move(serverName);
        in.request.port = port;
        in.chain = { lookupLeaf() };
        // The server answers: the time-out only bounds a broken run. Silent cases set a short one.
        in.timeoutSeconds = 60;
        in.client = server.client();
        return in;
    }

    // Starts a new run on `control` and waits until the lookup has finished, not merely until a
    // callback came. The callbacks also check that each kind of result comes once, which is why a
    // test that calls this again must clear `outcome` first.
    void look(ServerDNSInputs in)
    {
        ServerDNSCallbacks callbacks;
        callbacks.onDANE = [this](const Verdict& verdict) {
            EXPECT_FALSE(outcome.dane) << "one verdict per run";
            outcome.dane = verdict;
            // Cancelling from inside the callback makes the run stale at a known point: after the
            // DANE verdict and before a CAA result is handed over.
            if (stopAfterDANE)
                control.cancel();
        };
        callbacks.onCAA = [this](const CAASummary& summary) {
            EXPECT_FALSE(outcome.caa || outcome.caaProblem) << "one CAA outcome per run";
            outcome.caa = summary;
        };
        callbacks.onProblem = [this](const std::string& problem) {
            EXPECT_FALSE(outcome.problem) << "one problem per run";
            outcome.problem = problem;
        };
        callbacks.onCAAProblem = [this](const std::string& problem) {
            EXPECT_FALSE(outcome.caa || outcome.caaProblem) << "one CAA outcome per run";
            outcome.caaProblem = problem;
        };
        bool done = false;
        // Wraps the lookup so that its end can be seen from outside. The task is moved into the
        // coroutine's own parameter and stays alive there after this temporary lambda is gone.
        auto run = [](QCoro::Task<> pending, bool& flag) -> QCoro::Task<> {
            co_await std::move(pending);
            flag = true;
        }(lookUpDANEAndCAA(std::move(in), std::move(callbacks), control.begin()), done);
        ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    }

    // In name order: the questions go out together.
    std::vector<std::string> asked() const
    {
        std::vector<std::string> out;
        for (const auto& q : server.questions())
            out.push_back(questionText(q));
        std::sort(out.begin(), out.end());
        return out;
    }

    // A name without a script gets an empty answer, which counts as "no record" and not as a
    // failure.
    LoopbackDNS server;
    RunControl control;
    ServerDNSOutcome outcome;
    bool stopAfterDANE = false;
};

TEST_F(ServerDNSLookupsTest, AnAddressHasNoDANEOrCAA)
{
    // The third host has blanks around it: it must be trimmed before it can be recognised as an
    // address.
    for (const char* host : { "127.0.0.1", "::1", " 192.0.2.7 " }) {
        SCOPED_TRACE(host);
        outcome = {};
        look(inputs(host, std::nullopt, 443));
        EXPECT_EQ(outcome.problem, "DANE and CAA apply to a name, not to an address.");
        EXPECT_FALSE(outcome.dane);
        EXPECT_FALSE(outcome.caa);
    }
    // Covers the three runs together, as they share the server: an address must not cause a single
    // question.
    EXPECT_TRUE(asked().empty());
}

// The server name of the probed request and its port make the TLSA name; the CAA climb asks the
// name and its parents, never the root.
TEST_F(ServerDNSLookupsTest, LooksUpTheProbedNameAndPort)
{
    // The host is an address, but the server name takes its place, so the lookup goes ahead. The
    // blanks around the name must not reach the questions.
    look(inputs("127.0.0.1", " www.shop.example.test ", 8443));
    // The underscore sorts before the small letters, so the TLSA question comes first.
    EXPECT_EQ(asked(), (std::vector<std::string> { "_8443._tcp.www.shop.example.test TLSA", "example.test CAA",
                                                   "shop.example.test CAA", "test CAA", "www.shop.example.test CAA" }));
    ASSERT_TRUE(outcome.dane);
    EXPECT_EQ(outcome.dane->kind, Verdict::Kind::noRecords);
    ASSERT_TRUE(outcome.caa);
    // An empty summary means that the climb got its answers and found no set. That is a result,
    // unlike a missing summary.
    EXPECT_EQ(*outcome.caa, CAASummary({}, std::nullopt));
    EXPECT_FALSE(outcome.problem);
}

TEST_F(ServerDNSLookupsTest, CAAClimbStopsAtTheFirstSetOrAfterTenNames)
{
    // The iodef record belongs to the set but names no issuer, so ca.test is the one issuer
    // expected below.
    server.set("example.test", DNSRecordType::caa,
               { .answers = { lookupCAA("example.test", "issue", "ca.test"), lookupCAA("example.test", "iodef",
                                                                                      "mailto:pki@example.test") } });
    // The set further up does not apply: the closest one does.
    server.set("test", DNSRecordType::caa, { .answers = { lookupCAA("test", "issue", "other.test") } });
    look(inputs("www.example.test", std::nullopt, 443));
    ASSERT_TRUE(outcome.caa);
    EXPECT_EQ(outcome.caa->foundAt, lookupName("example.test"));
    EXPECT_EQ(outcome.caa->issuers, std::vector<std::string> { "ca.test" });

    // The eleventh name has a CAA set, but the climb ends before it.
    LoopbackDNS deep;
    deep.set("k.test", DNSRecordType::caa, { .answers = { lookupCAA("k.test", "issue", "ca.test") } });
    // Eleven letters and "test" make twelve names to climb. The tenth is j.k.test, so k.test, the
    // eleventh, is not reached although it has a set.
    auto in = inputs("a.b.c.d.e.f.g.h.i.j.k.test", std::nullopt, 443);
    in.client = deep.client();
    outcome = {};
    look(in);
    std::vector<std::string> caa;
    for (const auto& q : deep.questions())
        if (q.type == DNSRecordType::caa)
            caa.push_back(q.name.ascii());
    // Longest first: the questions arrive in any order.
    std::sort(caa.begin(), caa.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    ASSERT_EQ(caa.size(), 10u);
    EXPECT_EQ(caa.front(), "a.b.c.d.e.f.g.h.i.j.k.test");
    EXPECT_EQ(caa.back(), "j.k.test");
    EXPECT_EQ(outcome.caa, CAASummary({}, std::nullopt));
}

TEST_F(ServerDNSLookupsTest, JudgesTheTLSAAnswerAgainstTheChain)
{
    // Matching type 0 compares the data itself and not a digest, so the first record carries the
    // key bytes as they are. The second holds other bytes and must not match.
    server.set("_443._tcp.www.example.test", DNSRecordType::tlsa,
               { .answers = { lookupTLSA("_443._tcp.www.example.test", 3, 1, 0, lookupLeafKey),
                              lookupTLSA("_443._tcp.www.example.test", 3, 1, 0, Bytes { 1, 2, 3 }) } });
    look(inputs("www.example.test", std::nullopt, 443));
    ASSERT_TRUE(outcome.dane);
    EXPECT_EQ(outcome.dane->kind, Verdict::Kind::matched);
    // The verdict lists both records, the one that failed to match as well.
    ASSERT_EQ(outcome.dane->matches.size(), 2u);
    EXPECT_EQ(outcome.dane->matches[0].matchedIndex, 0) << "the key was read from the leaf's public key PEM";
    EXPECT_FALSE(outcome.dane->dnssecValidated) << "the scripted server validates nothing";
}

// A failed TLSA query leaves a problem and no verdict; the CAA climb still runs.
TEST_F(ServerDNSLookupsTest, ATLSAFailureStillClimbsForCAA)
{
    // Silence is not an empty answer: the query gets nothing back and ends with its time-out.
    server.set("_25._tcp.mx.example.test", DNSRecordType::tlsa, { .silent = true });
    server.set("mx.example.test", DNSRecordType::caa, { .answers = { lookupCAA("mx.example.test", "issue", ";") } });
    auto in = inputs("mx.example.test", std::nullopt, 25);
    in.timeoutSeconds = 2; // the CAA answer beats it, the silent TLSA query waits it out
    look(std::move(in));
    EXPECT_FALSE(outcome.dane);
    ASSERT_TRUE(outcome.problem);
    // The wording is left open here; another test pins the text of a time-out.
    EXPECT_FALSE(outcome.problem->empty());
    ASSERT_TRUE(outcome.caa);
    EXPECT_EQ(outcome.caa->issuers, std::vector<std::string> { ";" });
}

TEST_F(ServerDNSLookupsTest, NothingArrivesAfterTheRunGoesStale)
{
    // The scripted server would answer the CAA questions too, so a missing CAA result comes from
    // the cancelled run and not from the network.
    stopAfterDANE = true;
    look(inputs("www.example.test", std::nullopt, 443));
    EXPECT_TRUE(outcome.dane);
    EXPECT_FALSE(outcome.caa) << "no CAA set after Cancel";
    EXPECT_FALSE(outcome.caaProblem);
}

// A resolver that answers nothing: every name is asked at once and the whole lookup ends with its
// one time-out, each line saying it could not be checked, never that there is no record.
TEST_F(ServerDNSLookupsTest, ASilentResolverLeavesBothUncheckedWithinOneTimeOut)
{
    for (const char* name : { "_443._tcp.www.shop.example.test", "www.shop.example.test", "shop.example.test",
                              "example.test", "test" })
        server.set(name, std::string_view(name).starts_with("_") ? DNSRecordType::tlsa : DNSRecordType::caa,
                   { .silent = true });
    auto in = inputs("www.shop.example.test", std::nullopt, 443);
    in.timeoutSeconds = 1;
    look(std::move(in));
    auto distinct = asked();
    // A question can be there more than once if it was sent again, so repeats are removed.
    // unique() drops neighbours only, and asked() has already sorted them.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), 5u) << "every name asked before the one time-out ended the lookup";
    EXPECT_FALSE(outcome.dane);
    EXPECT_EQ(outcome.problem, "The TLSA record could not be checked: no answer within 1 s.");
    EXPECT_FALSE(outcome.caa);
    // Four names stayed silent, and the message names the closest one, where the climb begins.
    EXPECT_EQ(outcome.caaProblem, "CAA could not be checked at www.shop.example.test: no answer within 1 s.");
    protocol::TLSProbeRequest probed;
    probed.host = "www.shop.example.test";
    // Passed as a trusted chain, yet the line is a warning: trust in the chain does not make up
    // for a TLSA record that could not be checked.
    EXPECT_EQ(daneSummary(true, false, outcome, 443, true),
              (TonedText { "The TLSA record could not be checked: no answer within 1 s.", Tone::warning }));
    EXPECT_EQ(caaText(true, outcome, probed),
              (TonedText { "CAA could not be checked at www.shop.example.test: no answer within 1 s.",
                           Tone::warning }));
}

// An error code is no answer either; a name that gave none hides whatever sits further up.
TEST_F(ServerDNSLookupsTest, AnErrorCodeIsNotAnEmptyAnswer)
{
    struct Case
    {
        const char* name;
        dns::DNSRCode tlsa;
        dns::DNSRCode caa; // at shop.example.test, below the set at example.test
        std::optional<std::string> problem;
        std::optional<std::string> caaProblem;
    };
    const Case cases[] = {
        { "SERVFAIL for both", dns::DNSRCode::servFail, dns::DNSRCode::servFail,
          "The TLSA record could not be checked: the resolver answered SERVFAIL.",
          "CAA could not be checked at shop.example.test: the resolver answered SERVFAIL." },
        { "REFUSED for CAA", dns::DNSRCode::nxDomain, dns::DNSRCode::refused, std::nullopt,
          "CAA could not be checked at shop.example.test: the resolver answered REFUSED." },
        { "NXDOMAIN is an answer", dns::DNSRCode::nxDomain, dns::DNSRCode::nxDomain, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own per case keeps the scripts of one case out of the next.
        LoopbackDNS own;
        own.set("_443._tcp.www.shop.example.test", DNSRecordType::tlsa, { .rcode = c.tlsa });
        own.set("shop.example.test", DNSRecordType::caa, { .rcode = c.caa });
        own.set("example.test", DNSRecordType::caa, { .answers = { lookupCAA("example.test", "issue", "ca.test") } });
        auto in = inputs("www.shop.example.test", std::nullopt, 443);
        in.client = own.client();
        outcome = {};
        look(in);
        EXPECT_EQ(outcome.problem, c.problem);
        // A verdict and a problem exclude each other: NXDOMAIN for the TLSA name gives a verdict,
        // SERVFAIL gives a problem. The CAA pair below follows the same rule.
        EXPECT_EQ(outcome.dane.has_value(), !c.problem);
        EXPECT_EQ(outcome.caaProblem, c.caaProblem);
        EXPECT_EQ(outcome.caa.has_value(), !c.caaProblem);
        if (outcome.caa) {
            EXPECT_EQ(outcome.caa->foundAt, lookupName("example.test"));
        }
    }
}

// Cancel stops the queries in flight long before their time-out.
TEST_F(ServerDNSLookupsTest, CancelStopsALookupWaitingForASilentResolver)
{
    for (const char* name : { "_443._tcp.www.example.test", "www.example.test", "example.test", "test" })
        server.set(name, std::string_view(name).starts_with("_") ? DNSRecordType::tlsa : DNSRecordType::caa,
                   { .silent = true });
    auto in = inputs("www.example.test", std::nullopt, 443);
    // Far longer than the test should take, so a lookup that ends soon was ended by Cancel and not
    // by its time-out.
    in.timeoutSeconds = 120;
    ServerDNSCallbacks callbacks;
    // Shared by the four callbacks: after Cancel neither a result nor a problem may be delivered.
    bool delivered = false;
    callbacks.onDANE = [&](const Verdict&) { delivered = true; };
    callbacks.onCAA = [&](const CAASummary&) { delivered = true; };
    callbacks.onProblem = [&](const std::string&) { delivered = true; };
    callbacks.onCAAProblem = [&](const std::string&) { delivered = true; };
    bool done = false;
    auto run = [](QCoro::Task<> pending, bool& flag) -> QCoro::Task<> {
        co_await std::move(pending);
        flag = true;
    }(lookUpDANEAndCAA(std::move(in), std::move(callbacks), control.begin()), done);
    // One TLSA and three CAA questions have to arrive first, so that Cancel meets queries that are
    // really in flight. More than four are accepted because a question may be repeated.
    ASSERT_TRUE(testing::processEventsUntil([&] { return server.questions().size() >= 4; }));
    control.cancel();
    // The lookup must also finish after Cancel; silence from the callbacks alone would not show
    // that it had stopped waiting.
    ASSERT_TRUE(testing::processEventsUntil([&] { return done; }));
    EXPECT_FALSE(delivered);
}

// Builds a verdict without a lookup. A tuple holds usage, selector, matching type and the index of
// the matched certificate, where no index means that the record matched nothing. The record data
// stays empty, since the texts are made from the numbers.
Verdict lookupVerdict(Verdict::Kind kind, std::vector<std::tuple<int, int, int, std::optional<int>>> records,
                      bool validated = true)
{
    Verdict verdict;
    verdict.kind = kind;
    verdict.dnssecValidated = validated;
    for (const auto& [usage, selector, matching, index] : records)
        verdict.matches.push_back({ lookupTLSA("_443._tcp.www.example.test", static_cast<std::uint8_t>(usage),
                                               static_cast<std::uint8_t>(selector), static_cast<std::uint8_t>(matching),
                                               {}),
                                    static_cast<std::uint8_t>(usage), static_cast<std::uint8_t>(selector),
                                    static_cast<std::uint8_t>(matching), index });
    return verdict;
}

TEST(ServerDNSTexts, DANELine)
{
    using K = Verdict::Kind;
    const std::string eeLine
        = "TLSA 3 1 1 matches the server certificate (domain-issued certificate (DANE-EE), public key, SHA-256)";
    const std::string unvalidated = "but the answer was not DNSSEC-validated: DANE clients ignore unvalidated records";
    struct Case
    {
        const char* name;
        bool checking;
        ServerDNSOutcome outcome;
        bool chainTrusted;
        std::optional<TonedText> line;
    };
    // Carries its own message, which the line has to repeat unchanged.
    Verdict unusable;
    unusable.kind = K::unusable;
    unusable.message = "The server sent no certificate.";
    // Certificates are counted from 1 in the text: index 0 is called the server certificate, index
    // 1 is certificate 2 and index 2 is certificate 3. With a match, the line describes the
    // matching record even when another stands before it. Without one, it counts the usable
    // records: of the usages 3, 2 and 9 the last is left out, which gives "2 TLSA records".
    const Case cases[] = {
        { "looking up", true, {}, true, TonedText { "Looking up the TLSA and CAA records…", Tone::neutral } },
        { "a problem", false, { .problem = "The DNS server did not answer." }, true,
          TonedText { "The DNS server did not answer.", Tone::warning } },
        { "nothing", false, {}, true, std::nullopt },
        { "DANE-EE", false, { .dane = lookupVerdict(K::matched, { { 3, 1, 1, 0 } }) }, false,
          TonedText { eeLine, Tone::good } },
        { "DANE-TA at the second certificate among two", false,
          { .dane = lookupVerdict(K::matched, { { 3, 1, 1, std::nullopt }, { 2, 0, 1, 1 } }) }, false,
          TonedText { "TLSA 2 0 1 matches certificate 2 of the chain (trust anchor assertion (DANE-TA), full "
                      "certificate, SHA-256); 2 records published; the chain must also validate up to that "
                      "certificate",
                      Tone::good } },
        { "PKIX-EE without a trusted chain", false, { .dane = lookupVerdict(K::matched, { { 1, 1, 1, 0 } }) }, false,
          TonedText { "TLSA 1 1 1 matches the server certificate (service certificate constraint (PKIX-EE), public "
                      "key, SHA-256); this usage also needs a chain that validates to a trusted root, and this one "
                      "does not",
                      Tone::warning } },
        { "PKIX-TA with a trusted chain", false, { .dane = lookupVerdict(K::matched, { { 0, 0, 1, 2 } }) }, true,
          TonedText { "TLSA 0 0 1 matches certificate 3 of the chain (CA constraint (PKIX-TA), full certificate, "
                      "SHA-256); the chain also validates to a trusted root",
                      Tone::good } },
        { "a match not validated", false, { .dane = lookupVerdict(K::matched, { { 3, 1, 1, 0 } }, false) }, true,
          TonedText { eeLine + ", " + unvalidated, Tone::warning } },
        { "one record unmatched", false, { .dane = lookupVerdict(K::unmatched, { { 3, 1, 1, std::nullopt } }) }, true,
          TonedText { "1 TLSA record published and none matches the chain: a DANE-validating client refuses this "
                      "server",
                      Tone::bad } },
        { "two usable records unmatched beside an unusable one", false,
          { .dane = lookupVerdict(K::unmatched,
                                  { { 3, 1, 1, std::nullopt }, { 2, 1, 1, std::nullopt }, { 9, 1, 1, std::nullopt } }) },
          true,
          TonedText { "2 TLSA records published and none matches the chain: a DANE-validating client refuses this "
                      "server",
                      Tone::bad } },
        { "unmatched, not validated", false,
          { .dane = lookupVerdict(K::unmatched, { { 3, 1, 1, std::nullopt } }, false) }, true,
          TonedText { "1 TLSA record published and none matches the chain, " + unvalidated, Tone::warning } },
        { "unusable", false, { .dane = unusable }, true,
          TonedText { "The server sent no certificate.", Tone::warning } },
        { "no records", false, { .dane = lookupVerdict(K::noRecords, {}) }, true,
          TonedText { "No TLSA record at _8443._tcp: DANE is not in use for this service", Tone::neutral } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(daneSummary(true, c.checking, c.outcome, 8443, c.chainTrusted), c.line);
        // The same outcome must give no line when the check was not asked for, even while a lookup
        // is running or has failed.
        EXPECT_EQ(daneSummary(false, c.checking, c.outcome, 8443, c.chainTrusted), std::nullopt) << "not asked for";
    }
}

TEST(ServerDNSTexts, CAALine)
{
    protocol::TLSProbeRequest probed;
    probed.host = "127.0.0.1";
    // Set beside an address as host, so the text shows which of the two names it was made for.
    probed.serverName = "www.example.test";
    // Builds a set found at example.test, one level above the probed name, with one issue record
    // per value.
    const auto set = [](std::vector<std::string> issues) {
        std::vector<dns::DNSResourceRecord> records;
        for (const auto& issue : issues)
            records.push_back(lookupCAA("example.test", "issue", issue));
        return CAASummary(records, lookupName("example.test"));
    };
    struct Case
    {
        const char* name;
        std::optional<CAASummary> caa;
        std::optional<Tone> tone;
    };
    // An empty summary still gives a neutral line, whereas no summary gives no line. A lone ";"
    // means that no CA may issue and is a warning.
    const Case cases[] = {
        { "not looked up", std::nullopt, std::nullopt },
        { "none up to the root", CAASummary({}, std::nullopt), Tone::neutral },
        { "no CA may issue", set({ ";" }), Tone::warning },
        { "named CAs", set({ "ca.test", "other.test" }), Tone::good },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerDNSOutcome outcome { .caa = c.caa };
        const auto line = caaText(true, outcome, probed);
        // Stops the test on a mismatch, so the tone can be read below wherever there is a line.
        ASSERT_EQ(line.has_value(), c.tone.has_value());
        if (!line)
            continue;
        EXPECT_EQ(line->tone, *c.tone);
        // Compares with the summary's own text for the expected name, so this test fixes the
        // choice of the name and leaves the wording to CAASummary.
        EXPECT_EQ(line->text, c.caa->text(lookupName("www.example.test"))) << "named after the probed server name";
        EXPECT_EQ(caaText(false, outcome, probed), std::nullopt);
        // Without a probed request there is no name to write about, so there is no line even with
        // a CAA result at hand.
        EXPECT_EQ(caaText(true, outcome, std::nullopt), std::nullopt);
    }
}

} // namespace
} // namespace vantrel::app
