// Our record texts against what kdig prints for the same records, served by nsd on loopback.
#include "dns/DNSMessage.h"
#include "dns/Presentation.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace vantrel::dns {
namespace {

namespace fs = std::filesystem;

// Looks through a fixed list of folders, not PATH, and the first executable hit wins. Without a
// hit the test is skipped, not failed.
std::optional<std::string> findProgram(const std::string& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin", "/sbin", "/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return std::nullopt;
}

// Returns a connected socket that the caller must close, or -1 with the socket already closed.
int connectTCP(std::uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{5, 0};
    // Both directions give up after 5 s, so a peer that accepts and then stays silent ends in a
    // failed recv and not in a hanging test.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A stream may deliver fewer bytes than asked for, so this loops until `count` is used up. Returns
// false when the peer closes early, on an error or on a timeout; `out` may then be partly filled.
// A count of 0 succeeds without reading.
bool readExactly(int s, std::uint8_t* out, std::size_t count)
{
    while (count > 0) {
        ssize_t n = recv(s, out, count, 0);
        if (n <= 0)
            return false;
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// One query over TCP (RFC 7766 framing), answer bytes or none.
std::optional<Bytes> askTCP(std::uint16_t port, const Bytes& query)
{
    int s = connectTCP(port);
    if (s < 0)
        return std::nullopt;
    // The length goes first as two bytes, high byte first: a query of 300 bytes starts with 0x01
    // 0x2C.
    Bytes framed{static_cast<std::uint8_t>(query.size() >> 8), static_cast<std::uint8_t>(query.size() & 0xFF)};
    framed.insert(framed.end(), query.begin(), query.end());
    std::optional<Bytes> answer;
    std::uint8_t length[2];
    // A partial send counts as failure. MSG_NOSIGNAL turns a write to a closed connection into an
    // error, where SIGPIPE would end the whole test program.
    if (send(s, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size())
        && readExactly(s, length, 2)) {
        // Reverses the prefix: 0x01 0x2C gives 1 * 256 + 44 = 300 bytes still to read.
        Bytes body(static_cast<std::size_t>(length[0] << 8 | length[1]));
        if (readExactly(s, body.data(), body.size()))
            answer = std::move(body);
    }
    close(s);
    return answer;
}

// Collects standard output only and drops the exit status, so a command that fails shows up as
// empty or unexpected text in the caller's checks.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    // fread returns 0 at the end of the output, which ends the loop. The buffer has no terminating
    // zero, hence the append with a length.
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// Splits at tabs and trims spaces around each part. Empty parts in the middle stay, so "a\t b
// \t\tc" gives "a", "b", "" and "c"; a tab at the very end adds no further part.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        auto first = field.find_first_not_of(' ');
        auto last = field.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    return out;
}

std::string upper(std::string text)
{
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// nsd in the foreground on 127.0.0.1, serving the zone fixture; stopped on destruction.
class NSDServer
{
public:
    // Folder, zone and configuration must be complete before the fork, since the child starts
    // reading them at once.
    NSDServer(const std::string& nsd, std::uint16_t port) : m_port(port)
    {
        // The process id keeps test programs that run at the same time apart. Two servers alive in
        // one process would share the folder, so there may be only one at a time.
        m_dir = fs::temp_directory_path() / ("vantrel-nsd-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        fs::copy_file(fs::path(VANTREL_TEST_DATA) / "presentation.zone", m_dir / "example.zone",
                      fs::copy_options::overwrite_existing);
        std::ofstream conf(m_dir / "nsd.conf");
        // The pid, state, zone list and log files all go into the temporary folder, so removing it
        // clears them away.
        conf << "server:\n"
             << "  ip-address: 127.0.0.1@" << port << "\n"
             << "  port: " << port << "\n"
             << "  username: \"\"\n  chroot: \"\"\n  database: \"\"\n"
             << "  zonesdir: \"" << m_dir.string() << "\"\n"
             << "  pidfile: \"" << (m_dir / "nsd.pid").string() << "\"\n"
             << "  xfrdfile: \"" << (m_dir / "xfrd.state").string() << "\"\n"
             << "  zonelistfile: \"" << (m_dir / "zone.list").string() << "\"\n"
             << "  logfile: \"" << (m_dir / "nsd.log").string() << "\"\n"
             << "  server-count: 1\n  hide-version: yes\n"
             << "remote-control:\n  control-enable: no\n"
             << "zone:\n  name: \"example.\"\n  zonefile: \"example.zone\"\n";
        // Flushes the text to disk; otherwise nsd could find a file that is empty or cut short.
        conf.close();
        // Built before the fork so that the child has nothing left to do but execl or _exit.
        std::string confPath = (m_dir / "nsd.conf").string();
        m_pid = fork();
        if (m_pid == 0) {
            // With -d nsd does not detach, so m_pid is the server itself and waitpid can tell when
            // it ends. execl returns only on failure, and _exit then leaves without running the
            // exit handlers inherited from the test program.
            execl(nsd.c_str(), nsd.c_str(), "-d", "-c", confPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Stops the server before deleting its folder, as a running nsd could still write there. After
    // ended() has reaped it, m_pid is -1 and no signal is sent.
    ~NSDServer()
    {
        if (m_pid > 0)
            testsupport::stopProcess(m_pid, std::chrono::seconds(5));
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Ready once the zone answers over TCP; false as soon as nsd ended.
    bool waitUntilReady()
    {
        auto query = DNSMessage::query(1, {*DNSName::parse("example"), DNSRecordType::soa, DNSClass::internet}, false,
                                       false, std::nullopt);
        bool answered = false;
        // Tries every 50 ms for up to 10 s. A refused connection or a reply without answers just
        // leads to the next try, since nsd may not have loaded the zone yet.
        testsupport::waitUntil([&] {
            if (auto answer = askTCP(m_port, query.encode())) {
                auto message = DNSMessage::decode(*answer);
                answered = message.ok() && !message->answers.empty();
            }
            return answered || ended();
        }, std::chrono::seconds(10), std::chrono::milliseconds(50));
        // Asks again whether nsd lives: if the port was taken, the answer could have come from
        // another server there while ours gave up.
        return answered && !ended();
    }

    // Whether nsd ended; it is reaped then, and never signalled again.
    bool ended()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        // A failed fork leaves -1 in m_pid too, and so counts as ended.
        return m_pid <= 0;
    }

    std::uint16_t port() const { return m_port; }

    std::string log() const
    {
        std::ifstream in(m_dir / "nsd.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::uint16_t m_port;
    fs::path m_dir;
    pid_t m_pid = -1;
};

// How far the data field of the two lines may differ. Owner, TTL and class have to match exactly
// in each mode.
enum class Compare {
    exact,
    ignoringHexCase, // kdig writes TLSA data in upper case; we write it in lower case
    ignoringQuotes,  // kdig writes SVCB alpn values unquoted; we quote them
    generic,         // types we keep opaque: against kdig's +generic form
};

struct Case
{
    const char* owner;
    const char* type;
    Compare compare;
};

TEST(PresentationPeer, RecordTextsMatchKdig)
{
    auto nsd = findProgram("nsd");
    auto kdig = findProgram("kdig");
    if (!nsd || !kdig)
        GTEST_SKIP() << "nsd and kdig are needed for this comparison (apt-get install nsd knot-dnsutils)";

    // A null result reports the port as taken. Any other start failure keeps the server object, so
    // that the assertion below can print its log.
    auto server = testsupport::startOnFreePort([&](std::uint16_t port) {
        auto started = std::make_unique<NSDServer>(*nsd, port);
        if (!started->waitUntilReady() && testsupport::addressInUse(started->log()))
            started.reset();
        return started;
    });
    ASSERT_NE(server, nullptr) << "every port tried was taken";
    // For a server that is up this repeats one query; for one that ended it returns false without
    // waiting out the limit.
    ASSERT_TRUE(server->waitUntilReady()) << server->log();
    const std::uint16_t port = server->port();

    const Case cases[] = {
        {"example", "SOA", Compare::exact},
        {"example", "NS", Compare::exact},
        {"a.example", "A", Compare::exact},
        {"aaaa.example", "AAAA", Compare::exact},
        {"mapped.example", "AAAA", Compare::exact},
        {"cname.example", "CNAME", Compare::exact},
        {"ptr.example", "PTR", Compare::exact},
        {"mx.example", "MX", Compare::exact},
        {"txt.example", "TXT", Compare::exact},
        {"spf.example", "SPF", Compare::exact},
        {"hinfo.example", "HINFO", Compare::exact},
        {"srv.example", "SRV", Compare::exact},
        {"caa.example", "CAA", Compare::exact},
        {"tlsa.example", "TLSA", Compare::ignoringHexCase},
        {"dnskey.example", "DNSKEY", Compare::exact},
        {"cdnskey.example", "CDNSKEY", Compare::exact},
        {"ds.example", "DS", Compare::exact},
        {"cds.example", "CDS", Compare::exact},
        {"rrsig.example", "RRSIG", Compare::exact},
        {"nsec.example", "NSEC", Compare::exact},
        {"svcb.example", "SVCB", Compare::ignoringQuotes},
        {"https.example", "HTTPS", Compare::ignoringQuotes},
        {"alias.example", "HTTPS", Compare::exact},
        {"generic.example", "TYPE999", Compare::generic},
        {"sshfp.example", "SSHFP", Compare::generic},
        {"upper.example", "MX", Compare::exact},
    };
    std::uint16_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " " + c.type);
        auto question = DNSQuestion{*DNSName::parse(c.owner), *DNSRecordType::fromName(c.type), DNSClass::internet};
        auto answer = askTCP(port, DNSMessage::query(id++, question, false, false, std::nullopt).encode());
        ASSERT_TRUE(answer.has_value());
        auto message = DNSMessage::decode(*answer, DNSMessage::TrailingBytes::refuse);
        ASSERT_TRUE(message.ok()) << message.error().message;
        // With one record per question the order of answers cannot matter, and the first line kdig
        // prints is enough.
        ASSERT_EQ(message->answers.size(), 1u);
        auto ours = fields(DNSPresentation::line(message->answers[0]));

        // +noall +answer limits the output to the answer section, so the first line is the record
        // itself.
        std::string command = *kdig + " @127.0.0.1 -p " + std::to_string(port) + " +tcp +noall +answer "
                              + (c.compare == Compare::generic ? "+generic " : "") + c.owner + " " + c.type;
        std::string printed = run(command);
        auto theirs = fields(printed.substr(0, printed.find('\n')));
        // Owner, TTL, class, type and data. Asserting the count here protects the fixed indexes
        // below.
        ASSERT_EQ(ours.size(), 5u);
        ASSERT_EQ(theirs.size(), 5u) << printed;

        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ours[i], theirs[i]);
        // In generic form kdig may write a type by its number, TYPE44 for SSHFP, so the type field
        // is not compared.
        if (c.compare != Compare::generic) {
            EXPECT_EQ(ours[3], theirs[3]);
        }
        switch (c.compare) {
        case Compare::exact:
            EXPECT_EQ(ours[4], theirs[4]);
            break;
        case Compare::ignoringHexCase:
        case Compare::generic:
            EXPECT_EQ(upper(ours[4]), upper(theirs[4]));
            break;
        case Compare::ignoringQuotes: {
            // Only our text loses its quotes; a quote in kdig's text would still fail the
            // comparison.
            std::string unquoted = ours[4];
            std::erase(unquoted, '"');
            EXPECT_EQ(unquoted, theirs[4]);
            break;
        }
        }
    }
}

} // namespace
} // namespace vantrel::dns
