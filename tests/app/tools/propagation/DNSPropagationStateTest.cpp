// The Propagation tool's state: inputs and session, and the automatic refresh on a scripted timer.
#include "tools/propagation/DNSPropagationState.h"
#include "tools/propagation/PropagationCommands.h"

#include "app/tools/propagation/DNSPropagationStateTesting.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// --- Inputs and session ---

TEST_F(PropagationStateTest, NewAndRestoredInputs)
{
    // Nothing runs in this test, so a state without catalogue entries is enough: only defaults and
    // restored values are read.
    DNSPropagationState& fresh = state(0);
    EXPECT_EQ(fresh.name(), QString());
    EXPECT_EQ(fresh.type(), dns::DNSRecordType::a);
    EXPECT_TRUE(fresh.rows().empty());
    EXPECT_FALSE(fresh.autoRefresh());
    EXPECT_EQ(fresh.sort(), DNSPropagationState::Sort::catalogue);
    EXPECT_EQ(fresh.expectedSource(), QString());
    EXPECT_EQ(fresh.statusText(), QStringLiteral("Enter a name and press Check"));
    EXPECT_FALSE(fresh.report());
    // A window nobody touched is written back as it was read: nothing.
    EXPECT_EQ(fresh.snapshot(), ToolInputs {});

    struct Case
    {
        // The saved text is read without regard to case ("mx"), may be a numbered type (TYPE65 is
        // HTTPS), and falls back to A when it names no type ("NOPE").
        const char* type;
        dns::DNSRecordType parsed;
        const char* written;
    };
    for (const Case& c :
        { Case { "mx", dns::DNSRecordType::mx, "MX" }, Case { "NOPE", dns::DNSRecordType::a, "A" },
            Case { "TYPE65", dns::DNSRecordType::https, "HTTPS" } }) {
        SCOPED_TRACE(c.type);
        DNSPropagationState& restored = state(0);
        const DNSWindowState::Propagation saved { "example.org", c.type, "192.0.2.1" };
        restored.restore(saved);
        EXPECT_EQ(restored.type(), c.parsed);
        EXPECT_EQ(restored.name(), QStringLiteral("example.org"));
        EXPECT_EQ(restored.expected(), QStringLiteral("192.0.2.1"));
        EXPECT_EQ(restored.snapshot(), ToolInputs { saved }) << "kept as read until an input changes";
        // Changing one input is enough to have the whole request written anew from the parsed
        // values: after this line "NOPE" is written as "A" and "mx" as "MX".
        restored.setExpected(QStringLiteral("192.0.2.2"));
        EXPECT_EQ(restored.snapshot(),
            (ToolInputs { DNSWindowState::Propagation { "example.org", c.written, "192.0.2.2" } }));
    }
}

TEST_F(PropagationStateTest, EverySetSchedulesTheSaveAndOnlyChangesNotify)
{
    DNSPropagationState& s = state(0);
    QSignalSpy saves(&s, &DNSPropagationState::inputsSet);
    QSignalSpy changes(&s, &DNSPropagationState::inputsChanged);
    s.setName(QStringLiteral("example.org"));
    s.setName(QStringLiteral("example.org"));
    s.setType(dns::DNSRecordType::txt);
    s.setType(dns::DNSRecordType::txt);
    // The expected value is already empty, so this set asks for a save but changes nothing.
    s.setExpected(QString());
    // Five setter calls give five saves. Only the first name and the first TXT differ from what
    // was there, which gives two changes.
    EXPECT_EQ(saves.count(), 5);
    EXPECT_EQ(changes.count(), 2);

    QSignalSpy sorts(&s, &DNSPropagationState::sortChanged);
    s.setSort(DNSPropagationState::Sort::fastest);
    s.setSort(DNSPropagationState::Sort::fastest);
    EXPECT_EQ(sorts.count(), 1);

    // Apply goes through the setters, clears the input problem and starts nothing.
    s.setName(QStringLiteral("bad..name"));
    // The empty label in "bad..name" makes this start fail, which leaves the input problem that
    // apply() has to clear.
    s.start();
    ASSERT_TRUE(s.inputProblem());
    s.apply({ "www.prop.test", "ANY", "x" });
    EXPECT_FALSE(s.inputProblem());
    EXPECT_EQ(s.type(), dns::DNSRecordType::any);
    // The unknown type replaces the ANY of the previous apply() with A; it doesn't keep the old
    // type.
    s.apply({ "www.prop.test", "no such type", "" });
    EXPECT_EQ(s.type(), dns::DNSRecordType::a);
    EXPECT_FALSE(s.isRunning());
}

