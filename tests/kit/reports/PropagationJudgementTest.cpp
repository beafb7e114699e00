// How a propagation check reads: one row's verdict against the expected answer, the location
// check's reading of the zone's client-subnet answer, the counts and the summary line.
#include "reports/PropagationJudgement.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace vantrel::reports {
namespace {

using Check = PropagationLocationCheck;
using dns::DNSRCode;

// Builds an A record from raw RDATA, which for this type is the four address bytes in network
// order, just what inet_pton writes. The text has to be a dotted quad, as the conversion's result
// is not looked at.
dns::DNSResourceRecord address(const char* ipv4)
{
    // Sized before the call, because inet_pton writes four bytes straight into the buffer and
    // cannot grow it.
    Bytes bytes(4);
    inet_pton(AF_INET, ipv4, bytes.data());
    return dns::DNSResourceRecord::fromRawRData(
        *dns::DNSName::parse("www.example.test"), dns::DNSRecordType::a, dns::DNSClass::internet, 300, bytes);
}

// An answer to "www.example.test A" with the given code and addresses, and the scope of a
// client-subnet option when the server sent one.
dns::DNSQueryResult answer(
    DNSRCode code, std::vector<const char*> addresses = {}, std::optional<std::uint8_t> scope = std::nullopt)
{
    dns::DNSQueryResult result;
    // When no addresses are given, the question is the one part of this result that still names
    // the record type.
    result.question = { *dns::DNSName::parse("www.example.test"), dns::DNSRecordType::a, dns::DNSClass::internet };
    result.message.header.rcode = code;
    for (const char* a : addresses)
        result.message.answers.push_back(address(a));
    // Tests presence, not value: a scope of 0 still adds the option, which the location cases need
    // to tell "scope 0" from "no option".
    if (scope) {
        dns::EDNSOptions edns;
        // The subnet sent stays a /24 and the scope alone varies, so a 20 in a resulting check
        // comes from the scope, not from the prefix sent.
        edns.clientSubnet = dns::ClientSubnet("198.51.100.0", 24, *scope);
        result.message.edns = edns.ednsInfo();
    }
    return result;
}

const dnsanalysis::AnswerSet expected("192.0.2.1", dns::DNSRecordType::a);

// Each row compares the whole verdict, so a change to the text, the note or the tone alone is
// enough to fail it.
TEST(PropagationVerdict, ReadsEachStatusAgainstTheExpectedAnswer)
{
    struct Case
    {
        const char* name;
        PropagationStatus status;
        // Matters in the REFUSED rows: true turns the note from a declined query into a server
        // that is not authoritative for the name.
        bool authoritative;
        std::optional<Check> check;
        bool compared;
        // Separates two states that both lack a check result: while running, the note says the
        // reason is being looked for; afterwards it is plain "Different."
        bool running;
        PropagationVerdict verdict;
    };
    // The time-out's own message is not shown, its verdict reads "No answer"; the network
    // failure's message passes through unchanged.
    const auto timeout = dns::DNSFailure { dns::DNSFailure::Kind::timeout, "No answer within 5 s", std::nullopt };
    const auto network = dns::DNSFailure { dns::DNSFailure::Kind::network, "Connection refused", std::nullopt };
    const Case cases[] = {
        { "pending", PropagationPending {}, false, std::nullopt, true, true,
            { "Waiting\u2026", std::nullopt, Tone::neutral } },
        { "time-out", timeout, false, std::nullopt, true, false, { "No answer", std::nullopt, Tone::warning } },
        { "other failure", network, false, std::nullopt, true, false,
            { "Connection refused", std::nullopt, Tone::warning } },
        { "NXDOMAIN, nothing expected", answer(DNSRCode::nxDomain), false, std::nullopt, false, false,
            { "NXDOMAIN", "the name does not exist here", Tone::warning } },
        { "NXDOMAIN, an answer expected", answer(DNSRCode::nxDomain), false, std::nullopt, true, false,
            { "NXDOMAIN", "the name does not exist here", Tone::bad } },
        { "REFUSED by a resolver", answer(DNSRCode::refused), false, std::nullopt, true, false,
            { "REFUSED", "the server declined the query: a resolver for its own customers only, or a policy",
                Tone::warning } },
        { "REFUSED by the zone's server", answer(DNSRCode::refused), true, std::nullopt, true, false,
            { "REFUSED", "this server is not authoritative for the name", Tone::warning } },
        { "no record", answer(DNSRCode::noError), false, std::nullopt, false, false,
            { "No A record", std::nullopt, Tone::neutral } },
        { "nothing to compare with", answer(DNSRCode::noError, { "192.0.2.9" }), false, std::nullopt, false, false,
            { "192.0.2.9", std::nullopt, Tone::neutral } },
        { "agrees", answer(DNSRCode::noError, { "192.0.2.1" }), false, std::nullopt, true, false,
            { "192.0.2.1", std::nullopt, Tone::good } },
        { "differs while running", answer(DNSRCode::noError, { "192.0.2.9" }), false, std::nullopt, true, true,
            { "192.0.2.9", "Different, checking why\u2026", Tone::warning } },
        { "differs, unchecked", answer(DNSRCode::noError, { "192.0.2.9" }), false, std::nullopt, true, false,
            { "192.0.2.9", "Different.", Tone::warning } },
        { "stale", answer(DNSRCode::noError, { "192.0.2.9" }), false, Check { Check::Kind::stale }, true, false,
            { "192.0.2.9", "Stale: the zone gives this resolver's network the reference answer.", Tone::bad } },
        { "by location", answer(DNSRCode::noError, { "192.0.2.9" }), false, Check { Check::Kind::location, 24 }, true,
            false,
            { "192.0.2.9", "By location: the zone answers for this resolver's network with a scope of /24.",
                Tone::neutral } },
        { "no subnet", answer(DNSRCode::noError, { "192.0.2.9" }), false, Check { Check::Kind::noSubnet }, true,
            false,
            { "192.0.2.9",
                "Different; the resolver is given by name, so the zone could not be asked about its network.",
                Tone::warning } },
    };
    for (const Case& c : cases) {
        // All rows fail at the same source line, so the trace is what tells which one did.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propagationVerdict(c.status, c.authoritative, c.check, { c.compared ? &expected : nullptr, c.running }),
            c.verdict);
    }
}

