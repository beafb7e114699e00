/*
 * Runs DNSClient queries against scripted servers on the loopback address and checks the result or
 * failure, together with the queries that reached the server. A test builds a ScriptedServer from
 * scripts, turns its port into a Resolver, calls query with options from the helper below, and
 * then reads the server's recorded queries. Those recordings show how often a server was asked and
 * with which bytes, which the client's result alone could not prove. Time-outs are real waits, so
 * time limits leave a margin for a loaded machine. The first test opens no socket: it feeds
 * hand-made bytes straight to answerMatches, the rule that tells an answer from a stray message.
 */
#include "ClientTestServer.h"

#include "dns/DNSClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

using namespace vantrel;
using namespace vantrel::dns;
using namespace vantrel::dns::testing;
using namespace std::chrono_literals;

namespace {

// The defaults give one UDP try with TCP fallback allowed, so a test names only what it changes:
// options(150ms, 2) is up to three tries of 150 ms.
DNSQueryOptions options(Duration timeout, int retries = 0, bool fallback = true)
{
    return DNSQueryOptions{true, false, std::nullopt, timeout, retries, fallback};
}

// The list stands in for the computer's own DNS configuration and matters only to queries through
// Resolver::System. The lambda holds its own copy, so the caller's vector may go away first.
DNSClient clientWith(std::vector<std::string> servers = {})
{
    return DNSClient([servers] { return servers; });
}

Resolver udp(const ScriptedServer& server)
{
    return Resolver::UDP{"127.0.0.1", server.port()};
}

std::vector<Bytes> silent(const Bytes&, int)
{
    return {};
}

std::vector<Bytes> answering(const Bytes& q, int)
{
    return {answerTo(q)};
}

// The response code is the low four bits of byte 3. The high four bits are kept, so 0x80 with code
// 5 becomes 0x85. The message must have at least four bytes.
Bytes withRCode(Bytes message, std::uint8_t rcode)
{
    message[3] = static_cast<std::uint8_t>((message[3] & 0xF0) | rcode);
    return message;
}

// REFUSED as unbound sends it to a client it does not serve: the header alone, no question.
Bytes refusedBare(std::uint16_t id)
{
    return withRCode(header(id, 0x80, 0), 5);
}

} // namespace

TEST(Client, AnswerMatching)
{
    const Bytes query = DNSMessage::query(0x2A2A, question(), true, false, std::nullopt).encode();
    const Bytes good = answerTo(query);
    // Each variant keeps the ID 0x2A2A and is otherwise a proper answer, so only the comparison of
    // the question can reject it.
    auto withQuestion = [&](const char* name, std::uint16_t type, std::uint16_t cls) {
        DNSQuestion other{*DNSName::parse(name), DNSRecordType(type), DNSClass(cls)};
        return answerTo(DNSMessage::query(0x2A2A, other, true, false, std::nullopt).encode());
    };
    Bytes upperCase = good;
    // The question's name starts right after the 12-byte header and takes 18 bytes: 1+3 for www,
    // 1+7 for example, 1+4 for test and the closing zero. The length bytes 3, 7 and 4 are not
    // letters, so the range check leaves them alone.
    for (std::size_t i = 12; i < 30; ++i) {
        if (upperCase[i] >= 'a' && upperCase[i] <= 'z')
            upperCase[i] = static_cast<std::uint8_t>(upperCase[i] - 32);
    }
    // The header announces one question, but the name stops after a length byte of 3 with no
    // letters behind it.
    Bytes cutQuestion = header(0x2A2A, 0x80, 1);
    cutQuestion.push_back(3);

    struct Case
    {
        const char* name;
        Bytes bytes;
        bool matches;
    };
    // An answer without a question is accepted only with the right ID, QR set and an error code.
    // The rows break one of these conditions at a time, so a check dropped from answerMatches
    // shows up as one named case.
    const Case cases[] = {
        {"the answer", good, true},
        {"echo in capitals", upperCase, true},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 11), false},
        {"other ID", answerTo(query, DNSHeaderFlags::rd, {}, true, 0x2A2B), false},
        {"QR clear", query, false},
        {"no question, QR set, no error", header(0x2A2A, 0x80, 0), false},
        {"no question, REFUSED", refusedBare(0x2A2A), true},
        {"no question, SERVFAIL", withRCode(header(0x2A2A, 0x80, 0), 2), true},
        {"no question, REFUSED, other ID", refusedBare(0x2A2B), false},
        {"no question, REFUSED, QR clear", withRCode(header(0x2A2A, 0x00, 0), 5), false},
        {"no question, QR clear", header(0x2A2A, 0x00, 0), false},
        {"question cut short", cutQuestion, false},
        {"other name", withQuestion("ww.example.test", 1, 1), false},
        {"other type", withQuestion("www.example.test", 28, 1), false},
        {"other class", withQuestion("www.example.test", 1, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DNSClient::answerMatches(c.bytes, 0x2A2A, question()), c.matches);
    }

    // A question whose name is held in capitals still matches its lower-case echo.
    DNSQuestion capitals = question();
    std::vector<Bytes> upper;
    // The label is taken by value and copied again, so the capitals go into a new list and the
    // name being walked stays unchanged.
    for (DNSLabel label : capitals.name.labels) {
        upper.push_back(label);
        for (auto& byte : upper.back())
            byte = static_cast<std::uint8_t>(std::toupper(byte));
    }
    capitals.name = DNSName(upper);
    EXPECT_TRUE(DNSClient::answerMatches(good, 0x2A2A, capitals));
}

