// Lookups of odd answers from a scripted python3 server on loopback (peers/odd_dns_server.py): a
// truncated UDP answer fetched again over TCP with an NSID, an extended response code carried in the
// OPT record, and an answer that is only an alias.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/PeerSuite.h"
#include "core/ResolverCatalogue.h"
#include "kit/dns/PeerProcess.h"
#include "tools/lookup/DNSLookupState.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Runs advanced lookups against one scripted server process that the whole suite shares.
// SetUpTestSuite() starts the process and keeps its port, SetUp() checks that port before each
// test, and lookUp() drives a lookup to its end and hands back the state. The tests then read the
// result, the status line and the report from that state.
class LookupOddAnswers : public testing::PeerSuite<vantrel::testing::PeerProcess>
{
protected:
    static void SetUpTestSuite()
    {
        if (!preparePeers({ "python3" }))
            return;
        s_servers = std::make_unique<vantrel::testing::PeerProcess>(
            std::vector<std::string> {
                "python3", VANTREL_TEST_SUPPORT "/../app/tools/lookup/peers/odd_dns_server.py" },
            s_folder->file("odd.log"));
        // Waits up to 60 seconds for the script to announce its port. SetUp() takes 0 as a failed
        // start and prints the script's log.
        s_port = s_servers->waitForPort("PORT", std::chrono::seconds(60));
    }

    void SetUp() override
    {
        PeerSuite::SetUp();
        // A skip or fatal failure inside PeerSuite::SetUp() only returns from that function.
        // Without this check the code below would go on and use s_servers even when no process was
        // started.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(s_port, 0) << s_servers->log();
        ASSERT_TRUE(dir.isValid());
    }

    // An advanced lookup, asking for the NSID, of the scripted server typed as Other….
    std::unique_ptr<DNSLookupState> lookUp(const char* name)
    {
        const AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
        AppServices services = testing::fakeServices(settings);
        services.resolvers = std::make_shared<ResolverCatalogue>(settings, std::nullopt);
        auto state = std::make_unique<DNSLookupState>(DNSLookupState::Kind::advanced, services);
        state->setName(QString::fromUtf8(name));
        state->setResolver({ ResolverChoice::Other {} });
        state->setOtherAddress(QStringLiteral("127.0.0.1:%1").arg(s_port));
        state->setRequestNSID(true);
        state->start();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the state.
        EXPECT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }, 30000));
        return state;
    }

    // Gives the value of the first row with the label, searching the blocks in order, or an empty
    // string when there is none.
    static std::string reportRow(const reports::ReportDocument& document, const std::string& label)
    {
        for (const auto& block : document.blocks) {
            if (const auto* rows = std::get_if<reports::RowsBlock>(&block)) {
                for (const auto& row : rows->rows)
                    if (row.label == label)
                        return row.value;
            }
        }
        return {};
    }

    QTemporaryDir dir;
    static inline std::uint16_t s_port = 0;
};

TEST_F(LookupOddAnswers, ATruncatedAnswerIsFetchedOverTCP)
{
    const auto state = lookUp("truncated.example.test");
    ASSERT_TRUE(state->result()) << state->failure()->message;
    EXPECT_TRUE(state->result()->retriedOverTCP);
    EXPECT_TRUE(state->statusLine().startsWith(QStringLiteral("1 answer \u00b7 NOERROR \u00b7 127.0.0.1:%1 (TCP)").arg(s_port)))
        << state->statusLine().toStdString();
    const auto report = state->report();
    ASSERT_TRUE(report);
    EXPECT_NE(reportRow(*report, "Time").find("truncated over UDP, fetched over TCP"), std::string::npos);
    EXPECT_EQ(reportRow(*report, "EDNS"), "1232 bytes, NSID requested") << "the first EDNS row tells what was sent";
    // What the server sent back is not in the first EDNS row, and reportRow() stops at that one,
    // so the whole text is searched.
    EXPECT_NE(report->text().find("1232 bytes, NSID odd-1"), std::string::npos);
}

TEST_F(LookupOddAnswers, StatusLinesCountOnlyTheAskedTypeAndReadTheExtendedCode)
{
    const auto badvers = lookUp("badvers.example.test");
    ASSERT_TRUE(badvers->result()) << badvers->failure()->message;
    // BADVERS is 16, too large for the four bits of the header: they hold 0 and the OPT record
    // holds the upper part, 1, giving 1 * 16 + 0. The header alone would read as NOERROR.
    EXPECT_TRUE(badvers->statusLine().startsWith(QStringLiteral("0 answers \u00b7 BADVERS \u00b7 ")))
        << badvers->statusLine().toStdString();

    const auto alias = lookUp("alias.example.test");
    ASSERT_TRUE(alias->result()) << alias->failure()->message;
    EXPECT_TRUE(alias->statusLine().startsWith(QStringLiteral("0 answers \u00b7 NOERROR"))) << "a CNAME alone is no answer";
    // The report still counts the CNAME as a record of the answer section, although the status
    // line counts 0 answers.
    EXPECT_NE(alias->report()->text().find("Answer (1)"), std::string::npos);
}

} // namespace
} // namespace vantrel::app