TEST(PropagationLocation, ReadsTheZonesAnswerForTheResolversNetwork)
{
    struct Case
    {
        const char* name;
        // Holds a result rather than a plain answer, so that a check that failed outright can be a
        // row too.
        dns::DNSResult<dns::DNSQueryResult> outcome;
        Check check;
    };
    const Case cases[] = {
        { "the check failed",
            dns::DNSResult<dns::DNSQueryResult>(
                Failure { dns::DNSFailure { dns::DNSFailure::Kind::timeout, "No answer", std::nullopt } }),
            { Check::Kind::unknown } },
        { "an error answer", answer(DNSRCode::servFail, {}, 24), { Check::Kind::unknown } },
        { "no client-subnet option", answer(DNSRCode::noError, { "192.0.2.9" }), { Check::Kind::unexplained } },
        { "scope 0: one answer for everyone", answer(DNSRCode::noError, { "192.0.2.9" }, 0), { Check::Kind::stale } },
        { "the network gets the reference", answer(DNSRCode::noError, { "192.0.2.1" }, 24), { Check::Kind::stale } },
        { "the network gets its own answer", answer(DNSRCode::noError, { "192.0.2.9" }, 20),
            { Check::Kind::location, 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyLocation(c.outcome, expected), c.check);
    }
    // A difference needs records to compare: an empty NOERROR and NXDOMAIN give false, though the
    // verdict on NXDOMAIN is still bad when an answer is expected.
    EXPECT_TRUE(differsFromExpected(answer(DNSRCode::noError, { "192.0.2.9" }), expected));
    EXPECT_FALSE(differsFromExpected(answer(DNSRCode::noError, { "192.0.2.1" }), expected));
    EXPECT_FALSE(differsFromExpected(answer(DNSRCode::noError), expected));
    EXPECT_FALSE(differsFromExpected(answer(DNSRCode::nxDomain), expected));
}

TEST(PropagationSummary, CountsTheResolversAndSaysWhyTheyDiffer)
{
    PropagationTallies t;
    // The tone handed in is the one already judged for the row: good without a check adds to the
    // agreeing resolvers, while in the next four calls the check's kind picks the tally.
    t.count(answer(DNSRCode::noError, { "192.0.2.1" }), std::nullopt, Tone::good);
    t.count(answer(DNSRCode::noError, { "192.0.2.9" }), Check { Check::Kind::location, 24 }, Tone::neutral);
    t.count(answer(DNSRCode::noError, { "192.0.2.9" }), Check { Check::Kind::stale }, Tone::bad);
    t.count(answer(DNSRCode::noError, { "192.0.2.8" }), Check { Check::Kind::unexplained }, Tone::warning);
    t.count(answer(DNSRCode::noError, { "192.0.2.7" }), Check { Check::Kind::noSubnet }, Tone::warning);
    // NXDOMAIN adds to the total but not to the answered count, hence 5 answered of 6.
    t.count(answer(DNSRCode::nxDomain), std::nullopt, Tone::bad);
    // The order is agreeing, by location, stale, unexplained, no subnet, answered, total; the
    // brace lists further down depend on it.
    EXPECT_EQ(t, (PropagationTallies { 1, 1, 1, 1, 1, 5, 6 }));
    EXPECT_EQ(propagationSummary(t, "the Expected field", 0),
        "1 of 6 resolvers agree with the Expected field; 1 answers for its own location; 1 stale; 1 differ "
        "without the zone saying why (it ignores the client-subnet option); 1 differ; the zone could not be "
        "asked about its network");
    EXPECT_EQ(propagationSummaryTone(t, true), Tone::bad);

    struct Case
    {
        const char* name;
        PropagationTallies tallies;
        bool compared;
        Tone tone;
    };
    // Answers by location count as agreement: 8 + 1 of 10 is good, 8 + 0 only a warning. Nine
    // agreeing and one unexplained is a warning too, so the share alone does not decide.
    const Case tones[] = {
        { "nothing asked", {}, true, Tone::neutral },
        { "nothing to compare, answers", { 0, 0, 0, 0, 0, 2, 3 }, false, Tone::neutral },
        { "nothing to compare, no answer", { 0, 0, 0, 0, 0, 0, 3 }, false, Tone::bad },
        { "nine in ten agree", { 8, 1, 0, 0, 0, 10, 10 }, true, Tone::good },
        { "fewer agree", { 8, 0, 0, 0, 0, 10, 10 }, true, Tone::warning },
        { "none agrees", { 0, 0, 0, 0, 0, 10, 10 }, true, Tone::bad },
        { "one unexplained", { 9, 0, 0, 1, 0, 10, 10 }, true, Tone::warning },
    };
    for (const Case& c : tones) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propagationSummaryTone(c.tallies, c.compared), c.tone);
    }

    const PropagationStatus a = answer(DNSRCode::noError, { "192.0.2.1" });
    const PropagationStatus b = answer(DNSRCode::noError, { "192.0.2.1" });
    const PropagationStatus c = answer(DNSRCode::noError, { "192.0.2.9" });
    const PropagationStatus refused = answer(DNSRCode::refused);
    // The first two hold the same address and count once, the third adds another, and the refused
    // one adds nothing.
    EXPECT_EQ(distinctAnswers({ &a, &b, &c, &refused }), 2u);
    // Without a reference the line counts answers instead of agreement, and the last argument
    // chooses between "answer" and "answers".
    EXPECT_EQ(propagationSummary({ 0, 0, 0, 0, 0, 3, 4 }, std::nullopt, 1),
        "3 of 4 resolvers answered, 1 distinct answer; nothing to compare with");
    EXPECT_EQ(propagationSummary({ 0, 0, 0, 0, 0, 3, 4 }, std::nullopt, 2),
        "3 of 4 resolvers answered, 2 distinct answers; nothing to compare with");
    // Counts of two take the plural wording, and the zero stale and unexplained tallies leave out
    // their clauses. The agreeing count is stated even at 0.
    EXPECT_EQ(propagationSummary({ 0, 2, 0, 0, 2, 4, 4 }, "the Expected field", 0),
        "0 of 4 resolvers agree with the Expected field; 2 answer for their own location; 2 differ; the zone "
        "could not be asked about their network");
    EXPECT_EQ(propagationProgress(3, 30), "Checking\u2026 3 of 30 answered");
}