// Checks the fields of a result against what the server saw, not against a prepared query, because
// the client picks the ID itself.
TEST(Client, ResultOfAPlainUDPAnswer)
{
    ScriptedServer server(answering);
    auto opts = options(2s);
    opts.edns = EDNSOptions{1232, true, false, std::nullopt};
    auto result = clientWith().query(question(), udp(server), opts);
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(server.udpQueries().size(), 1u);
    EXPECT_EQ(result->rawQuery, server.udpQueries()[0]);
    // answerTo gives the same bytes for the same query, so running it again on the recorded query
    // rebuilds what the server sent.
    EXPECT_EQ(result->rawResponse, answerTo(server.udpQueries()[0]));
    EXPECT_EQ(result->resolver, udp(server));
    EXPECT_EQ(result->server, (AnsweringServer{"127.0.0.1", "127.0.0.1", server.port(), DNSTransport::udp}));
    EXPECT_EQ(result->udpAttempts, 1);
    EXPECT_FALSE(result->retriedOverTCP);
    EXPECT_TRUE(result->requestedDNSSEC);
    EXPECT_EQ(result->question, question());
    EXPECT_EQ(result->message.answers.size(), 1u);
    EXPECT_GE(result->elapsedMilliseconds, 0);
    // The bound is the time-out of 2 s: an answer on the first try has to arrive before it.
    EXPECT_LT(result->elapsedMilliseconds, 2000);
    EXPECT_NEAR(result->started.secondsSince1970, Date::now().secondsSince1970, 5);
}

// A server that never answers is asked once plus once for each retry, and a negative retry count
// is treated as zero. Each send needs a new ID, so the set of IDs must be as large as the number
// of sends.
TEST(Client, RetriesSilentUDPWithFreshIDs)
{
    // The text gives the whole wait: every try waited the full time-out.
    struct Case
    {
        const char* name;
        int retries;
        std::size_t sends;
        const char* wait;
    };
    // With two retries there are three sends, and the message gives 3 x 150 = 450 ms along with
    // its parts. With a single try only the plain time-out is named.
    const Case cases[] = {{"two retries", 2, 3, "450 ms (3 tries of 150 ms)"},
                          {"no retry", 0, 1, "150 ms"},
                          {"negative counts as none", -1, 1, "150 ms"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(silent);
        auto result = clientWith().query(question(), udp(server), options(150ms, c.retries));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), (DNSFailure{DNSFailure::Kind::timeout,
                                              "No answer from 127.0.0.1:" + std::to_string(server.port())
                                                  + " within " + c.wait + ".",
                                              std::nullopt}));
        auto queries = server.udpQueries();
        ASSERT_EQ(queries.size(), c.sends);
        std::set<std::uint16_t> ids;
        for (const auto& q : queries)
            ids.insert(idOf(q));
        // Three 16-bit random draws collide with a chance of about 1 in 22000.
        EXPECT_EQ(ids.size(), c.sends);
    }
}

