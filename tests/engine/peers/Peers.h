/*
 * Runs the openssl tool and loopback sockets as real counterparts for network tests. Short
 * commands go through runProgram, which TestPKI uses to make its files and openSSLClientView to
 * read what s_client prints, while OpenSSLServer keeps a server running in the background.
 * PKISuite ties them together: it makes one TestPKI per suite, holds it in a static pointer and
 * turns its paths into server arguments. Set-up problems are kept as flags and texts, so check
 * ok() or ready() before using a port or a certificate.
 */
#pragma once

// Real peers for the engine's network tests: `openssl s_server` on 127.0.0.1, a PKI made with the
// openssl command at test time, and small helpers for programs and ports. Header-only: the test glob
// takes only the .cpp files directly in tests/engine/.

#include "basics/Bytes.h"
#include "basics/Result.h"
#include "support/BackgroundProgram.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::engine::test {

namespace fs = std::filesystem;

inline bool haveProgram(const std::string& name)
{
    return testsupport::hasProgram(name);
}

struct ProgramResult
{
    // Stays -1 when the pipe could not be made or the program did not exit normally, for example
    // when a signal killed it.
    int status = -1;
    std::string output; // standard output and standard error together
};

// Runs a program to its end with standard input from /dev/null.
inline ProgramResult runProgram(const std::vector<std::string>& arguments)
{
    // Close-on-exec keeps both pipe ends out of started programs. The copies that dup2 makes on
    // descriptors 1 and 2 do not inherit the flag, so the child's output still reaches the pipe.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // Reading from /dev/null gives end of file at once, so a program such as s_client finishes
        // after the handshake and does not wait for input.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // Must not return: the child would otherwise run on through the parent's code below.
        testsupport::execOrExit(arguments);
    }
    ::close(out[1]);
    // The parent's write end is closed by now; while it stayed open, the read loop would never see
    // end of file. Output is drained before waitpid, because a child that fills the pipe would
    // block and never exit.
    ProgramResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that is missing or cannot be opened gives empty bytes and no error, so callers have to
