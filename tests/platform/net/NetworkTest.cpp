// Lookup, waits, connect and UDP on loopback. Slow peers block on events the test controls.

#include "net/Connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace vantrel::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback socket bound to a port the kernel picks; TCP sockets listen only when asked to.
class LoopbackSocket
{
public:
    // Without a backlog the socket is bound but never listens, which suits UDP and the
    // refused-port test. Zero is a real backlog and does listen.
    LoopbackSocket(int type, std::optional<int> backlog = std::nullopt)
        : m_socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0))
    {
        // Zeroed, so the port is 0 and bind lets the kernel choose one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::bind(fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // The chosen port is known only after bind, so it is read back here.
        socklen_t length = sizeof address;
        ::getsockname(fd(), reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (backlog)
            m_ok = m_ok && ::listen(fd(), *backlog) == 0;
    }

    bool ok() const { return m_ok; }
    int fd() const { return m_socket.get(); }
    std::uint16_t port() const { return m_port; }

private:
    // Owns the descriptor and closes it with the object.
    Socket m_socket;
    std::uint16_t m_port = 0;
    bool m_ok = false;
};

// Goes through the project's own lookup, which needs no DNS for a literal. Pass false for stream
// to get addresses for UDP.
std::vector<Address> loopback(std::uint16_t port, bool stream = true)
{
    LookupOptions options;
    options.stream = stream;
    auto addresses = resolve("127.0.0.1", port, options, Deadline(5.0), Canceller());
    EXPECT_TRUE(addresses.ok());
    return addresses.ok() ? *addresses : std::vector<Address>{};
}

std::pair<Socket, Socket> socketPair()
{
    // Both stay -1 if socketpair fails, which the tests catch by checking the two sockets first.
    int ends[2] = {-1, -1};
    (void)::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    return {Socket(ends[0]), Socket(ends[1])};
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Lookup, LiteralsAreReadWithoutTheLookupFunction)
{
    std::atomic<int> calls = 0;
    LookupOptions options;
    // Counts its calls and otherwise behaves like the real lookup, so the zero checked at the end
    // shows that literals bypass it.
    options.function = [&](const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
        ++calls;
        return ::getaddrinfo(host, service, hints, result);
    };
    // In the third case %1 is a scope, which text() leaves out.
    const struct
    {
        const char* host;
        const char* text;
        int family;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", AF_INET},
        {"::1", "::1", AF_INET6},
        {"fe80::1%1", "fe80::1", AF_INET6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_TRUE(isAddressLiteral(c.host));
        // A passed deadline: a literal needs no wait at all.
        auto addresses = resolve(c.host, 853, options, Deadline(-1.0), Canceller());
        ASSERT_TRUE(addresses.ok()) << addresses.error().detail;
        ASSERT_EQ(addresses->size(), 1u);
        EXPECT_EQ(addresses->front().family(), c.family);
        EXPECT_EQ(addresses->front().text(), c.text);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(isAddressLiteral("dns.example.test"));
    EXPECT_FALSE(isAddressLiteral("127.0.0.1.example"));
}

TEST(Lookup, SlowLookupIsAbandonedAtTheDeadline)
{
    // The lookup blocks until the test lets it go, long after the caller has given up.
    auto release = std::make_shared<std::promise<void>>();
    // Shared ownership, because the lookup thread may outlive the call to resolve that started it.
    auto finished = std::make_shared<std::promise<void>>();
    LookupOptions options;
    // Gate and promise are captured by value, so the function owns what it uses after the caller
    // has given up.
    options.function = [gate = release->get_future().share(), finished](const char*, const char* service,
                                                                         const addrinfo* hints, addrinfo** result) {
        gate.wait();
        // Looks up a literal instead of the given name, so no real DNS query is sent.
        const int status = ::getaddrinfo("127.0.0.1", service, hints, result);
        finished->set_value();
        return status;
    };
    const auto start = Clock::now();
    auto addresses = resolve("slow.test", 443, options, Deadline(0.3), Canceller());
    ASSERT_FALSE(addresses.ok());
    EXPECT_EQ(addresses.error().kind, NetError::Kind::timeout);
    // Slightly below the 0.3 second deadline to allow for timer rounding; the upper bound shows
    // that the caller did not wait for the blocked lookup.
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), 3.0);
    // The abandoned thread still runs to its end and frees its answer (the sanitizers would see a leak).
    release->set_value();
    // Waits for the abandoned lookup, so that its thread gets past getaddrinfo before the test
    // ends.
    EXPECT_EQ(finished->get_future().wait_for(10s), std::future_status::ready);
}