TEST(Client, AnswerOnTheSecondAttemptCountsBoth)
{
    // The index counts the UDP queries this server has received, starting at 0, so the script
    // stays silent for the first and answers the second.
    ScriptedServer server([](const Bytes& q, int index) {
        return index == 0 ? std::vector<Bytes>{} : std::vector<Bytes>{answerTo(q)};
    });
    auto result = clientWith().query(question(), udp(server), options(200ms, 1));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->udpAttempts, 2);
    // The result holds the query that was answered. The first one had another ID and would not fit
    // the response.
    EXPECT_EQ(result->rawQuery, server.udpQueries()[1]);
    EXPECT_GE(result->elapsedMilliseconds, 190); // the first time-out is part of this server's time
}

TEST(Client, TruncatedUDPAnswerIsFetchedOverTCP)
{
    // Sets TC and leaves out the record, so a result that does hold an answer can only have come
    // over TCP.
    auto truncated = [](const Bytes& q, int) {
        return std::vector<Bytes>{answerTo(q, DNSHeaderFlags{DNSHeaderFlags::rd, DNSHeaderFlags::tc}, {}, false)};
    };
    {
        ScriptedServer server(truncated, [](const Bytes& q, int) { return framed(answerTo(q)); });
        auto result = clientWith().query(question(), udp(server), options(2s));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_TRUE(result->retriedOverTCP);
        EXPECT_EQ(result->udpAttempts, 1);
        ASSERT_EQ(server.tcpQueries().size(), 1u);
        EXPECT_EQ(result->rawQuery, server.tcpQueries()[0]);
        // rawResponse is the bare DNS message: the two length bytes that framed puts in front on
        // TCP are not part of it.
        EXPECT_EQ(result->rawResponse, answerTo(server.tcpQueries()[0]));
        EXPECT_EQ(result->server.transport, DNSTransport::tcp);
        // The resolver stays the UDP one the caller asked for, while server.transport above tells
        // how the answer really came.
        EXPECT_EQ(result->resolver, udp(server));
        EXPECT_FALSE(result->message.isTruncated());
    }
    {
        // The TCP script would answer here too, so the empty list of TCP queries shows that the
        // client did not try, not that a retry failed.
        ScriptedServer server(truncated, [](const Bytes& q, int) { return framed(answerTo(q)); });
        auto result = clientWith().query(question(), udp(server), options(2s, 0, false));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_FALSE(result->retriedOverTCP);
        EXPECT_TRUE(result->message.isTruncated());
        EXPECT_TRUE(server.tcpQueries().empty());
    }
}

TEST(Client, TruncatedAnswerOverTCPIsKept)
{
    // With no UDP script a datagram would go unanswered, so the result has to come over TCP. TC is
    // set there as well, and as there is no further transport to turn to, the answer is returned
    // as it is.
    ScriptedServer server({}, [](const Bytes& q, int) {
        return framed(answerTo(q, DNSHeaderFlags{DNSHeaderFlags::rd, DNSHeaderFlags::tc}));
    });
    auto result = clientWith().query(question(), Resolver::TCP{"127.0.0.1", server.port()}, options(2s, 3));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->message.isTruncated());
    EXPECT_FALSE(result->retriedOverTCP);
    // The count is 1 even though no datagram was sent.
    EXPECT_EQ(result->udpAttempts, 1);
    EXPECT_EQ(server.tcpQueries().size(), 1u); // udpRetries does not apply to TCP
}

