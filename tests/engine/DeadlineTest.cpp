// Deadlines, name lookup, connect and the readiness wait; handshakes against listeners that never
// answer. Only 127.0.0.1 and ::1 are used.

#include "engine/Network.h"
#include "engine/Probe.h"
#include "peers/Peers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace vantrel::engine {
namespace {

using protocol::EngineFailure;

// Runs the call and hands back a copy of the EngineError it throws, so one test can look at
// several fields. Any other exception passes through to the test framework. When nothing is
// thrown, a non-fatal failure is recorded and a default EngineError comes back, so the caller's
// own expectations still run on it.
template <class F>
EngineError errorOf(F&& call)
{
    try {
        call();
    } catch (const EngineError& error) {
        return error;
    }
    ADD_FAILURE() << "no EngineError was thrown";
    return {};
}

// Creating an IPv6 socket can succeed on a host that has no ::1 address, so binding is what
// decides. The port stays zero, which lets the kernel pick a free one and keeps the check from
// clashing with a port in use.
bool haveIPv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

protocol::TLSProbeRequest probeRequest(const std::string& host, std::uint16_t port, double timeout)
{
    protocol::TLSProbeRequest request;
    request.host = host;
    request.port = port;
    request.timeoutSeconds = timeout;
    return request;
}

// Holds a network failure to its whole shape: exact message, no library errors, no
// client-certificate result, no diagnosis, and not marked for a survey. The message is compared in
// full, so any change of wording in the engine shows up here.
void expectNetworkFailure(const EngineError& error, const std::string& message)
{
    EXPECT_EQ(error.failure.code, EngineFailure::Code::network);
    EXPECT_EQ(error.failure.message, message);
    EXPECT_TRUE(error.failure.libraryErrors.empty());
    EXPECT_FALSE(error.failure.clientAuth);
    EXPECT_FALSE(error.failure.diagnosis);
    EXPECT_FALSE(error.surveyable);
}

TEST(Deadline, TotalIsWrittenAsTruncatedWholeSeconds)
{
    const struct
    {
        const char* name;
        double seconds;
        // The negative case tells truncation from rounding down: -2.7 gives "-2", where a floor
        // would give "-3". In the same way 10.9 gives "10", where rounding would give "11".
        const char* expected;
    } cases[] = {
        {"below one", 0.4, "0"},
        {"one", 1.0, "1"},
        {"fraction truncated, not rounded", 10.9, "10"},
        {"large", 120.0, "120"},
        {"negative truncates toward zero", -2.7, "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Deadline(c.seconds).totalText(), c.expected);
    }
}

TEST(Deadline, RequestDeadlineIsAtLeastOneSecond)
{
    const struct
    {
        const char* name;
        double timeout;
        // NaN compares false with everything, so the order of operands in a clamp matters:
        // std::max(1.0, NaN) yields 1.0, but std::max(NaN, 1.0) yields NaN. The NaN row pins the
        // result to one second.
        double total;
    } cases[] = {
        {"zero", 0.0, 1.0},
        {"below one", 0.4, 1.0},
        {"negative", -5.0, 1.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0},
        {"above one kept", 10.9, 10.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Deadline deadline = requestDeadline(c.timeout);
        EXPECT_EQ(deadline.total(), c.total);
        // Time runs on between making the deadline and reading it, so the remainder is held to a
        // range. For 10.9 it must be above 10.4 and at most 10.9; half a second leaves room for a
        // busy machine.
        EXPECT_GT(deadline.remaining(), c.total - 0.5);
        EXPECT_LE(deadline.remaining(), c.total);
    }
}

TEST(Deadline, RemainingGoesNegativeOncePassed)
{
    // A negative length puts the deadline in the past from the start, so the test needs no sleep.
    const Deadline passed(-1.0);
    EXPECT_LT(passed.remaining(), 0);
    EXPECT_FALSE(passed.hasTimeLeft());
    EXPECT_TRUE(Deadline(5).hasTimeLeft());
}

TEST(SocketWait, PassedDeadlineReturnsFalseWithoutPolling)
{
    // Polling a closed descriptor would report it ready (POLLNVAL); not polling gives false.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(network::waitReady(pair[0], net::readEvents, Deadline(-0.5)));
}

TEST(SocketWait, ReadyAndNotReadyInTime)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    net::Socket a(pair[0]);
    net::Socket b(pair[1]);
    // Nothing has been sent yet, so this wait runs its full 0.2 s and ends with false. The write
    // wait below succeeds at once, because the send buffer is empty.
    EXPECT_FALSE(network::waitReady(a.get(), net::readEvents, Deadline(0.2)));
    EXPECT_TRUE(network::waitReady(a.get(), net::writeEvents, Deadline(1)));
    // MSG_NOSIGNAL turns a broken peer into an error return; without it SIGPIPE could end the
    // whole test program.
    ASSERT_EQ(::send(b.get(), "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(network::waitReady(a.get(), net::readEvents, Deadline(1)));
    // A hang-up counts as ready: the caller's next call reports it.
    b.reset();
    char byte;
    // The byte sent earlier has to be read first. Left in the buffer, it would make the socket
    // readable by itself, and the last wait would prove nothing about the hang-up.
    ASSERT_EQ(::recv(a.get(), &byte, 1, 0), 1);
    EXPECT_TRUE(network::waitReady(a.get(), net::readEvents, Deadline(1)));
}

TEST(SocketResolve, LookupOutlivingTheDeadlineIsAbandoned)
{
    // The lookup goes on after resolve has given up and may outlast this test's body. The flag is
    // therefore shared and captured by value; a reference to a local would dangle by the time it
    // is set.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    NameLookup slow = [finished](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // The name asked for is ignored in favour of a literal address, so the late answer is a
        // genuine address list obtained without asking a name server.
        const int rc = ::getaddrinfo("127.0.0.1", service, hints, result);
        *finished = true;
        return rc;
    };
    const auto error = errorOf([&] { (void)network::resolve("slow.test", 443, Deadline(1), slow); });
    expectNetworkFailure(error, "Could not resolve “slow.test” within 1 s.");
    // The error arrives after about 1 s, while the lookup sets the flag after 2.5 s at the
    // earliest. Had resolve waited for the lookup to end, the flag would already be true.
    EXPECT_FALSE(*finished) << "the caller waited for the lookup";
}

TEST(SocketResolve, ResolverFailuresBecomeSentences)
{
    // A lookup can end without an address in two ways: with an error code, whose gai_strerror text
    // goes into the message, or with success and a null list, which has to be reported as well.
    NameLookup unknown = [](const char*, const char*, const addrinfo*, addrinfo** result) {
        *result = nullptr;
        return EAI_NONAME;
    };
    NameLookup empty = [](const char*, const char*, const addrinfo*, addrinfo** result) {
        *result = nullptr;
        return 0;
    };
    expectNetworkFailure(errorOf([&] { (void)network::resolve("nowhere.test", 443, Deadline(2), unknown); }),
                         std::string("Could not resolve “nowhere.test”: ") + ::gai_strerror(EAI_NONAME) + ".");
    expectNetworkFailure(errorOf([&] { (void)network::resolve("empty.test", 443, Deadline(2), empty); }),
                         "Could not resolve “empty.test”: no address.");
}

TEST(SocketConnect, RefusedConnectionNamesTheSystemText)
{
    const testsupport::RefusedPort refused;
    const std::uint16_t port = refused.port();
    expectNetworkFailure(errorOf([&] { (void)network::connect("127.0.0.1", port, Deadline(2)); }),
                         "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused.");
    // The skip comes after the IPv4 check, so that part still counts on a host without IPv6.
    if (!haveIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    // An IPv6 literal is written without brackets.
    expectNetworkFailure(errorOf([&] { (void)network::connect("::1", port, Deadline(2)); }),
                         "Could not connect to ::1:" + std::to_string(port) + ": Connection refused.");
}

TEST(SocketConnect, ConnectedSocketIsBlockingWithTimeoutsAndNumericAddress)
{
    test::SilentListener listener;
    ASSERT_TRUE(listener.ok());
    Connection connection = network::connect("127.0.0.1", listener.port(), Deadline(3));
    ASSERT_TRUE(connection.socket);
    EXPECT_EQ(connection.address, "127.0.0.1");
    // The socket must be back in blocking mode, as SO_RCVTIMEO bounds blocking reads only.
    EXPECT_EQ(::fcntl(connection.socket.get(), F_GETFL) & O_NONBLOCK, 0);
    timeval receive{};
    socklen_t length = sizeof receive;
    ASSERT_EQ(::getsockopt(connection.socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, &length), 0);
    // A zero SO_RCVTIMEO means waiting without limit, so the lower bound matters: more than one
    // second must be left of the three. The upper bound looks at whole seconds alone, as
    // connecting uses up part of the time.
    EXPECT_GT(receive.tv_sec * 1000000 + receive.tv_usec, 1000000);
    EXPECT_LE(receive.tv_sec, 3);

    if (!haveIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    test::SilentListener listener6(true);
    ASSERT_TRUE(listener6.ok());
    EXPECT_EQ(network::connect("::1", listener6.port(), Deadline(3)).address, "::1");
}

TEST(SocketConnect, PassedDeadlineTriesNoAddress)
{
    test::SilentListener listener;
    // The lookup answers, but no time is left to try the address.
    NameLookup late = [](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ::getaddrinfo(host, service, hints, result);
    };
    // The clock starts here, outside the call. After the 60 ms sleep the 40 ms are gone, so
    // connect is entered about 20 ms late.
    const Deadline deadline(0.04);
    const auto error = errorOf([&] {
        // The wait takes the answer once it is there, however late; the connect then finds no time.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        (void)network::connect("127.0.0.1", listener.port(), deadline, late);
    });
    EXPECT_EQ(error.failure.code, EngineFailure::Code::network);
    // Either sentence is right, depending on whether the wait for the lookup or the connect
    // notices the passed deadline first. Both say "0 s" because 0.04 is truncated to whole
    // seconds.
    EXPECT_TRUE(error.failure.message == "Could not resolve “127.0.0.1” within 0 s." ||
                error.failure.message ==
                    "Could not connect to 127.0.0.1:" + std::to_string(listener.port()) + ": timed out after 0 s.")
        << error.failure.message;
}

TEST(SocketConnect, ListenerWhoseQueueIsFullTimesOut)
{
    test::SilentListener listener(false, 0);
    ASSERT_TRUE(listener.ok());
    // On Linux a connection request to a full accept queue is dropped, not refused. The connect
    // therefore stays pending until the deadline ends it.
    listener.fillBacklog();
    expectNetworkFailure(errorOf([&] { (void)network::connect("127.0.0.1", listener.port(), Deadline(1)); }),
                         "Could not connect to 127.0.0.1:" + std::to_string(listener.port()) +
                             ": timed out after 1 s.");
}

// The kernel completes the TCP connection although nobody accepts it, so the time runs out in the
// handshake and the code is tls, not network. Both short time-outs are raised to one second, hence
// "within 1 s" in each case.
TEST(ProbeDeadline, SilentServerEndsWithTheHandshakeTimeOut)
{
    test::SilentListener listener;
    ASSERT_TRUE(listener.ok());
    const struct
    {
        const char* name;
        double timeout;
        bool checkClientAuth;
    } cases[] = {
        {"zero time-out gives one second", 0.0, false},
        {"0.4 s gives one second, with the client-certificate watch", 0.4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = probeRequest("127.0.0.1", listener.port(), c.timeout);
        request.checkClientAuth = c.checkClientAuth;
        const auto error = errorOf([&] { (void)TLSProbe(request).run(); });
        EXPECT_EQ(error.failure.code, EngineFailure::Code::tls);
        EXPECT_EQ(error.failure.message, "TLS handshake failed: the server did not answer within 1 s.");
        EXPECT_TRUE(error.failure.libraryErrors.empty());
        EXPECT_FALSE(error.failure.diagnosis) << "a time-out is never surveyed";
        EXPECT_FALSE(error.surveyable);
        // The client-certificate result is present exactly when it was asked for. This has to be
        // an assertion, since the lines below dereference the optional.
        ASSERT_EQ(error.failure.clientAuth.has_value(), c.checkClientAuth);
        if (c.checkClientAuth) {
            // The server sent nothing, so neither a certificate request nor an alert can have been
            // seen.
            EXPECT_FALSE(error.failure.clientAuth->requested);
            EXPECT_FALSE(error.failure.clientAuth->alertAfterHandshake);
        }
    }
}

TEST(ProbeDeadline, ConnectFailureCarriesNoClientAuthOrDiagnosis)
{
    const testsupport::RefusedPort refused;
    const std::uint16_t port = refused.port();
    auto request = probeRequest("127.0.0.1", port, 2);
    // The watch is asked for on purpose: expectNetworkFailure then shows that a failed connect
    // reports no client-certificate result even so.
    request.checkClientAuth = true;
    expectNetworkFailure(errorOf([&] { (void)TLSProbe(request).run(); }),
                         "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused.");
}

TEST(ProbeDeadline, OverlongALPNNameIsRefusedBeforeConnecting)
{
    // Nothing listens on the port: a refusal that came after connecting would be a network failure.
    const testsupport::RefusedPort refused;
    const std::uint16_t port = refused.port();
    const struct
    {
        const char* name;
        // ALPN stores each name behind a one-byte length and forbids empty names, so 256 and 0 are
        // the nearest sizes outside the range.
        std::string alpn;
    } cases[] = {{"256 bytes", std::string(256, 'a')}, {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = probeRequest("127.0.0.1", port, 2);
        // The bad name comes second, after a valid one, so a check of the first entry alone would
        // miss it.
        request.alpn = {"h2", c.alpn};
        const auto error = errorOf([&] { (void)TLSProbe(request).run(); });
        EXPECT_EQ(error.failure.code, EngineFailure::Code::invalidInput);
        EXPECT_EQ(error.failure.message, "The ALPN protocol name “" + c.alpn + "” must be 1 to 255 bytes long.");
    }
}

} // namespace
} // namespace vantrel::engine