TEST(Lookup, FailuresKeepTheResolverStatus)
{
    // A lookup can report success, status 0, and still deliver an empty list; that counts as a
    // failure with its own text. A null description stands for the system's text with a full stop
    // added.
    const struct
    {
        const char* name;
        int status;
        const char* description;
    } cases[] = {
        {"name not known", EAI_NONAME, nullptr},
        {"no address at all", 0, "The host name has no IPv4 or IPv6 address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LookupOptions options;
        options.function = [&c](const char*, const char*, const addrinfo*, addrinfo** result) {
            *result = nullptr;
            return c.status;
        };
        auto addresses = resolve("nowhere.test", 53, options, Deadline(5.0), Canceller());
        ASSERT_FALSE(addresses.ok());
        EXPECT_EQ(addresses.error().kind, NetError::Kind::failed);
        EXPECT_EQ(addresses.error().lookupStatus, c.status);
        EXPECT_EQ(addresses.error().description,
                  c.description ? c.description : std::string(::gai_strerror(c.status)) + ".");
    }
}

TEST(Cancel, StopDuringALookupEndsTheWaitAtOnce)
{
    std::stop_source stop;
    auto release = std::make_shared<std::promise<void>>();
    LookupOptions options;
    // Stop is requested from inside the lookup, while the caller waits for it.
    options.function = [&stop, gate = release->get_future().share()](const char*, const char*, const addrinfo*,
                                                                     addrinfo** result) {
        // Runs on the lookup's side while the caller waits, so the stop is certain to fall within
        // the lookup. The gate then keeps the lookup from finishing by itself.
        stop.request_stop();
        gate.wait();
        *result = nullptr;
        return EAI_NONAME;
    };
    Canceller canceller(stop.get_token());
    const auto start = Clock::now();
    auto addresses = resolve("hanging.test", 53, options, Deadline(30.0), canceller);
    // Released before the assertions, so a failed one cannot leave the lookup blocked.
    release->set_value();
    ASSERT_FALSE(addresses.ok());
    EXPECT_EQ(addresses.error().kind, NetError::Kind::cancelled);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(Cancel, StopFromAnotherThreadEndsAReadWait)
{
    auto [a, b] = socketPair();
    ASSERT_TRUE(a && b);
    std::stop_source stop;
    Canceller canceller(stop.get_token());
    const auto start = Clock::now();
    // The stop may land before or during the wait; both must end as cancelled.
    std::thread stopper([&] { stop.request_stop(); });
    auto waited = canceller.wait(a.get(), readEvents, Deadline(30.0));
    // Joined before any assertion can leave the test, as a joinable thread must not be destroyed.
    stopper.join();
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().kind, NetError::Kind::cancelled);
    EXPECT_LT(secondsSince(start), 5.0);
}

TEST(Wait, ReadyTimeoutAndHangUp)
{
    auto [a, b] = socketPair();
    ASSERT_TRUE(a && b);
    // Built without a stop token, so only readiness or the deadline can end its waits.
    const Canceller never;
    // Nothing was written to the other end, so there is nothing to read and the wait runs out.
    auto idle = never.wait(a.get(), readEvents, Deadline(0.1));
    ASSERT_FALSE(idle.ok());
    EXPECT_EQ(idle.error().kind, NetError::Kind::timeout);
    EXPECT_TRUE(never.wait(a.get(), writeEvents, Deadline(1.0)).ok());
    // A hang-up counts as ready: the next read reports it.
    b.reset();
    EXPECT_TRUE(never.wait(a.get(), readEvents, Deadline(1.0)).ok());
    // A passed deadline does not poll: a closed descriptor would otherwise be "ready".
    const int closed = a.release();
    ::close(closed);
    // release() gave up ownership, so the close above was the only one. poll reports a closed
    // descriptor at once as an event, so an error here shows that the deadline was checked first.
    EXPECT_FALSE(never.wait(closed, readEvents, Deadline(-0.5)).ok());
}

TEST(Connect, RefusedPortIsAFailureWithTheSystemError)
{
    // Bound but not listening: the port stays ours and refuses connections.
    LoopbackSocket bound(SOCK_STREAM);
    ASSERT_TRUE(bound.ok());
    // The host answers the handshake with a reset, so this fails at once and not at the deadline.
    auto connection = Connection::open(Connection::Kind::tcp, loopback(bound.port()), Deadline(5.0), Canceller());
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().kind, NetError::Kind::failed);
    EXPECT_EQ(connection.error().systemError, ECONNREFUSED);
}

TEST(Connect, FullAcceptQueueTimesOutAtTheDeadline)
{
    // Backlog 0 keeps the accept queue as short as the system allows, and nothing here accepts a
    // connection.
    LoopbackSocket listener(SOCK_STREAM, 0);
    ASSERT_TRUE(listener.ok());
    // Fill the queue until a handshake gets no answer; the next one gets none either.
    const Address address = loopback(listener.port()).front();
    // Kept open to the end of the test, because closing them could make room in the queue.
    std::vector<Socket> fillers;
    // How many connections fit depends on the system, so the loop goes on until one gets no
    // answer, with 16 as the upper limit.
    for (bool answered = true; answered && fillers.size() < 16;) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        (void)::connect(fillers.back().get(), address.socketAddress(), address.length);
        // A non-blocking connect becomes writable once the handshake is done. No event within half
        // a second means that the queue is full.
        answered = Canceller().wait(fillers.back().get(), writeEvents, Deadline(0.5)).ok();
    }
    ASSERT_LT(fillers.size(), 16u) << "the accept queue never filled";
    const auto start = Clock::now();
    auto connection = Connection::open(Connection::Kind::tcp, loopback(listener.port()), Deadline(0.5), Canceller());
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().kind, NetError::Kind::timeout);
    // The lower bound rules out an early refusal, and the upper one a wait for the system's own
    // much longer connect timeout.
    EXPECT_GE(secondsSince(start), 0.45);
    EXPECT_LT(secondsSince(start), 3.0);
}