// A truncated answer followed by a silent TCP server uses up one attempt, not the whole query.
// With one retry the client goes through UDP and then TCP twice, which gives two queries on each
// side and a time-out as the final failure.
TEST(Client, TCPRetryTimeOutLeadsToTheNextUDPAttempt)
{
    ScriptedServer server(
        [](const Bytes& q, int) {
            return std::vector<Bytes>{answerTo(q, DNSHeaderFlags{DNSHeaderFlags::rd, DNSHeaderFlags::tc})};
        },
        [](const Bytes&, int) { return std::optional<Bytes>{}; });
    // One time-out serves both: the UDP answers must beat it on a loaded machine, the silent TCP
    // retries wait it out.
    auto result = clientWith().query(question(), udp(server), options(2s, 1));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, DNSFailure::Kind::timeout);
    auto queries = server.udpQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(server.tcpQueries().size(), 2u);
}

TEST(Client, TruncatedAnswerWhoseTCPRetryFailsSaysBoth)
{
    auto truncated = [](const Bytes& q, int) {
        return std::vector<Bytes>{answerTo(q, DNSHeaderFlags{DNSHeaderFlags::rd, DNSHeaderFlags::tc})};
    };
    // The third argument keeps the TCP port bound without listening, so the retry is refused at
    // once and no other program can take the port in the meantime.
    ScriptedServer server(truncated, {}, false);
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    auto result = clientWith().query(question(), udp(server), options(2s));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, DNSFailure::Kind::network);
    // The address appears twice, once for the truncated answer and once for the failed connection.
    // What follows the last colon is only searched for one word, since its full text is not fixed
    // here.
    EXPECT_TRUE(result.error().message.starts_with("The answer from " + at
                                                   + " over UDP was truncated, and the retry over TCP failed: " + at
                                                   + ": "))
        << result.error().message;
    EXPECT_NE(result.error().message.find("refused"), std::string::npos) << result.error().message;
}

// Datagrams that cannot be decoded make the final failure malformed instead of timeout, so the
// user learns that something did reply. A message that decodes but does not belong to the query
// leaves the failure a time-out.
TEST(Client, UnreadableDatagramsAreNotSilence)
{
    const std::string page = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    struct Case
    {
        const char* name;
        Bytes sent;
    };
    const Case cases[] = {
        {"three bytes", Bytes{1, 2, 3}},
        {"text", Bytes(page.begin(), page.end())},
        {"header announcing records that are not there", [] {
             Bytes bytes = header(0x1234, 0x80, 0);
             // Byte 7 is the low byte of the answer count, so the header promises nine records and
             // the message ends right after it.
             bytes[7] = 9;
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Bytes&, int) { return std::vector<Bytes>{c.sent}; });
        auto result = clientWith().query(question(), udp(server), options(200ms, 1));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DNSFailure::Kind::malformed);
        EXPECT_EQ(result.error().message,
                  "127.0.0.1:" + std::to_string(server.port()) + " sent an answer that could not be read.");
        ASSERT_TRUE(result.error().detail);
        EXPECT_TRUE(result.error().detail->starts_with("The answer is not a valid DNS message: "));
    }
    {
        SCOPED_TRACE("a readable stray is noise, and the wait ends in silence");
        // Flipping the lowest bit gives an ID that is sure to differ from the query's, and a
        // header with all counts zero is still a complete message.
        ScriptedServer server([](const Bytes& q, int) { return std::vector<Bytes>{header(idOf(q) ^ 1, 0x80, 0)}; });
        auto result = clientWith().query(question(), udp(server), options(200ms));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DNSFailure::Kind::timeout);
    }
}

