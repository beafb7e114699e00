/*
 * Runs fake name servers inside the test process and gives scripts the helpers to build their
 * replies. A datagram is decoded, logged under a mutex and passed to the script, whose reply is
 * encoded at once and queued until it is due. The constructor binds the sockets before it starts
 * the thread, and the destructor joins the thread before it closes them, so the loop reads the
 * sockets without a lock. Only the log and the stop flag are shared while it runs. The functions
 * at the end build names, records and whole responses.
 */
#pragma once

// Scripted DNS servers over UDP on several loopback addresses (127.0.0.x) sharing one port, all
// served by one thread that the destructor stops and joins. A script sees the address a query
// reached and the decoded query, and returns the response to send (after an optional delay) or
// nothing to stay silent. Every received question is logged with its address.

#include "dns/DNSClient.h"
#include "dns/DNSMessage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::dnsanalysis::testing {

using namespace std::chrono_literals;

// What a script returns for one query. The delay is counted from the moment the script returns,
// and other queries are still served meanwhile, which a sleep inside the script would prevent.
struct Reply
{
    dns::DNSMessage message;
    std::chrono::milliseconds delay{0};
};

using Script = std::function<std::optional<Reply>(const std::string& address, const dns::DNSMessage& query)>;

struct Received
{
    std::string address;
    dns::DNSQuestion question;
    bool recursionDesired = false;
    bool dnssecOK = false;
};