// judge an empty result themselves.
inline Bytes readBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline std::string readText(const fs::path& path)
{
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A listening socket on 127.0.0.1 (or ::1) that never accepts: the kernel completes the TCP
// handshake and queues what the client sends, and nothing ever answers.
class SilentListener
{
public:
    // Errors do not throw; they leave ok() false. The port is known as soon as the constructor
    // returns.
    explicit SilentListener(bool ipv6 = false, int backlog = 8) : m_backlog(backlog)
    {
        m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ipv6) {
            // Zero-initialised, so the port is 0 and bind lets the kernel pick a free one;
            // getsockname then writes the chosen port back into the same struct. The IPv4 branch
            // works alike.
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            socklen_t length = sizeof address;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        m_ok = m_ok && ::listen(m_fd, backlog) == 0;
    }
    ~SilentListener()
    {
        // The queued client sockets are owned here as well and last as long as the listener.
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    // A copy would close the same descriptors a second time, perhaps after their numbers had been
    // reused.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool ok() const { return m_ok; }
    std::uint16_t port() const { return m_port; }

    // Fills the accept queue, so that further connection attempts get no answer at all.
    void fillBacklog(int count = 4)
    {
        for (int i = 0; i < count; ++i) {
            // Non-blocking, so connect returns at once; a blocking connect would hang here as soon
            // as the queue was full.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // Kept open until the destructor, so that the poll below can look at each of them.
            m_fillers.push_back(fd);
        }
        // The queue is full once as many connections as it holds are established.
        const auto held = static_cast<std::size_t>(std::min(count, m_backlog + 1));
        // Each round polls with a zero timeout, which only samples the sockets. One that is still
        // connecting is not writable, so counting POLLOUT counts the finished handshakes.
        testsupport::waitUntil([&] {
            std::vector<pollfd> polled;
            for (int fd : m_fillers)
                polled.push_back({fd, POLLOUT, 0});
            ::poll(polled.data(), polled.size(), 0);
            return static_cast<std::size_t>(std::count_if(polled.begin(), polled.end(), [](const pollfd& p) {
                       return p.revents & POLLOUT;
                   })) >= held;
        }, std::chrono::seconds(2));
    }

private:
    int m_fd = -1;
    int m_backlog;
    bool m_ok = false;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

using testsupport::BackgroundProgram;

// `openssl s_server` on 127.0.0.1, on the port it picks and reports: "ACCEPT 127.0.0.1:<port>".
class OpenSSLServer
{
public:
    // Port 0 makes s_server take a free port itself, so tests running side by side cannot collide.
    // The caller's arguments follow the fixed ones, and the line starting with "ACCEPT " is what
    // tells that the server is listening.
    explicit OpenSSLServer(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{"openssl", "s_server", "-accept", "127.0.0.1:0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_program = std::make_unique<BackgroundProgram>(all, "ACCEPT ");
        // A port that cannot be found in the output becomes 0, which ready() treats as not
        // started.
        m_port = testsupport::reportedPort(m_program->output(), "ACCEPT").value_or(0);
        // ASSERT cannot be used in a constructor because it returns from the function, so the
        // failure is only recorded and the test still has to check ready() itself.
        EXPECT_TRUE(ready()) << "s_server did not start:\n" << m_program->output();
    }
    bool ready() const { return m_program->ready() && m_port != 0; }
    std::uint16_t port() const { return m_port; }
    std::string output() { return m_program->output(); }

private:
    std::uint16_t m_port = 0;
    // Created in the constructor's body once the argument list is complete; the accessors
    // dereference it without a check.
    std::unique_ptr<BackgroundProgram> m_program;
};

// What `openssl s_client` reports for a server: the "New, <protocol>, Cipher is <cipher>" line (or
// the session's "Protocol  :" and "Cipher    :"), "Server Temp Key:" and "Verify return code:".
struct ClientView
{
    std::string protocol;
    std::string cipher;
    std::string tempKey;
    // Only the number: "0 (ok)" is stored as "0".
    std::string verifyCode;
};

// Blocks until s_client ends. The exit status is not passed on, so a failed connection shows only
// in the fields, which are then empty or read "(NONE)".
inline ClientView openSSLClientView(std::uint16_t port, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments{"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto result = runProgram(arguments);
    ClientView view;
    std::stringstream lines(result.output);
    // Finds the label anywhere in the line and strips the spaces and colons after it, so "Verify
    // return code: 0 (ok)" gives "0 (ok)".
    auto valueAfter = [](const std::string& line, const std::string& label) -> std::optional<std::string> {
        const auto at = line.find(label);
        if (at == std::string::npos)
            return std::nullopt;
        std::string value = line.substr(at + label.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == ':'))
            value.erase(value.begin());
        return value;
    };
    // Later lines overwrite earlier ones. The session block comes after the "New" line and so has
    // the last word on the protocol, which matters for old versions, where the "New" line can name
    // the version the cipher belongs to.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("New, ", 0) == 0 && line.find(", Cipher is ") != std::string::npos) {
            // "New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"
            const auto comma = line.find(", Cipher is ");
            // 5 is the length of "New, " and 12 that of ", Cipher is ". In the line above the
            // separator stands at 12, so the protocol is the 7 characters from 5 and the cipher
            // starts at 24.
            view.protocol = line.substr(5, comma - 5);
            view.cipher = line.substr(comma + 12);
        } else if (auto v = valueAfter(line, "    Protocol  :"))
            view.protocol = *v;
        else if (auto v = valueAfter(line, "    Cipher    :"))
            view.cipher = *v;
        else if (auto v = valueAfter(line, "Server Temp Key:"))
            view.tempKey = *v;
        else if (auto v = valueAfter(line, "Verify return code:"))
            view.verifyCode = v->substr(0, v->find(' '));
    }
    return view;
}

// Certificates and keys made with the openssl command in a temporary folder:
//   ca.pem/ca.key            "Vantrel Test CA" (EC P-256)
//   leaf.pem/leaf.key        CN=localhost, DNS:localhost, IP:127.0.0.1, IP:::1, issued by the CA
//   other.pem/other.key      CN=other.test, DNS:other.test, issued by the CA
//   expired.pem/expired.key  like leaf, valid only in January 2020
//   client-ca.pem/.key       "Vantrel Client CA"; client.pem/client.key issued by it
//   ocsp-good.der            an OCSP response by the CA: leaf.pem is good
class TestPKI
{
public:
    TestPKI()
    {
        // Process id and clock reading together keep folders apart, both between test programs
        // running at once and between objects in one process.
        m_dir = fs::temp_directory_path() / ("vantrel-pki-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(m_dir / "newcerts");
        // The openssl ca command expects its database, serial file and folder for new certificates
        // to exist beforehand. Each stream is a temporary that closes at the end of its statement,
        // so the contents are on disk before openssl starts.
        std::ofstream(m_dir / "index.txt").close();
        std::ofstream(m_dir / "serial") << "1000\n";
        // "$dir" is expanded by openssl, not here. unique_subject is off because leaf and expired
        // share the subject CN=localhost, and openssl ca would otherwise refuse the second one.
        std::ofstream(m_dir / "ca.cnf") << "[ ca ]\ndefault_ca = CA_default\n"
                                           "[ CA_default ]\ndir = " << m_dir.string() << "\n"
                                           "database = $dir/index.txt\nnew_certs_dir = $dir/newcerts\n"
                                           "serial = $dir/serial\ndefault_md = sha256\npolicy = policy_any\n"
                                           "unique_subject = no\n"
                                           "[ policy_any ]\ncommonName = supplied\n"
                                           "[ localhost ]\nbasicConstraints = CA:FALSE\n"
                                           "keyUsage = digitalSignature, keyEncipherment\n"
                                           "extendedKeyUsage = serverAuth\n"
                                           "subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1\n"
                                           "[ other ]\nbasicConstraints = CA:FALSE\n"
                                           "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:other.test\n";
        // The order matters: the CA must exist before it issues, and the leaf must be in the
        // database before makeOCSP asks about it. The chain stops at the first step that fails.
        m_ok = makeCA("ca", "Vantrel Test CA") && makeCA("client-ca", "Vantrel Client CA") &&
               issue("leaf", "localhost", "localhost", {"-days", "30"}) &&
               issue("other", "other.test", "other", {"-days", "30"}) &&
               issue("expired", "localhost", "localhost", {"-startdate", "20200101000000Z", "-enddate", "20200131000000Z"}) &&
               issueClient() && makeOCSP();
    }
    ~TestPKI()
    {
        // The overload with an error code does not throw for file system errors, which a
        // destructor must not let out.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Two owners would share one folder, and the first to be destroyed would delete it under the
    // other.
    TestPKI(const TestPKI&) = delete;
    TestPKI& operator=(const TestPKI&) = delete;

    bool ok() const { return m_ok; }
    const std::string& failure() const { return m_failure; }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string text(const std::string& name) const { return readText(m_dir / name); }
    // Writes the result beside the source, so "ca.pem" becomes "ca.pem.der". The conversion's
    // status is not looked at; if no file was written, the result is empty.
    Bytes der(const std::string& pemName) const
    {
        const std::string out = path(pemName + ".der");
        runProgram({"openssl", "x509", "-in", path(pemName), "-outform", "DER", "-out", out});
        return readBytes(out);
    }

private:
    bool run(const std::vector<std::string>& arguments)
    {
        const auto result = runProgram(arguments);
        // Keeps the first failure's output only, since that is the one that explains why set-up
        // stopped.
        if (result.status != 0 && m_failure.empty())
            m_failure = result.output;
        return result.status == 0;
    }
    // Makes a self-signed certificate with its key. The -nodes option leaves the key without a
    // passphrase, as nobody could answer a prompt later.
    bool makeCA(const std::string& name, const std::string& commonName)
    {
        return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-subj", "/CN=" + commonName,
                    "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
    }
    // Makes a key with a signing request, then has the CA sign it. Signing with openssl ca accepts
    // explicit start and end dates, needed for the expired certificate, and records the
    // certificate in index.txt, which makeOCSP reads. The section names the extension block in
    // ca.cnf.
    bool issue(const std::string& name, const std::string& commonName, const std::string& section,
               const std::vector<std::string>& validity)
    {
        if (!run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + commonName}))
            return false;
        // -batch answers the confirmation questions, which would otherwise meet end of file on
        // standard input; -notext leaves only the PEM block in the output file.
        std::vector<std::string> arguments{"openssl", "ca", "-config", path("ca.cnf"), "-batch", "-notext",
                                           "-extensions", section, "-cert", path("ca.pem"), "-keyfile",
                                           path("ca.key"), "-in", path(name + ".csr"), "-out", path(name + ".pem")};
        arguments.insert(arguments.end(), validity.begin(), validity.end());
        return run(arguments);
    }
    // Signs with x509 and the client CA, so these certificates never enter the test CA's database.
    bool issueClient()
    {
        std::ofstream(path("client.ext")) << "extendedKeyUsage = clientAuth\n";
        return run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", path("client.key"), "-out", path("client.csr"), "-subj", "/CN=Vantrel Test Client"}) &&
               run({"openssl", "x509", "-req", "-in", path("client.csr"), "-CA", path("client-ca.pem"), "-CAkey",
                    path("client-ca.key"), "-CAcreateserial", "-days", "30", "-extfile", path("client.ext"), "-out",
                    path("client.pem")});
    }
    // Works without a running responder: the first command writes a request for the leaf, the
    // second answers it from index.txt and signs with the CA's own key. The response is valid for
    // one day, enough for a test run.
    bool makeOCSP()
    {
        return run({"openssl", "ocsp", "-issuer", path("ca.pem"), "-cert", path("leaf.pem"), "-reqout",
                    path("ocsp-request.der")}) &&
               run({"openssl", "ocsp", "-index", path("index.txt"), "-CA", path("ca.pem"), "-rsigner", path("ca.pem"),
                    "-rkey", path("ca.key"), "-reqin", path("ocsp-request.der"), "-respout", path("ocsp-good.der"),
                    "-ndays", "1"});
    }

    fs::path m_dir;
    bool m_ok = false;
    std::string m_failure;
};

// A test suite against `openssl s_server` serving the test PKI's leaf, made once per suite; its
// tests are skipped when the openssl program is missing.
class PKISuite : public ::testing::Test
{
protected:
    // Ignoring SIGPIPE makes a write to a connection the peer has closed fail with an error; by
    // default the signal would end the whole test program.
    static void SetUpTestSuite()
    {
        ::signal(SIGPIPE, SIG_IGN);
        // Without openssl the pointer stays null, which SetUp takes as the sign to skip.
        if (haveProgram("openssl"))
            pki = new TestPKI();
    }
    static void TearDownTestSuite()
    {
        delete pki;
        // The pointer is shared by all suites derived from this class, so it is reset for the next
        // one, which makes its own PKI.
        pki = nullptr;
    }
    // Runs before each test. Both the skip and a failed assertion here keep the test body from
    // running, so bodies can use the PKI without checking it.
    void SetUp() override
    {
        if (!pki)
            GTEST_SKIP() << "the openssl program is not installed";
        ASSERT_TRUE(pki->ok()) << pki->failure();
    }

    // s_server arguments for the test PKI's certificate and key `name`, followed by `more`.
    static std::vector<std::string> servingAs(const std::string& name, std::vector<std::string> more = {})
    {
        // Only builds strings: a name for which no certificate was made goes unnoticed until
        // s_server fails to start.
        std::vector<std::string> arguments{"-cert", pki->path(name + ".pem"), "-key", pki->path(name + ".key")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The same for the leaf.
    static std::vector<std::string> serving(std::vector<std::string> more) { return servingAs("leaf", std::move(more)); }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite and only borrowed
    // by the tests.
    static inline TestPKI* pki = nullptr;
};

} // namespace vantrel::engine::test
