/*
 * Builds DNS messages byte by byte and serves them from a small poll loop, so that a test decides
 * exactly what the client receives. The loop records each complete query under the mutex, wakes
 * waiting tests, and only then runs the script and sends its reply. A client that has its answer
 * can therefore rely on the query being in the lists. Scripts run on the server's thread without
 * the mutex held, so they may read those lists themselves, and whatever they capture by reference
 * must outlive the server.
 */
#pragma once

// Scripted DNS servers on 127.0.0.1 for client and exchange tests: a UDP socket and a TCP listener
// on one port, each answering through a script the test gives. Everything runs on one thread that
// the destructor stops and joins.

#include "dns/DNSMessage.h"
#include "support/Ports.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::dns::testing {

// Datagrams to send back for one received query (any number, in order).
using UDPScript = std::function<std::vector<Bytes>(const Bytes& query, int index)>;
// Raw bytes to write on a TCP connection for one received query; nullopt: keep silent until the
// client goes. The connection is closed after writing.
using TCPScript = std::function<std::optional<Bytes>(const Bytes& query, int index)>;

// The question most tests ask.
inline DNSQuestion question()
{
    return DNSQuestion{*DNSName::parse("www.example.test"), DNSRecordType::a, DNSClass::internet};
}

// DNS over TCP puts the length in front of each message as two bytes, high byte first: 300 bytes
// give 0x01 0x2C.
inline Bytes framed(const Bytes& message)
{
    Bytes out{static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size() & 0xFF)};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

inline std::uint16_t idOf(const Bytes& message)
{
    // A message too short to hold an ID gives 0 instead of a read past its end.
    return message.size() < 2 ? 0 : static_cast<std::uint16_t>((message[0] << 8) | message[1]);
}

// A bare 12-byte header: the ID, the high flags byte (0x80 is QR) and a question count.
inline Bytes header(std::uint16_t id, std::uint8_t flagsHigh, std::uint16_t questions)
{
    // Byte 3, which holds the response code, is zero, and so are the answer, authority and
    // additional counts in the last six bytes. With one question, bytes 4 and 5 are 0 and 1.
    return Bytes{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), flagsHigh, 0,
                 static_cast<std::uint8_t>(questions >> 8), static_cast<std::uint8_t>(questions), 0, 0, 0, 0, 0, 0};
}

// An answer to `queryBytes` with one A record 192.0.2.1 (or none), the given flags and rcode.
inline Bytes answerTo(const Bytes& queryBytes, DNSHeaderFlags flags = DNSHeaderFlags::rd, DNSRCode rcode = {},
                      bool withRecord = true, std::optional<std::uint16_t> id = std::nullopt)
{
    // Bytes that do not decode as a query give an empty message. With a record asked for, the
    // query must hold a question, since the record takes its name from the first one.
    auto query = DNSMessage::decode(queryBytes);
    if (!query.ok())
        return {};
    std::vector<DNSResourceRecord> answers;
    if (withRecord)
        answers.push_back(DNSResourceRecord::fromRawRData(query->questions.front().name, DNSRecordType::a,
                                                          DNSClass::internet, 300, Bytes{192, 0, 2, 1}));
    Bytes out = DNSMessage::response(*query, flags, rcode, answers, {}, {}, std::nullopt).encode();
    // The ID is overwritten after encoding, so the rest of the answer still fits the query and
    // only the ID is wrong.
    if (id) {
        out[0] = static_cast<std::uint8_t>(*id >> 8);
        out[1] = static_cast<std::uint8_t>(*id & 0xFF);
    }
    return out;
}

// The query lists are shared between threads and guarded by the mutex. The sockets and connections
// belong to the server's thread while it runs, and the destructor touches them only after the
// join.
class ScriptedServer
{
public:
    // Without `listens`, the TCP port stays bound but refuses every connection.
    ScriptedServer(UDPScript udp, TCPScript tcp = {}, bool listens = true)
        : m_udpScript(std::move(udp)), m_tcpScript(std::move(tcp)), m_listens(listens)
    {
        for (int tries = 0; tries < 20 && m_port == 0; ++tries)
            bindBoth();
        // Started last, so the loop can read the sockets and scripts without a lock.
        m_thread = std::thread([this] { loop(); });
    }

    ~ScriptedServer()
    {
        // The loop notices the flag after at most one 20 ms poll, plus any script still running.
        // The sockets are closed only after the join, so the loop never polls a closed one.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_udp, m_listener})
            if (fd >= 0)
                close(fd);
        for (auto& c : m_connections)
            close(c.fd);
    }

    std::uint16_t port() const { return m_port; }