class LoopbackAuthorities
{
public:
    LoopbackAuthorities(std::vector<std::string> addresses, Script script)
        : m_addresses(std::move(addresses)), m_script(std::move(script))
    {
        // A failed attempt leaves m_port at 0, so the loop tries again with a new port, up to 30
        // times.
        for (int tries = 0; tries < 30 && m_port == 0; ++tries)
            bindAll();
        if (pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        // Started last, because the loop reads the sockets, addresses and wake pipe without a
        // lock.
        m_thread = std::thread([this] { loop(); });
    }
    ~LoopbackAuthorities()
    {
        // The flag must be set before the byte is written: the loop wakes on the pipe but ends
        // only when it sees the flag. Replies still waiting for their time are dropped.
        m_stop = true;
        if (m_wake[1] >= 0)
            [[maybe_unused]] auto written = write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, since the thread polls and sends on these descriptors until
        // it ends.
        for (int fd : m_sockets)
            close(fd);
        for (int fd : m_wake)
            if (fd >= 0)
                close(fd);
    }
    LoopbackAuthorities(const LoopbackAuthorities&) = delete;
    LoopbackAuthorities& operator=(const LoopbackAuthorities&) = delete;

    std::uint16_t port() const { return m_port; }
    // Returns a copy taken under the lock, so a test can walk it while queries keep arriving.
    std::vector<Received> received() const
    {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    std::size_t countAt(const std::string& address) const
    {
        std::size_t n = 0;
        for (const auto& r : received())
            n += r.address == address;
        return n;
    }

private:
    // A reply waiting for its time. It keeps the socket the query came in on, so the answer leaves
    // from the address the client asked.
    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        int socket;
        sockaddr_in peer;
        Bytes bytes;
    };

    // Binds one socket per address, all on the same port. The first bind asks for port 0 and lets
    // the system choose, and the others must then get that number. If one of them is taken, m_port
    // stays 0 and the constructor calls again.
    void bindAll()
    {
        // Releases what an earlier, partly successful attempt had bound.
        for (int fd : m_sockets)
            close(fd);
        m_sockets.clear();
        std::uint16_t port = 0;
        for (const auto& address : m_addresses) {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(port);
            inet_pton(AF_INET, address.c_str(), &local.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                close(fd);
                return; // try another port
            }
            if (port == 0) {
                // Reads back the port the system chose, so the remaining addresses can ask for the
                // same one.
                socklen_t length = sizeof local;
                getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
                port = ntohs(local.sin_port);
            }
            m_sockets.push_back(fd);
        }
        m_port = port;
    }

    void loop()
    {
        std::vector<Pending> pending;
        while (!m_stop) {
            std::vector<pollfd> fds;
            for (int fd : m_sockets)
                fds.push_back(pollfd{fd, POLLIN, 0});
            // Sleeps until a query, the stop or the next reply's due time, to the nanosecond; without
            // the wake pipe it looks at the stop every 5 ms.
            fds.push_back(pollfd{m_wake[0], POLLIN, 0});
            // Empty means no time limit: with a working wake pipe and no pending reply, the thread
            // sleeps until a descriptor is ready.
            std::optional<std::chrono::nanoseconds> wait;
            if (m_wake[0] < 0)
                wait = 5ms;
            const auto before = std::chrono::steady_clock::now();
            // Keeps the shortest remaining time. With replies due in 40 ms and 15 ms the wait is
            // 15 ms, and an overdue one makes it 0 because a negative time is not a valid limit.
            for (const auto& reply : pending)
                wait = std::min(wait.value_or(reply.due - before), std::max(reply.due - before, 0ns));
            timespec limit{};
            // Splits the wait into whole seconds and the rest: 1.5 s becomes 1 and 500000000.
            if (wait) {
                limit.tv_sec = static_cast<time_t>(wait->count() / 1000000000);
                limit.tv_nsec = static_cast<long>(wait->count() % 1000000000);
            }
            ppoll(fds.data(), fds.size(), wait ? &limit : nullptr, nullptr);
            // Entry i of fds, m_sockets and m_addresses belong together. The wake pipe comes after
            // the sockets, so this loop never reads it.
            for (std::size_t i = 0; i < m_sockets.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                std::uint8_t buffer[65536];
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
                if (n <= 0)
                    continue;
                auto query = dns::DNSMessage::decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
                // Datagrams that do not decode or carry no question are neither logged nor shown
                // to the script.
                if (!query.ok() || query->questions.empty())
                    continue;
                {
                    // Logged before the script runs, so a query left unanswered is counted too,
                    // and a client that has its answer will find its question in the log. The lock
                    // ends with this block, which lets a script call received() itself.
                    std::lock_guard lock(m_lock);
                    m_received.push_back(Received{m_addresses[i], query->questions.front(),
                                                  query->header.flags.contains(dns::DNSHeaderFlags::rd),
                                                  query->edns && query->edns->dnssecOK});
                }
                // Scripts run on the server thread, so state they share with the test needs its
                // own synchronisation.
                if (auto reply = m_script(m_addresses[i], *query))
                    pending.push_back(Pending{std::chrono::steady_clock::now() + reply->delay, fds[i].fd, peer,
                                              reply->message.encode()});
            }
            // Read after the scripts have run, so a reply without delay is already due and goes
            // out in this same pass.
            const auto now = std::chrono::steady_clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->due <= now) {
                    sendto(it->socket, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<sockaddr*>(&it->peer),
                           sizeof it->peer);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::vector<std::string> m_addresses;
    Script m_script;
    std::vector<int> m_sockets;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
    // Guards m_received, which the server thread appends to while tests read it; mutable so that
    // the const received() can lock it.
    mutable std::mutex m_lock;
    std::vector<Received> m_received;
    std::thread m_thread;
};

// Record and message builders for scripts.
// A client that knows no system resolver: every query goes where the test sends it.
inline dns::DNSClient client()
{
    return dns::DNSClient([] { return std::vector<std::string>{}; });
}

// For literals in tests: the text must be a valid name, as a parse failure is not handled here.
inline dns::DNSName name(std::string_view text)
{
    return dns::DNSName::parse(text).value();
}

inline dns::DNSResourceRecord record(std::string_view owner, dns::DNSRecordType type, dns::DNSRData data,
                                     std::uint32_t ttl = 300)
{
    return dns::DNSResourceRecord(name(owner), type, dns::DNSClass::internet, ttl, std::move(data));
}

// The address bytes go in written order: {127, 0, 0, 2} stands for 127.0.0.2.
inline dns::DNSResourceRecord a(std::string_view owner, std::array<std::uint8_t, 4> address, std::uint32_t ttl = 300)
{
    return record(owner, dns::DNSRecordType::a, dns::DNSRData::A{Bytes(address.begin(), address.end())}, ttl);
}

// Carries just the target's name; a script that also wants to give its address adds an a() record
// to the additional section.
inline dns::DNSResourceRecord ns(std::string_view owner, std::string_view target)
{
    return record(owner, dns::DNSRecordType::ns, dns::DNSRData::NS{name(target)});
}

inline dns::DNSResourceRecord cname(std::string_view owner, std::string_view target)
{
    return record(owner, dns::DNSRecordType::cname, dns::DNSRData::CNAME{name(target)});
}

// Every zone gets the same data, so only the owner tells two of these records apart.
inline dns::DNSResourceRecord soa(std::string_view owner)
{
    return record(owner, dns::DNSRecordType::soa,
                  dns::DNSRData::SOA{name("ns1.example"), name("hostmaster.example"), 1, 3600, 600, 86400, 300});
}

// Sections a script does not fill stay empty in the response.
struct Sections
{
    std::vector<dns::DNSResourceRecord> answers;
    std::vector<dns::DNSResourceRecord> authority;
    std::vector<dns::DNSResourceRecord> additional;
};

// Builds the response from the query it answers. Without further arguments it is an immediate
// noError reply with no extra flags, so a script has to pass flags such as the authoritative one
// itself.
inline Reply respond(const dns::DNSMessage& query, Sections sections, dns::DNSHeaderFlags flags = {},
                     dns::DNSRCode rcode = dns::DNSRCode::noError, std::chrono::milliseconds delay = 0ms)
{
    return Reply{dns::DNSMessage::response(query, flags, rcode, std::move(sections.answers),
                                           std::move(sections.authority), std::move(sections.additional),
                                           std::nullopt),
                 delay};
}

} // namespace vantrel::dnsanalysis::testing
