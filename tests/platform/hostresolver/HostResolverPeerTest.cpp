/*
 * Runs the host resolver against a scripted Python DNS server on loopback. The fixture starts a
 * fresh server for each test, waits until it announces its port, and points the resolver's
 * configuration at it. The tests then check complete answers, failure kinds and texts, the
 * deadline and cancellation. The server's log serves as a second witness: it shows whether and
 * when a query arrived.
 */
#include "hostresolver/HostResolver.h"

#include "kit/dns/PeerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>

using namespace std::chrono_literals;
using vantrel::Bytes;
using vantrel::hostresolver::Configuration;
using vantrel::hostresolver::ErrorKind;
using vantrel::hostresolver::messageLength;
using vantrel::hostresolver::Question;

namespace {

const std::string data = VANTREL_TEST_DATA;

// The response code is the low four bits of the fourth header byte, so the message needs at least
// four bytes.
int rcodeOf(const Bytes& message) { return message[3] & 0x0F; }
// Reads a 16-bit count in network byte order: bytes 0 and 40 give 40. Offset 6 is the answer count
// and offset 8 the authority count.
int countAt(const Bytes& message, std::size_t offset) { return message[offset] << 8 | message[offset + 1]; }

bool holds(const Bytes& message, const Bytes& part)
{
    return std::search(message.begin(), message.end(), part.begin(), part.end()) != message.end();
}

} // namespace

// The scripted server of data/dns_peer.py, on 127.0.0.1.
class HostResolverPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vantrel::testing::hasProgram("python3"))
            GTEST_SKIP() << "python3 is not installed";
        m_peer.emplace(std::vector<std::string>{"python3", data + "/dns_peer.py"}, m_folder.file("peer.log"));
        // Port 0 means that no port was announced in time; the log then tells why.
        const std::uint16_t port = m_peer->waitForPort("PORT", 60s);
        ASSERT_NE(port, 0) << m_peer->log();
        m_configuration.servers = {{"127.0.0.1", port}};
    }

    // The timeout becomes an absolute deadline at the moment of the call. The 1 in the question is
    // class IN.
    auto ask(const std::string& name, std::uint16_t type, std::chrono::milliseconds timeout, std::stop_token stop = {})
    {
        return vantrel::hostresolver::query(Question{name, type, 1}, std::chrono::steady_clock::now() + timeout, stop,
                                            m_configuration);
    }

    // Declared before m_peer and so destroyed after it, because the server's log lies in this
    // folder.
    vantrel::testing::TemporaryFolder m_folder;
    // Empty until SetUp knows that python3 exists.
    std::optional<vantrel::testing::PeerProcess> m_peer;
    Configuration m_configuration;
};

TEST_F(HostResolverPeer, AnswersKeepTheirResponseCode)
{
    struct Case
    {
        const char* name;
        std::string question;
        std::uint16_t type;
        int rcode;
        int answers;
        int authority;
    };
    // Code 3 is NXDOMAIN. An existing name without data keeps code 0 and differs from a normal
    // answer only by its counts. Type 16 is TXT, with 40 records to make the answer long.
    const Case cases[] = {
        {"two A records", "two.test.", 1, 0, 2, 0},
        {"NXDOMAIN is an answer", "missing.test.", 1, 3, 0, 1},
        {"NODATA is an answer", "empty.test.", 1, 0, 0, 1},
        {"a TCP answer longer than the first buffer", "big.test.", 16, 0, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = ask(c.question, c.type, 10s);
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // The header is 12 bytes, so the fixed offsets below can be read after this check.
        ASSERT_GE(answer->size(), 12u);
        EXPECT_NE((*answer)[2] & 0x80, 0); // a response
        EXPECT_EQ(rcodeOf(*answer), c.rcode);
        EXPECT_EQ(countAt(*answer, 6), c.answers);
        EXPECT_EQ(countAt(*answer, 8), c.authority);
        // Exactly the message: nothing cut, nothing left over from the buffer.
        EXPECT_EQ(messageLength(*answer), answer->size());
    }
    auto two = ask("two.test.", 1, 10s);
    ASSERT_TRUE(two.ok());
    // The raw address bytes are searched for because the order of the two records is left open.
    EXPECT_TRUE(holds(*two, Bytes{192, 0, 2, 1}));
    EXPECT_TRUE(holds(*two, Bytes{192, 0, 2, 2}));
}

TEST_F(HostResolverPeer, FailuresAreValuesWithTexts)
{
    auto failing = ask("failing.test.", 1, 10s);
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().kind, ErrorKind::noAnswer);
    EXPECT_EQ(failing.error().message, "The host resolver gave up: no answer.");

    // Changes only this test's configuration, since each test gets its own fixture object.
    m_configuration.servers = {{"::1", 53}};
    auto unusable = ask("two.test.", 1, 10s);
    ASSERT_FALSE(unusable.ok());
    EXPECT_EQ(unusable.error().kind, ErrorKind::refused);
    EXPECT_EQ(unusable.error().message, "The host resolver refused the query (::1 is not an IPv4 address).");
}

TEST_F(HostResolverPeer, SilentServerEndsAtTheDeadline)
{
    // The query runs on a second thread so that the wait for it can have a bound of its own.
    auto pending = std::async(std::launch::async, [&] { return ask("silent.test.", 1, 1500ms); });
    // Bounded: the caller never waits for the C library's own retries.
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    auto outcome = pending.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, ErrorKind::timeout);
    EXPECT_EQ(outcome.error().message, "No answer from the host resolver within the timeout.");
    // Shows that the query reached the server, so the timeout came from its silence and not from a
    // failure to send.
    EXPECT_TRUE(m_peer->waitForLog("QUERY silent.test. udp", 5s));
}

TEST_F(HostResolverPeer, StopEndsAWaitingQuery)
{
    std::stop_source source;
    // The deadline of 120 seconds lies far beyond the 30 second wait below, so a return in time
    // can only come from the stop.
    auto pending = std::async(std::launch::async, [&] { return ask("silent.test.", 1, 120s, source.get_token()); });
    // Given a worker waiting for a server that never answers,
    ASSERT_TRUE(m_peer->waitForLog("QUERY silent.test. udp", 20s)) << m_peer->log();
    // when stop is requested, the caller returns long before the deadline.
    source.request_stop();
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    auto outcome = pending.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, ErrorKind::cancelled);
    EXPECT_EQ(outcome.error().message, "The query was cancelled.");
}

TEST_F(HostResolverPeer, StopBeforeTheQueryAsksNothing)
{
    std::stop_source source;
    source.request_stop();
    auto outcome = ask("two.test.", 1, 10s, source.get_token());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, ErrorKind::cancelled);
    // A query sent after this one is the first the server sees.
    ASSERT_TRUE(ask("empty.test.", 1, 10s).ok());
    EXPECT_EQ(m_peer->count("QUERY "), 1u) << m_peer->log();
}