// Only silence and network errors move the query on to the next server in the list. Any reply that
// settles the matter ends it there, even SERVFAIL or one that cannot be decoded.
TEST(Client, ServerListFallsThroughOnlyOnTimeoutAndNetwork)
{
    ScriptedServer good(answering);
    ScriptedServer servfail(
        [](const Bytes& q, int) { return std::vector<Bytes>{answerTo(q, DNSHeaderFlags::rd, DNSRCode::servFail, false)}; });
    ScriptedServer garbage([](const Bytes& q, int) {
        Bytes out = answerTo(q);
        out[7] = 5; // five answers announced, one present
        return std::vector<Bytes>{out};
    });
    ScriptedServer silentServer(silent);
    // The wrong ID comes over TCP here. Over UDP such a message is passed over as a stray, but on
    // a connection opened for this one query it ends the query with questionMismatch.
    ScriptedServer mismatchTCP({}, [](const Bytes& q, int) {
        return framed(answerTo(q, DNSHeaderFlags::rd, {}, true, idOf(q) ^ 1));
    });

    {
        SCOPED_TRACE("silent then good");
        const auto before = Date::now();
        auto result = clientWith().query(question(), {udp(silentServer), udp(good)}, options(600ms));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->resolver, udp(good));
        // Time and start are the answering server's own: the silent server's wait is not counted.
        EXPECT_LT(result->elapsedMilliseconds, 600);
        // The start must lie after the silent server's 600 ms. The check asks for 0.59 s to leave
        // 10 ms for clock rounding.
        EXPECT_GE(result->started.secondsSince1970 - before.secondsSince1970, 0.59);
    }
    {
        SCOPED_TRACE("refused then good");
        auto result = clientWith().query(question(), {Resolver::UDP{"127.0.0.1", closedPort()}, udp(good)},
                                         options(2s));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->resolver, udp(good));
    }
    struct Case
    {
        const char* name;
        Resolver first;
        std::optional<DNSFailure::Kind> failure;
    };
    const Case cases[] = {
        {"SERVFAIL is an answer", udp(servfail), std::nullopt},
        {"undecodable answer ends the query", udp(garbage), DNSFailure::Kind::malformed},
        {"TCP mismatch ends the query", Resolver::TCP{"127.0.0.1", mismatchTCP.port()},
         DNSFailure::Kind::questionMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good server is shared by all the blocks and has been asked before, so the case
        // compares its count before and after instead of expecting zero.
        const auto before = good.udpQueries().size();
        auto result = clientWith().query(question(), {c.first, udp(good)}, options(2s));
        EXPECT_EQ(result.ok(), !c.failure.has_value());
        if (c.failure)
            EXPECT_EQ(result.error().kind, *c.failure);
        else
            EXPECT_EQ(result->rcode(), DNSRCode::servFail);
        EXPECT_EQ(good.udpQueries().size(), before); // the second server is never asked
    }
    {
        SCOPED_TRACE("every server silent: the last failure");
        ScriptedServer other(silent);
        auto result = clientWith().query(question(), {udp(silentServer), udp(other)}, options(100ms));
        ASSERT_FALSE(result.ok());
        // Both servers time out with the same wording, so only the port shows that the failure
        // kept is the one of the last server.
        EXPECT_EQ(result.error().message,
                  "No answer from 127.0.0.1:" + std::to_string(other.port()) + " within 100 ms.");
    }
}

TEST(Client, NoServerToAsk)
{
    ScriptedServer good(answering);
    std::atomic<int> calls{0};
    // Counts how often the client asks for the system's servers, while reporting that there are
    // none.
    DNSClient empty([&calls] {
        ++calls;
        return std::vector<std::string>{};
    });
    const DNSFailure noServer{DNSFailure::Kind::noResolver, "No server to ask.", std::nullopt};
    const DNSFailure noSystem{DNSFailure::Kind::noResolver, "This computer has no DNS server configured.",
                              std::nullopt};

    auto none = empty.query(question(), std::vector<Resolver>{}, options(1s));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), noServer);

    // A system resolver without servers ends the query, and the working server after it in the
    // list is not asked.
    auto system = empty.query(question(), {Resolver::System{}, udp(good)}, options(1s));
    ASSERT_FALSE(system.ok());
    EXPECT_EQ(system.error(), noSystem);
    EXPECT_TRUE(good.udpQueries().empty());

    auto single = empty.query(question(), Resolver(Resolver::System{}), options(1s));
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(single.error(), noSystem);
    // One call for each of the two queries that name the system resolver. The query with an empty
    // list never needed the system's servers.
    EXPECT_EQ(calls.load(), 2);
}

