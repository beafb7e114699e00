#include "ClientTestServer.h"

#include "dns/DNSClient.h"
#include "dns/DNSExchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::dns;
using namespace vantrel::dns::testing;
using namespace std::chrono_literals;

namespace {

Bytes queryBytes(std::uint16_t id)
{
    return DNSMessage::query(id, question(), true, false, std::nullopt).encode();
}

Exchange::Accepts acceptsID(std::uint16_t id)
{
    return [id](std::span<const std::uint8_t> bytes) { return DNSClient::answerMatches(bytes, id, question()); };
}

} // namespace

TEST(Exchange, FramesStreamQueriesWithTheirLength)
{
    Bytes query = queryBytes(0x1234);
    Exchange udp(query, "127.0.0.1", 53, DNSTransport::udp, std::nullopt, acceptsID(1));
    EXPECT_EQ(udp.payload(), query);
    Exchange tcp(query, "127.0.0.1", 53, DNSTransport::tcp, std::nullopt, acceptsID(1));
    ASSERT_EQ(tcp.payload().size(), query.size() + 2);
    EXPECT_EQ(tcp.payload()[0], query.size() >> 8);
    EXPECT_EQ(tcp.payload()[1], query.size() & 0xFF);
    EXPECT_TRUE(std::equal(query.begin(), query.end(), tcp.payload().begin() + 2));
}

TEST(Exchange, IgnoresDatagramsThatDoNotAnswer)
{
    // Wrong ID, QR clear, no question, another question, then the answer: only the last one is taken.
    ScriptedServer server([](const Bytes& q, int) {
        Bytes wrongID = answerTo(q, DNSHeaderFlags::rd, {}, true, idOf(q) ^ 0xFFFF);
        Bytes notAnAnswer = q;
        Bytes noQuestion = header(idOf(q), 0x80, 0);
        Bytes otherQuestion = answerTo(q);
        otherQuestion[14] = 'v'; // www becomes wvw
        return std::vector<Bytes>{wrongID, notAnAnswer, Bytes{1, 2, 3}, noQuestion, otherQuestion, answerTo(q)};
    });
    auto answer = Exchange::run(queryBytes(77), "127.0.0.1", server.port(), DNSTransport::udp, std::nullopt, 2s,
                                acceptsID(77), {});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->bytes, answerTo(queryBytes(77)));
    EXPECT_EQ(answer->server, (AnsweringServer{"127.0.0.1", "127.0.0.1", server.port(), DNSTransport::udp}));
}

TEST(Exchange, SilentUDPServerTimesOutWithTheDuration)
{
    ScriptedServer server([](const Bytes&, int) { return std::vector<Bytes>{}; });
    const auto started = std::chrono::steady_clock::now();
    auto answer = Exchange::run(queryBytes(1), "127.0.0.1", server.port(), DNSTransport::udp, std::nullopt, 300ms,
                                acceptsID(1), {});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(),
              (DNSFailure{DNSFailure::Kind::timeout,
                          "No answer from 127.0.0.1:" + std::to_string(server.port()) + " within 300 ms.", std::nullopt}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 290ms);
}

TEST(Exchange, FloodOfStrayDatagramsDoesNotOutlastTheTimeOut)
{
    // The server answers the query with wrong-ID datagrams, each one sent while the client is still
    // looking at the one before, so that a datagram is always waiting. It stops when told to, or on a
    // bound of its own that keeps a client that never gives up from hanging the test.
    int socketFD = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length);

    std::mutex mutex;
    std::condition_variable changed;
    long sent = 0;
    long seen = 0;
    bool stop = false;
    bool flooding = false;
    std::thread server([&] {
        pollfd readable{socketFD, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0)
            return;
        Bytes query(512);
        sockaddr_storage client{};
        socklen_t clientLength = sizeof client;
        const ssize_t n = recvfrom(socketFD, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&client),
                                   &clientLength);
        if (n <= 0)
            return;
        query.resize(static_cast<std::size_t>(n));
        const Bytes stray = header(idOf(query) ^ 0xFFFF, 0x80, 0);
        const auto bound = std::chrono::steady_clock::now() + 20s;
        std::unique_lock lock(mutex);
        flooding = true;
        while (!stop) {
            sendto(socketFD, stray.data(), stray.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
            ++sent;
            changed.notify_all();
            if (!changed.wait_until(lock, bound, [&] { return stop || seen == sent; }))
                break;
        }
        flooding = false;
        stop = true;
        changed.notify_all();
    });
    // Takes nothing; hands each stray datagram back only once the next one is on its way.
    auto accepts = [&](std::span<const std::uint8_t>) {
        std::unique_lock lock(mutex);
        ++seen;
        changed.notify_all();
        changed.wait(lock, [&] { return stop || sent > seen; });
        return false;
    };

    auto answer = Exchange::run(queryBytes(3), "127.0.0.1", ntohs(address.sin_port), DNSTransport::udp, std::nullopt,
                                300ms, accepts, {});
    bool stillFlooding = false;
    {
        std::lock_guard lock(mutex);
        stillFlooding = flooding;
        stop = true;
    }
    changed.notify_all();
    server.join();
    close(socketFD);

    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, DNSFailure::Kind::timeout);
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(stillFlooding) << "the wait ended only when the flood did";
}