TEST_F(PropagationStateTest, SortRawValues)
{
    // Each raw value must lead back to the sort it came from, so that a stored sort can be read
    // again.
    for (auto sort : DNSPropagationState::allSorts)
        EXPECT_EQ(fromRawValue(rawValue(sort), coding::Tag<DNSPropagationState::Sort> {}), sort);
    EXPECT_EQ(rawValue(DNSPropagationState::Sort::problemsFirst), "problemsFirst");
    // Text that is no raw value gives an empty result, not a default sort.
    EXPECT_FALSE(fromRawValue("Fastest", coding::Tag<DNSPropagationState::Sort> {}));
}

TEST_F(PropagationStateTest, AnUnusableNameSaysWhyAndKeepsThePreviousRun)
{
    DNSPropagationState& s = state(2);
    check(s);
    // Both results are copied after a finished run, so the failed starts below can be compared
    // with them.
    const auto rows = s.rows();
    const auto lastRun = s.lastRun();
    ASSERT_TRUE(lastRun);

    // A blank name counts as not entered yet: it cannot run, but start() reports no problem.
    // "a..b" below is a name with a mistake, and there start() says why.
    s.setName(QStringLiteral("  "));
    EXPECT_FALSE(s.canRun());
    s.start();
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(s.inputProblem());

    s.setName(QStringLiteral("a..b"));
    EXPECT_FALSE(s.canRun());
    s.start();
    ASSERT_TRUE(s.inputProblem());
    // While there is an input problem, its text takes the place of the status line.
    EXPECT_EQ(s.statusLine(), *s.inputProblem());
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.rows(), rows);
    EXPECT_EQ(s.lastRun(), lastRun);

    // The next good start clears it.
    check(s);
    EXPECT_FALSE(s.inputProblem());

    // A space or tab inside the name is a typing slip; at the ends it is trimmed.
    for (const QString& typed : { QStringLiteral("www.prop .test"), QStringLiteral("www\tprop.test") }) {
        SCOPED_TRACE(typed.toStdString());
        // The checks above have already sent queries, so the count is taken again for each name
        // and must be the same after start().
        const auto asked = world.seen().size();
        s.setName(typed);
        EXPECT_FALSE(s.canRun());
        s.start();
        EXPECT_FALSE(s.isRunning());
        EXPECT_EQ(s.inputProblem(), QStringLiteral("A name cannot contain spaces or tabs."));
        EXPECT_EQ(world.seen().size(), asked) << "nothing is asked";
        EXPECT_EQ(propagationCommands(s), TerminalCommand::note(QStringLiteral("Enter a name to see the equivalent dig loop.")));
    }
    check(s, QStringLiteral("\t www.prop.test \t"));
    EXPECT_FALSE(s.inputProblem());
    ASSERT_TRUE(s.lastQuery());
    EXPECT_EQ(s.lastQuery()->question.name.ascii(), "www.prop.test");
}

// --- Automatic refresh ---