TEST(Client, SystemResolverAsksTheConfiguredServersInOrder)
{
    ScriptedServer silentServer(silent);
    ScriptedServer good(answering);
    // The second entry has spaces in front and a line break behind, which the client must strip
    // before it reads the address and port.
    DNSClient client = clientWith({"127.0.0.1:" + std::to_string(silentServer.port()),
                                   "  127.0.0.1:" + std::to_string(good.port()) + "\n"});
    auto result = client.query(question(), Resolver(Resolver::System{}), options(150ms));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->resolver, udp(good)); // the system server that answered, not "system"
    EXPECT_EQ(silentServer.udpQueries().size(), 1u);
}

TEST(Client, CancellationEndsTheWholeQuery)
{
    ScriptedServer silentServer(silent);
    ScriptedServer good(answering);
    {
        SCOPED_TRACE("before the first attempt");
        // The stop is requested before the query starts, so the client has to look at the token
        // before it sends anything.
        std::stop_source source;
        source.request_stop();
        auto result = clientWith().query(question(), {udp(silentServer), udp(good)}, options(2s), source.get_token());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), (DNSFailure{DNSFailure::Kind::cancelled, "The query was cancelled.", std::nullopt}));
        EXPECT_TRUE(silentServer.udpQueries().empty());
    }
    {
        SCOPED_TRACE("while waiting");
        std::stop_source source;
        // Waiting for the server to record the query makes sure the stop arrives during the wait
        // for an answer and not before the send. If no query came within 5 s, the stop would still
        // be requested.
        std::thread canceller([&] {
            silentServer.waitForQueries(1); // the first server has the query and says nothing
            source.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        // Without the stop, the first server alone would take four tries of 10 s, so ending in
        // under 5 s can only come from the cancellation.
        auto result =
            clientWith().query(question(), {udp(silentServer), udp(good)}, options(10s, 3), source.get_token());
        const auto waited = std::chrono::steady_clock::now() - started;
        // The join comes before the first ASSERT, because a failing ASSERT returns from the test
        // and destroying a thread that is still joinable ends the whole program.
        canceller.join();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, DNSFailure::Kind::cancelled);
        EXPECT_LT(waited, 5s);
        EXPECT_TRUE(good.udpQueries().empty()); // not carried to the next server
        EXPECT_EQ(silentServer.udpQueries().size(), 1u);
    }
}

// A refusal that repeats no question must be taken as the answer on both transports. If it were
// dropped as a stray, the query would run into its 20 s time-out, which the 10 s limit would
// catch.
TEST(Client, ErrorAnswerWithoutAQuestionEndsTheWaitAtOnce)
{
    for (auto transport : {DNSTransport::udp, DNSTransport::tcp}) {
        SCOPED_TRACE(transport == DNSTransport::udp ? "udp" : "tcp");
        ScriptedServer server([](const Bytes& q, int) { return std::vector<Bytes>{refusedBare(idOf(q))}; },
                              [](const Bytes& q, int) { return std::optional<Bytes>(framed(refusedBare(idOf(q)))); });
        Resolver resolver = transport == DNSTransport::udp ? udp(server)
                                                           : Resolver(Resolver::TCP{"127.0.0.1", server.port()});
        const auto started = std::chrono::steady_clock::now();
        auto result = clientWith().query(question(), resolver, options(20s, 1));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s); // not the time-out
        EXPECT_EQ(result->rcode(), DNSRCode::refused);
        EXPECT_TRUE(result->message.questions.empty());
        EXPECT_EQ(result->udpAttempts, 1);
    }
}
