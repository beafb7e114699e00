/*
 * Checks the engine text in the status bar at two levels. The first tests drive EngineStatus with
 * scripted answers that are ready at once, so the results can be read as soon as refresh()
 * returns. The fixture tests put a StatusBarView over an EngineStatus whose probe calls a real
 * EngineClient; answers there arrive through the event loop and must be waited for. In both, a
 * refresh asks OpenSSL and LibreSSL, and the preferred engine decides which result becomes the
 * text.
 */
#include "Fixtures.h"
#include "UiEnvironment.h"
#include "core/AppSettings.h"
#include "core/EngineClient.h"
#include "core/EngineStatus.h"
#include "core/WindowModel.h"
#include "toolset/ToolList.h"
#include "windows/StatusBarView.h"

#include <QLabel>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/opensslv.h>

namespace vantrel::app {
namespace {

using protocol::EngineKind;
using protocol::EngineVersion;

EngineCallError failureWith(std::string message)
{
    EngineCallError error;
    error.failure.message = std::move(message);
    return error;
}

// Answers the version probes from a script, one entry per probe, in order.
struct ScriptedEngines
{
    std::deque<EngineResult<EngineVersion>> answers;
    std::vector<EngineKind> asked;

    // The returned probe keeps a pointer to this object, so the script must outlive the
    // EngineStatus that holds the probe; the tests declare it first for that reason.
    EngineStatus::VersionProbe probe()
    {
        return [this](EngineKind kind) -> QCoro::Task<EngineResult<EngineVersion>> {
            asked.push_back(kind);
            // Moved out before the pop, which destroys the front entry. An empty script has no
            // front, so there must be an entry for each probe.
            auto answer = std::move(answers.front());
            answers.pop_front();
            co_return answer;
        };
    }
};

// Each case plays its whole script and then compares one text. A known version wins over a
// failure, whichever came first; a failure shows only while the preferred engine has no version,
// and the bare name only while it has neither.
TEST(EngineStatusText, FollowsVersionsAndFailuresOfThePreferredEngine)
{
    struct Case
    {
        const char* name;
        EngineKind preferred;
        std::vector<EngineResult<EngineVersion>> probes; // openssl, libressl, per refresh
        QString expected;
    };
    const EngineVersion openssl { EngineKind::openssl, "OpenSSL 3.0.19 27 Jan 2026",
        "OpenSSL 3.0.19 27 Jan 2026" };
    const EngineVersion libressl { EngineKind::libressl, "LibreSSL 4.3.2", "LibreSSL 4.3.2" };
    // The engine with LibreSSL rules is built on OpenSSL and reports that library's version.
    const EngineVersion rulesOnOpenSSL { EngineKind::libressl, "OpenSSL 3.0.19 27 Jan 2026",
        "OpenSSL 3.0.19 27 Jan 2026" };
    const EngineVersion otherLibrary { EngineKind::openssl, "BoringSSL 1.1.1", "BoringSSL 1.1.1" };
    const QString timeout = "The OpenSSL engine did not answer within 10 seconds.";
    // Scripts have an even length because a refresh takes two entries. In the last case the first
    // refresh stores the failure "gone" for OpenSSL and the second its version, which gives
    // "OpenSSL 3.0.19".
    const std::vector<Case> cases = {
        { "nothing asked yet", EngineKind::openssl, {}, "OpenSSL" },
        { "version cut to two words", EngineKind::openssl, { openssl, libressl }, "OpenSSL 3.0.19" },
        { "the other engine's version", EngineKind::libressl, { openssl, libressl }, "LibreSSL 4.3.2" },
        { "a version that does not name the engine follows its name", EngineKind::libressl,
            { openssl, rulesOnOpenSSL }, "LibreSSL rules (OpenSSL 3.0.19)" },
        { "the OpenSSL engine on another library", EngineKind::openssl, { otherLibrary, libressl },
            "OpenSSL (BoringSSL 1.1.1)" },
        { "failure with the engine's name", EngineKind::openssl,
            { Failure { failureWith(timeout.toStdString()) }, libressl }, "OpenSSL: " + timeout },
        { "an earlier version outlives a later failure", EngineKind::openssl,
            { openssl, libressl, Failure { failureWith("gone") }, libressl }, "OpenSSL 3.0.19" },
        { "a version clears an earlier failure", EngineKind::openssl,
            { Failure { failureWith("gone") }, libressl, openssl, libressl }, "OpenSSL 3.0.19" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngines engines;
        engines.answers.assign(c.probes.begin(), c.probes.end());
        EngineStatus status(engines.probe(), [&] { return c.preferred; });
        // The scripted probe never suspends, so each pass uses up two answers before the condition
        // is looked at again. An empty script makes no pass, which leaves the state before the
        // first refresh.
        while (!engines.answers.empty())
            status.refresh();
        EXPECT_EQ(status.preferredEngineText(), c.expected);
        // Both engines are asked, first OpenSSL, then the other.
        for (std::size_t i = 0; i < engines.asked.size(); ++i)
            EXPECT_EQ(engines.asked[i], i % 2 == 0 ? EngineKind::openssl : EngineKind::libressl);
    }
}

TEST(EngineStatusText, FailureIsKeptBesideAnOlderVersion)
{
    ScriptedEngines engines;
    const EngineVersion v { EngineKind::libressl, "LibreSSL 4.3.2", "LibreSSL 4.3.2" };
    // The first refresh takes "a" and v, the second "b" and "c". So OpenSSL ends with only its
    // latest failure, and LibreSSL with both v and "c".
    engines.answers
        = { Failure { failureWith("a") }, v, Failure { failureWith("b") }, Failure { failureWith("c") } };
    EngineStatus status(engines.probe(), [] { return EngineKind::libressl; });
    status.refresh();
    status.refresh();
    EXPECT_EQ(status.versions().at(EngineKind::libressl), v);
    EXPECT_EQ(status.failures().at(EngineKind::libressl), "c");
    EXPECT_EQ(status.failures().at(EngineKind::openssl), "b");
    EXPECT_FALSE(status.versions().contains(EngineKind::openssl));
}

// The bar over the real engines beside the application.
class StatusBarEngines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::clearSettings();
        EngineClient::Options options;
        options.directory = VANTREL_BIN_DIR;
        client = std::make_unique<EngineClient>(options);
        // The probe looks up client at each call, so a test may replace the client after this. The
        // preference is likewise read from the settings each time.
        status
            = std::make_unique<EngineStatus>([this](EngineKind kind) { return client->version(kind); },
                [] { return AppSettings().preferredEngine(); });
    }
    void TearDown() override { testing::clearSettings(); }