TEST_F(PropagationStateTest, AutoRefreshWaitsOneIntervalThenChecks)
{
    struct Interval
    {
        // 10 and 3600 are used as set. A value outside them falls back to 30 and not to the nearer
        // bound: 5 gives 30, not 10, and 7200 gives 30, not 3600.
        int setting;
        int used;
    };
    for (const Interval& i : { Interval { 0, 30 }, Interval { 5, 30 }, Interval { 7200, 30 },
             Interval { 10, 10 }, Interval { 3600, 3600 } }) {
        settings().setValue(AppSettings::dnsPropagationIntervalKey, i.setting);
        DNSPropagationState& s = state(1);
        EXPECT_EQ(s.refreshInterval(), i.used);
        s.setAutoRefresh(true);
        EXPECT_EQ(timer->armed, std::chrono::seconds(i.used)) << i.setting;
        EXPECT_FALSE(s.isRunning()) << "switching on runs nothing at once";
        // The states of one test share one timer log, so the wait must be dropped here before the
        // next case looks at it.
        s.setAutoRefresh(false);
        EXPECT_FALSE(timer->armed);
    }

    DNSPropagationState& s = state(1);
    s.setName(QStringLiteral("www.prop.test"));
    QSignalSpy notified(&s, &DNSPropagationState::autoRefreshChanged);
    s.setAutoRefresh(true);
    s.setAutoRefresh(true);
    EXPECT_EQ(notified.count(), 1);
    // The log's counter runs on over all states of the test: five arms from the loop above and two
    // from the calls here. The second call arms again though it notifies nobody.
    EXPECT_EQ(timer->arms, 2 + 5) << "switching on again restarts the wait";

    // Firing clears the recorded wait before it calls back, so a timer found armed right after
    // this could only have been armed by the start of the run.
    propagationFire(*timer);
    EXPECT_TRUE(s.isRunning());
    EXPECT_FALSE(timer->armed) << "the run arms the next wait when it ends";
    ASSERT_TRUE(settle(s));
    EXPECT_TRUE(timer->armed);
    EXPECT_TRUE(s.lastRun());

    // A manual check while waiting: its end starts the wait again.
    const int arms = timer->arms;
    s.start();
    ASSERT_TRUE(settle(s));
    EXPECT_EQ(timer->arms, arms + 1);

    // A wake-up with an empty name starts nothing and arms nothing, though the switch stays on.
    s.setName(QString());
    // The manual check above left a wait behind when it ended, and this is the wait that ends
    // here.
    propagationFire(*timer);
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(timer->armed);
    EXPECT_TRUE(s.autoRefresh());
}

TEST_F(PropagationStateTest, AWakeUpDuringARunDoesNothingAndCancelStopsTheRefresh)
{
    // The delay keeps the run going while the timer is fired and the run is cancelled.
    world.setNameserverDelay(std::chrono::milliseconds(300));
    DNSPropagationState& s = state(1);
    s.setName(QStringLiteral("www.prop.test"));
    s.setAutoRefresh(true);
    s.start();
    // The generation tells runs apart: a wake-up that began a second run would change it, and
    // cancel() below must raise it.
    const auto generation = s.generation();
    propagationFire(*timer);
    EXPECT_EQ(s.generation(), generation) << "no second run";

    s.cancel();
    EXPECT_FALSE(s.isRunning());
    EXPECT_FALSE(s.autoRefresh());
    EXPECT_FALSE(timer->armed);
    EXPECT_GT(s.generation(), generation);

    // Cancel while idle still drops a waiting refresh.
    s.setAutoRefresh(true);
    ASSERT_TRUE(timer->armed);
    s.cancel();
    EXPECT_FALSE(timer->armed);
    EXPECT_FALSE(s.autoRefresh());
}

TEST_F(PropagationStateTest, TheApplicationsTimerFiresOnceAndStopDropsTheWait)
{
    // This local hides the fixture's log of the same name. It is the timer the application uses,
    // so the waits here end on the real event loop.
    const auto timer = makeRefreshTimer();
    int first = 0, second = 0;
    // A wait of zero seconds ends on the event loop and not inside arm(), which gives the next
    // call time to replace it.
    timer->arm(std::chrono::seconds(0), [&] { ++first; });
    timer->arm(std::chrono::seconds(0), [&] { ++second; });
    EXPECT_TRUE(timer->isArmed());
    ASSERT_TRUE(testing::processEventsUntil([&] { return second > 0; }, 10000));
    EXPECT_EQ(first, 0) << "arming again replaces the wait";
    EXPECT_FALSE(timer->isArmed());

    // Armed again from its own callback, then stopped: the second wait never ends.
    bool again = false;
    timer->arm(std::chrono::seconds(0), [&] {
        again = true;
        timer->arm(std::chrono::seconds(0), [&] { ++first; });
        timer->stop();
    });
    ASSERT_TRUE(testing::processEventsUntil([&] { return again; }, 10000));
    EXPECT_FALSE(timer->isArmed());
    // A wait of one hour, stopped at once, leaves nothing behind either.
    timer->arm(std::chrono::hours(1), [&] { ++first; });
    timer->stop();
    // A wait that stop() had failed to drop would get its turn here and raise the first count
    // above 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace vantrel::app
