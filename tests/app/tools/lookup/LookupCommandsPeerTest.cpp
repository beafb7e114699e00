// The dig line a Lookup shows, run with kdig against a DNS server on loopback: it must ask what the
// tool asked (question, transport, header flags, EDNS) and print the answer the tool got.
#include "tools/lookup/DNSLookupState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"
#include "kit/dns/ClientTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace vantrel::app {
namespace {

namespace dt = dns::testing;

// What a query asks, as far as a command line can say it.
struct LookupCommandsAsked
{
    std::string question;
    bool tcp = false;
    bool recursionDesired = false;
    bool checkingDisabled = false;
    std::optional<std::uint16_t> payload;
    bool dnssecOK = false;
    bool nsid = false;
    friend bool operator==(const LookupCommandsAsked&, const LookupCommandsAsked&) = default;
};

std::ostream& operator<<(std::ostream& out, const LookupCommandsAsked& a)
{
    return out << a.question << (a.tcp ? " tcp" : " udp") << (a.recursionDesired ? " rd" : "") << (a.checkingDisabled ? " cd" : "")
               << " payload=" << (a.payload ? int(*a.payload) : -1) << (a.dnssecOK ? " do" : "") << (a.nsid ? " nsid" : "");
}

class LookupCommandsPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (testing::runBash(QStringLiteral("command -v kdig")).exitCode != 0)
            GTEST_SKIP() << "the kdig program is needed";
        ASSERT_NE(server.port(), 0);
        services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
    }

    // The queries seen from `from` on, in arrival order per transport (UDP first).
    std::vector<LookupCommandsAsked> asked(std::size_t fromUDP, std::size_t fromTCP) const
    {
        std::vector<LookupCommandsAsked> out;
        auto add = [&](const std::vector<Bytes>& queries, std::size_t from, bool tcp) {
            for (std::size_t i = from; i < queries.size(); ++i) {
                const auto message = dns::DNSMessage::decode(queries[i]);
                if (!message.ok() || message->questions.empty())
                    continue;
                LookupCommandsAsked a;
                a.question = message->questions.front().text();
                a.tcp = tcp;
                a.recursionDesired = message->header.flags.contains(dns::DNSHeaderFlags::rd);
                a.checkingDisabled = message->header.flags.contains(dns::DNSHeaderFlags::cd);
                if (message->edns) {
                    a.payload = message->edns->udpPayloadSize;
                    a.dnssecOK = message->edns->dnssecOK;
                    a.nsid = std::any_of(message->edns->options.begin(), message->edns->options.end(),
                        [](const dns::EDNSOption& o) { return o.code == dns::EDNSOption::nsidCode; });
                }
                out.push_back(a);
            }
        };
        add(server.udpQueries(), fromUDP, false);
        add(server.tcpQueries(), fromTCP, true);
        return out;
    }

    QTemporaryDir dir;
    AppServices services;
    dt::ScriptedServer server { [](const Bytes& query, int) { return std::vector<Bytes> { dt::answerTo(query) }; },
        [](const Bytes& query, int) -> std::optional<Bytes> { return dt::framed(dt::answerTo(query)); } };
};

TEST_F(LookupCommandsPeer, KdigAsksWhatTheToolAsked)
{
    struct Case
    {
        const char* name;
        DNSLookupState::Kind kind;
        std::function<void(DNSLookupState&)> fill;
    };
    const auto none = [](DNSLookupState&) {};
    const Case cases[] = {
        { "basic", DNSLookupState::Kind::basic, none },
        { "advanced defaults", DNSLookupState::Kind::advanced, none },
        { "TCP, no recursion, DNSSEC, CD, NSID, 4096", DNSLookupState::Kind::advanced,
            [](DNSLookupState& s) {
                s.setTransport(TransportChoice::tcp);
                s.setRecursionDesired(false);
                s.setDnssec(true);
                s.setCheckingDisabled(true);
                s.setRequestNSID(true);
                s.setEdnsSize(4096);
            } },
        { "EDNS off, class CH", DNSLookupState::Kind::advanced,
            [](DNSLookupState& s) {
                s.setEdnsEnabled(false);
                s.setDnsClass(dns::DNSClass::chaos);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DNSLookupState state(c.kind, services);
        state.setName(QStringLiteral("www.example.test"));
        state.setResolver(ResolverChoice { ResolverChoice::Other {} });
        state.setOtherAddress(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        c.fill(state);

        std::size_t udp = server.udpQueries().size();
        std::size_t tcp = server.tcpQueries().size();
        state.start();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state.isRunning(); }, 30000));
        ASSERT_TRUE(state.result()) << (state.failure() ? state.failure()->message : std::string());
        const std::vector<LookupCommandsAsked> byTool = asked(udp, tcp);
        ASSERT_EQ(byTool.size(), 1u);

        const TerminalCommand commands = state.terminalCommand();
        ASSERT_GE(commands.blocks().size(), 2);
        const QString line = commands.blocks()[1].commands.front();
        ASSERT_TRUE(line.startsWith(QStringLiteral("dig "))) << line.toStdString();
        udp = server.udpQueries().size();
        tcp = server.tcpQueries().size();
        // kdig reads dig's words, but sends no EDNS unless told: dig's default payload goes along.
        QString kdig = QLatin1Char('k') + line;
        if (!kdig.contains(QStringLiteral("+noedns")) && !kdig.contains(QStringLiteral("+bufsize=")))
            kdig += QStringLiteral(" +bufsize=1232");
        const testing::BashRun run = testing::runBash(kdig);
        EXPECT_EQ(run.exitCode, 0) << line.toStdString() << "\n" << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), QByteArray("192.0.2.1")) << line.toStdString();
        const std::vector<LookupCommandsAsked> byCommand = asked(udp, tcp);
        ASSERT_EQ(byCommand.size(), 1u) << line.toStdString();
        EXPECT_EQ(byCommand.front(), byTool.front()) << line.toStdString();
    }
}

} // namespace
} // namespace vantrel::app