    std::vector<Bytes> udpQueries() const
    {
        // Returns a copy made under the lock, because the server's thread may append while the
        // test reads.
        std::lock_guard lock(m_mutex);
        return m_udpQueries;
    }
    std::vector<Bytes> tcpQueries() const
    {
        std::lock_guard lock(m_mutex);
        return m_tcpQueries;
    }
    // Waits until the server has seen `count` queries, over UDP and TCP together; whether it has.
    bool waitForQueries(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before the first wait, so queries that arrived earlier count
        // too. At the limit it returns false.
        return m_queried.wait_for(lock, limit, [&] { return m_udpQueries.size() + m_tcpQueries.size() >= count; });
    }

private:
    // A descriptor of -1 marks a closed connection until the loop removes it.
    struct Connection
    {
        int fd;
        Bytes buffer;
        bool answered = false;
    };

    // Binds UDP to a port the system picks, then tries the same number for TCP. That number may be
    // taken there, so a failure closes everything and leaves the port at 0, which makes the
    // constructor try again.
    void bindBoth()
    {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(udp);
            return;
        }
        socklen_t length = sizeof address;
        // Writes the chosen port back into the address, which the TCP bind below then uses.
        getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (m_listens && listen(listener, 16) != 0)) {
            close(udp);
            close(listener);
            return;
        }
        m_udp = udp;
        m_listener = listener;
        m_port = ntohs(address.sin_port);
    }

    void loop()
    {
        while (!m_stop) {
            // poll skips a negative descriptor, so a server that does not listen keeps its slot
            // and the connections still start at index 2.
            std::vector<pollfd> fds = {{m_udp, POLLIN, 0}, {m_listens ? m_listener : -1, POLLIN, 0}};
            for (auto& c : m_connections)
                fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                serveDatagram();
            if (fds[1].revents & POLLIN) {
                int fd = accept(m_listener, nullptr, nullptr);
                if (fd >= 0)
                    m_connections.push_back({fd, {}});
            }
            // Goes by the size of the polled list. A connection accepted just now sits at the end,
            // was not polled yet and waits for the next round.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents)
                    serveStream(m_connections[i - 2]);
            }
            // Closed connections are removed only after the loop above, since removing one earlier
            // would shift the indexes it uses.
            std::erase_if(m_connections, [](const Connection& c) {
                if (c.fd < 0)
                    return true;
                return false;
            });
        }
    }

    void serveDatagram()
    {
        Bytes buffer(65535);
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(m_udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return;
        buffer.resize(static_cast<std::size_t>(n));
        int index;
        {
            // The index is taken under the same lock as the append, so the first query gets 0. The
            // lock is released before the script runs.
            std::lock_guard lock(m_mutex);
            m_udpQueries.push_back(buffer);
            index = static_cast<int>(m_udpQueries.size()) - 1;
        }
        m_queried.notify_all();
        if (!m_udpScript)
            return;
        for (const Bytes& reply : m_udpScript(buffer, index))
            sendto(m_udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }

    void serveStream(Connection& c)
    {
        std::uint8_t chunk[4096];
        ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            close(c.fd);
            c.fd = -1;
            return;
        }
        // TCP may deliver a query in pieces, so bytes are gathered until the announced length is
        // there. For a length of 34 that means 36 bytes with the prefix.
        c.buffer.insert(c.buffer.end(), chunk, chunk + n);
        if (c.answered || c.buffer.size() < 2)
            return;
        std::size_t length = (c.buffer[0] << 8) | c.buffer[1];
        if (c.buffer.size() < length + 2)
            return;
        Bytes query(c.buffer.begin() + 2, c.buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        int index;
        {
            std::lock_guard lock(m_mutex);
            m_tcpQueries.push_back(query);
            index = static_cast<int>(m_tcpQueries.size()) - 1;
        }
        m_queried.notify_all();
        // Set before the script runs, so a connection left silent is not served again and later
        // reads only serve to notice the client leaving.
        c.answered = true;
        std::optional<Bytes> reply = m_tcpScript ? m_tcpScript(query, index) : std::optional<Bytes>{};
        if (!reply)
            return; // silent: keep the connection open
        // The client may already have closed its end. Without MSG_NOSIGNAL the write could then
        // raise SIGPIPE and end the test program.
        send(c.fd, reply->data(), reply->size(), MSG_NOSIGNAL);
        close(c.fd);
        c.fd = -1;
    }

    UDPScript m_udpScript;
    TCPScript m_tcpScript;
    bool m_listens = true;
    int m_udp = -1;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Connection> m_connections;
    // Mutable, like the condition variable, so that the const query methods can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_queried;
    std::vector<Bytes> m_udpQueries;
    std::vector<Bytes> m_tcpQueries;
};

using vantrel::test::closedPort;

} // namespace vantrel::dns::testing
