#pragma once

// A DNS server on 127.0.0.1 for the tests of the DNS tools: UDP and TCP on one port the system
// gives, answering from a table the test fills. Point a services bundle at it with
//     LoopbackDNS server;
//     server.set("www.example.test", dns::DNSRecordType::a,
//                {.answers = {LoopbackDNS::a("www.example.test", "192.0.2.1")}});
//     AppServices services = fakeServices();
//     services.dnsClient = server.client();
// Then the system resolver and the host resolver ("macos") both ask this server; a resolver typed
// as server.address() ("127.0.0.1:<port>"), a custom resolver or a catalogue entry with that
// address asks it directly. Several servers (one per resolver of a propagation) are several objects.
// Nothing here reaches beyond loopback: keep trace roots and delegations on 127.0.0.0/8 too.

#include "dns/DNSClient.h"
#include "kit/dns/ClientTestServer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arpa/inet.h>

namespace vantrel::app::testing {

class LoopbackDNS final
{
public:
    struct Reply
    {
        dns::DNSRCode rcode = dns::DNSRCode::noError;
        std::vector<dns::DNSResourceRecord> answers;
        std::vector<dns::DNSResourceRecord> authority;
        bool silent = false; // no answer at all: the asker runs into its time-out
    };

    LoopbackDNS()
        : m_table(std::make_shared<Table>())
        , m_server([table = m_table](const Bytes& query, int) { return table->replyTo(query); },
                   [table = m_table](const Bytes& query, int) -> std::optional<Bytes> {
                       auto replies = table->replyTo(query);
                       if (replies.empty())
                           return std::nullopt;
                       return dns::testing::framed(replies.front());
                   })
    {
    }

    // The reply to a question (the name in any letter case, with or without its final dot).
    // Questions without a reply get NXDOMAIN.
    void set(std::string_view name, dns::DNSRecordType type, Reply reply)
    {
        std::lock_guard lock(m_table->mutex);
        m_table->replies[{key(name), type.rawValue}] = std::move(reply);
    }

    // An A record of 300 s.
    static dns::DNSResourceRecord a(std::string_view owner, const char* ipv4)
    {
        Bytes address(4);
        inet_pton(AF_INET, ipv4, address.data());
        return dns::DNSResourceRecord::fromRawRData(*dns::DNSName::parse(owner), dns::DNSRecordType::a,
                                                    dns::DNSClass::internet, 300, address);
    }

    std::uint16_t port() const { return m_server.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

    // The questions received so far, over UDP and TCP.
    std::vector<dns::DNSQuestion> questions() const
    {
        std::vector<dns::DNSQuestion> out;
        auto queries = m_server.udpQueries();
        auto tcp = m_server.tcpQueries();
        queries.insert(queries.end(), tcp.begin(), tcp.end());
        for (const Bytes& query : queries) {
            auto message = dns::DNSMessage::decode(query);
            if (message.ok() && !message->questions.empty())
                out.push_back(message->questions.front());
        }
        return out;
    }

    // A client whose system servers and host resolver are this server.
    std::shared_ptr<const dns::DNSClient> client() const
    {
        auto client = std::make_shared<dns::DNSClient>([address = address()] { return std::vector{address}; });
        client->hostResolver.servers = {{"127.0.0.1", port()}};
        return client;
    }

private:
    static std::string key(std::string_view name)
    {
        std::string text(name);
        if (text.empty() || text.back() != '.')
            text += '.';
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // Shared with the server's thread.
    struct Table
    {
        std::mutex mutex;
        std::map<std::pair<std::string, std::uint16_t>, Reply> replies;

        std::vector<Bytes> replyTo(const Bytes& queryBytes)
        {
            auto query = dns::DNSMessage::decode(queryBytes);
            if (!query.ok() || query->questions.empty())
                return {};
            const dns::DNSQuestion& question = query->questions.front();
            Reply reply{dns::DNSRCode::nxDomain, {}, {}, false};
            {
                std::lock_guard lock(mutex);
                auto found = replies.find({key(question.name.fqdn()), question.type.rawValue});
                if (found != replies.end())
                    reply = found->second;
            }
            if (reply.silent)
                return {};
            return {dns::DNSMessage::response(*query, dns::DNSHeaderFlags::rd | dns::DNSHeaderFlags::ra, reply.rcode,
                                              reply.answers, reply.authority, {}, std::nullopt)
                        .encode()};
        }
    };

    std::shared_ptr<Table> m_table;
    dns::testing::ScriptedServer m_server;
};

} // namespace vantrel::app::testing