    // Counts entries, not engines: one with an older version and a newer failure counts twice. It
    // therefore fits only the wait for a first refresh.
    bool bothAnswered() const { return status->versions().size() + status->failures().size() == 2; }

    WindowModel model { testing::services(), std::nullopt, standardToolTable() };
    // Declared before status, so it is destroyed after the object whose probe uses it.
    std::unique_ptr<EngineClient> client;
    std::unique_ptr<EngineStatus> status;
};

TEST_F(StatusBarEngines, ShowsTheChosenEnginesVersion)
{
    // What the engines report: the library's own version text, first two words.
    const QString expected = QString::fromStdString(protocol::firstTwoWords(OPENSSL_VERSION_TEXT));
    ASSERT_TRUE(expected.startsWith("OpenSSL 3."));

    StatusBarView bar(model, *status);
    EXPECT_EQ(bar.engineText(), "OpenSSL");
    status->refresh();
    ASSERT_TRUE(testing::processEventsUntil([&] { return bothAnswered(); }, 30000));
    // The message is evaluated only when the check fails, so begin() is never read from an empty
    // map.
    ASSERT_TRUE(status->failures().empty()) << status->failures().begin()->second;
    EXPECT_EQ(bar.engineText(), expected);
    EXPECT_EQ(bar.findChild<QLabel*>("engineLabel")->text(), expected);
    EXPECT_EQ(status->versions().at(EngineKind::openssl).kind, EngineKind::openssl);
    EXPECT_EQ(status->versions().at(EngineKind::libressl).kind, EngineKind::libressl);

    // Choosing the other engine shows its version and asks both engines again. It runs on the same
    // library, so the bar names the engine before the version.
    int changes = 0;
    // Connected after the first answers so that they are not counted. bothAnswered() already holds
    // by now and could not tell when the second round ends.
    QObject::connect(status.get(), &EngineStatus::changed, [&] { ++changes; });
    AppSettings().setValue(AppSettings::engineKey, QStringLiteral("libressl"));
    status->noticeEngineSetting();
    const QString rules = "LibreSSL rules (" + expected + ")";
    // No events have run since the setting changed, so this text comes from the version the first
    // refresh stored for LibreSSL.
    EXPECT_EQ(bar.engineText(), rules);
    ASSERT_TRUE(testing::processEventsUntil([&] { return changes == 2; }, 30000));
    EXPECT_EQ(bar.engineText(), rules);
    EXPECT_EQ(bar.findChild<QLabel*>("engineLabel")->text(), rules);
    EXPECT_TRUE(status->failures().empty());

    // Noticing an unchanged setting asks nothing.
    status->noticeEngineSetting();
    // The condition is never met, so the event loop runs for the full time and a probe started by
    // mistake could still raise the count.
    testing::processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(changes, 2);
}

TEST_F(StatusBarEngines, AMissingEngineShowsWhy)
{
    EngineClient::Options options;
    options.directory = testing::dataHome().toStdString() + "/no-engines-here";
    // Replaced before the first refresh, while no call on the old client is under way.
    client = std::make_unique<EngineClient>(options);
    StatusBarView bar(model, *status);
    status->refresh();
    ASSERT_TRUE(testing::processEventsUntil([&] { return bothAnswered(); }, 30000));
    EXPECT_TRUE(bar.engineText().startsWith("OpenSSL: ")) << bar.engineText().toStdString();
    // Longer than the prefix alone, so the failure carries a message; its wording is left open.
    EXPECT_GT(bar.engineText().size(), QString("OpenSSL: ").size());
}

} // namespace
} // namespace vantrel::app