TEST(Exchange, StreamFaults)
{
    struct Case
    {
        const char* name;
        TCPScript script;
        DNSFailure::Kind kind;
        std::string message; // {S} stands for the server text
    };
    const Case cases[] = {
        {"closed without data", [](const Bytes&, int) { return Bytes{}; }, DNSFailure::Kind::malformed,
         "{S} closed the connection without answering."},
        {"one length byte", [](const Bytes&, int) { return Bytes{0}; }, DNSFailure::Kind::malformed,
         "{S} closed the connection without answering."},
        {"length 0", [](const Bytes&, int) { return Bytes{0, 0}; }, DNSFailure::Kind::malformed,
         "The answer is not a valid DNS message: a 0-byte message over TCP."},
        {"length 11", [](const Bytes&, int) { return Bytes{0, 11, 1, 2, 3}; }, DNSFailure::Kind::malformed,
         "The answer is not a valid DNS message: a 11-byte message over TCP."},
        {"300 announced, 100 sent",
         [](const Bytes&, int) {
             Bytes out{0x01, 0x2C};
             out.resize(102, 0xAB);
             return out;
         },
         DNSFailure::Kind::malformed, "{S} closed the connection mid-answer."},
        {"wrong ID", [](const Bytes& q, int) { return framed(answerTo(q, DNSHeaderFlags::rd, {}, true, idOf(q) + 1)); },
         DNSFailure::Kind::questionMismatch, "The answer from {S} does not match the query."},
        {"no question", [](const Bytes& q, int) { return framed(header(idOf(q), 0x80, 0)); },
         DNSFailure::Kind::questionMismatch, "The answer from {S} does not match the query."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({}, c.script);
        auto answer = Exchange::run(queryBytes(9), "127.0.0.1", server.port(), DNSTransport::tcp, std::nullopt, 2s,
                                    acceptsID(9), {});
        ASSERT_FALSE(answer.ok());
        std::string expected = c.message;
        if (auto at = expected.find("{S}"); at != std::string::npos)
            expected.replace(at, 3, "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(answer.error().kind, c.kind);
        EXPECT_EQ(answer.error().message, expected);
        EXPECT_EQ(answer.error().detail, std::nullopt);
        EXPECT_EQ(server.tcpQueries().size(), 1u); // exactly one read of one answer
    }
}

TEST(Exchange, StreamAnswerWithoutPrefix)
{
    ScriptedServer server({}, [](const Bytes& q, int) { return framed(answerTo(q)); });
    auto answer = Exchange::run(queryBytes(5), "127.0.0.1", server.port(), DNSTransport::tcp, std::nullopt, 2s,
                                acceptsID(5), {});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(answer->bytes, answerTo(queryBytes(5)));
    EXPECT_EQ(answer->server.transport, DNSTransport::tcp);
    ASSERT_EQ(server.tcpQueries().size(), 1u);
    EXPECT_EQ(server.tcpQueries()[0], queryBytes(5));
}

TEST(Exchange, RefusedConnectionsAreNetworkFailures)
{
    const std::uint16_t port = closedPort();
    for (auto transport : {DNSTransport::udp, DNSTransport::tcp}) {
        SCOPED_TRACE(rawValue(transport));
        auto answer = Exchange::run(queryBytes(3), "127.0.0.1", port, transport, std::nullopt, 2s, acceptsID(3), {});
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, DNSFailure::Kind::network);
        EXPECT_EQ(answer.error().message, "127.0.0.1:" + std::to_string(port) + ": Connection refused.");
        ASSERT_TRUE(answer.error().detail.has_value());
        EXPECT_NE(answer.error().detail->find("ECONNREFUSED"), std::string::npos);
    }
}

TEST(Exchange, StopBeforeStartSendsNothing)
{
    ScriptedServer server([](const Bytes& q, int) { return std::vector<Bytes>{answerTo(q)}; });
    std::stop_source source;
    source.request_stop();
    auto answer = Exchange::run(queryBytes(4), "127.0.0.1", server.port(), DNSTransport::udp, std::nullopt, 2s,
                                acceptsID(4), source.get_token());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), (DNSFailure{DNSFailure::Kind::cancelled, "The query was cancelled.", std::nullopt}));
    // A marker sent now arrives after anything the run sent: once it is there, it must be alone.
    const Bytes marker = queryBytes(5);
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(probe, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(probe);
    ASSERT_TRUE(server.waitForQueries(1));
    EXPECT_EQ(server.udpQueries(), std::vector<Bytes>{marker});
}

TEST(Exchange, StopWhileWaitingEndsPromptly)
{
    for (auto transport : {DNSTransport::udp, DNSTransport::tcp}) {
        SCOPED_TRACE(rawValue(transport));
        ScriptedServer server([](const Bytes&, int) { return std::vector<Bytes>{}; },
                              [](const Bytes&, int) { return std::optional<Bytes>{}; });
        std::stop_source source;
        std::thread canceller([&] {
            server.waitForQueries(1); // the query is out and waits for its answer
            source.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        auto answer = Exchange::run(queryBytes(6), "127.0.0.1", server.port(), transport, std::nullopt, 10s,
                                    acceptsID(6), source.get_token());
        const auto waited = std::chrono::steady_clock::now() - started;
        canceller.join();
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, DNSFailure::Kind::cancelled);
        EXPECT_LT(waited, 5s); // far below the 10-second time-out
    }
}
