// The TLS client against an in-process server on 127.0.0.1 whose certificate (for
// dns.example.test and 127.0.0.1) comes from a CA made for this run.

#include "net/Connection.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vantrel::net {
namespace {

using Clock = std::chrono::steady_clock;

std::string s_folder;

// Listens on a port the kernel picks; with a certificate, serves one TLS connection on a thread
// and echoes what it reads. Without one it never accepts.
class Server
{
public:
    explicit Server(bool tls)
    {
        m_listener = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener.get(), 4) != 0)
            return;
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (tls)
            m_thread = std::thread([this] { serveOne(); });
    }
    ~Server()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::uint16_t port() const { return m_port; }

private:
    void serveOne()
    {
        Socket client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, (s_folder + "/server.pem").c_str());
        SSL_CTX_use_PrivateKey_file(context, (s_folder + "/server-key.pem").c_str(), SSL_FILETYPE_PEM);
        SSL* session = SSL_new(context);
        SSL_set_fd(session, client.get());
        if (SSL_accept(session) == 1) {
            char buffer[256];
            int read = 0;
            while ((read = SSL_read(session, buffer, sizeof buffer)) > 0)
                SSL_write(session, buffer, read);
        }
        SSL_free(session);
        SSL_CTX_free(context);
    }

    Socket m_listener;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

class TLSClient : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/vantrel-net-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        const std::string folder = pattern;
        if (std::system(("sh " VANTREL_TEST_SUPPORT "/make_test_ca.sh " + folder).c_str()) == 0)
            s_folder = folder;
    }
    static void TearDownTestSuite()
    {
        if (!s_folder.empty())
            std::filesystem::remove_all(s_folder);
    }
    void SetUp() override
    {
        if (s_folder.empty())
            GTEST_SKIP() << "openssl could not make the test certificates";
    }

    static NetResult<Connection> connectTo(const Server& server)
    {
        auto addresses = resolve("127.0.0.1", server.port(), LookupOptions{}, Deadline(5.0), Canceller());
        if (!addresses.ok())
            return Failure{addresses.error()};
        return Connection::open(Connection::Kind::tcp, *addresses, Deadline(5.0), Canceller());
    }

    static TLSSettings settings(std::string identity, const char* ca = "ca.pem")
    {
        return TLSSettings{std::move(identity), s_folder + "/" + ca};
    }
};

TEST_F(TLSClient, IdentityIsCheckedAgainstTheCertificate)
{
    const struct
    {
        const char* identity;
        const char* ca;
        bool accepted;
    } cases[] = {
        {"dns.example.test", "ca.pem", true},
        {"DNS.Example.Test", "ca.pem", true},
        {"127.0.0.1", "ca.pem", true}, // typed as an address: the certificate must name the IP
        {"other.example.test", "ca.pem", false},
        {"example.test", "ca.pem", false},
        {"127.0.0.2", "ca.pem", false},
        {"dns.example.test", "other-ca.pem", false}, // the right name from an issuer not trusted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.identity) + " with " + c.ca);
        Server server(true);
        ASSERT_NE(server.port(), 0);
        auto connection = connectTo(server);
        ASSERT_TRUE(connection.ok()) << connection.error().detail;
        auto started = connection->startTLS(settings(c.identity, c.ca), Deadline(5.0), Canceller());
        ASSERT_EQ(started.ok(), c.accepted) << (started.ok() ? "" : started.error().detail);
        if (!c.accepted) {
            EXPECT_EQ(started.error().kind, NetError::Kind::failed);
            EXPECT_TRUE(started.error().description.starts_with("The server's certificate was refused ("))
                << started.error().description;
            continue;
        }
        const std::vector<std::uint8_t> hello{'p', 'i', 'n', 'g'};
        ASSERT_TRUE(connection->sendAll(hello, Deadline(5.0), Canceller()).ok());
        auto echoed = connection->receiveExactly(4, Deadline(5.0), Canceller());
        ASSERT_TRUE(echoed.ok());
        EXPECT_EQ(*echoed, hello);
    }
}

TEST_F(TLSClient, SilentServerEndsAtTheDeadlineOrOnStop)
{
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "deadline");
        Server silent(false);
        ASSERT_NE(silent.port(), 0);
        auto connection = connectTo(silent);
        ASSERT_TRUE(connection.ok()) << connection.error().detail;
        std::stop_source stop;
        Canceller canceller(stop.get_token());
        std::thread stopper;
        if (stopping)
            stopper = std::thread([&] { stop.request_stop(); });
        const auto start = Clock::now();
        auto started = connection->startTLS(settings("dns.example.test"), Deadline(stopping ? 30.0 : 0.3), canceller);
        if (stopper.joinable())
            stopper.join();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().kind, stopping ? NetError::Kind::cancelled : NetError::Kind::timeout);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
    }
}

} // namespace
} // namespace vantrel::net