TEST(PropagationStatusWord, NamesEachRowOfTheReport)
{
    struct Case
    {
        const char* name;
        PropagationStatus status;
        std::optional<Check> check;
        Tone tone;
        const char* word;
    };
    // One answer serves all rows but the first two, even the NXDOMAIN one: there the word follows
    // from the check and the tone, not from the records.
    const auto ok = answer(DNSRCode::noError, { "192.0.2.1" });
    // A check's kind decides the word when there is one. Without it the tone does: good is OK,
    // warning PROBLEM, bad DIFFERENT, and neutral leaves the word empty.
    const Case cases[] = {
        { "failed", dns::DNSFailure {}, std::nullopt, Tone::warning, "NO ANSWER" },
        { "pending", PropagationPending {}, std::nullopt, Tone::neutral, "PENDING" },
        { "agrees", ok, std::nullopt, Tone::good, "OK" },
        { "a problem", ok, std::nullopt, Tone::warning, "PROBLEM" },
        { "differs, checked", ok, Check { Check::Kind::unexplained }, Tone::warning, "DIFFERENT" },
        { "NXDOMAIN where an answer is expected", ok, std::nullopt, Tone::bad, "DIFFERENT" },
        { "stale", ok, Check { Check::Kind::stale }, Tone::bad, "STALE" },
        { "by location", ok, Check { Check::Kind::location, 24 }, Tone::neutral, "LOCATION" },
        { "nothing to compare with", ok, std::nullopt, Tone::neutral, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propagationStatusWord(c.status, c.check, c.tone), c.word);
    }
    // A lower rank is a worse problem, so an ascending sort puts bad rows first and good ones
    // last.
    EXPECT_LT(problemRank(Tone::bad), problemRank(Tone::warning));
    EXPECT_LT(problemRank(Tone::warning), problemRank(Tone::neutral));
    EXPECT_LT(problemRank(Tone::neutral), problemRank(Tone::good));
}

} // namespace
} // namespace vantrel::reports