TEST(Connect, ListenerAcceptsAndThePeerIsTheAddressReached)
{
    LoopbackSocket listener(SOCK_STREAM, 4);
    ASSERT_TRUE(listener.ok());
    auto connection = Connection::open(Connection::Kind::tcp, loopback(listener.port()), Deadline(5.0), Canceller());
    ASSERT_TRUE(connection.ok()) << connection.error().detail;
    EXPECT_EQ(connection->peer().text(), "127.0.0.1");
    EXPECT_EQ(connection->peer().scopedText(), "127.0.0.1");

    // The kernel finished the handshake when the client connected, so this takes a waiting
    // connection and does not block.
    Socket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted);
    const std::vector<std::uint8_t> hello{'h', 'i', '!'};
    ASSERT_TRUE(connection->sendAll(hello, Deadline(5.0), Canceller()).ok());
    char echoed[3];
    // TCP may deliver the bytes in pieces; MSG_WAITALL holds the call until all three are there.
    ASSERT_EQ(::recv(accepted.get(), echoed, sizeof echoed, MSG_WAITALL), 3);
    // Two of the three bytes go back and then the stream closes. The reader, asking for three,
    // must return "hi" as a success and not as an error.
    ASSERT_EQ(::send(accepted.get(), echoed, 2, MSG_NOSIGNAL), 2);
    accepted.reset();
    // Fewer bytes than asked for only when the peer closed the stream.
    auto received = connection->receiveExactly(3, Deadline(5.0), Canceller());
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(*received, (std::vector<std::uint8_t>{'h', 'i'}));
}

TEST(Udp, DatagramRoundTrip)
{
    LoopbackSocket server(SOCK_DGRAM);
    ASSERT_TRUE(server.ok());
    // The false asks for datagram addresses, which have to match the UDP connection kind.
    auto connection = Connection::open(Connection::Kind::udp, loopback(server.port(), false), Deadline(5.0),
                                       Canceller());
    ASSERT_TRUE(connection.ok()) << connection.error().detail;
    const std::vector<std::uint8_t> query{1, 2, 3, 4};
    ASSERT_TRUE(connection->sendAll(query, Deadline(5.0), Canceller()).ok());

    std::uint8_t buffer[64];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // The client's port was picked by the kernel, so the server learns it from the sender address
    // and replies there.
    const ssize_t got = ::recvfrom(server.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_EQ(got, 4);
    const std::uint8_t answer[] = {9, 8, 7};
    ASSERT_EQ(::sendto(server.fd(), answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), length), 3);

    auto received = connection->receiveDatagram(Deadline(5.0), Canceller());
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(*received, (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(Udp, FloodOfDatagramsDoesNotExtendTheDeadline)
{
    LoopbackSocket server(SOCK_DGRAM);
    ASSERT_TRUE(server.ok());
    auto connection = Connection::open(Connection::Kind::udp, loopback(server.port(), false), Deadline(5.0),
                                       Canceller());
    ASSERT_TRUE(connection.ok());
    // This one byte serves only to show the server the client's address, which the flood needs as
    // its target.
    ASSERT_TRUE(connection->sendAll(std::vector<std::uint8_t>{0}, Deadline(5.0), Canceller()).ok());
    sockaddr_storage client{};
    socklen_t length = sizeof client;
    std::uint8_t byte;
    ASSERT_EQ(::recvfrom(server.fd(), &byte, 1, 0, reinterpret_cast<sockaddr*>(&client), &length), 1);

    // Noise until the test is over; the receiver drops every datagram, as an exchange drops answers
    // to other queries.
    std::atomic<bool> done = false;
    // Uses the test's locals by reference, so it must be joined before they go out of scope.
    std::thread flood([&] {
        const std::uint8_t noise[] = {0xFF, 0xFF};
        while (!done)
            (void)::sendto(server.fd(), noise, sizeof noise, 0, reinterpret_cast<sockaddr*>(&client), length);
    });
    // One deadline is shared by all the reads below. Were a new one made for each read, every
    // datagram would extend the wait and the loop might not end.
    const Deadline deadline(0.4);
    const auto start = Clock::now();
    NetError last;
    int received = 0;
    // Only an error leaves this loop, and the error expected is the timeout.
    for (;;) {
        auto datagram = connection->receiveDatagram(deadline, Canceller());
        if (!datagram.ok()) {
            last = datagram.error();
            break;
        }
        ++received;
    }
    // Set before the join, since the thread runs until it sees it. Both come before the checks.
    done = true;
    flood.join();
    // Without at least one datagram received, the timeout would prove nothing about a flood.
    EXPECT_GT(received, 0);
    EXPECT_EQ(last.kind, NetError::Kind::timeout);
    EXPECT_LT(secondsSince(start), 2.0);
}

} // namespace
} // namespace vantrel::net
